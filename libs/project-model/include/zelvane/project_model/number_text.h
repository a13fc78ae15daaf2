#pragma once
// Number and string text for messages and for every JSON text the system
// writes. Independent of the process locale.
//
// Numbers follow the float rule of base/number_text.h (format_float), which
// this header brings into the project model as it is.
//
// The same rule for a 32-bit float (format_float32): the shortest decimal
// that reads back to the same float, so 7.3f is "7.3" and 12.0f "12.0", where
// the widened double would give 7.300000190734863.
//
// {found} naming: how a message shows the value it met ("null", "boolean
// `true`", "integer `-5`", "floating point `2.0`", "string \"x\"", "sequence",
// "map"); a string's text is cut as messages.h's cut_token does.

#include <cstdint>
#include <string>
#include <string_view>

#include "zelvane/base/number_text.h"

namespace zelvane::project_model {

using base::append_float;
using base::append_float32;
using base::append_integer;
using base::format_float;
using base::format_float32;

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
