/*
 * Prepares one element once so that it can be evaluated at many times without searching its
 * animation channels again. The constructor turns each transform value into either a sorted
 * keyframe track or a fixed number, and each effect into its table row plus the parameters that
 * row needs. transform and effect_passes are const and work from that stored state, so later
 * changes to the keyframes are not seen. Effect values follow the rules of effect_params_at and
 * effect_uniforms, and a change to those must be matched here.
 */
#include "zelvane/render_resolve/element_evaluator.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "zelvane/render_passes/effect_table.h"
#include "zelvane/render_resolve/blend_mode.h"
#include "zelvane/render_resolve/effect_catalogue.h"
#include "zelvane/render_resolve/effect_timing.h"
#include "zelvane/render_resolve/effect_uniforms.h"

namespace zelvane::render_resolve {

namespace {

const ScalarChannel* find_channel(const ElementAnimations* animations, const std::string& name) {
  if (animations == nullptr) return nullptr;
  const auto it = animations->find(name);
  return it == animations->end() ? nullptr : &it->second;
}

// Keys take the place of the stored parameter, which is then not read. A channel without keys
// counts as no channel, as in animated_param_f32.
ElementEvaluator::Number number(const ParamMap& params, const ElementAnimations* animations, const char* name,
                                float fallback) {
  ElementEvaluator::Number n;
  const ScalarChannel* channel = find_channel(animations, name);
  if (channel != nullptr && !channel->keys.empty()) {
    n.track.emplace(*channel);
  } else {
    n.fixed = param_f32(params, name, fallback);
  }
  return n;
}

// An effect parameter as effect_params_at leaves it for the uniforms: a stored
// number, keyframed by the effect's channel of that name when the element has
// channels at all.
ElementEvaluator::EffectNumber effect_number(const EffectInstance& effect, const ElementAnimations* animations,
                                             bool animated, std::string_view name) {
  ElementEvaluator::EffectNumber n;
  const auto stored = json_number(find_param(effect.params, name));
  // Keyframes cannot create a parameter: one that is missing or not a number stays absent even if
  // a channel bears its name.
  if (!stored) return n;
  n.present = true;
  n.stored = *stored;
  if (animated) {
    // For an effect with id "e1" and the parameter "intensity" this builds
    // "effects.e1.params.intensity", the name EffectChannels also uses.
    std::string channel_name = "effects.";
    channel_name.append(effect.id).append(".params.").append(name);
    // A channel without keys still makes a track here; the track then returns the stored number
    // passed to it as fallback.
    if (const ScalarChannel* channel = find_channel(animations, channel_name)) n.track.emplace(*channel);
  }
  return n;
}

}  // namespace

// An empty result tells the caller to go on to the next source, such as a second key or a default.
// Times before the start count as 0.
std::optional<double> ElementEvaluator::EffectNumber::at(Ticks t) const noexcept {
  if (!present) return std::nullopt;
  if (!track) return stored;
  const double v = track->at(std::max<Ticks>(t, 0), stored);
  // effect_params_at writes null for a value that is not finite, and null reads as missing, so the
  // value is reported absent here too.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

ElementEvaluator::ElementEvaluator(const ParamMap& params, const ElementAnimations* animations,
                                   const std::vector<EffectInstance>* effects)
    : scale_x_(number(params, animations, "transform.scaleX", 1)),
      scale_y_(number(params, animations, "transform.scaleY", 1)),
      position_x_(number(params, animations, "transform.positionX", 0)),
      position_y_(number(params, animations, "transform.positionY", 0)),
      rotate_(number(params, animations, "transform.rotate", 0)),
      skew_x_(number(params, animations, "transform.skewX", 0)),
      skew_y_(number(params, animations, "transform.skewY", 0)),
      anchor_x_(number(params, animations, "transform.anchorX", 0.5f)),
      anchor_y_(number(params, animations, "transform.anchorY", 0.5f)),
      opacity_(number(params, animations, "opacity", 1)),
      blend_mode_(blend_mode_index(params)) {
  if (param_flag(params, "transform.cornerPin.enabled")) {
    // transform reads these by index, so the order must stay top left, top right, bottom left,
    // bottom right, x before y. The fallbacks are the corners of the unit square.
    static constexpr std::pair<const char*, float> kCorners[] = {
        {"transform.cornerPin.tlX", 0}, {"transform.cornerPin.tlY", 0}, {"transform.cornerPin.trX", 1},
        {"transform.cornerPin.trY", 0}, {"transform.cornerPin.blX", 0}, {"transform.cornerPin.blY", 1},
        {"transform.cornerPin.brX", 1}, {"transform.cornerPin.brY", 1}};
    corner_pin_.emplace();
    for (const auto& [name, fallback] : kCorners) corner_pin_->push_back(number(params, animations, name, fallback));
  }
  if (effects == nullptr) return;
  const bool animated = animations != nullptr && !animations->empty();
  effects_.reserve(effects->size());
  for (const EffectInstance& instance : *effects) {
    Effect& e = effects_.emplace_back();
    // The parameters are left out at first: effect_active_at needs just the enabled flag and the
    // timing, and slot effects keep their numbers in e.slots.
    e.instance.id = instance.id;
    e.instance.type = instance.type;
    e.instance.enabled = instance.enabled;
    e.instance.timing = instance.timing;
    e.animated = animated;
    e.row = resolve_effect_row(instance.type);
    // The entry stays in the list without a row, and effect_passes skips it.
    if (e.row == nullptr) continue;
    // These builders read parameters by name inside effect_uniforms, so the whole map is kept,
    // along with tracks for the parameters that have a channel.
    if (e.row->builder != render_passes::EffectBuilder::Slots) {
      e.instance.params = instance.params;
      if (!animated) continue;
      for (const auto& [name, box] : instance.params) {
        EffectNumber n = effect_number(instance, animations, animated, name);
        if (n.track) e.keyframed.emplace_back(name, std::move(n));
      }
      continue;
    }
    for (const render_passes::UniformSlot& slot : e.row->slots) {
      // Skipped as in slots_pass, so that both paths set the same uniforms.
      if (slot.key.empty()) continue;
      Slot& s = e.slots.emplace_back();
      s.uniform = std::string(slot.uniform);
      s.first = effect_number(instance, animations, animated, slot.key);
      if (!slot.alt_key.empty()) s.second = effect_number(instance, animations, animated, slot.alt_key);
      s.fallback = slot.fallback;
    }
  }
}

LayerTransform ElementEvaluator::transform(Ticks t) const noexcept {
  LayerTransform out;
  out.scale = {scale_x_.at(t), scale_y_.at(t)};
  out.position = {position_x_.at(t), position_y_.at(t)};
  out.rotate = rotate_.at(t);
  out.skew_x = skew_x_.at(t);
  out.skew_y = skew_y_.at(t);
  out.anchor = {anchor_x_.at(t), anchor_y_.at(t)};
  // Without the flag there are no stored corners, and the result's corner pin is left as
  // LayerTransform sets it.
  if (corner_pin_) {
    const auto& c = *corner_pin_;
    out.corner_pin = render_passes::CornerPin{
        render_passes::Vec2{c[0].at(t), c[1].at(t)}, render_passes::Vec2{c[2].at(t), c[3].at(t)},
        render_passes::Vec2{c[4].at(t), c[5].at(t)}, render_passes::Vec2{c[6].at(t), c[7].at(t)}};
  }
  return out;
}

// Gives the chains of the effects active at local_time, in the order of the effects. Slot effects
// are filled from their prepared numbers; the others go through effect_uniforms with their
// parameters.
std::vector<render_passes::EffectChain> ElementEvaluator::effect_passes(Ticks local_time, Ticks element_duration,
                                                                        std::uint32_t output_width,
                                                                        std::uint32_t output_height) const {
  std::vector<render_passes::EffectChain> chains;
  if (effects_.empty()) return chains;
  chains.reserve(effects_.size());
  for (const Effect& e : effects_) {
    if (e.row == nullptr || !effect_active_at(e.instance, local_time, element_duration)) continue;
    if (e.row->builder != render_passes::EffectBuilder::Slots) {
      // Nothing varies with time here, so the kept parameters are passed on without a working map.
      if (e.keyframed.empty()) {
        render_passes::EffectChain chain =
            effect_uniforms(e.instance.type, e.instance.params, output_width, output_height);
        if (!chain.empty()) chains.push_back(std::move(chain));
        continue;
      }
      // Keyframed values go into a local map, since this method is const and may be called for
      // other times.
      ParamMap params = e.instance.params;
      for (const auto& [name, n] : e.keyframed) {
        const auto v = n.at(local_time);
        // The lookup needs no check, because each keyframed name was taken from this same map.
        // Null makes the reader fall back to its own default.
        params.find(name)->second.get() = v ? JsonValue(*v) : JsonValue(nullptr);
      }
      render_passes::EffectChain chain = effect_uniforms(e.instance.type, params, output_width, output_height);
      if (!chain.empty()) chains.push_back(std::move(chain));
      continue;
    }
    // The chain's one pass is filled where it lies: no pass is moved or copied.
    render_passes::EffectPass& pass = chains.emplace_back(1).front();
    pass.shader = e.row->id;
    for (const Slot& s : e.slots) {
      std::optional<double> v = s.first.at(local_time);
      // Same order as param_f32_either: if the first value is absent or not finite at this time
      // and the second is 0.3, the uniform gets 0.3; with neither, it gets the slot's fallback.
      if (!v && s.second) v = s.second->at(local_time);
      pass.uniforms.emplace(s.uniform, v ? static_cast<float>(*v) : s.fallback);
    }
  }
  return chains;
}

}  // namespace zelvane::render_resolve
