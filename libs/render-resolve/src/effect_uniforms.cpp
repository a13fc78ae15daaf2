/*
 * Turns one effect's type and parameters into a chain of passes, each a shader name with its
 * uniforms. effect_uniforms finds the table row for the type and lets the row's builder choose the
 * path: blur gets its passes from gaussian_blur_passes, curves and lift-gamma-gain make one pass
 * with a table or vectors beside the intensity, and the rest read the row's keyed slots. The
 * output size matters to the blur path alone.
 */
#include "zelvane/render_resolve/effect_uniforms.h"

#include "zelvane/render_passes/effect_table.h"
#include "zelvane/render_resolve/blur_passes.h"
#include "zelvane/render_resolve/color_grade.h"
#include "zelvane/render_resolve/effect_catalogue.h"
#include "zelvane/render_resolve/element_params.h"

namespace zelvane::render_resolve {

namespace {

std::vector<float> lut_vector(const CurveLut& lut) { return {lut.begin(), lut.end()}; }

std::vector<float> vec3(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

// A chain of one pass, moved in: a braced list would copy the pass and its uniforms.
render_passes::EffectChain chain_of_one(render_passes::EffectPass&& pass) {
  render_passes::EffectChain chain;
  chain.push_back(std::move(pass));
  return chain;
}

// Packs the three curves into one u_lut table. The bounds are -1 and 1, where rgb_curves_pass uses
// 0 and 1. A curve missing from the parameters reaches parse_curve_points as null.
render_passes::EffectPass hue_curves_pass(const ParamMap& params) {
  auto curve = [&](std::string_view key) { return parse_curve_points(find_param(params, key), -1.0f, 1.0f); };
  render_passes::EffectPass pass = single_uniform_pass("hue-curves", "u_intensity", param_f32(params, "intensity", 1));
  pass.uniforms.emplace("u_lut",
                        lut_vector(build_hue_curves_lut(curve("hueVsHue"), curve("hueVsSat"), curve("hueVsLuma"))));
  return pass;
}

// Uses the same shader and uniform names as the tint in shadow_tint_passes, so a renamed uniform
// must change in both places.
render_passes::EffectPass lift_gamma_gain_pass(const ParamMap& params) {
  const LiftGammaGain w = lift_gamma_gain(params);
  render_passes::EffectPass pass =
      single_uniform_pass("lift-gamma-gain", "u_intensity", param_f32(params, "intensity", 1));
  pass.uniforms.emplace("u_lift", vec3(w.lift));
  pass.uniforms.emplace("u_gamma", vec3(w.gamma));
  pass.uniforms.emplace("u_gain", vec3(w.gain));
  return pass;
}

// One pass of the row's keyed slots, each read from the parameters with its default.
render_passes::EffectPass slots_pass(const render_passes::EffectRow& row, const ParamMap& p) {
  render_passes::EffectPass pass;
  // The row's id names the shader, because the type the caller gave may be an alias.
  pass.shader = std::string(row.id);
  for (const render_passes::UniformSlot& slot : row.slots) {
    // A slot without a key has no parameter to read, so its uniform is left unset.
    if (slot.key.empty()) continue;
    // The second key is tried when the first is missing or not a number: a first key holding the
    // string "5" is passed over, and a numeric second key is used before the fallback.
    const float v = slot.alt_key.empty() ? param_f32(p, slot.key, slot.fallback)
                                         : param_f32_either(p, slot.key, slot.alt_key, slot.fallback);
    pass.uniforms.emplace(std::string(slot.uniform), v);
  }
  return pass;
}

}  // namespace

// Names are copied into the pass, so the views need to live no longer than the call.
render_passes::EffectPass effect_pass_from_scalars(std::string_view shader,
                                                   std::initializer_list<std::pair<std::string_view, float>> uniforms) {
  render_passes::EffectPass pass;
  pass.shader = std::string(shader);
  for (const auto& [name, value] : uniforms) pass.uniforms.emplace(std::string(name), value);
  return pass;
}

render_passes::EffectPass single_uniform_pass(std::string_view shader, std::string_view uniform, float value) {
  return effect_pass_from_scalars(shader, {{uniform, value}});
}

render_passes::EffectPass rgb_curves_pass(const ParamMap& params) {
  auto curve = [&](std::string_view key) { return parse_curve_points(find_param(params, key), 0.0f, 1.0f); };
  render_passes::EffectPass pass = single_uniform_pass("curves-rgb", "u_intensity", param_f32(params, "intensity", 1));
  pass.uniforms.emplace("u_lut",
                        lut_vector(build_rgb_curves_lut(curve("master"), curve("red"), curve("green"), curve("blue"))));
  return pass;
}

render_passes::EffectChain effect_uniforms(std::string_view type, const ParamMap& params, std::uint32_t output_width,
                                           std::uint32_t output_height) {
  const render_passes::EffectRow* found = resolve_effect_row(type);
  // An unknown type gives an empty chain, which callers test for and drop.
  if (found == nullptr) return {};
  const render_passes::EffectRow& row = *found;
  using render_passes::EffectBuilder;
  switch (row.builder) {
    case EffectBuilder::GaussianBlur:
      return gaussian_blur_passes(param_f32(params, "intensity", 15), output_width, output_height);
    case EffectBuilder::RgbCurves: return chain_of_one(rgb_curves_pass(params));
    case EffectBuilder::HueCurves: return chain_of_one(hue_curves_pass(params));
    case EffectBuilder::LiftGammaGain: return chain_of_one(lift_gamma_gain_pass(params));
    // Leaves the switch for the slot path below, which needs the row as well as the parameters.
    case EffectBuilder::Slots: break;
  }
  return chain_of_one(slots_pass(row, params));
}

}  // namespace zelvane::render_resolve
