#pragma once
// ASCII text helpers of the header and media-type readers: HTTP's names and
// parameters compare without regard to ASCII case, and its fields are
// trimmed of blanks.

#include <algorithm>
#include <string_view>

namespace zelvane::net::detail {

[[nodiscard]] inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

[[nodiscard]] inline bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Without spaces, tabs, CR and LF at both ends.
[[nodiscard]] inline std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace zelvane::net::detail
