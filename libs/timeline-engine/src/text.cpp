/*
 * Formats a double with a fixed number of decimals through std::to_chars, which ignores the
 * locale, and spells out NaN and the infinities itself.
 */
#include "zelvane/timeline_engine/text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace zelvane::timeline_engine {

std::string format_fixed(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::array<char, 400> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  return std::string(buf.data(), res.ptr);
}

}  // namespace zelvane::timeline_engine
