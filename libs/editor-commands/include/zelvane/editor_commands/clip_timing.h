#pragma once
// Clip timing edits: trim, slip, roll, change speed, reverse, freeze frame.
// Each handler checks its target with find_target_element ("element not
// found: <element> on <track>") before any change, edits every element with
// the target id in every track with the target track id, and selects what it
// edited. Trims are source ticks: trimStart is skipped before the clip's
// first frame, trimEnd remains after its last.

#include "zelvane/editor_commands/command_outcome.h"
#include "zelvane/editor_commands/element_ops.h"

namespace zelvane::editor_commands {

inline constexpr double kMinSpeed = 0.1;
inline constexpr double kMaxSpeed = 20.0;
// The shortest duration either clip keeps in a roll edit (about one frame at 30 fps).
inline constexpr Ticks kMinRollDuration = 33'333;

// Rate that turns timeline ticks into source ticks: retime.rate of a video,
// image or audio element clamped to [0.1, 20]; 1.0 when absent, zero,
// negative or not finite.
[[nodiscard]] double element_playback_rate(const TimelineElement& e);

// "roll_edit: <id> is not a trimmable clip".
[[nodiscard]] std::string not_trimmable_message(const TimelineElement& e);

// 1.0 when not finite, else clamped to [0.1, 20].
[[nodiscard]] double sanitize_speed(double speed);

// trimElement: the payload's values, unchecked.   |--[A]--|  ->  |-[ A' ]---|
// Text and effect elements take only startTime and duration.
void trim_element(TimelineElement& e, Ticks trim_start, Ticks trim_end, std::optional<Ticks> start_time,
                  std::optional<Ticks> duration);
[[nodiscard]] CommandResult execute_trim_element(SceneTracks& lanes, const project_model::TrimElementParams& p);

// slipClip: the clip stays put and keeps its length; its source window moves.
//   source |..[ A ]....|  ->  |....[ A ]..|   trimStart + k, trimEnd - k
// k is the offset bounded by the trims, so the trims keep describing one
// span of source and neither goes below 0.
[[nodiscard]] CommandResult execute_slip_clip(SceneTracks& lanes, const project_model::SlipClipParams& p);

// rollEdit: the cut between A and the clip starting where A ends moves; the
// sum of their durations stays.
//   | A | B |  ->  | A  |B|   (offset > 0)
// Messages: "roll_edit: offsetTicks must be non-zero", "track not found: ..",
// "element not found: ..", "roll_edit: no clip adjacent to the right of <id>
// (cut at <cut> ticks)", "roll_edit: adjacent clip is <id>, not the requested
// <id>", "roll_edit: <id> is not a trimmable clip", "roll_edit: no room to
// roll the cut (media or minimum-duration limit)". Selects both clips.
[[nodiscard]] CommandResult execute_roll_edit(SceneTracks& lanes, const project_model::RollEditParams& p);

// changeSpeed on a video or image element: the same source span at the new
// speed.   |---- A ----|  ->  |-A-| [speed=2.000]
// The old rate is retime.rate when there is a retime, else the name's speed
// token; a present retime takes the new speed as its rate, so repeated
// changes do not compound and playback follows the new length. Other kinds
// only carry the speed token in their name.
void change_speed(TimelineElement& e, double speed);
[[nodiscard]] CommandResult execute_change_speed(SceneTracks& lanes, const project_model::ChangeSpeedParams& p);

// reverseClip: video and image toggle isReversed and keep the "reversed"
// token in step; other kinds toggle the token.   |A>|  ->  |<A| [reversed]
void reverse_element(TimelineElement& e);
[[nodiscard]] CommandResult execute_reverse_clip(SceneTracks& lanes, const project_model::ReverseClipParams& p);

// freezeFrame: video and image hold freezeAtTicks (seconds rounded to ticks);
// other kinds carry "[freeze=<seconds>]". The hold duration has no effect.
//   |A A A|  ->  |A A A| freeze at 2.5 s
void freeze_frame(TimelineElement& e, double source_time_seconds);
[[nodiscard]] CommandResult execute_freeze_frame(SceneTracks& lanes, const project_model::FreezeFrameParams& p);

}  // namespace zelvane::editor_commands
