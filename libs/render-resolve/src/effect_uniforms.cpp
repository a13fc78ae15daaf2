#include "zelvane/render_resolve/effect_uniforms.h"

#include "zelvane/render_resolve/blur_passes.h"
#include "zelvane/render_resolve/color_grade.h"
#include "zelvane/render_resolve/effect_catalogue.h"
#include "zelvane/render_resolve/element_params.h"

namespace zelvane::render_resolve {

namespace {

std::vector<float> lut_vector(const CurveLut& lut) { return {lut.begin(), lut.end()}; }

std::vector<float> vec3(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

EffectPass hue_curves_pass(const ParamMap& params) {
  auto curve = [&](std::string_view key) { return parse_curve_points(find_param(params, key), -1.0f, 1.0f); };
  EffectPass pass = single_uniform_pass("hue-curves", "u_intensity", param_f32(params, "intensity", 1));
  pass.uniforms.emplace("u_lut", lut_vector(build_hue_curves_lut(curve("hueVsHue"), curve("hueVsSat"),
                                                                 curve("hueVsLuma"))));
  return pass;
}

EffectPass lift_gamma_gain_pass(const ParamMap& params) {
  const LiftGammaGain w = lift_gamma_gain(params);
  EffectPass pass = single_uniform_pass("lift-gamma-gain", "u_intensity", param_f32(params, "intensity", 1));
  pass.uniforms.emplace("u_lift", vec3(w.lift));
  pass.uniforms.emplace("u_gamma", vec3(w.gamma));
  pass.uniforms.emplace("u_gain", vec3(w.gain));
  return pass;
}

EffectPass mapped_pass(std::string_view id, const ParamMap& p) {
  auto f = [&](std::string_view key, float def) { return param_f32(p, key, def); };
  auto one = [&](std::string_view uniform, std::string_view key, float def) {
    return single_uniform_pass(id, uniform, f(key, def));
  };
  if (id == "brightness") return one("u_brightness", "brightness", 1);
  if (id == "contrast") return one("u_contrast", "contrast", 1);
  if (id == "saturation") return one("u_saturation", "saturation", 1);
  if (id == "exposure") return one("u_exposure", "exposure", 1);
  if (id == "grayscale" || id == "sepia" || id == "invert" || id == "emboss" || id == "mirror" ||
      id == "duotone") {
    return one("u_intensity", "intensity", 1);
  }
  if (id == "glow") return one("u_intensity", "intensity", 0.5f);
  if (id == "chromatic-aberration") return one("u_intensity", "intensity", 3);
  if (id == "noise") return effect_pass_from_scalars(id, {{"u_intensity", f("intensity", 0.3f)}, {"u_seed", f("seed", 42)}});
  if (id == "glitch") return effect_pass_from_scalars(id, {{"u_intensity", f("intensity", 0.5f)}, {"u_amount", f("amount", 5)}});
  if (id == "vignette") {
    return effect_pass_from_scalars(id, {{"u_intensity", f("intensity", 1.5f)}, {"u_spread", f("spread", 0.5f)}});
  }
  if (id == "kaleidoscope") {
    return effect_pass_from_scalars(id, {{"u_intensity", f("intensity", 1)}, {"u_segments", f("segments", 6)}});
  }
  if (id == "scanlines") {
    return effect_pass_from_scalars(
        id, {{"u_intensity", f("intensity", 0.3f)}, {"u_line_width", param_f32_either(p, "lineWidth", "line_width", 300)}});
  }
  if (id == "pixelate") return single_uniform_pass(id, "u_pixel_size", param_f32_either(p, "pixelSize", "pixel_size", 50));
  if (id == "posterize") return one("u_levels", "levels", 6);
  if (id == "sharpen" || id == "edge-detect") return one("u_strength", "strength", 1);
  if (id == "hue-rotate") return one("u_angle", "angle", 0);
  if (id == "vibrance") return one("u_vibrance", "vibrance", 0);
  if (id == "clarity") return one("u_clarity", "clarity", 0);
  if (id == "dehaze") return one("u_dehaze", "dehaze", 0);
  if (id == "levels") {
    return effect_pass_from_scalars(
        id, {{"u_shadows", f("shadows", 0)}, {"u_midtones", f("midtones", 0)}, {"u_highlights", f("highlights", 0)}});
  }
  if (id == "highlights-shadows") {
    return effect_pass_from_scalars(id, {{"u_highlights", f("highlights", 0)}, {"u_shadows", f("shadows", 0)}});
  }
  if (id == "color-temperature") {
    return effect_pass_from_scalars(id, {{"u_temperature", f("temperature", 0)}, {"u_tint", f("tint", 0)}});
  }
  if (id == "hsl-secondary") {
    return effect_pass_from_scalars(id, {{"u_intensity", f("intensity", 1)},
                                         {"u_hue_center", f("hueCenter", 0)},
                                         {"u_hue_width", f("hueWidth", 360)},
                                         {"u_hue_softness", f("hueSoftness", 20)},
                                         {"u_range_softness", f("rangeSoftness", 0.1f)},
                                         {"u_sat_min", f("satMin", 0)},
                                         {"u_sat_max", f("satMax", 1)},
                                         {"u_lum_min", f("lumMin", 0)},
                                         {"u_lum_max", f("lumMax", 1)},
                                         {"u_hue_shift", f("hueShift", 0)},
                                         {"u_sat_scale", f("satScale", 1)},
                                         {"u_lum_scale", f("lumScale", 1)}});
  }
  if (id == "curves-rgb") return rgb_curves_pass(p);
  if (id == "hue-curves") return hue_curves_pass(p);
  if (id == "lift-gamma-gain") return lift_gamma_gain_pass(p);
  // The looks share one generic mapping.
  return effect_pass_from_scalars(id, {{"u_intensity", f("intensity", 1)}, {"u_amount", f("amount", 0)}});
}

}  // namespace

EffectPass effect_pass_from_scalars(std::string_view shader,
                                    std::initializer_list<std::pair<std::string_view, float>> uniforms) {
  EffectPass pass;
  pass.shader = std::string(shader);
  for (const auto& [name, value] : uniforms) pass.uniforms.emplace(std::string(name), value);
  return pass;
}

EffectPass single_uniform_pass(std::string_view shader, std::string_view uniform, float value) {
  return effect_pass_from_scalars(shader, {{uniform, value}});
}

EffectPass rgb_curves_pass(const ParamMap& params) {
  auto curve = [&](std::string_view key) { return parse_curve_points(find_param(params, key), 0.0f, 1.0f); };
  EffectPass pass = single_uniform_pass("curves-rgb", "u_intensity", param_f32(params, "intensity", 1));
  pass.uniforms.emplace("u_lut", lut_vector(build_rgb_curves_lut(curve("master"), curve("red"), curve("green"),
                                                                 curve("blue"))));
  return pass;
}

EffectChain effect_uniforms(std::string_view type, const ParamMap& params, std::uint32_t output_width,
                            std::uint32_t output_height) {
  const auto id = resolve_effect_id(type);
  if (!id) return {};
  if (*id == "gaussian-blur") {
    return gaussian_blur_passes(param_f32(params, "intensity", 15), output_width, output_height);
  }
  EffectChain chain;
  chain.push_back(mapped_pass(*id, params));
  return chain;
}

}  // namespace zelvane::render_resolve
