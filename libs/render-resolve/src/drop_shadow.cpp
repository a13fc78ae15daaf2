/*
 * Turns shadow settings into a compositor layer that redraws the element's texture recoloured,
 * blurred and moved. read_drop_shadow yields the settings or nothing. build_shadow_layer checks
 * them again, since a typed shadow passes through with just its opacity tested, and takes its
 * effect chains from shadow_tint_passes. Lengths must already be in the units of cw and ch by
 * then, as scaling happens in read_drop_shadow alone.
 */
#include "zelvane/render_resolve/drop_shadow.h"

#include <algorithm>
#include <cmath>

#include "zelvane/render_resolve/blur_passes.h"
#include "zelvane/render_resolve/color.h"
#include "zelvane/render_resolve/effect_uniforms.h"
#include "zelvane/render_resolve/element_params.h"

namespace zelvane::render_resolve {

namespace {
bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }
}  // namespace

// A typed shadow wins over the parameters and is returned unscaled; one with an unusable opacity
// gives no shadow, without falling back to them. Lengths from parameters are multiplied by ch /
// 90: at ch = 1080 the factor is 12, so the default offset of 2 becomes 24.
std::optional<DropShadow> read_drop_shadow(const ParamMap& params, const std::optional<DropShadow>& typed,
                                           std::uint32_t ch) {
  if (typed) {
    if (positive_finite(typed->opacity)) return *typed;
    return std::nullopt;
  }
  if (!param_flag(params, "shadow.enabled")) return std::nullopt;
  const double opacity = param_f64(params, "shadow.opacity", 0.75);
  if (!positive_finite(opacity)) return std::nullopt;
  const double x = param_f64(params, "shadow.offsetX", 2);
  const double y = param_f64(params, "shadow.offsetY", 2);
  const double blur = param_f64(params, "shadow.blur", 4);
  const double s = static_cast<double>(std::max<std::uint32_t>(ch, 1)) / 90.0;
  DropShadow out;
  out.color = param_string(params, "shadow.color", "#000000");
  out.opacity = std::min(opacity, 1.0);
  out.offset_x = std::isfinite(x) ? s * x : 0.0;
  out.offset_y = std::isfinite(y) ? s * y : 0.0;
  out.blur = positive_finite(blur) ? s * blur : 0.0;
  return out;
}

std::vector<render_passes::EffectChain> shadow_tint_passes(std::string_view color_text, double blur, std::uint32_t cw,
                                                           std::uint32_t ch) {
  std::vector<render_passes::EffectChain> chains;
  chains.push_back({single_uniform_pass("brightness", "u_brightness", 0)});
  const Color c = parse_css_color(color_text);
  // Near-black needs no lift after the brightness of 0 above. The negated test sends a NaN channel
  // into the branch.
  if (!(c.r <= 0.001f && c.g <= 0.001f && c.b <= 0.001f)) {
    render_passes::EffectPass lift = single_uniform_pass("lift-gamma-gain", "u_intensity", 1);
    lift.uniforms.emplace("u_lift", std::vector<float>{c.r, c.g, c.b});
    lift.uniforms.emplace("u_gamma", std::vector<float>{1, 1, 1});
    lift.uniforms.emplace("u_gain", std::vector<float>{1, 1, 1});
    chains.push_back({std::move(lift)});
  }
  if (blur > 0.0 && blur <= 48.0) {
    for (auto& chain : blur_passes(blur, cw, ch)) chains.push_back(std::move(chain));
  }
  return chains;
}

std::optional<render_passes::CompositorLayer> build_shadow_layer(std::string_view key,
                                                                 const render_passes::LayerPlacement& placement,
                                                                 std::optional<render_passes::LayerMask> mask,
                                                                 const DropShadow& shadow, std::uint32_t cw,
                                                                 std::uint32_t ch) {
  if (!positive_finite(shadow.opacity)) return std::nullopt;
  const Color c = parse_css_color(shadow.color);
  // The colour's own alpha scales the opacity: 0.75 with an alpha of 0.5 gives 0.375.
  const float opacity = static_cast<float>(std::min(shadow.opacity, 1.0)) * std::clamp(c.a, 0.0f, 1.0f);
  // Negated so that a NaN alpha, which clamp lets through, also yields no layer.
  if (!(opacity > 0.0f)) return std::nullopt;
  float ox = static_cast<float>(shadow.offset_x), oy = static_cast<float>(shadow.offset_y);
  // Checked after the cast, because a finite double can be too large for a float.
  if (!std::isfinite(ox)) ox = 0;
  if (!std::isfinite(oy)) oy = 0;
  const double blur = positive_finite(shadow.blur) ? shadow.blur : 0.0;

  render_passes::LayerPlacement p = placement;
  p.center.x += ox;
  p.center.y += oy;
  // Corners are fractions of the frame while the center moves in pixels, so the offset is divided
  // by the size first: 24 at cw = 1920 moves a corner by 0.0125. The floor of 1 avoids dividing by
  // zero.
  if (p.corner_pin) {
    const float dx = ox / static_cast<float>(std::max<std::uint32_t>(cw, 1));
    const float dy = oy / static_cast<float>(std::max<std::uint32_t>(ch, 1));
    for (auto& corner : *p.corner_pin) {
      corner.x += dx;
      corner.y += dy;
    }
  }
  render_passes::CompositorLayer layer;
  layer.texture_key = std::string(key);
  layer.effects = shadow_tint_passes(shadow.color, blur, cw, ch);
  layer.mask = std::move(mask);
  layer.placement = p;
  layer.opacity = opacity;
  layer.blend_mode = 0;
  return layer;
}

}  // namespace zelvane::render_resolve
