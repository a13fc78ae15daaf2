/*
 * Reads an element's transform settings at a given time and turns them into the placement of its
 * layer on a canvas. resolve_transform samples the values, with defaults that leave the layer
 * centred, unrotated and at its fitted size. fit_layer_transform fits the source inside the canvas
 * with its aspect kept, then applies scale, anchor and rotation.
 */
#include "zelvane/render_resolve/layer_transform.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "zelvane/base/angles.h"
#include "zelvane/render_resolve/element_params.h"

namespace zelvane::render_resolve {

namespace {

float animated(const ParamMap& params, const ElementAnimations* animations, std::string_view name, float fallback,
               Ticks t) {
  return animated_param_f32(params, animations, name, t, fallback);
}

}  // namespace

LayerTransform resolve_transform(const ParamMap& params, const ElementAnimations* animations, Ticks t) {
  auto v = [&](std::string_view name, float fallback) { return animated(params, animations, name, fallback, t); };
  LayerTransform out;
  out.scale = {v("transform.scaleX", 1), v("transform.scaleY", 1)};
  out.position = {v("transform.positionX", 0), v("transform.positionY", 0)};
  out.rotate = v("transform.rotate", 0);
  out.skew_x = v("transform.skewX", 0);
  out.skew_y = v("transform.skewY", 0);
  out.anchor = {v("transform.anchorX", 0.5f), v("transform.anchorY", 0.5f)};
  // The flag is read without the time or the animations, unlike the corners, which default to
  // those of the unit square.
  if (param_flag(params, "transform.cornerPin.enabled")) {
    out.corner_pin = render_passes::CornerPin{
        render_passes::Vec2{v("transform.cornerPin.tlX", 0), v("transform.cornerPin.tlY", 0)},
        render_passes::Vec2{v("transform.cornerPin.trX", 1), v("transform.cornerPin.trY", 0)},
        render_passes::Vec2{v("transform.cornerPin.blX", 0), v("transform.cornerPin.blY", 1)},
        render_passes::Vec2{v("transform.cornerPin.brX", 1), v("transform.cornerPin.brY", 1)},
    };
  }
  return out;
}

render_passes::LayerPlacement fit_layer_transform(std::uint32_t cw_u, std::uint32_t ch_u, std::uint32_t sw_u,
                                                  std::uint32_t sh_u, const LayerTransform& T) {
  const float cw = static_cast<float>(cw_u), ch = static_cast<float>(ch_u);
  const float sw = static_cast<float>(std::max<std::uint32_t>(sw_u, 1));
  const float sh = static_cast<float>(std::max<std::uint32_t>(sh_u, 1));
  const float f = std::min(cw / sw, ch / sh);
  const float fw = sw * f, fh = sh * f;
  const float W = T.scale.x * fw, H = T.scale.y * fh;
  render_passes::LayerPlacement p;
  // A negative scale mirrors the layer: the sign moves into the flip flags and the size keeps the
  // magnitude.
  p.flip_x = W < 0;
  p.flip_y = H < 0;
  p.size = {std::fabs(W), std::fabs(H)};
  const float px = cw * 0.5f + T.position.x + fw * (T.anchor.x - 0.5f);
  const float py = ch * 0.5f + T.position.y + fh * (T.anchor.y - 0.5f);
  // The anchor is located on the unscaled layer, and the centre is then derived from it with the
  // scaled offset, so the anchor point stays put under scaling and rotation. With canvas and
  // source 100 wide, anchor x 0 and scale 2, px is 0, ox is -100 and the centre lands at 100: the
  // left edge stays at 0.
  const float ox = W * (T.anchor.x - 0.5f), oy = H * (T.anchor.y - 0.5f);
  const float theta = T.rotate * base::kDegreesToRadians;
  const float c = std::cos(theta), s = std::sin(theta);
  p.center = {px - (c * ox - s * oy), py - (s * ox + c * oy)};
  p.rotation_degrees = T.rotate;
  p.skew_x_degrees = T.skew_x;
  p.skew_y_degrees = T.skew_y;
  p.corner_pin = T.corner_pin;
  return p;
}

}  // namespace zelvane::render_resolve
