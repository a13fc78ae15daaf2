#include "zelvane/render_resolve/effect_timing.h"

#include <algorithm>
#include <cmath>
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
    case EffectPlacement::Intro:
      return t < D;
    case EffectPlacement::Outro:
      return t > clip - D;
    case EffectPlacement::Combo:
      return t < D || t > clip - D;
    case EffectPlacement::Full:
      break;
  }
  return true;
}

ParamMap effect_params_at(std::string_view effect_id, const ParamMap& params, const ElementAnimations* animations,
                          Ticks local_time) {
  ParamMap out;
  out.reserve(params.size());
  const bool animated = animations != nullptr && !animations->empty();
  const Ticks at = std::max<Ticks>(local_time, 0);
  std::string channel;
  for (const auto& [name, box] : params) {
    const auto number = json_number(&box.get());
    if (animated && number) {
      channel.assign("effects.").append(effect_id).append(".params.").append(name);
      if (animations->contains(channel)) {
        const double v = animated_param(animations, channel, at, *number);
        out.emplace(name, std::isfinite(v) ? JsonValue(v) : JsonValue(nullptr));
        continue;
      }
    }
    out.emplace(name, box);
  }
  return out;
}

std::vector<EffectChain> element_effect_passes(const std::vector<EffectInstance>* effects,
                                               const ElementAnimations* animations, Ticks local_time,
                                               Ticks element_duration, std::uint32_t output_width,
                                               std::uint32_t output_height) {
  std::vector<EffectChain> chains;
  if (effects == nullptr) return chains;
  for (const auto& effect : *effects) {
    if (!effect_active_at(effect, local_time, element_duration)) continue;
    const ParamMap params = effect_params_at(effect.id, effect.params, animations, local_time);
    EffectChain chain = effect_uniforms(effect.type, params, output_width, output_height);
    if (!chain.empty()) chains.push_back(std::move(chain));
  }
  return chains;
}

}  // namespace zelvane::render_resolve
