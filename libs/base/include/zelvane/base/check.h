#pragma once
// ZELVANE_CHECK(cond): an invariant of our own that only a bug can break (a
// variant index out of range, a byte offset past a block). On failure it prints
// the file, the line and the condition to standard error and aborts. Conditions
// that input, files, child processes or the GPU can cause are never checked this
// way: they return a message.

#include <cstdio>
#include <cstdlib>

namespace zelvane::base {

[[noreturn]] inline void check_failed(const char* file, int line, const char* condition) noexcept {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace zelvane::base

#define ZELVANE_CHECK(cond)                                     \
  do {                                                          \
    if (!(cond)) [[unlikely]]                                   \
      ::zelvane::base::check_failed(__FILE__, __LINE__, #cond); \
  } while (false)
