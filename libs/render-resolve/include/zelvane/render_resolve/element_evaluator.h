#pragma once
// An element's layer properties (placement, opacity, blend mode, effect
// passes) evaluated frame after frame from what one project revision holds.
// The free functions (resolve_transform, element_opacity, blend_mode_index,
// element_effect_passes) look every parameter and channel up by name at each
// call; an ElementEvaluator looks them up once, when it is built with the
// revision's plan, keeping each channel as a KeyframeTrack, each effect's row
// of the effect table and where each of its uniforms comes from. Its answers
// are those of the free functions for the parameters it was built from.
//
// A value: it copies what it needs and borrows nothing, so it may outlive the
// project it was built from. Const calls are safe from several threads.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zelvane/render_passes/pass_records.h"
#include "zelvane/render_resolve/element_params.h"
#include "zelvane/render_resolve/layer_transform.h"
#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_passes {
struct EffectRow;
}  // namespace zelvane::render_passes

namespace zelvane::render_resolve {

class ElementEvaluator {
 public:
  ElementEvaluator() = default;
  // `animations` and `effects` may be null.
  ElementEvaluator(const ParamMap& params, const ElementAnimations* animations,
                   const std::vector<EffectInstance>* effects);

  // resolve_transform(params, animations, t).
  [[nodiscard]] LayerTransform transform(Ticks t) const noexcept;
  // element_opacity(params, animations, t).
  [[nodiscard]] float opacity(Ticks t) const noexcept { return opacity_.at(t); }
  // blend_mode_index(params).
  [[nodiscard]] std::uint8_t blend_mode() const noexcept { return blend_mode_; }
  // element_effect_passes(effects, animations, local_time, element_duration,
  // output_width, output_height).
  [[nodiscard]] std::vector<render_passes::EffectChain> effect_passes(Ticks local_time, Ticks element_duration,
                                                                      std::uint32_t output_width,
                                                                      std::uint32_t output_height) const;

  // A number parameter, keyframed or not: what animated_param_f32 answers.
  struct Number {
    std::optional<KeyframeTrack> track;  // only a channel with keys
    float fixed = 0.0f;                  // param_f32 of the parameter with its default
    [[nodiscard]] float at(Ticks t) const noexcept { return track ? static_cast<float>(track->at(t, 0.0)) : fixed; }
  };

  // An effect parameter as the effect's uniforms read it: none (absent, not a
  // number, or keyframed to a value that is not finite), its stored number, or
  // its channel evaluated with the stored number as fallback.
  struct EffectNumber {
    bool present = false;
    double stored = 0.0;
    std::optional<KeyframeTrack> track;
    [[nodiscard]] std::optional<double> at(Ticks t) const noexcept;
  };

 private:
  struct Slot {
    std::string uniform;
    EffectNumber first;
    std::optional<EffectNumber> second;  // the slot's other key
    float fallback = 0.0f;
  };
  struct Effect {
    EffectInstance instance;                        // id, type, enabled and timing; params only for builder rows
    const render_passes::EffectRow* row = nullptr;  // null: no pass at any instant
    std::vector<Slot> slots;                        // rows built from their slots
    // Builder rows (blur, curves, wheels): the keyframed entries of the params.
    std::vector<std::pair<std::string, EffectNumber>> keyframed;
    bool animated = false;  // the element has channels: params read as keyframed
  };

  Number scale_x_, scale_y_, position_x_, position_y_, rotate_, skew_x_, skew_y_, anchor_x_, anchor_y_;
  std::optional<std::vector<Number>> corner_pin_;  // the 8 corner coordinates when switched on
  Number opacity_;
  std::uint8_t blend_mode_ = 0;
  std::vector<Effect> effects_;
};

}  // namespace zelvane::render_resolve
