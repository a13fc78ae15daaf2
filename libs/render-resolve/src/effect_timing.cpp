#include "zelvane/render_resolve/effect_timing.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "zelvane/render_resolve/effect_uniforms.h"
#include "zelvane/render_resolve/element_params.h"

namespace zelvane::render_resolve {

using project_model::EffectPlacement;

bool effect_active_at(const EffectInstance& effect, Ticks local_time, Ticks element_duration) noexcept {
  if (!effect.enabled) return false;
  if (!effect.timing || effect.timing->placement == EffectPlacement::Full) return true;
  const double clip = static_cast<double>(element_duration) / 1e6;
  const double t = static_cast<double>(local_time) / 1e6;
  // A duration that is not a number leaves the half-clip bound.
  const double dur = effect.timing->duration;
  const double D = std::isnan(dur) ? clip * 0.5 : std::min(dur, clip * 0.5);
  if (D <= 0.0) return true;  // a window of no length: the whole element
  switch (effect.timing->placement) {
    case EffectPlacement::Intro: return t < D;
    case EffectPlacement::Outro: return t > clip - D;
    case EffectPlacement::Combo: return t < D || t > clip - D;
    case EffectPlacement::Full: break;
  }
  return true;
}

namespace {

// The channels of one effect's parameters. Each name is built on the effect's
// prefix in a buffer kept by the thread, so a frame builds no string per
// parameter; one object at a time per thread.
class EffectChannels {
 public:
  EffectChannels(const ElementAnimations& animations, std::string_view effect_id)
      : animations_(animations), name_(buffer()) {
    name_.assign("effects.").append(effect_id).append(".params.");
    prefix_ = name_.size();
  }

  // The channel of parameter `param`, or null.
  const ScalarChannel* find(std::string_view param) {
    name_.resize(prefix_);
    name_.append(param);
    const auto it = animations_.find(name_);
    return it == animations_.end() ? nullptr : &it->second;
  }

 private:
  static std::string& buffer() {
    thread_local std::string name;
    return name;
  }

  const ElementAnimations& animations_;
  std::string& name_;
  std::size_t prefix_ = 0;
};

// effect_params_at into `out`. When `out` already has the params' keys (the
// same effect a frame before, or one of the same kind) the values are written
// in place, so a steady preview allocates nothing for the effect's params.
void refill_params_at(ParamMap& out, std::string_view effect_id, const ParamMap& params,
                      const ElementAnimations& animations, Ticks local_time) {
  if (out.size() == params.size()) {
    const Ticks at = std::max<Ticks>(local_time, 0);
    bool same_keys = true;
    EffectChannels channels(animations, effect_id);
    for (const auto& [name, box] : params) {
      const auto slot = out.find(name);
      if (slot == out.end()) {
        same_keys = false;
        break;
      }
      const auto number = json_number(&box.get());
      const ScalarChannel* channel = number ? channels.find(name) : nullptr;
      if (channel != nullptr) {
        const double v = eval_keyframes(channel, at, *number);
        slot->second.get() = std::isfinite(v) ? JsonValue(v) : JsonValue(nullptr);
      } else {
        slot->second.get() = box.get();
      }
    }
    if (same_keys) return;
  }
  out = effect_params_at(effect_id, params, &animations, local_time);
}

}  // namespace

ParamMap effect_params_at(std::string_view effect_id, const ParamMap& params, const ElementAnimations* animations,
                          Ticks local_time) {
  ParamMap out;
  out.reserve(params.size());
  std::optional<EffectChannels> channels;
  if (animations != nullptr && !animations->empty()) channels.emplace(*animations, effect_id);
  const Ticks at = std::max<Ticks>(local_time, 0);
  for (const auto& [name, box] : params) {
    const auto number = json_number(&box.get());
    if (channels && number) {
      if (const ScalarChannel* channel = channels->find(name)) {
        const double v = eval_keyframes(channel, at, *number);
        out.emplace(name, std::isfinite(v) ? JsonValue(v) : JsonValue(nullptr));
        continue;
      }
    }
    out.emplace(name, box);
  }
  return out;
}

std::vector<render_passes::EffectChain> element_effect_passes(const std::vector<EffectInstance>* effects,
                                                              const ElementAnimations* animations, Ticks local_time,
                                                              Ticks element_duration, std::uint32_t output_width,
                                                              std::uint32_t output_height) {
  std::vector<render_passes::EffectChain> chains;
  if (effects == nullptr) return chains;
  chains.reserve(effects->size());
  // One map of params per effect position, kept by the thread (see refill_params_at).
  thread_local std::vector<ParamMap> scratch;
  if (scratch.size() < effects->size()) scratch.resize(effects->size());
  const bool animated = animations != nullptr && !animations->empty();
  for (std::size_t k = 0; k < effects->size(); ++k) {
    const EffectInstance& effect = (*effects)[k];
    if (!effect_active_at(effect, local_time, element_duration)) continue;
    // Without keyframes the effect's own params are what effect_params_at would copy.
    const ParamMap* params = &effect.params;
    if (animated) {
      refill_params_at(scratch[k], effect.id, effect.params, *animations, local_time);
      params = &scratch[k];
    }
    render_passes::EffectChain chain = effect_uniforms(effect.type, *params, output_width, output_height);
    if (!chain.empty()) chains.push_back(std::move(chain));
  }
  return chains;
}

}  // namespace zelvane::render_resolve
