#pragma once
// One configured effect (type string and parameter map) turned into the GPU
// passes that render it. The type is resolved to a row of the effect table; the
// row's slots map parameter keys (with defaults) to shader uniforms, or the row
// names its own builder (the blur, the curves, the colour wheels). No clamping
// or unit conversion happens here except for the grading tables.
// Unknown types give an empty list, never an error. Pure; safe from any thread.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "zelvane/render_passes/pass_records.h"
#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve {

// Empty for an unknown type; the blur pass list for "gaussian-blur" ("intensity",
// default 15, scaled to the output size; empty when too small); one pass for
// every other effect.
[[nodiscard]] render_passes::EffectChain effect_uniforms(std::string_view type, const ParamMap& params,
                                                         std::uint32_t output_width, std::uint32_t output_height);

[[nodiscard]] render_passes::EffectPass effect_pass_from_scalars(
    std::string_view shader, std::initializer_list<std::pair<std::string_view, float>> uniforms);
[[nodiscard]] render_passes::EffectPass single_uniform_pass(std::string_view shader, std::string_view uniform,
                                                            float value);

// The "curves-rgb" pass: u_intensity and the 132-float u_lut.
[[nodiscard]] render_passes::EffectPass rgb_curves_pass(const ParamMap& params);

}  // namespace zelvane::render_resolve
