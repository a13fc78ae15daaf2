#include "text_util.h"

#include <charconv>

namespace zelvane::render_resolve {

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
