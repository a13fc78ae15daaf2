#pragma once
// The six message templates of every record reader. A message names neither
// the member nor the position where it arose; callers add their own prefix.
//
//   invalid type: {found}, expected {expected}
//   invalid value: {found}, expected {expected}
//   invalid length {count}, expected {expected}
//   missing field `{key}`
//   duplicate field `{key}`
//   unknown variant `{word}`, expected {choices}
//
// {choices}: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
//
// A token a message quotes from its input ({word}, the text of a string met,
// a bad JSON token) is shown whole up to kQuotedTokenBytes bytes, a longer one
// as its first bytes cut on a character boundary and "...": a message stays
// short whatever a reply or a page sends.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zelvane::project_model {

[[nodiscard]] std::string invalid_type_message(std::string_view found, std::string_view expected);
[[nodiscard]] std::string invalid_value_message(std::string_view found, std::string_view expected);
[[nodiscard]] std::string invalid_length_message(std::size_t count, std::string_view expected);
[[nodiscard]] std::string missing_field_message(std::string_view key);
[[nodiscard]] std::string duplicate_field_message(std::string_view key);
[[nodiscard]] std::string unknown_variant_message(std::string_view word, std::span<const std::string_view> choices);
[[nodiscard]] std::string choices_text(std::span<const std::string_view> choices);

inline constexpr std::size_t kQuotedTokenBytes = 64;
// `token` when at most kQuotedTokenBytes long, else its first bytes (no UTF-8
// sequence split) followed by "...".
[[nodiscard]] std::string cut_token(std::string_view token);

// "struct {name} with {n} elements" ("with 1 element" for one member).
[[nodiscard]] std::string struct_with_elements(std::string_view name, std::size_t count);
// "{n} elements in sequence" ("1 element in sequence").
[[nodiscard]] std::string elements_in_sequence(std::size_t count);

}  // namespace zelvane::project_model
