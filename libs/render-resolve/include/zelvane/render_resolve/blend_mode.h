#pragma once
// "blendMode" (a JSON string, exact and case-sensitive) as the compositor's
// blend mode number 0..16; absent, not a string or unknown: 0 (normal). Pure.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve {

[[nodiscard]] std::uint8_t blend_mode_index(const ParamMap& params);

// The 17 names in number order ("normal", "darken", ..., "luminosity").
[[nodiscard]] std::span<const std::string_view> blend_mode_names() noexcept;

}  // namespace zelvane::render_resolve
