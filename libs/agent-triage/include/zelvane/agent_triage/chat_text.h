#pragma once
// The text layer of the assistant's chat handling (triage and workflow repair).
//
// Texts are UTF-8. Lower-casing is the full Unicode lower-case mapping of the
// root locale ("İ" becomes "i" + U+0307, a final sigma "ς"); trimming removes
// Unicode White_Space at both ends; a keyword test is a plain byte substring
// test without word boundaries. Limits are UTF-8 bytes unless a function says
// scalar values. Bytes that are not valid UTF-8 pass through unchanged.
//
// Pure functions; any thread.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zelvane::agent_triage {

[[nodiscard]] std::string lower_case(std::string_view text);
// The first character mapped to upper case (the full mapping, possibly several
// characters: "ß" gives "SS"), the rest unchanged.
[[nodiscard]] std::string upper_case_first(std::string_view text);
// Unicode White_Space removed at both ends (U+00A0 and U+3000 included).
[[nodiscard]] std::string_view trim(std::string_view text) noexcept;

// At most `limit` bytes; a cut that falls inside a character moves back to
// that character's start.
[[nodiscard]] std::string_view cut_bytes(std::string_view text, std::size_t limit) noexcept;
// Counts and cuts in Unicode scalar values (a character outside the BMP is one).
[[nodiscard]] std::size_t scalar_count(std::string_view text) noexcept;
[[nodiscard]] std::string_view cut_scalars(std::string_view text, std::size_t count) noexcept;

// A byte substring test (two-way search: linear on long texts).
[[nodiscard]] bool contains(std::string_view text, std::string_view part) noexcept;
[[nodiscard]] inline bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) noexcept {
  for (const auto part : parts) {
    if (contains(text, part)) return true;
  }
  return false;
}

}  // namespace zelvane::agent_triage
