#pragma once
// Number text for messages and for every JSON text the system writes.
// Independent of the process locale.
//
// Float rule (format_float): the shortest decimal that reads back to the same
// 64-bit value. Magnitudes from 1e-5 up to below 1e16 are written plainly and
// a whole number keeps ".0" (2.0, 0.001, 1234567.0, 0.0, -0.0); any other
// magnitude as the digits with a point after the first when there are
// several, "e", an always-written sign and the exponent without leading zeros
// (1e+16, 1.5e-7, 5e-324). Not-finite values give "NaN", "inf", "-inf" (JSON
// writers write those as null instead).
//
// Pure; any thread.

#include <cstdint>
#include <string>

namespace zelvane::base {

[[nodiscard]] std::string format_float(double value);
void append_float(std::string& out, double value);
void append_integer(std::string& out, std::uint64_t value);
void append_integer(std::string& out, std::int64_t value);
// The float rule, or null when the value is not finite: a JSON number.
void append_json_float(std::string& out, double value);

}  // namespace zelvane::base
