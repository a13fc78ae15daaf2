#include "zelvane/base/number_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "zelvane/base/subnormal_mode.h"

namespace zelvane::base {

namespace {

// The bits of a float that the optimiser cannot see through (see float_bits).
std::uint32_t single_bits(float value) noexcept {
  auto bits = std::bit_cast<std::uint32_t>(value);
  __asm__("" : "+r"(bits));
  return bits;
}

// Shortest round-trip digits of `value` in scientific form. A subnormal's
// digits are made with the subnormal modes off: under them to_chars writes 0.
template <class F>
std::to_chars_result shortest_scientific(char* first, char* last, F value, bool subnormal) {
  if (!subnormal) return std::to_chars(first, last, value, std::chars_format::scientific);
  const SubnormalModeScope exact(false);
  return std::to_chars(first, last, value, std::chars_format::scientific);
}

// Lays out the digits of a finite, non-zero value by the float rule. The
// plain form is for a magnitude from 1e-5 up to below 1e16: the double's own
// magnitude, or for a float (whose widened value may fall just outside a
// bound its decimal lies on, as 1e-5f does) the magnitude of its decimal.
void append_laid_out(std::string& out, std::string_view sci, std::optional<double> magnitude) {
  bool negative = false;
  if (!sci.empty() && sci.front() == '-') {
    negative = true;
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  if (negative) out.push_back('-');
  const bool plain = magnitude ? (*magnitude >= 1e-5 && *magnitude < 1e16) : (exponent >= -5 && exponent < 16);
  if (plain) {
    if (exponent >= 0) {
      const auto int_len = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out.push_back('.');
        out.append(digits, int_len);
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return;
  }
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  append_integer(out, static_cast<std::int64_t>(exponent < 0 ? -exponent : exponent));
}

// NaN, inf and the zeros; false for any other value.
bool append_special(std::string& out, double value, bool zero) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
  } else if (zero) {
    out += std::signbit(value) ? "-0.0" : "0.0";
  } else {
    return false;
  }
  return true;
}

}  // namespace

void append_float(std::string& out, double value) {
  // Told by the bits: under a flush-to-zero mode a subnormal compares equal to 0.0.
  const std::uint64_t bits = float_bits(value);
  if (append_special(out, value, (bits << 1) == 0)) return;
  constexpr std::uint64_t kExponentBits = std::uint64_t{0x7ff} << 52;
  char buf[64];
  const auto res = shortest_scientific(buf, buf + sizeof buf, value, (bits & kExponentBits) == 0);
  append_laid_out(out, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)), std::fabs(value));
}

void append_float32(std::string& out, float value) {
  const std::uint32_t bits = single_bits(value);
  if (append_special(out, value, (bits << 1) == 0)) return;
  constexpr std::uint32_t kExponentBits = std::uint32_t{0xff} << 23;
  char buf[64];
  const auto res = shortest_scientific(buf, buf + sizeof buf, value, (bits & kExponentBits) == 0);
  append_laid_out(out, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)), std::nullopt);
}

std::string format_float32(float value) {
  std::string out;
  append_float32(out, value);
  return out;
}

std::string format_float(double value) {
  std::string out;
  append_float(out, value);
  return out;
}

void append_integer(std::string& out, std::uint64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void append_integer(std::string& out, std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void append_json_float(std::string& out, double value) {
  if (std::isfinite(value)) {
    append_float(out, value);
  } else {
    out += "null";
  }
}

void append_json_float32(std::string& out, float value) {
  if (std::isfinite(value)) {
    append_float32(out, value);
  } else {
    out += "null";
  }
}

}  // namespace zelvane::base
