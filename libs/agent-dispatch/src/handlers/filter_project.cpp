// The "apply_" catch-all (a look filter or an effect named after the action) and
// the refusal of project-file actions.
#include <algorithm>
#include <array>

#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"
#include "zelvane/agent_dispatch/transition_types.h"

namespace zelvane::agent_dispatch {

namespace {

// Speed and time actions, which the generative family refuses with its reason.
constexpr std::array<std::string_view, 16> kSpeedActions = {
    "apply_ramp_up",         "apply_ramp_down",       "apply_time_warp",        "apply_varispeed",
    "apply_slow_motion",     "apply_fast_motion",     "apply_echo_effect",      "apply_skip_frames",
    "apply_time_stretch",    "apply_bounce_effect",   "apply_strobe_effect",    "apply_reverse_audio",
    "apply_reverse_section", "apply_freeze_at_point", "apply_speed_transition", "apply_freeze_frame_loop"};

constexpr std::array<std::string_view, 9> kProjectActions = {"auto_save",      "new_project",     "save_project",
                                                             "open_project",   "close_project",   "revert_project",
                                                             "import_project", "archive_project", "duplicate_project"};

// True means the "apply_" handler must step aside. Since that handler accepts any other name with
// the prefix, an action added for another family has to be covered here or it is planned as an
// effect.
bool left_to_other_families(std::string_view name) {
  if (name == "apply_keyframe" || name == "apply_audio_effect") return true;
  // The prefix itself is twelve characters long, so the bare "apply_audio_" counts as well.
  if (name.size() >= 12 && name.starts_with("apply_audio_")) return true;
  if (is_transition_action(name)) return true;
  return std::ranges::find(kSpeedActions, name) != kSpeedActions.end();
}

}  // namespace

// Matches whole names only and needs neither target nor parameters. "auto_save" also fits the
// "auto_" prefix that handle_generative_routing_action queues, so this refusal must be asked first
// to take effect.
std::optional<DispatchOutcome> refuse_project_setting_action(std::string_view name) {
  if (std::ranges::find(kProjectActions, name) == kProjectActions.end()) return std::nullopt;
  return unsupported(std::string(name) +
                     " requires the workflow PHASE2 / web project handler; Rust TimelinePref is unread");
}

std::optional<DispatchOutcome> handle_filter_action(std::string_view name, const DispatchContext& context,
                                                    const ParamMap& params) {
  if (!name.starts_with("apply_") || left_to_other_families(name)) return std::nullopt;
  auto element = resolve_target_element(params, context.selected_element_id);
  if (!element) return no_element_selected();
  planned::ApplyEffect effect;
  // The track lookup reads the element id, so it has to come before the id is moved into the
  // effect.
  effect.track_id = resolve_element_track(context, *element);
  effect.element_id = std::move(*element);
  const std::string_view rest = name.substr(std::string_view("apply_").size());
  // The word may stand anywhere in the rest: "apply_filter" and "apply_warm_filter" both become
  // type "filter". The look comes from the "filter" parameter, not from the name, and is "noir"
  // when that is absent.
  if (rest.find("filter") != std::string_view::npos) {
    effect.effect_type = "filter";
    effect.is_filter = true;
    effect.filter = read_text_param(params, "filter").value_or("noir");
  } else {
    // The rest of the name is the effect type, so "apply_blur" gives "blur"; it is not checked
    // against a list here.
    effect.effect_type = std::string(rest);
  }
  return planned_outcome(std::move(effect));
}

}  // namespace zelvane::agent_dispatch
