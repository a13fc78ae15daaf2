#pragma once
// What the store asks of the system: whether a regular file stands at a path
// and the wall clock in milliseconds.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace zelvane::media_store {

// A regular file (after links); a failed query reads as none.
inline bool regular_file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Milliseconds since the Unix epoch; a clock before it reads as 0.
inline std::uint64_t unix_millis_now() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace zelvane::media_store
