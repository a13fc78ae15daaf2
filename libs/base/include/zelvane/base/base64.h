#pragma once
// Standard base64 (A-Z a-z 0-9 + /, "=" padding, no line breaks) of any
// length. Pure; any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::base {

[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);
// None when the text is empty or decode_base64_strict refuses it.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// Strict base64: the alphabet above, "=" padding required and only at the
// end, the bits past the last byte zero. The bytes, or the reason:
//   "Invalid symbol B, offset N."        a byte outside the alphabet (B in decimal)
//   "Invalid input length"               not a multiple of four, no padding
//   "Invalid padding"                    misplaced or more than two "="
//   "Invalid last symbol B, offset N."   spare bits set
// The empty text decodes to nothing.
[[nodiscard]] std::expected<std::string, std::string> decode_base64_strict(std::string_view text);

}  // namespace zelvane::base
