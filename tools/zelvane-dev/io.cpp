/*
 * Reads a verb's whole input into one string, byte for byte from a named file or from standard
 * input for "-".
 */
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "verbs.h"

namespace zelvane::dev {

bool read_input(std::string_view path, std::string& out, std::string& error) {
  if (path == "-") {
    out.assign(std::istreambuf_iterator<char>(std::cin), {});
    return true;
  }
  std::ifstream in{std::string(path), std::ios::binary};
  // Only a failed open is reported; out stays untouched then.
  if (!in) {
    error = "cannot read " + std::string(path);
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  out = std::move(ss).str();
  return true;
}

}  // namespace zelvane::dev
