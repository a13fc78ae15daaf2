#pragma once
// A program's arguments as one line, separated by single spaces, so that a
// test can look for a run of arguments with one string search.

#include <string>
#include <vector>

namespace zelvane::export_pipeline::testing {

inline std::string join(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

}  // namespace zelvane::export_pipeline::testing
