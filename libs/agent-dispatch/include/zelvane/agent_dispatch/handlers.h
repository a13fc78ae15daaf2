#pragma once
// The handler families of the dispatcher and the helpers they share.
//
// A family is (canonical action name, DispatchContext, ParamMap) -> optional
// DispatchOutcome: nothing means it declines and the dispatcher offers the
// action to the next family. A family reads the context and the map and never
// changes them; every Planned outcome here carries no message. Names are
// compared exactly (byte for byte). "No element selected" (MissingSelection) is
// the answer of every action that needs a target element and finds none.
// Pure functions; any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/agent_dispatch/dispatch_records.h"

namespace zelvane::agent_dispatch {

using HandlerFamily = std::optional<DispatchOutcome> (*)(std::string_view name, const DispatchContext& context,
                                                         const ParamMap& params);

// ---- Timeline inventory and placement helpers ----
// Each returns a complete outcome; the calling family hands it back unchanged.

struct ClipTarget {
  std::string element_id;
  std::string track_id;
};

// A given non-empty track id unchanged (listed or not), else the first of
// track_ids, else nothing.
[[nodiscard]] std::optional<std::string> resolve_track_id(const DispatchContext& context,
                                                          const std::optional<std::string>& track_id);
// The target element and its track; "No element selected" without a target,
// Unsupported "Element not found: ID" without a track.
[[nodiscard]] std::expected<ClipTarget, DispatchOutcome> resolve_clip_target(const DispatchContext& context,
                                                                             const ParamMap& params);
// "offset" as a time; 0 when missing or unreadable.
[[nodiscard]] double read_offset_seconds(const ParamMap& params);

// close_gap: closeGap on "trackId", else the first track; "No active timeline"
// when there is neither.
[[nodiscard]] DispatchOutcome plan_close_gap(const DispatchContext& context, const ParamMap& params);
// lift_clip: deleteElement of the target on its track.
[[nodiscard]] DispatchOutcome plan_lift_clip(const DispatchContext& context, const ParamMap& params);
// mute_clip: muteClip of the target, its track when known.
[[nodiscard]] DispatchOutcome plan_mute_clip(const DispatchContext& context, const ParamMap& params);
// roll_edit: rollEdit by "offset", or by "time" when the offset is 0.
[[nodiscard]] DispatchOutcome plan_roll_edit(const DispatchContext& context, const ParamMap& params);
// slip_clip: slipClip by "offset" (0 is planned too).
[[nodiscard]] DispatchOutcome plan_slip_clip(const DispatchContext& context, const ParamMap& params);
// list_clips: Info "list_clips: N elements on timeline [ids]" with the 12
// smallest ids and " (+K more)"; Unsupported without any inventory.
[[nodiscard]] DispatchOutcome list_timeline_clips(const DispatchContext& context);
// lock_track / unlock_track: lockTrack on "trackId" (the selection is not used).
[[nodiscard]] DispatchOutcome plan_track_lock(std::string_view name, const ParamMap& params);
// color_match: autoColorGrade "color_match" against a reference clip.
[[nodiscard]] DispatchOutcome plan_color_match(const DispatchContext& context, const ParamMap& params);
// detach_audio: detachAudio of "elementId" (the selection is not used).
[[nodiscard]] DispatchOutcome plan_detach_audio(const DispatchContext& context, const ParamMap& params);
// freeze_frame: freezeFrame of "elementId" at "time" for "duration" (2 s).
[[nodiscard]] DispatchOutcome plan_freeze_frame(const DispatchContext& context, const ParamMap& params);
// insert_media: always a refusal (the interface's workflow inserts media).
[[nodiscard]] DispatchOutcome plan_insert_media(const ParamMap& params);
// move_element: moveElement of "elementId" to "position" on "trackId".
[[nodiscard]] DispatchOutcome plan_move_element(const DispatchContext& context, const ParamMap& params);
// ripple_delete: deleteElement of "elementId" on "trackId" (context unused).
[[nodiscard]] DispatchOutcome plan_ripple_delete(const ParamMap& params);
// align_elements: editorCommand alignElements (possibly with no elements).
[[nodiscard]] DispatchOutcome plan_align_elements(const DispatchContext& context, const ParamMap& params);
// group_elements: editorCommand groupElements of at least one element.
[[nodiscard]] DispatchOutcome plan_group_elements(const DispatchContext& context, const ParamMap& params);
// ungroup_elements: editorCommand ungroupElements of the target.
[[nodiscard]] DispatchOutcome plan_ungroup_elements(const DispatchContext& context, const ParamMap& params);

// ---- Families ----

// undo, redo, fades, trim, split, volume, speed, reverse, loop, move, delete,
// select and duplicate of one element.
[[nodiscard]] std::optional<DispatchOutcome> handle_basic_edit_action(std::string_view name,
                                                                      const DispatchContext& context,
                                                                      const ParamMap& params);

// Trim, slip, roll, slide, lift, ripple, speed-curve, grouping and track edits,
// and the timeline features the core refuses with a fixed reason.
[[nodiscard]] std::optional<DispatchOutcome> handle_clip_edit_action(std::string_view name,
                                                                     const DispatchContext& context,
                                                                     const ParamMap& params);

// Seeks, playback, frame steps, skips, markers, chapters and master volume.
[[nodiscard]] std::optional<DispatchOutcome> handle_navigation_marker_action(std::string_view name,
                                                                             const DispatchContext& context,
                                                                             const ParamMap& params);
// seek_to: seekPlayback at "time"; MissingParams without a readable time.
[[nodiscard]] DispatchOutcome plan_seek_to(const ParamMap& params);
// skip_forward (+1) / skip_backward (-1): the playhead moved by "seconds" (5),
// never before 0.
[[nodiscard]] DispatchOutcome plan_skip_seek(Ticks playhead, const ParamMap& params, int sign);
// addMarker at "time" (else the playhead) labelled "label", "text", "title" or
// `default_label`, with color, note and a positive duration when given.
[[nodiscard]] DispatchOutcome read_marker_fields(Ticks playhead, const ParamMap& params,
                                                 std::string_view default_label);

// apply_keyframe: applyKeyframe on the target element.
[[nodiscard]] std::optional<DispatchOutcome> handle_keyframe_action(std::string_view name,
                                                                    const DispatchContext& context,
                                                                    const ParamMap& params);

// The fifteen per-element compositing actions (set_crop .. set_flip_horizontal)
// as setCompositing on the target. Without a target it answers "No element
// selected" whatever the name.
[[nodiscard]] std::optional<DispatchOutcome> handle_compositing_action(std::string_view name,
                                                                       const DispatchContext& context,
                                                                       const ParamMap& params);
// The parameters without "elementId" and "elementIds".
[[nodiscard]] ParamMap copy_action_params(const ParamMap& params);
// setCompositing {action_type name, element_id, params: copy_action_params with
// `normalised` written over it}.
[[nodiscard]] DispatchOutcome plan_element_compositing(std::string_view name, std::string element_id,
                                                       const ParamMap& params, const ParamMap& normalised);
// The same without element_id (project-level settings).
[[nodiscard]] DispatchOutcome plan_untargeted_compositing(std::string_view name, const ParamMap& params,
                                                          const ParamMap& normalised);

// add_text / insert_text: an editorCommand addText with content, start,
// duration, track and style.
[[nodiscard]] std::optional<DispatchOutcome> handle_text_action(std::string_view name, const DispatchContext& context,
                                                                const ParamMap& params);

// ---- Selection families ----

// face_blur, center_on_screen and every "composite_" name: setCompositing on
// the target with "blend" (face-blur, center, screen, overlay, multiply, or
// the rest after composite_ with "-" for "_") and "composite" (the name).
[[nodiscard]] std::optional<DispatchOutcome> handle_composite_blend_action(std::string_view name,
                                                                           const DispatchContext& context,
                                                                           const ParamMap& params);
// nest_clip, merge_clips, append_clip: duplicateElement of the target.
[[nodiscard]] std::optional<DispatchOutcome> handle_compound_clip_action(std::string_view name,
                                                                         const DispatchContext& context,
                                                                         const ParamMap& params);
// Restyling that only the interface's workflow paths carry out; no target needed.
[[nodiscard]] std::optional<DispatchOutcome> refuse_ai_style_action(std::string_view name);
// denoise_video, stabilize_video, deflicker_video; no target needed.
[[nodiscard]] std::optional<DispatchOutcome> refuse_process_video_action(std::string_view name);
// A catalogue action (effect_catalog.h) on a target: refused, naming the id.
[[nodiscard]] std::optional<DispatchOutcome> handle_effect_on_selection(std::string_view name,
                                                                        const DispatchContext& context,
                                                                        const ParamMap& params);
// A copy of the parameters; for the stock search names (search_stock_*,
// fetch_media, download_media, search_templates) "query" = `fallback_query` and
// "mediaType" (photo, audio or video by name) are added when missing. Present
// keys keep their values whatever their type.
[[nodiscard]] ParamMap normalize_stock_search_params(std::string_view name, const ParamMap& params,
                                                     std::string_view fallback_query);

// ---- Project files, filters, export, colour, audio, transitions, generation ----

// save_project, open_project and the other project-file actions: refused.
[[nodiscard]] std::optional<DispatchOutcome> refuse_project_setting_action(std::string_view name);
// The "apply_" catch-all: applyEffect on the target, a look filter when the
// rest of the name holds "filter" (filter "noir" unless given). Leaves
// keyframes, audio effects, transitions and speed/time actions alone.
[[nodiscard]] std::optional<DispatchOutcome> handle_filter_action(std::string_view name, const DispatchContext& context,
                                                                  const ParamMap& params);
// "export_*" and extract_still_frame: queued exportVideo/exportGif requests,
// extractStillFrame on the target, and the web-only variants refused.
[[nodiscard]] std::optional<DispatchOutcome> handle_export_action(std::string_view name, const DispatchContext& context,
                                                                  const ParamMap& params);
// "adjust_*" and auto_white_balance: adjustColor, applyColorGrade or
// autoColorGrade on the target; adjustments without a grade refused.
[[nodiscard]] std::optional<DispatchOutcome> handle_color_action(std::string_view name, const DispatchContext& context,
                                                                 const ParamMap& params);
// apply_audio_effect and "apply_audio_*": applyAudioEffect on the target.
[[nodiscard]] std::optional<DispatchOutcome> handle_audio_effect_action(std::string_view name,
                                                                        const DispatchContext& context,
                                                                        const ParamMap& params);
// set_pan, mute_track, solo_track, unmute_clip, normalize_audio.
[[nodiscard]] std::optional<DispatchOutcome> handle_audio_mix_action(std::string_view name,
                                                                     const DispatchContext& context,
                                                                     const ParamMap& params);
// Transition actions (transition_types.h): applyTransition on the target for
// "duration" seconds (0.5).
[[nodiscard]] std::optional<DispatchOutcome> handle_transition_on_selection(std::string_view name,
                                                                            const DispatchContext& context,
                                                                            const ParamMap& params);
// Last family: "auto_" names queued for the workflow executor, other
// generators and a fixed set of compositing, speed, routing, import, styling
// and settings actions refused with the path that serves them, "add_" names
// refused as text additions; everything else declined.
[[nodiscard]] std::optional<DispatchOutcome> handle_generative_routing_action(std::string_view name,
                                                                              const DispatchContext& context,
                                                                              const ParamMap& params);

}  // namespace zelvane::agent_dispatch
