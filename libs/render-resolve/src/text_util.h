#pragma once
// Small text helpers shared by the colour and curve readers.

#include <optional>
#include <string_view>
#include <vector>

namespace zelvane::render_resolve {

// Removes leading and trailing Unicode white space (UTF-8).
[[nodiscard]] std::string_view trim_unicode(std::string_view s) noexcept;

// Pieces between runs of Unicode white space.
[[nodiscard]] std::vector<std::string_view> split_whitespace(std::string_view s);

// The ordinary decimal form: optional sign, digits with an optional fraction, an
// optional exponent; the whole text must be used. Locale-independent.
[[nodiscard]] std::optional<double> parse_decimal_f64(std::string_view s) noexcept;
[[nodiscard]] std::optional<float> parse_decimal_f32(std::string_view s) noexcept;

}  // namespace zelvane::render_resolve
