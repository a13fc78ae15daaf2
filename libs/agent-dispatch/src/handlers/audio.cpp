// Sound: audio effects on the target element, and the mix requests (solo and
// unmute planned; pan, track mute and loudness refused, the web mixer's work).
#include <algorithm>

#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"

namespace zelvane::agent_dispatch {

std::optional<DispatchOutcome> handle_audio_effect_action(std::string_view name, const DispatchContext& context,
                                                          const ParamMap& params) {
  constexpr std::string_view kPrefix = "apply_audio_";
  if (name != "apply_audio_effect" && !name.starts_with(kPrefix)) return std::nullopt;
  auto element = resolve_target_element(params, context.selected_element_id);
  if (!element) return no_element_selected();
  const double intensity = read_number_value(find_param(params, "intensity")).value_or(0.5);
  std::string effect;
  if (name == "apply_audio_effect") {
    effect = read_text_param(params, "effect").value_or("reverb");
  } else {
    effect = name.substr(kPrefix.size());
    std::ranges::replace(effect, '_', '-');
  }
  return planned_outcome(planned::ApplyAudioEffect{std::move(*element), std::move(effect), intensity});
}

std::optional<DispatchOutcome> handle_audio_mix_action(std::string_view name, const DispatchContext& context,
                                                       const ParamMap& params) {
  if (name == "set_pan" || name == "unmute_clip" || name == "normalize_audio") {
    auto element = resolve_target_element(params, context.selected_element_id);
    if (!element) return no_element_selected();
    if (name == "set_pan") {
      return unsupported("set_pan requires the web audio mixer path; Rust dispatch does not apply pan");
    }
    if (name == "normalize_audio") {
      return unsupported(
          "normalize_audio requires the web audio mixer path; Rust dispatch does not measure/apply "
          "loudness");
    }
    auto track = resolve_element_track(context, *element);
    return planned_outcome(planned::MuteClip{std::move(*element), std::move(track), false});
  }
  if (name == "mute_track" || name == "solo_track") {
    auto track = read_text_param(params, "trackId");
    if (!track) return missing_params(std::string(name) + " requires trackId");
    if (name == "mute_track") {
      return unsupported("mute_track requires the web audio mixer path; Rust dispatch does not apply track mute");
    }
    const bool has_elements =
        std::ranges::any_of(context.element_tracks, [&](const auto& entry) { return entry.second == *track; });
    if (has_elements || std::ranges::find(context.track_ids, *track) != context.track_ids.end()) {
      return planned_outcome(planned::SoloTrack{std::move(*track)});
    }
    return missing_selection("No elements on track " + *track);
  }
  return std::nullopt;
}

}  // namespace zelvane::agent_dispatch
