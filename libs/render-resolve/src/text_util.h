#pragma once
// Decimal text as the colour and curve readers take it. Trimming and splitting
// on white space are timeline_engine's (text.h).

#include <optional>
#include <string_view>

namespace zelvane::render_resolve {

// The ordinary decimal form: optional sign, digits with an optional fraction, an
// optional exponent; the whole text must be used. Locale-independent.
[[nodiscard]] std::optional<double> parse_decimal_f64(std::string_view s) noexcept;
[[nodiscard]] std::optional<float> parse_decimal_f32(std::string_view s) noexcept;

}  // namespace zelvane::render_resolve
