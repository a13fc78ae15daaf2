#pragma once
// Compact JSON text of a value, as the command answers carry it.
//
// Object members come out in the value's order (byte order of keys); integers
// in decimal; a finite float with the fewest significant digits that read back
// to the same 64-bit value, positionally when its decimal exponent lies from -5
// to 15 (a whole value keeps ".0"), otherwise as mantissa, "e", a sign and the
// exponent (1e+16, 1.5e-7); a float that is not finite as null. Strings escape
// '"', '\\' and control characters. Independent of the process locale.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelvane::desktop {

void append_json_text(std::string& out, const nlohmann::json& value);
[[nodiscard]] std::string json_text(const nlohmann::json& value);

// The float rule alone, also used by the reading messages ("floating point `1.5`").
void append_float_text(std::string& out, double value);
// The string rule alone, with the surrounding quotes.
void append_json_string(std::string& out, std::string_view text);

}  // namespace zelvane::desktop
