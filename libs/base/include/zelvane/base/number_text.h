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
// The same rule for a 32-bit float (format_float32): the shortest decimal
// that reads back to the same float, so 7.3f is "7.3" and 12.0f "12.0", where
// the widened double would give 7.300000190734863.
//
// Pure; any thread.

#include <cstdint>
#include <string>

namespace zelvane::base {

[[nodiscard]] std::string format_float(double value);
void append_float(std::string& out, double value);
[[nodiscard]] std::string format_float32(float value);
void append_float32(std::string& out, float value);
void append_integer(std::string& out, std::uint64_t value);
void append_integer(std::string& out, std::int64_t value);
// The float rule, or null when the value is not finite: a JSON number.
void append_json_float(std::string& out, double value);
// A 32-bit float by the float32 rule, or null when it is not finite.
void append_json_float32(std::string& out, float value);

}  // namespace zelvane::base
