#pragma once
// JSON string text for the command writers (numbers and values: number_text.h, json_text.h).

#include <string>
#include <string_view>

namespace zelvane::project_model::command_text {

// A JSON string: quote and backslash escaped, \b \f \n \r \t, other bytes below
// 0x20 as \u00XX; everything else (UTF-8 included, the slash too) as it is.
void append_string(std::string& out, std::string_view text);

}  // namespace zelvane::project_model::command_text
