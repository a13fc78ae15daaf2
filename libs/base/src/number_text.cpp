#include "zelvane/base/number_text.h"

#include <charconv>
#include <cmath>

#include "zelvane/base/subnormal_mode.h"

namespace zelvane::base {

namespace {

constexpr std::uint64_t kExponentBits = std::uint64_t{0x7ff} << 52;

std::to_chars_result subnormal_scientific(char* first, char* last, double value) {
  const SubnormalModeScope exact(false);
  return std::to_chars(first, last, value, std::chars_format::scientific);
}

}  // namespace

void append_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // Told by the bits: under a flush-to-zero mode a subnormal compares equal to 0.0.
  const std::uint64_t bits = float_bits(value);
  if ((bits << 1) == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits, then laid out by our own rule. A subnormal's
  // digits are made with the subnormal modes off: under them to_chars writes 0.
  char buf[64];
  const bool subnormal = (bits & kExponentBits) == 0;
  const auto res = subnormal ? subnormal_scientific(buf, buf + sizeof buf, value)
                             : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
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
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-5 && magnitude < 1e16) {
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

}  // namespace zelvane::base
