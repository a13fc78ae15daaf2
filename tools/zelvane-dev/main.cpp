// zelvane-dev: drives the engine from the command line for developers and scripts.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "zelvane/project_model/json_value.h"

namespace {

int usage() {
  std::fputs("usage: zelvane-dev read-project FILE|-\n", stderr);
  return 2;
}

bool read_input(std::string_view path, std::string& out) {
  if (path == "-") {
    out.assign(std::istreambuf_iterator<char>(std::cin), {});
    return true;
  }
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

int read_project(std::string_view path) {
  std::string text;
  if (!read_input(path, text)) {
    std::printf("cannot read %.*s\n", static_cast<int>(path.size()), path.data());
    return 1;
  }
  auto value = zelvane::project_model::parse_json_text(text);
  if (!value) {
    std::printf("%s\n", value.error().c_str());
    return 1;
  }
  std::puts("ok");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view verb = argv[1];
  if (verb == "read-project" && argc == 3) return read_project(argv[2]);
  return usage();
}
