#pragma once
// Small text helpers shared by the timeline engine and the edit engine.
// Texts are UTF-8; ids and words are compared byte for byte.

#include <string>
#include <string_view>
#include <vector>

namespace zelvane::timeline_engine {

// Removes leading and trailing Unicode white space (base::is_white_space, the
// White_Space property). Inner white space stays. Bytes that are not
// well-formed UTF-8 (base::decode_utf8) are never white space.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text) noexcept;

// The pieces between runs of Unicode white space, in order, none empty. A
// malformed byte belongs to the piece it stands in.
[[nodiscard]] std::vector<std::string_view> split_unicode_space(std::string_view text);

// Fixed-point text with exactly `decimals` digits after the point, independent
// of the process locale ("2.000", "-0.500"). Non-finite values give "inf",
// "-inf" or "nan".
[[nodiscard]] std::string format_fixed(double value, int decimals);

}  // namespace zelvane::timeline_engine
