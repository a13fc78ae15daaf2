#pragma once
// An element's geometry: nine numbers and an optional corner pin, read from its
// "transform.*" parameters and keyframes, then fitted onto the output canvas
// ("contain") as the placement the compositor draws with. Pure.

#include <cstdint>
#include <optional>

#include "zelvane/render_passes/pass_records.h"
#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve {

struct LayerTransform {
  std::optional<render_passes::CornerPin> corner_pin;  // only when "transform.cornerPin.enabled" is true
  render_passes::Vec2 scale{1, 1};                     // negative mirrors
  render_passes::Vec2 position{0, 0};                  // output pixels of the anchor from the canvas centre
  float rotate = 0;                                    // degrees, clockwise
  float skew_x = 0;
  float skew_y = 0;
  render_passes::Vec2 anchor{0.5f, 0.5f};  // pivot as a fraction of the layer's size
  friend bool operator==(const LayerTransform&, const LayerTransform&) = default;
};

// `animations` may be null; t is element-local time in ticks. A keyframed corner
// does not switch the pin on.
[[nodiscard]] LayerTransform resolve_transform(const ParamMap& params, const ElementAnimations* animations, Ticks t);

// Fits a source of (source_width x source_height) inside the canvas (0 counts as
// 1), then applies scale, position, anchor and rotation.
[[nodiscard]] render_passes::LayerPlacement fit_layer_transform(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                                                std::uint32_t source_width, std::uint32_t source_height,
                                                                const LayerTransform& transform);

}  // namespace zelvane::render_resolve
