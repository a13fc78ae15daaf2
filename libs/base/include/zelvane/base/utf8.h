#pragma once
// UTF-8 text: the one decoder, the one White_Space test, and what is built on
// them (validation, the decoder's description of a fault, lossy conversion,
// trimming, splitting). Every reader of text that looks at code points goes
// through these, so all of them agree on what is malformed.
//
// Well-formed is Unicode's Table 3-7: no overlong form, no surrogate, nothing
// above U+10FFFF. At a malformed position the *maximal subpart* is the lead
// byte and the continuation bytes after it that still fit the table (0 bytes
// when the byte cannot lead a sequence at all): "\xF0\x9F\x98" is one subpart
// of three bytes, "\xE0\x80" two of one byte each (0x80 cannot follow 0xE0).
//
// White space is Unicode's White_Space property as ICU answers it (U+0009..
// U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000). A malformed byte is never white space: trimming
// stops at it and splitting keeps it in its piece.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::base {

// What a byte allows as the lead of a sequence: the sequence's length (1 for
// ASCII; 0 for a byte that never leads: 0x80..0xC1, 0xF5..0xFF) and the range
// of the byte after it.
struct Utf8Lead {
  std::uint8_t length = 0;
  std::uint8_t second_min = 0x80;
  std::uint8_t second_max = 0xBF;
};

[[nodiscard]] constexpr Utf8Lead utf8_lead(unsigned char byte) noexcept {
  if (byte < 0x80) return {1, 0, 0};
  if (byte < 0xC2) return {0, 0, 0};
  if (byte < 0xE0) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte < 0xF0) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte < 0xF4) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// The bytes from text[at] (at < text.size()) that fit a well-formed sequence:
// `complete` when they are all of it (then `length` is the scalar's length),
// otherwise `length` is the maximal subpart (0 to 3 bytes).
struct Utf8Prefix {
  std::size_t length = 0;
  bool complete = false;
};

[[nodiscard]] constexpr Utf8Prefix utf8_prefix(std::string_view text, std::size_t at) noexcept {
  const auto b0 = static_cast<unsigned char>(text[at]);
  const Utf8Lead lead = utf8_lead(b0);
  if (lead.length <= 1) return {lead.length, lead.length == 1};
  const std::size_t left = text.size() - at;
  std::size_t fit = 1;
  while (fit < lead.length && fit < left) {
    const auto b = static_cast<unsigned char>(text[at + fit]);
    const bool ok = fit == 1 ? (b >= lead.second_min && b <= lead.second_max) : (b & 0xC0) == 0x80;
    if (!ok) break;
    ++fit;
  }
  return {fit, fit == lead.length};
}

// The length of the well-formed scalar at text[at], or 0 when it is malformed.
[[nodiscard]] constexpr std::size_t utf8_length(std::string_view text, std::size_t at) noexcept {
  const Utf8Prefix prefix = utf8_prefix(text, at);
  return prefix.complete ? prefix.length : 0;
}

// One decoded scalar value and the number of bytes it took; `length` is 0 when
// the bytes at the position are not well-formed.
struct Utf8Scalar {
  char32_t value = 0;
  std::size_t length = 0;
};

// Decodes the scalar that starts at text[at]; at < text.size().
[[nodiscard]] constexpr Utf8Scalar decode_utf8(std::string_view text, std::size_t at) noexcept {
  const std::size_t length = utf8_length(text, at);
  if (length == 0) return {};
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (length == 1) return {b0, 1};
  char32_t value = b0 & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  return {value, length};
}

// Whether every byte belongs to a well-formed scalar.
[[nodiscard]] constexpr bool is_valid_utf8(std::string_view text) noexcept {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// The UTF-8 form of a scalar value (c <= U+10FFFF, not a surrogate) appended.
void append_utf8(std::string& out, char32_t c);

// The decoder's description of the first fault, none for well-formed text:
//   "incomplete utf-8 byte sequence from index I"   the text ends inside a
//                                                  sequence that fits so far
//   "invalid utf-8 sequence of N bytes from index I" otherwise; N is the
//                                                  maximal subpart (1 at least)
// I counts bytes from 0. For "a\xE0\x80" it is the second form with N = 1.
[[nodiscard]] std::optional<std::string> utf8_error(std::string_view bytes);

// How lossy_utf8 replaces what is malformed, one U+FFFD for
enum class Utf8Replacement {
  each_byte,        // each byte that does not start a well-formed scalar
  maximal_subpart,  // each maximal subpart, or the one byte that cannot lead
};

// `bytes` with every malformed part replaced by U+FFFD as `policy` says; the
// well-formed scalars are kept as they are. "\xF0\x9F\x98" gives three U+FFFD
// under each_byte and one under maximal_subpart.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes, Utf8Replacement policy);

// Whether c has the White_Space property.
[[nodiscard]] bool is_white_space(char32_t c) noexcept;

// The text without white space at either end; inner white space stays.
[[nodiscard]] std::string_view trim_white_space(std::string_view text) noexcept;

// The last line of `text` (lines end at "\n") that holds more than white
// space, without white space at either end; empty when there is none. For a
// tool's standard error, whose last words are as a rule its reason.
[[nodiscard]] std::string_view last_line(std::string_view text) noexcept;

// The pieces between runs of white space, in order, none empty.
[[nodiscard]] std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace zelvane::base
