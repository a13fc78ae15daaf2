#pragma once
// Compact JSON text of a value, as the system writes it everywhere: no
// blanks, object keys in ascending byte order (the order JsonValue keeps),
// integers in their kind, floats by the rule of number_text.h (a float that
// is not finite as null), strings with JSON escapes (UTF-8 kept as is).

#include <string>
#include <string_view>

#include "zelvane/base/number_text.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::project_model {

[[nodiscard]] std::string write_json_text(const JsonValue& value);
void append_json_text(std::string& out, const JsonValue& value);
// A string with JSON escapes, between double quotes.
void append_json_string(std::string& out, std::string_view text);
// A float by the float rule, or null when it is not finite.
using base::append_json_float;
// A 32-bit float by the shortest float rule (format_float32), or null when it
// is not finite.
using base::append_json_float32;

// Indents compact JSON text (no blanks outside strings): every member and
// element on a line of its own, two spaces per level, ": " after keys, an
// empty object or array kept as "{}" / "[]", no line end after the last brace.
[[nodiscard]] std::string indent_json_text(std::string_view compact);

// How a message names a value ({found}): "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
[[nodiscard]] std::string describe_found(const JsonValue& value);

}  // namespace zelvane::project_model
