#pragma once
// Small text helpers shared by the timeline engine and the edit engine.
// Texts are UTF-8; ids and words are compared byte for byte.

#include <string>
#include <string_view>

namespace zelvane::timeline_engine {

// Removes leading and trailing Unicode white space (the White_Space property:
// U+0009..U+000D, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000). Inner white space stays. Bytes that are not
// valid UTF-8 are never treated as white space.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text) noexcept;

// Fixed-point text with exactly `decimals` digits after the point, independent
// of the process locale ("2.000", "-0.500"). Non-finite values give "inf",
// "-inf" or "nan".
[[nodiscard]] std::string format_fixed(double value, int decimals);

}  // namespace zelvane::timeline_engine
