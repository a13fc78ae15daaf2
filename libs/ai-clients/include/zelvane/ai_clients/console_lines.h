#pragma once
// The clients' "[quorval] " lines: notices on standard output, errors on
// standard error, each written whole with its line end and flushed.

#include <cstdio>
#include <string>
#include <string_view>

namespace zelvane::ai_clients {

inline void print_line(std::FILE* stream, std::string_view line) {
  std::string whole(line);
  whole += '\n';
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}
inline void print_notice(std::string_view line) { print_line(stdout, line); }
inline void print_error(std::string_view line) { print_line(stderr, line); }

}  // namespace zelvane::ai_clients
