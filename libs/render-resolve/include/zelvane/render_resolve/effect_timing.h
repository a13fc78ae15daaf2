#pragma once
// Which of an element's effects act at an instant, and their passes. An effect
// acts when enabled and inside its timing window: "full" or no timing for the
// whole element; "intro" while t < D, "outro" while t > clip - D, "combo" in
// both, with D = min(duration, clip / 2) in seconds (D <= 0: the whole element).
// Timing only switches an effect on and off; no progress reaches the shader.
// Keyframes of effect parameters live in channels named
// "effects.<effect id>.params.<parameter>". Pure.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zelvane/render_passes/pass_records.h"
#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve {

// One chain per acting effect, in the element's order; effects with no passes
// (unknown type, a blur of zero amount) leave no gap.
[[nodiscard]] std::vector<render_passes::EffectChain> element_effect_passes(const std::vector<EffectInstance>* effects,
                                                                            const ElementAnimations* animations,
                                                                            Ticks local_time, Ticks element_duration,
                                                                            std::uint32_t output_width,
                                                                            std::uint32_t output_height);

// Whether the effect's enabled flag and timing window let it act at local_time.
[[nodiscard]] bool effect_active_at(const EffectInstance& effect, Ticks local_time, Ticks element_duration) noexcept;

// The effect's params with keyframes applied to its number-valued entries
// (evaluated at max(local_time, 0)); other values are copied unchanged.
[[nodiscard]] ParamMap effect_params_at(std::string_view effect_id, const ParamMap& params,
                                        const ElementAnimations* animations, Ticks local_time);

}  // namespace zelvane::render_resolve
