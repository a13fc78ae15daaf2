// apply_keyframe: one keyframe on the target element's animated property.
#include <utility>

#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"

namespace zelvane::agent_dispatch {

namespace {

// An explicit "propertyPath" is used as written. Otherwise "property" is compared in lower case,
// so "Position" gives "transform.positionX". Position and scale map to their X component only, and
// any other name gives "opacity".
std::string property_path(const ParamMap& params) {
  if (auto path = read_text_param(params, "propertyPath")) return std::move(*path);
  auto property = read_lowercase_text_param(params, "property");
  if (!property) return "opacity";
  if (*property == "position") return "transform.positionX";
  if (*property == "scale") return "transform.scaleX";
  return "opacity";
}

}  // namespace

std::optional<DispatchOutcome> handle_keyframe_action(std::string_view name, const DispatchContext& context,
                                                      const ParamMap& params) {
  if (name != "apply_keyframe") return std::nullopt;
  auto element = resolve_target_element(params, context.selected_element_id);
  if (!element) return no_element_selected();
  planned::ApplyKeyframe keyframe;
  keyframe.track_id = resolve_element_track(context, *element);
  // The selected track is only a fallback; the track that holds the element takes precedence.
  if (!keyframe.track_id) keyframe.track_id = context.selected_track_id;
  const auto seconds = read_time_param(find_param(params, "time"));
  // Tests whether a time was read, not its size, so an explicit 0 places the keyframe at the start
  // and not at the playhead.
  keyframe.time_ticks = seconds ? seconds_to_ticks(*seconds) : context.playhead_ticks;
  // Stays empty when no number is given; the keyframe is planned all the same.
  keyframe.value = read_number_value(find_param(params, "value"));
  keyframe.property_path = property_path(params);
  // Moved last, because the track lookup above still needs the id.
  keyframe.element_id = std::move(*element);
  return planned_outcome(std::move(keyframe));
}

}  // namespace zelvane::agent_dispatch
