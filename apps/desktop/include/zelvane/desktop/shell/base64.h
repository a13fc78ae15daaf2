#pragma once
// Standard base64 (A-Z a-z 0-9 + /, "=" padding, no line breaks) of any
// length. Pure; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::desktop {

[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);
// None when the text is empty, not a multiple of four long, or not base64.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace zelvane::desktop
