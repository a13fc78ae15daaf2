// The elementary editing vocabulary: undo and redo, fades, trim, split, volume,
// speed, reverse, loop, move, delete, select and duplicate of one element.
#include <utility>

#include "handlers/handler_params.h"
#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_dispatch {

namespace {

using handler_params::time_of;
DispatchOutcome requires_element_id(std::string_view name) {
  return missing_params(std::string(name) + " requires elementId");
}

std::optional<std::string> track_or_selected(const DispatchContext& context, const ParamMap& params) {
  if (auto track = read_text_param(params, "trackId")) return track;
  return context.selected_track_id;
}

DispatchOutcome plan_fade(std::string_view name, const ParamMap& params, FadeDirection direction) {
  auto element = read_text_param(params, "elementId");
  if (!element) return requires_element_id(name);
  const auto seconds = read_number_value(find_param(params, "duration"));
  return planned_outcome(planned::FadeClip{std::move(*element), read_text_param(params, "trackId"),
                                           seconds ? seconds_to_ticks(*seconds) : 0, direction});
}

DispatchOutcome plan_trim(const ParamMap& params) {
  auto element = read_text_param(params, "elementId");
  if (!element) return requires_element_id("trim_clip");
  const double in = time_of(params, "inPoint").value_or(0.0);
  const double out = time_of(params, "outPoint").value_or(in);
  return planned_outcome(planned::TrimClip{std::move(*element), seconds_to_ticks(in), seconds_to_ticks(out)});
}

DispatchOutcome plan_split(const DispatchContext& context, const ParamMap& params) {
  auto target = resolve_target_element(params, context.selected_element_id);
  if (!target) return no_element_selected();
  const auto seconds = time_of(params, "time");
  const Ticks at = seconds ? seconds_to_ticks(*seconds) : context.playhead_ticks;
  return planned_outcome(planned::SplitClip{std::move(*target), track_or_selected(context, params), at});
}

DispatchOutcome plan_volume(const DispatchContext& context, const ParamMap& params) {
  auto target = resolve_target_element(params, context.selected_element_id);
  if (!target) return no_element_selected();
  auto volume = read_number_value(find_param(params, "volume"));
  if (!volume) volume = read_number_value(find_param(params, "value"));
  return planned_outcome(planned::SetVolume{std::move(*target), volume.value_or(1.0)});
}

DispatchOutcome plan_select(const DispatchContext& context, const ParamMap& params) {
  auto element = read_text_param(params, "elementId");
  if (!element) return requires_element_id("select_element");
  auto track = resolve_element_track(context, *element);
  if (!track) return missing_selection("Element not found: " + *element);
  return planned_outcome(planned::SelectElement{std::move(*element), std::move(*track)});
}

}  // namespace

std::optional<DispatchOutcome> handle_basic_edit_action(std::string_view name, const DispatchContext& context,
                                                        const ParamMap& params) {
  if (name == "undo") return planned_outcome(planned::HistoryUndo{});
  if (name == "redo") return planned_outcome(planned::HistoryRedo{});
  if (name == "fade_in") return plan_fade(name, params, FadeDirection::In);
  if (name == "fade_out") return plan_fade(name, params, FadeDirection::Out);
  if (name == "trim_clip") return plan_trim(params);
  if (name == "split_clip") return plan_split(context, params);
  if (name == "set_volume") return plan_volume(context, params);
  if (name == "change_speed") {
    auto element = read_text_param(params, "elementId");
    if (!element) return requires_element_id(name);
    return planned_outcome(planned::ChangeSpeed{std::move(*element), read_number_value(find_param(params, "speed"))});
  }
  if (name == "reverse_clip") {
    auto element = read_text_param(params, "elementId");
    if (!element) return requires_element_id(name);
    return planned_outcome(planned::ReverseClip{std::move(*element)});
  }
  if (name == "loop_clip") {
    if (!resolve_target_element(params, context.selected_element_id)) return no_element_selected();
    return unsupported("loop_clip is not supported: the engine has no clip looping mechanism");
  }
  if (name == "move_element") return plan_move_element(context, params);
  if (name == "delete_element") {
    auto element = read_text_param(params, "elementId");
    if (!element) return requires_element_id(name);
    return planned_outcome(planned::DeleteElement{std::move(*element), track_or_selected(context, params)});
  }
  if (name == "select_element") return plan_select(context, params);
  if (name == "duplicate_element") {
    auto element = read_text_param(params, "elementId");
    if (!element) return requires_element_id(name);
    return planned_outcome(planned::DuplicateElement{std::move(*element)});
  }
  return std::nullopt;
}

}  // namespace zelvane::agent_dispatch
