#pragma once
// Clip flag edits: fade marks, mute, loop, detached audio, element times,
// closing gaps, soloing and locking tracks. Video and image elements hold
// their flags in fields (and lose the clip-flag name tokens when one is set);
// other kinds hold them as name tokens. Handlers run their checks before any
// change.

#include "zelvane/editor_commands/command_outcome.h"
#include "zelvane/editor_commands/element_ops.h"

namespace zelvane::editor_commands {

// Every call appends a mark; existing marks stay.
//   "Clip"  ->  "Clip [fade_in=0.500]"
[[nodiscard]] CommandResult execute_fade_element(SceneTracks& lanes, const project_model::FadeElementParams& p);

// setElementMuted.   |A|  ->  |A| muted (field, or "[muted]" token)
[[nodiscard]] CommandResult execute_set_element_muted(SceneTracks& lanes,
                                                      const project_model::SetElementMutedParams& p);

// setElementLoop.    |A|  ->  |A| loop (field, or "[loop]" token)
void set_element_loop(TimelineElement& e, bool enabled);
[[nodiscard]] CommandResult execute_set_element_loop(SceneTracks& lanes, const project_model::SetElementLoopParams& p);

// detachAudio toggles: a video counts as detached by its field or, failing
// that, by its "[audio_detached]" token.
void detach_audio(TimelineElement& e);
[[nodiscard]] CommandResult execute_detach_audio(SceneTracks& lanes, const project_model::DetachAudioParams& p);

// updateElements: each patch, on the lanes the earlier ones left, replaces the
// given times; unknown tracks or elements are skipped.  |A|  ->  |  A   |
[[nodiscard]] CommandResult execute_update_elements(SceneTracks& lanes, const project_model::UpdateElementsParams& p);

// closeGap: packs the track end to end from 0 in start-time order.
//   |  A   B  C|  ->  |ABC       |
[[nodiscard]] CommandResult execute_close_gap(SceneTracks& lanes, const project_model::CloseGapParams& p);

// soloTrack: unmutes every element of the track and mutes every element of
// every other track (track flags untouched). "no elements on track <id>" for
// an empty track.
[[nodiscard]] CommandResult execute_solo_track(SceneTracks& lanes, const project_model::SoloTrackParams& p);

// lockTrack: "Video" -> "🔒 Video" and back; locking twice leaves one mark.
[[nodiscard]] std::string locked_track_name(std::string_view name, bool locked);
[[nodiscard]] CommandResult execute_lock_track(SceneTracks& lanes, const project_model::LockTrackParams& p);

}  // namespace zelvane::editor_commands
