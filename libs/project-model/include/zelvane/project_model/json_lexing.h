#pragma once
// The pieces of JSON's grammar that every checking reader of text shares
// (the tape's builder, the request scan): blanks, the \u escapes and the
// number grammar, each as the JSON parser accepts them. UTF-8 sequences are
// measured and written by base/utf8.h.
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zelvane::project_model::lexing {

[[nodiscard]] inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
[[nodiscard]] inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the run from `p` of bytes that stand for themselves inside a
// JSON string: none below 0x20, no '"' and no '\\', and, when `stop_at_high`,
// no byte from 0x80 either. Eight bytes are tested at a time.
[[nodiscard]] inline const char* plain_string_run(const char* p, const char* end, bool stop_at_high) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  while (end - p >= 8) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    // A byte below 0x20 (for bytes under 0x80; a high byte is tested apart).
    const bool low = ((x - kOnes * 0x20) & ~x & kHigh) != 0;
    if (low || has_zero(x ^ (kOnes * '"')) || has_zero(x ^ (kOnes * '\\')) || (stop_at_high && (x & kHigh) != 0)) {
      break;
    }
    p += 8;
  }
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '"' || c == '\\' || (stop_at_high && c >= 0x80)) break;
  }
  return p;
}

// Four hex digits at p (advanced past them); false when they are not.
[[nodiscard]] inline bool hex4(const char*& p, const char* end, std::uint32_t& out) {
  if (end - p < 4) return false;
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    out = (out << 4) | static_cast<std::uint32_t>(d);
  }
  p += 4;
  return true;
}

// The code point of the \u escape whose hex digits start at p (past "\u"),
// with its low surrogate when it is a high one; p is advanced past it all.
// False for a lone or reversed surrogate or bad digits.
[[nodiscard]] inline bool unicode_escape(const char*& p, const char* end, std::uint32_t& cp) {
  if (!hex4(p, end, cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    std::uint32_t low = 0;
    if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
    p += 2;
    if (!hex4(p, end, low) || low < 0xDC00 || low > 0xDFFF) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  return true;
}

// The one-character escapes: the byte that `e` after a backslash stands for, or 0.
[[nodiscard]] inline char simple_escape(char e) {
  switch (e) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)? from p (advanced past
// it). `integer_end` is where the integer part ends; `fraction` and
// `exponent` tell which parts were given.
struct NumberShape {
  const char* integer_end = nullptr;
  bool fraction = false;
  bool exponent = false;
};
[[nodiscard]] inline bool number_shape(const char*& p, const char* end, NumberShape& shape) {
  if (p != end && *p == '-') ++p;
  if (p == end) return false;
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    while (p != end && is_digit(*p)) ++p;
  } else {
    return false;
  }
  shape.integer_end = p;
  if (p != end && *p == '.') {
    shape.fraction = true;
    ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p)) ++p;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    shape.exponent = true;
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p)) ++p;
  }
  return true;
}

}  // namespace zelvane::project_model::lexing
