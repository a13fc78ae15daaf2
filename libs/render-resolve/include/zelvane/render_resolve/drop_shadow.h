#pragma once
// Drop shadows: a copy of the element's picture turned into a flat silhouette of
// the shadow colour, blurred, and drawn offset below the element. A typed
// dropShadow (output pixels) wins over the "shadow.*" parameters (offsets and
// blur in units of 1/90 of the canvas height). Pure.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zelvane/render_passes/pass_records.h"
#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve {

// None when the typed record's opacity is not finite and positive, or (without
// one) when "shadow.enabled" is not true or "shadow.opacity" is not positive.
[[nodiscard]] std::optional<DropShadow> read_drop_shadow(const ParamMap& params,
                                                         const std::optional<DropShadow>& drop_shadow,
                                                         std::uint32_t canvas_height);

// The shadow layer reusing the element's texture, placement and mask; none when
// the shadow would be invisible (opacity or colour alpha zero).
[[nodiscard]] std::optional<render_passes::CompositorLayer> build_shadow_layer(
    std::string_view texture_key, const render_passes::LayerPlacement& placement,
    std::optional<render_passes::LayerMask> mask, const DropShadow& shadow, std::uint32_t canvas_width,
    std::uint32_t canvas_height);

// Black silhouette, then a lift to the colour (unless black), then the blur when
// 0 < blur <= 48 (a wider blur gives none).
[[nodiscard]] std::vector<render_passes::EffectChain> shadow_tint_passes(std::string_view color_text, double blur,
                                                                         std::uint32_t canvas_width,
                                                                         std::uint32_t canvas_height);

}  // namespace zelvane::render_resolve
