#include "text_util.h"

#include <charconv>
#include <cstdint>

namespace zelvane::render_resolve {

namespace {

bool is_unicode_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

// Decodes the scalar starting at s[i]; `len` gets its byte length (1 for a bad byte).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    len = 1;
    return 0xfffd;
  }
  char32_t c = n == 1 ? b0 : n == 2 ? (b0 & 0x1f) : n == 3 ? (b0 & 0x0f) : (b0 & 0x07);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  len = n;
  return c;
}

// Byte length of the white space scalar ending at s[end-1], or 0.
std::size_t trailing_space_len(std::string_view s, std::size_t end) noexcept {
  std::size_t start = end;
  for (int k = 0; k < 4 && start > 0; ++k) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xc0) != 0x80) break;
  }
  std::size_t len = 0;
  char32_t c = decode_at(s, start, len);
  if (start + len != end) return 0;
  return is_unicode_space(c) ? len : 0;
}

}  // namespace

std::string_view trim_unicode(std::string_view s) noexcept {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t len = 0;
    if (!is_unicode_space(decode_at(s, b, len))) break;
    b += len;
  }
  std::size_t e = s.size();
  while (e > b) {
    std::size_t len = trailing_space_len(s, e);
    if (len == 0) break;
    e -= len;
  }
  return s.substr(b, e - b);
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0, piece = std::string_view::npos;
  while (i < s.size()) {
    std::size_t len = 0;
    const bool space = is_unicode_space(decode_at(s, i, len));
    if (space && piece != std::string_view::npos) {
      out.push_back(s.substr(piece, i - piece));
      piece = std::string_view::npos;
    } else if (!space && piece == std::string_view::npos) {
      piece = i;
    }
    i += len;
  }
  if (piece != std::string_view::npos) out.push_back(s.substr(piece));
  return out;
}

namespace {

template <typename F>
std::optional<F> parse_decimal(std::string_view s) noexcept {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // Digits or a point must come first: no "inf", "nan" or hexadecimal forms.
  if (body.empty() || !((body.front() >= '0' && body.front() <= '9') || body.front() == '.')) {
    return std::nullopt;
  }
  F v{};
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (ptr != body.data() + body.size()) {
    // from_chars does not take "5." or a value out of range the way a plain
    // decimal reader does; handle both.
    if (ec == std::errc::result_out_of_range) {
      // fall through: v holds nothing useful
    } else if (ec == std::errc{} && *ptr == '.' && ptr + 1 == body.data() + body.size()) {
      return negative ? -v : v;
    }
    return std::nullopt;
  }
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  if (ec != std::errc{}) return std::nullopt;
  return negative ? -v : v;
}

}  // namespace

std::optional<double> parse_decimal_f64(std::string_view s) noexcept { return parse_decimal<double>(s); }
std::optional<float> parse_decimal_f32(std::string_view s) noexcept { return parse_decimal<float>(s); }

}  // namespace zelvane::render_resolve
