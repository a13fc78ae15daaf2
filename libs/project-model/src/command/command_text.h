#pragma once
// Compact JSON text pieces used by the command writers.

#include <cstdint>
#include <string>
#include <string_view>

#include "zelvane/project_model/json_value.h"

namespace zelvane::project_model::command_text {

// A JSON string: quote and backslash escaped, \b \f \n \r \t, other bytes below
// 0x20 as \u00XX; everything else (UTF-8 included, the slash too) as it is.
void append_string(std::string& out, std::string_view text);

// Shortest round-trip text; positional for decimal exponents -5..15 (a whole
// value keeps ".0"), else d.ddde±X; not finite: null.
void append_float(std::string& out, double value);

void append_int(std::string& out, std::int64_t value);
void append_uint(std::string& out, std::uint64_t value);

// Any JSON value, compact, numbers by their kind (floats by append_float).
void append_value(std::string& out, const JsonValue& value);

}  // namespace zelvane::project_model::command_text
