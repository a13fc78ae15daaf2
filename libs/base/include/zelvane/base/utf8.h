#pragma once
// The one UTF-8 decoder and the one White_Space table. Every reader of text
// that looks at code points (trimming, splitting, message sanitising) decodes
// through decode_utf8, so that all of them agree on what is malformed.

#include <cstddef>
#include <string_view>

namespace zelvane::base {

// One decoded scalar value and the number of bytes it took. `length` is 0 when
// the bytes at the position are not well-formed UTF-8: a stray continuation
// byte, a lead byte not followed by enough continuation bytes, an overlong
// form, a surrogate, or a value above U+10FFFF.
struct Utf8Scalar {
  char32_t value = 0;
  std::size_t length = 0;
};

// Decodes the scalar that starts at text[at]; at < text.size().
[[nodiscard]] constexpr Utf8Scalar decode_utf8(std::string_view text, std::size_t at) noexcept {
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    value = b0 & 0x1F;
    smallest = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    value = b0 & 0x0F;
    smallest = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    value = b0 & 0x07;
    smallest = 0x10000;
  } else {
    return {};
  }
  if (text.size() - at < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[at + k]);
    if ((b & 0xC0) != 0x80) return {};
    value = (value << 6) | (b & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

// Whether every byte belongs to a well-formed scalar (as decode_utf8 judges it).
[[nodiscard]] constexpr bool is_valid_utf8(std::string_view text) noexcept {
  for (std::size_t at = 0; at < text.size();) {
    const auto scalar = decode_utf8(text, at);
    if (scalar.length == 0) return false;
    at += scalar.length;
  }
  return true;
}

// The White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
[[nodiscard]] constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace zelvane::base
