// Helpers that plan one clip or track action from the context's timeline
// inventory (track list, element-to-track map, element timings).
#include <algorithm>
#include <utility>
#include <vector>

#include "handlers/handler_params.h"
#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/number_text.h"

namespace zelvane::agent_dispatch {

namespace {

using handler_params::time_of;
// Shared wrapper for the align, group and ungroup plans, which travel as a ready editor command
// rather than as a planned type of their own.
DispatchOutcome editor_command(project_model::EditorCommandPayload payload) {
  return planned_outcome(planned::EditorCommand{project_model::EditorCommand{std::move(payload)}});
}

}  // namespace

// An id from the caller is returned without checking that it is in the track list. Only a missing
// or empty one is replaced by the first listed track, and no result means there are no tracks at
// all.
std::optional<std::string> resolve_track_id(const DispatchContext& context,
                                            const std::optional<std::string>& track_id) {
  if (track_id && !track_id->empty()) return track_id;
  if (context.track_ids.empty()) return std::nullopt;
  return context.track_ids.front();
}

// For actions that need both the element and its track. The error side holds a finished outcome,
// either no selection or an element without a known track, so callers can return it as it is.
std::expected<ClipTarget, DispatchOutcome> resolve_clip_target(const DispatchContext& context, const ParamMap& params) {
  auto element = resolve_target_element(params, context.selected_element_id);
  if (!element) return std::unexpected(no_element_selected());
  auto track = resolve_element_track(context, *element);
  if (!track) return std::unexpected(unsupported("Element not found: " + *element));
  // Both values are moved out, which has to come after the lookup and the message above have used
  // the element id.
  return ClipTarget{std::move(*element), std::move(*track)};
}

// A missing offset reads as zero, so callers cannot tell it from an offset given as 0.
double read_offset_seconds(const ParamMap& params) { return time_of(params, "offset").value_or(0.0); }

// Needs no element: it acts on the named track, or on the first one in the inventory. It fails
// only when neither exists.
DispatchOutcome plan_close_gap(const DispatchContext& context, const ParamMap& params) {
  const auto given = read_text_param(params, "trackId");
  auto track = resolve_track_id(context, given);
  if (!track) return missing_selection("No active timeline");
  return planned_outcome(planned::CloseGap{std::move(*track)});
}

// The track has to be known here, unlike in plan_ripple_delete, which passes on whatever trackId
// it was given.
DispatchOutcome plan_lift_clip(const DispatchContext& context, const ParamMap& params) {
  auto target = resolve_clip_target(context, params);
  // Moving the whole expected lets the stored outcome be moved out instead of copied.
  if (!target) return std::move(target).error();
  return planned_outcome(planned::DeleteElement{std::move(target->element_id), std::move(target->track_id)});
}

// An unknown track does not stop the plan; the field is simply left empty. The last argument is
// always true, so this helper can mute but not unmute.
DispatchOutcome plan_mute_clip(const DispatchContext& context, const ParamMap& params) {
  auto element = resolve_target_element(params, context.selected_element_id);
  if (!element) return no_element_selected();
  auto track = resolve_element_track(context, *element);
  return planned_outcome(planned::MuteClip{std::move(*element), std::move(track), true});
}

// Reads elementId1 ahead of elementId, the reverse of resolve_target_element. When both are given,
// the edit is planned on elementId1.
DispatchOutcome plan_roll_edit(const DispatchContext& context, const ParamMap& params) {
  auto element = read_text_param(params, "elementId1");
  if (!element) element = read_text_param(params, "elementId");
  // Both single id keys have failed by now, so this call can only add the first entry of
  // elementIds or the current selection.
  if (!element) element = resolve_target_element(params, context.selected_element_id);
  if (!element) return no_element_selected();
  auto track = resolve_element_track(context, *element);
  if (!track) return unsupported("Element not found: " + *element);
  double amount = read_offset_seconds(params);
  // A zero offset counts as not given and "time" takes its place: offset 0 with time 2 plans a
  // roll of 2 seconds, while offset 1 with time 2 plans 1 second.
  if (amount == 0.0) amount = time_of(params, "time").value_or(0.0);
  return planned_outcome(planned::RollEdit{std::move(*element), std::move(*track), seconds_to_ticks(amount)});
}

// A missing offset does not refuse the action; it plans a slip of zero ticks.
DispatchOutcome plan_slip_clip(const DispatchContext& context, const ParamMap& params) {
  auto target = resolve_clip_target(context, params);
  if (!target) return std::move(target).error();
  return planned_outcome(planned::SlipClip{std::move(target->element_id), std::move(target->track_id),
                                           seconds_to_ticks(read_offset_seconds(params))});
}

// Has three answers: a listing when elements are known, a count of zero when only tracks are
// known, and a refusal when both are empty, because an empty timeline then looks the same as a
// context without inventory.
DispatchOutcome list_timeline_clips(const DispatchContext& context) {
  if (!context.element_tracks.empty()) {
    constexpr std::size_t kListed = 12;
    // The views point at the keys inside the context's map, so no id is copied. They stay valid
    // because the map is not changed while the message is built.
    std::vector<std::string_view> ids;
    ids.reserve(context.element_tracks.size());
    for (const auto& entry : context.element_tracks) ids.push_back(entry.first);
    const std::size_t shown = std::min(kListed, ids.size());
    // Only the ids that will be printed are put in order, which keeps the text the same from run
    // to run without sorting the whole list. The order of the rest is unspecified, but they are
    // only counted.
    std::partial_sort(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(shown), ids.end());
    const auto count = static_cast<std::uint64_t>(ids.size());
    std::string message = "list_clips: ";
    project_model::append_integer(message, count);
    message += " elements on timeline [";
    for (std::size_t i = 0; i < shown; ++i) {
      if (i) message += ", ";
      message += ids[i];
    }
    // With 15 elements, twelve ids are printed and the list ends in " (+3 more)". With twelve or
    // fewer nothing is added, and the subtraction cannot wrap below zero.
    if (ids.size() > kListed) {
      message += " (+";
      project_model::append_integer(message, count - kListed);
      message += " more)";
    }
    message += "]";
    return info_outcome(std::move(message));
  }
  if (context.track_ids.empty()) {
    return unsupported("list_clips: no timeline inventory in dispatch context (use web scene inventory)");
  }
  return info_outcome("list_clips: 0 elements on timeline");
}

// The name both opens the error text and picks the direction: "lock_track" locks and any other
// name unlocks. The caller must therefore have narrowed the name before calling. There is no
// fallback to the selected track.
DispatchOutcome plan_track_lock(std::string_view name, const ParamMap& params) {
  auto track = read_text_param(params, "trackId");
  if (!track) return missing_params(std::string(name) + " requires trackId");
  return planned_outcome(planned::LockTrack{std::move(*track), name == "lock_track"});
}

// The target is checked before the reference, so with both missing the user hears about the
// selection first. The reference must be named in params; no default is taken from the context.
DispatchOutcome plan_color_match(const DispatchContext& context, const ParamMap& params) {
  auto element = resolve_target_element(params, context.selected_element_id);
  if (!element) return no_element_selected();
  auto reference = read_text_param(params, "referenceElementId");
  if (!reference) reference = read_text_param(params, "referenceId");
  if (!reference) reference = read_text_param(params, "sourceId");
  if (!reference) return missing_params("color_match requires a reference clip (referenceElementId)");
  return planned_outcome(planned::AutoColorGrade{std::move(*element), "color_match", std::move(reference)});
}

// The element must be named explicitly, as the selection is not used. A trackId from the caller
// wins over the inventory, and the plan still goes out if neither gives a track.
DispatchOutcome plan_detach_audio(const DispatchContext& context, const ParamMap& params) {
  auto element = read_text_param(params, "elementId");
  if (!element) return missing_params("detach_audio requires elementId");
  auto track = read_text_param(params, "trackId");
  if (!track) track = resolve_element_track(context, *element);
  return planned_outcome(planned::DetachAudio{std::move(*element), std::move(track)});
}

// Only the element is required. A missing time means tick zero, not the playhead, and a missing or
// unreadable duration gets a default already in ticks.
DispatchOutcome plan_freeze_frame(const DispatchContext& context, const ParamMap& params) {
  auto element = read_text_param(params, "elementId");
  if (!element) return missing_params("freeze_frame requires elementId");
  const Ticks time = seconds_to_ticks(time_of(params, "time").value_or(0.0));
  const auto* duration_value = find_param(params, "duration");
  // The two readers overlap on plain numbers. The first adds forms such as "1e1", the second
  // "minute 2" and timecodes.
  auto duration = read_number_value(duration_value);
  if (!duration) duration = read_time_param(duration_value);
  const Ticks duration_ticks = duration ? seconds_to_ticks(*duration) : 2'000'000;
  auto track = read_text_param(params, "trackId");
  if (!track) track = resolve_element_track(context, *element);
  return planned_outcome(planned::FreezeFrame{std::move(*element), std::move(track), time, duration_ticks});
}

// The action is refused either way, but the source is checked first so that a call without one is
// told what it lacks.
DispatchOutcome plan_insert_media(const ParamMap& params) {
  if (!read_text_param(params, "mediaId") && !read_text_param(params, "url") && !read_text_param(params, "path")) {
    return missing_params("insert_media requires mediaId, url, or path");
  }
  return unsupported(
      "insert_media requires the web insert_media workflow path; Rust TimelinePref/TimelineAsync is unread");
}

// "trackId" names the destination here, not the track the element is on. The source comes from the
// inventory, or from the selected track when the inventory does not know the element.
DispatchOutcome plan_move_element(const DispatchContext& context, const ParamMap& params) {
  auto element = read_text_param(params, "elementId");
  if (!element) return missing_params("move_element requires elementId");
  // Stays empty without a readable "position", so the plan can tell "no new start" from a move to
  // zero.
  std::optional<Ticks> start;
  if (auto seconds = time_of(params, "position")) start = seconds_to_ticks(*seconds);
  auto target_track = read_text_param(params, "trackId");
  auto source_track = resolve_element_track(context, *element);
  if (!source_track) source_track = context.selected_track_id;
  return planned_outcome(
      planned::MoveElement{std::move(*element), std::move(source_track), start, std::move(target_track)});
}

// The trackId is passed on as given, possibly empty; with no context to hand, the inventory is not
// consulted.
DispatchOutcome plan_ripple_delete(const ParamMap& params) {
  auto element = read_text_param(params, "elementId");
  if (!element) return missing_params("ripple_delete requires elementId");
  return planned_outcome(planned::DeleteElement{std::move(*element), read_text_param(params, "trackId")});
}

// The alignment word is not checked against a list, so an unknown one goes into the command as it
// is. Elements without a known track have already been dropped by read_element_ids.
DispatchOutcome plan_align_elements(const DispatchContext& context, const ParamMap& params) {
  project_model::AlignElementsParams align;
  align.elements = read_element_ids(params, context);
  align.alignment = read_text_param(params, "alignment").value_or("center");
  return editor_command(std::move(align));
}

DispatchOutcome plan_group_elements(const DispatchContext& context, const ParamMap& params) {
  project_model::GroupElementsParams group;
  group.elements = read_element_ids(params, context);
  // The list can be empty even when ids were given, since read_element_ids drops those without a
  // known track.
  if (group.elements.empty()) return no_element_selected();
  return editor_command(std::move(group));
}

DispatchOutcome plan_ungroup_elements(const DispatchContext& context, const ParamMap& params) {
  auto element = resolve_target_element(params, context.selected_element_id);
  if (!element) return no_element_selected();
  project_model::UngroupElementsParams ungroup;
  // The track has to be looked up before the next line moves the id away.
  ungroup.track_id = resolve_element_track(context, *element);
  ungroup.element_id = std::move(*element);
  return editor_command(std::move(ungroup));
}

}  // namespace zelvane::agent_dispatch
