#pragma once
// Steps the download workers share: console lines, file sizes, folders, and
// the pinned digests.

#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "zelvane/local_ai/download_support.h"

namespace zelvane::local_ai {

// One line on standard output ("[quorval] ..." and a line feed added).
inline void print_quorval_line(std::string_view text) {
  const std::string line = fmt::format("[quorval] {}\n", text);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// The size of a file (links followed); none when it is not one.
inline std::optional<std::uint64_t> file_size_of(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

inline void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// The digest a variable pins: none when the variable is unset or blank; its
// refusal when it holds anything but 64 hexadecimal digits.
inline std::expected<std::optional<std::string>, std::string> digest_from_variable(const app_folders::EnvLookup& env,
                                                                                   std::string_view variable) {
  auto value = app_folders::non_blank_variable(env, variable);
  if (!value) return std::optional<std::string>();
  auto digest = pinned_digest(*value);
  if (!digest) return std::unexpected(fmt::format("{} must be a SHA-256 digest of 64 hexadecimal digits", variable));
  return digest;
}

inline std::string checksum_mismatch(std::string_view name, std::string_view pinned, std::string_view actual) {
  return fmt::format("Checksum mismatch for {}: expected sha256 {}, got {}. Nothing was installed.", name, pinned,
                     actual);
}

// An archive's digest against its pin: a mismatch refuses it; without a pin
// it goes on after "[quorval] WARNING: no pinned checksum for NAME (sha256
// DIGEST)" on standard output, so that what was installed can be told later.
inline std::expected<void, std::string> check_archive_digest(std::string_view name,
                                                             const std::optional<std::string>& pinned,
                                                             std::string_view actual) {
  if (pinned) {
    if (actual != *pinned) return std::unexpected(checksum_mismatch(name, *pinned, actual));
    return {};
  }
  print_quorval_line(fmt::format("WARNING: no pinned checksum for {} (sha256 {})", name, actual));
  return {};
}

}  // namespace zelvane::local_ai
