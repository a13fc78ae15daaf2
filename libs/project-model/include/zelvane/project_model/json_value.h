#pragma once
// The document value. JsonValue is nlohmann::json (objects keep their keys in
// ascending byte order; numbers keep their kind: unsigned, negative integer, float).
//
// All JSON text entering the system goes through parse_json_text, which refuses
// documents nested deeper than kMaxJsonDepth instead of letting a hostile file
// exhaust the stack on a later copy or comparison.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zelvane/project_model/json_fwd.h"

namespace zelvane::project_model {

inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses JSON text; a repeated key keeps the value that came last. Nothing but
// blanks may follow the value: other text, a NUL byte included, is refused
// with the parser's message for text after the value ("... syntax error while
// parsing value - ...; expected end of input").
[[nodiscard]] std::expected<JsonValue, std::string> parse_json_text(std::string_view text);

// The JSON parser ends its input at a NUL byte, so it takes a text whose value
// is followed by one, whatever comes after. For such a text (one the parser
// took) this gives the message that refuses it, the parser's own for a byte
// that cannot follow the value at that place ("[json.exception.parse_error.101]
// parse error at line 1, column 4: syntax error while parsing value - invalid
// literal; last read: '1]<U+0000>'; expected end of input" for "[1]" and a
// NUL); none when the text holds no NUL.
// Every reader of JSON text that uses the parser checks its text with it.
[[nodiscard]] std::optional<std::string> nul_after_value_message(std::string_view text);

// The parser's message `what` with the token it quotes after "last read: '"
// cut as cut_token does (messages.h), whatever follows the token kept: a
// reply of one endless string is refused in a message of a few lines. Every
// reader that passes on the parser's message passes it through here.
[[nodiscard]] std::string parse_error_text(std::string_view what);

// A parse_json_text message in the form of the record readers' located
// messages: "[json.exception.parse_error.101] parse error at line 2, column 5:
// WHAT" gives "WHAT at line 2 column 5"; any other text comes back unchanged.
[[nodiscard]] std::string located_parse_message(std::string_view message);

// Equality that keeps number kinds apart: 1, 1u and 1.0 are three different values.
// (nlohmann's operator== treats them as equal.)
[[nodiscard]] bool strict_equal(const JsonValue& a, const JsonValue& b) noexcept;

// An integer value as the parser would hold it: unsigned when non-negative.
// (JsonValue(5) from an int is a signed integer, which strict_equal tells
// apart from a parsed 5.)
[[nodiscard]] JsonValue json_integer(std::int64_t n);

// Turns every non-negative signed integer inside `value` into an unsigned one.
void normalize_integer_kinds(JsonValue& value);

}  // namespace zelvane::project_model
