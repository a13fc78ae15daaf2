// Playback and navigation, markers and chapters, and the master volume; the
// boundary seeks and marker edits that only the interface performs are refused.
#include <algorithm>
#include <utility>

#include "handlers/handler_params.h"
#include "zelvane/agent_dispatch/chapter_label.h"
#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"

namespace zelvane::agent_dispatch {

namespace {

using handler_params::time_of;
DispatchOutcome seek(Ticks at) { return planned_outcome(planned::SeekPlayback{at}); }

// The frame rate travels with the action, so the step's length is not worked out here.
DispatchOutcome step(StepDirection direction, const DispatchContext& context) {
  return planned_outcome(planned::StepFrame{direction, context.fps});
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// A missing or unreadable time is refused, whereas navigate_to_marker falls back to the playhead.
DispatchOutcome plan_seek_to(const ParamMap& params) {
  const auto seconds = time_of(params, "time");
  if (!seconds) return missing_params("seek_to requires valid time");
  return seek(seconds_to_ticks(*seconds));
}

// `sign` is +1 for forward and -1 for backward; the distance is 5 seconds unless "seconds" reads
// as a number.
DispatchOutcome plan_skip_seek(Ticks playhead, const ParamMap& params, int sign) {
  const double seconds = read_number_value(find_param(params, "seconds")).value_or(5.0);
  // A tick is a microsecond, so the playhead is divided by a million to add seconds. From
  // 12,000,000 ticks a default skip forward lands at 17 s; from 3 s a skip back gives -2, which
  // becomes 0. The timeline end sets no limit here.
  const double at = static_cast<double>(playhead) / 1'000'000.0 + static_cast<double>(sign) * seconds;
  // A not-a-number sum (an infinite "seconds" text) stays not-a-number and becomes 0.
  return seek(seconds_to_ticks(at < 0.0 ? 0.0 : at));
}

// Returns a finished AddMarker plan and not just the fields; markers and chapters share it and
// differ only in the default label.
DispatchOutcome read_marker_fields(Ticks playhead, const ParamMap& params, std::string_view default_label) {
  planned::AddMarker marker;
  const auto seconds = time_of(params, "time");
  marker.time_ticks = seconds ? seconds_to_ticks(*seconds) : playhead;
  // "label", "text" and "title" are tried in that order before the default is used. Colour and
  // note below have one alias each.
  auto label = read_text_param(params, "label");
  if (!label) label = read_text_param(params, "text");
  if (!label) label = read_text_param(params, "title");
  marker.label = label ? std::move(*label) : std::string(default_label);
  marker.color = read_text_param(params, "color");
  if (!marker.color) marker.color = read_text_param(params, "colorLabel");
  marker.note = read_text_param(params, "note");
  if (!marker.note) marker.note = read_text_param(params, "comment");
  // Zero, negative and not-a-number lengths fail this test and leave the duration unset.
  if (const auto duration = time_of(params, "duration"); duration && *duration > 0.0) {
    marker.duration_ticks = seconds_to_ticks(*duration);
  }
  return planned_outcome(std::move(marker));
}

// Nothing here resolves a target element, so these actions work without a selection. Names are
// matched whole, and an empty result leaves the name to another family.
std::optional<DispatchOutcome> handle_navigation_marker_action(std::string_view name, const DispatchContext& context,
                                                               const ParamMap& params) {
  if (name == "seek_to") return plan_seek_to(params);
  if (name == "navigate_to_marker") {
    const auto seconds = time_of(params, "time");
    return seek(seconds ? seconds_to_ticks(*seconds) : context.playhead_ticks);
  }
  if (name == "play_pause") return planned_outcome(planned::PlaybackToggle{});
  if (name == "stop_playback") return planned_outcome(planned::PlaybackStop{});
  if (name == "next_frame") return step(StepDirection::Next, context);
  if (name == "prev_frame") return step(StepDirection::Prev, context);
  if (name == "skip_forward") return plan_skip_seek(context.playhead_ticks, params, +1);
  if (name == "skip_backward") return plan_skip_seek(context.playhead_ticks, params, -1);
  if (name == "jump_to_start") return seek(0);
  // When the context has no timeline end, the seek goes to the current playhead position.
  if (name == "jump_to_end") return seek(context.timeline_end_ticks.value_or(context.playhead_ticks));
  if (name == "add_marker") return read_marker_fields(context.playhead_ticks, params, "marker");
  if (name == "add_chapter") return read_marker_fields(context.playhead_ticks, params, default_chapter_label());
  if (name == "set_master_volume") {
    // The volume is required but not limited here; the number is passed on as read.
    const auto volume = read_number_value(find_param(params, "volume"));
    if (!volume) return missing_params("set_master_volume requires volume");
    return planned_outcome(planned::SetMasterVolume{*volume});
  }
  if (is_one_of(name, {"clear_markers", "import_markers"})) {
    return unsupported(std::string(name) +
                       " requires the web editor:action path; Rust SeekPlayback ack is not a marker mutation");
  }
  // Refused by name because the targets are cuts and markers, which a seek to a given time or a
  // single frame step does not find.
  if (is_one_of(name, {"next_cut", "prev_cut", "next_marker", "prev_marker"})) {
    return unsupported(std::string(name) +
                       " requires the web editor:action path; Rust \u00b11s SeekPlayback is not boundary seek");
  }
  if (is_one_of(name, {"set_loop_region", "set_playback_speed"})) {
    return unsupported(std::string(name) + " requires the web editor:action path; Rust TimelinePref is unread");
  }
  return std::nullopt;
}

}  // namespace zelvane::agent_dispatch
