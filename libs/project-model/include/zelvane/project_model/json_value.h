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
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zelvane/project_model/json_fwd.h"

namespace zelvane::project_model {

inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses JSON text; a repeated key keeps the value that came last.
[[nodiscard]] std::expected<JsonValue, std::string> parse_json_text(std::string_view text);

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
