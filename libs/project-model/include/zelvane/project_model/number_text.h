#pragma once
// Number and string text for messages and for every JSON text the system
// writes. Independent of the process locale.
//
// Float rule (format_float): the shortest decimal that reads back to the same
// 64-bit value. Magnitudes from 1e-5 up to below 1e16 are written plainly and
// a whole number keeps ".0" (2.0, 0.001, 1234567.0, 0.0, -0.0); any other
// magnitude as the digits with a point after the first when there are
// several, "e", an always-written sign and the exponent without leading zeros
// (1e+16, 1.5e-7, 5e-324). Not-finite values give "NaN", "inf", "-inf" (JSON
// writers write those as null instead).
//
// {found} naming: how a message shows the value it met ("null", "boolean
// `true`", "integer `-5`", "floating point `2.0`", "string \"x\"", "sequence",
// "map").

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvane::project_model {

[[nodiscard]] std::string format_float(double value);
void append_float(std::string& out, double value);
void append_integer(std::string& out, std::uint64_t value);
void append_integer(std::string& out, std::int64_t value);

// The text between double quotes with message escapes: \" \\ \n \r \t \0, and
// other control characters (C0, DEL, C1) as \u{hex}, lowercase, no leading zeros.
[[nodiscard]] std::string quote_message_string(std::string_view text);

[[nodiscard]] std::string found_bool(bool value);
[[nodiscard]] std::string found_integer(std::uint64_t value);
[[nodiscard]] std::string found_integer(std::int64_t value);
[[nodiscard]] std::string found_float(double value);
[[nodiscard]] std::string found_string(std::string_view text);
inline constexpr std::string_view kFoundNull = "null";
inline constexpr std::string_view kFoundSequence = "sequence";
inline constexpr std::string_view kFoundMap = "map";

}  // namespace zelvane::project_model
