/*
 * Turns nlohmann::json values into compact JSON text, without blanks or line breaks.
 * append_json_text walks a value recursively and passes numbers and strings to the helpers above
 * it, all of which append to the caller's string; json_text starts from a fresh one. Floats stay
 * recognisable as floats, since their text has a decimal point or an exponent.
 */
#include "zelvane/desktop/json_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelvane::desktop {
namespace {

template <class Int>
void append_integer(std::string& out, Int v) {
  // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
  // room.
  std::array<char, 24> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  out.append(buf.data(), r.ptr);
}

}  // namespace

void append_float_text(std::string& out, double value) {
  // JSON has no form for infinity or NaN.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Shortest round-trip digits, in scientific form: [-]d[.ddd]e[+-]xx.
  std::array<char, 32> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string_view text(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  const char lead = text[0];
  // An 'e' beyond index 1 means there is a point to skip: in 1.25e+02 it sits at 4 and the rest is
  // 25.
  const std::string_view rest = e > 1 ? text.substr(2, e - 2) : std::string_view{};  // digits after the first
  int exponent = 0;
  // from_chars does not accept a leading plus, so it is stepped over; a minus is left for it to
  // read.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);

  const int ndigits = 1 + static_cast<int>(rest.size());
  // Exponents from -5 to 15 are written out: 2.5e-03 becomes 0.0025, 1.5e+03 becomes 1500.0 and
  // 1.25e+01 becomes 12.5. Outside that range the exponent loses its padding, so 1.5e-07 becomes
  // 1.5e-7.
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += lead;
      out += rest;
    } else if (exponent + 1 >= ndigits) {
      out += lead;
      out += rest;
      out.append(static_cast<std::size_t>(exponent + 1 - ndigits), '0');
      out += ".0";
    } else {
      out += lead;
      out += rest.substr(0, static_cast<std::size_t>(exponent));
      out += '.';
      out += rest.substr(static_cast<std::size_t>(exponent));
    }
    return;
  }
  out += lead;
  if (!rest.empty()) {
    out += '.';
    out += rest;
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  append_integer(out, std::abs(exponent));
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the run of characters that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and get escaped as control
    // characters.
    const auto u = static_cast<unsigned char>(text[i]);
    if (u >= 0x20 && u != '"' && u != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (u) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[u >> 4];
        out += kHex[u & 0xF];
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

void append_json_text(std::string& out, const nlohmann::json& value) {
  using V = nlohmann::json::value_t;
  switch (value.type()) {
    case V::null:
    case V::discarded: out += "null"; break;
    case V::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case V::number_integer: append_integer(out, value.get<std::int64_t>()); break;
    case V::number_unsigned: append_integer(out, value.get<std::uint64_t>()); break;
    case V::number_float: append_float_text(out, value.get<double>()); break;
    case V::string: append_json_string(out, value.get_ref<const std::string&>()); break;
    // Binary data has no JSON form, so null keeps the output valid.
    case V::binary: out += "null"; break;
    case V::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value.get_ref<const nlohmann::json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_json_text(out, item);
      }
      out += ']';
      break;
    }
    case V::object: {
      out += '{';
      bool first = true;
      // object_t is a std::map here, so members come out sorted by key and not in the order they
      // were added.
      for (const auto& [key, item] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_json_text(out, item);
      }
      out += '}';
      break;
    }
  }
}

std::string json_text(const nlohmann::json& value) {
  std::string out;
  out.reserve(4096);
  append_json_text(out, value);
  return out;
}

}  // namespace zelvane::desktop
