// Per-element compositing (crop, scale, shear, origin, anchor, opacity, stacking,
// rotation, position, duration, in and out points, blend mode, flips) as one
// setCompositing action, and the two planners that build such an action.
#include <cmath>
#include <utility>

#include "handlers/handler_params.h"
#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_dispatch {

namespace {

using handler_params::number_value;
using handler_params::put;
using project_model::JsonValue;

std::optional<double> number_of(const ParamMap& params, std::string_view key) {
  return read_number_value(find_param(params, key));
}

// Keys are aliases in order of preference; one that is present but does not read as a number is
// passed over in favour of the next.
std::optional<double> first_number(const ParamMap& params, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (auto n = number_of(params, key)) return n;
  }
  return std::nullopt;
}

// A non-finite number is stored as null, so the key is present either way.
void put_number(ParamMap& map, std::string_view key, double n) { put(map, key, number_value(n)); }

// Each axis falls back on its own, so giving only x keeps that x and uses the default for y.
void put_xy(ParamMap& map, const ParamMap& params, double x_default, double y_default) {
  put_number(map, "x", number_of(params, "x").value_or(x_default));
  put_number(map, "y", number_of(params, "y").value_or(y_default));
}

// The normalised map of a row, or its refusal; nothing for a name outside the table.
std::optional<std::expected<ParamMap, DispatchOutcome>> normalise(std::string_view name, const ParamMap& params) {
  ParamMap map;
  // Moves the shared map out through its reference, so nothing may use the map afterwards; each
  // caller returns the result directly. `key` is the name stored, `keys` are the spellings
  // accepted.
  auto required = [&](std::string_view key, std::initializer_list<std::string_view> keys,
                      std::string_view message) -> std::expected<ParamMap, DispatchOutcome> {
    const auto n = first_number(params, keys);
    if (!n) return std::unexpected(missing_params(std::string(message)));
    put_number(map, key, *n);
    return std::move(map);
  };
  if (name == "set_crop") {
    // Missing sides are filled one by one: a request with only w = 0.5 becomes x 0, y 0, w 0.5, h
    // 1.
    put_xy(map, params, 0.0, 0.0);
    put_number(map, "w", number_of(params, "w").value_or(1.0));
    put_number(map, "h", number_of(params, "h").value_or(1.0));
  } else if (name == "set_scale") {
    return required("scale", {"scale", "value"}, "set_scale requires scale");
  } else if (name == "set_shear" || name == "set_origin" || name == "set_anchor_point") {
    put_xy(map, params, 0.0, 0.0);
  } else if (name == "set_opacity") {
    return required("opacity", {"opacity", "value"}, "set_opacity requires opacity");
  } else if (name == "set_z_index") {
    put_number(map, "index", number_of(params, "index").value_or(0.0));
  } else if (name == "set_rotation") {
    return required("degrees", {"degrees", "rotation", "value"}, "set_rotation requires degrees");
  } else if (name == "set_position") {
    // A "position" parameter is kept as it came and, when it also reads as a time, stored as
    // startTime in seconds. The x and y defaults apply only when it is absent.
    if (const JsonValue* position = find_param(params, "position")) {
      put(map, "position", *position);
      if (const auto seconds = read_time_param(position)) put_number(map, "startTime", *seconds);
    } else {
      put_xy(map, params, 0.0, 0.0);
    }
    // The track applies to both forms of position.
    if (auto track = read_text_param(params, "trackId")) put(map, "trackId", std::move(*track));
  } else if (name == "set_duration") {
    put_number(map, "duration", number_of(params, "duration").value_or(1.0));
  } else if (name == "set_in_point" || name == "set_out_point") {
    // An absent or unreadable time means 0 here, not the playhead.
    put_number(map, "time", read_time_param(find_param(params, "time")).value_or(0.0));
    put(map, "side", name == "set_in_point" ? "in" : "out");
  } else if (name == "set_blend_mode") {
    auto mode = read_text_param(params, "blendMode");
    if (!mode) mode = read_text_param(params, "mode");
    put(map, "blendMode", mode.value_or("normal"));
  } else if (name == "set_flip_vertical" || name == "set_flip_horizontal") {
    // The whole action name is stored, for instance "set_flip_vertical", not just the axis.
    put(map, "flip", std::string(name));
  } else {
    // Leaves the outer optional empty, which the caller must keep apart from a refusal held in the
    // inner expected.
    return std::nullopt;
  }
  return map;
}

// Normalised entries overwrite raw ones of the same key, while raw aliases stay: set_scale with
// value 2 yields both value 2 and scale 2.
ParamMap merged_params(const ParamMap& params, const ParamMap& normalised) {
  ParamMap out = copy_action_params(params);
  for (const auto& [key, value] : normalised) out.insert_or_assign(key, value);
  return out;
}

}  // namespace

// The target travels in the action's own field, so both id keys are dropped; everything else is
// copied unchanged.
ParamMap copy_action_params(const ParamMap& params) {
  ParamMap out;
  out.reserve(params.size());
  for (const auto& [key, value] : params) {
    if (key != "elementId" && key != "elementIds") out.emplace(key, value);
  }
  return out;
}

DispatchOutcome plan_element_compositing(std::string_view name, std::string element_id, const ParamMap& params,
                                         const ParamMap& normalised) {
  return planned_outcome(
      planned::SetCompositing{std::string(name), std::move(element_id), merged_params(params, normalised)});
}

// An empty element id marks the action as having no target of its own; the parameters are merged
// just as for a targeted one.
DispatchOutcome plan_untargeted_compositing(std::string_view name, const ParamMap& params, const ParamMap& normalised) {
  return planned_outcome(planned::SetCompositing{std::string(name), std::nullopt, merged_params(params, normalised)});
}

std::optional<DispatchOutcome> handle_compositing_action(std::string_view name, const DispatchContext& context,
                                                         const ParamMap& params) {
  // The target is resolved before the name is looked up. Without one, the answer is the missing
  // selection even for a name outside the table.
  auto element = resolve_target_element(params, context.selected_element_id);
  if (!element) return no_element_selected();
  auto normalised = normalise(name, params);
  if (!normalised) return std::nullopt;
  // Two layers are unpacked in order: the check above covers an unknown name, this one a known
  // name with a required number missing. Only then may the map be read.
  if (!*normalised) return std::move(*normalised).error();
  return plan_element_compositing(name, std::move(*element), params, **normalised);
}

}  // namespace zelvane::agent_dispatch
