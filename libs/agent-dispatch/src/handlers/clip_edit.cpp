// Trim, slip, roll, slide, lift, ripple, speed-curve, grouping and track edits,
// and the timeline features that the core refuses with a fixed reason.
#include <algorithm>
#include <utility>
#include <vector>

#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"
#include "zelvane/project_model/record_codecs.h"

namespace zelvane::agent_dispatch {

namespace {

using project_model::JsonValue;
using project_model::SpeedRampPoint;

// The first of `keys` present in the parameters, whatever its value.
const JsonValue* first_present(const ParamMap& params, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const JsonValue* value = find_param(params, key)) return value;
  }
  return nullptr;
}

DispatchOutcome plan_ripple_trim(const DispatchContext& context, const ParamMap& params) {
  auto target = resolve_clip_target(context, params);
  if (!target) return std::move(target).error();
  const std::string side = read_lowercase_text_param(params, "side").value_or("end");
  const bool start = side == "in" || side == "left" || side == "start";
  const auto seconds = read_time_param(first_present(params, {"inPoint", "outPoint", "time"}));
  const Ticks at = seconds ? seconds_to_ticks(*seconds) : context.playhead_ticks;
  return planned_outcome(planned::RippleTrim{std::move(target->element_id), std::move(target->track_id),
                                             start ? TrimSide::Start : TrimSide::End, at});
}

DispatchOutcome plan_slide_clip(const DispatchContext& context, const ParamMap& params) {
  auto target = resolve_clip_target(context, params);
  if (!target) return std::move(target).error();
  const Ticks offset = seconds_to_ticks(read_offset_seconds(params));
  const auto timing = context.element_timings.find(target->element_id);
  if (timing == context.element_timings.end()) {
    return unsupported(
        "slide_clip requires element timing in dispatch context (or the web timeline path); Rust TimelinePref is "
        "unread");
  }
  const Ticks start = std::max<Ticks>(0, timeline_engine::saturating_add(timing->second.start_ticks, offset));
  return planned_outcome(
      planned::MoveElement{std::move(target->element_id), std::move(target->track_id), start, std::nullopt});
}

// A ramp whose every entry reads as a point; nothing for any other value.
std::optional<std::vector<SpeedRampPoint>> read_ramp(const JsonValue* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  auto points = project_model::read_value<std::vector<SpeedRampPoint>>(*value);
  if (!points) return std::nullopt;
  return std::move(*points);
}

DispatchOutcome plan_speed_curve(const DispatchContext& context, const ParamMap& params) {
  auto target = resolve_clip_target(context, params);
  if (!target) return std::move(target).error();
  auto rate = read_number_value(find_param(params, "rate"));
  if (!rate) rate = read_number_value(find_param(params, "speed"));
  auto curve = read_text_param(params, "curve");
  if (!curve) curve = read_text_param(params, "speedCurve");
  if (!curve) curve = read_text_param(params, "preset");
  auto points = read_ramp(first_present(params, {"points", "speedRamp", "ramp"}));
  std::optional<bool> maintain_pitch;
  if (const JsonValue* pitch = find_param(params, "maintainPitch"); pitch && pitch->is_boolean()) {
    maintain_pitch = pitch->get<bool>();
  }
  if (!rate && !curve && !points && !maintain_pitch) {
    return missing_params("set_speed_curve requires `points` (speed ramp), `curve` preset, or `rate`");
  }
  return planned_outcome(planned::SetSpeedCurve{std::move(target->element_id), std::move(target->track_id), rate,
                                                std::move(curve), std::move(points), maintain_pitch});
}

enum class Refusal { Fixed, NamePlus, TargetNamePlus, TargetFixed };

struct RefusalRow {
  std::string_view name;
  Refusal form;
  std::string_view text;  // the whole message, or what follows the name
};

constexpr std::string_view kTransformTail =
    " requires the workflow PHASE2 / web transform handler; Rust TimelinePref is unread";
constexpr std::string_view kMarkerTail =
    " requires the workflow PHASE2 / web marker handler; Rust TimelinePref is unread";
constexpr std::string_view kLinkTail = " is not supported: the engine has no element linking mechanism";
constexpr std::string_view kRulerTail =
    " is not supported: no persisted timecode/ruler setting on the project model; Rust TimelinePref is unread";
constexpr std::string_view kSubtitleTail = " requires the workflow PHASE2 handler; Rust TimelinePref is unread";
constexpr std::string_view kEditorActionTail = " requires the web editor:action path; Rust TimelinePref is unread";
constexpr std::string_view kTimelineTail = " requires the web timeline path; Rust TimelinePref is unread";
constexpr std::string_view kAudioTail = " requires the web audio path; Rust TimelinePref is unread";

constexpr RefusalRow kRefusals[] = {
    {"replace_media", Refusal::TargetFixed,
     "replace_media requires the web editor:action / workflow path; Rust TimelineAsync is unread"},
    {"fit_to_frame", Refusal::TargetNamePlus, kTransformTail},
    {"fill_to_frame", Refusal::TargetNamePlus, kTransformTail},
    {"reset_transform", Refusal::TargetNamePlus, kTransformTail},
    {"set_clip_rating", Refusal::TargetNamePlus, kMarkerTail},
    {"set_clip_thumbnail", Refusal::TargetNamePlus, kMarkerTail},
    {"set_clip_color_label", Refusal::TargetNamePlus, kMarkerTail},
    {"swap_clip", Refusal::Fixed,
     "swap_clip requires the web timeline path; Rust MoveElement nudge is not a partner swap"},
    {"insert_clip", Refusal::Fixed,
     "insert_clip requires the web insert_media workflow path; Rust TimelineAsync is unread"},
    {"overwrite_clip", Refusal::Fixed, "overwrite_clip is not implemented in the editor"},
    {"snap_to_grid", Refusal::Fixed, "snap_to_grid is not supported: the engine exposes no snap-to-grid alignment op"},
    {"distribute_elements", Refusal::Fixed,
     "distribute_elements requires the web timeline path; Rust TimelinePref is unread"},
    {"extend_to_playhead", Refusal::Fixed,
     "extend_to_playhead requires the web timeline path; Rust ExtendToPlayhead is unread by applyPlannedAction"},
    {"set_timeline_duration", Refusal::Fixed,
     "set_timeline_duration requires the web/PHASE2 project path; Rust SetTimelineDuration is unread by "
     "applyPlannedAction"},
    {"toggle_fullscreen_preview", Refusal::Fixed,
     "toggle_fullscreen_preview requires the web editor:action path; Rust TimelineAsync is unread"},
    {"link_clips", Refusal::NamePlus, kLinkTail},
    {"unlink_clips", Refusal::NamePlus, kLinkTail},
    {"set_ruler_unit", Refusal::NamePlus, kRulerTail},
    {"set_timecode_display", Refusal::NamePlus, kRulerTail},
    {"burn_in_subtitles", Refusal::NamePlus, kSubtitleTail},
    {"align_subtitles_to_audio", Refusal::NamePlus, kSubtitleTail},
    {"toggle_ripple", Refusal::NamePlus, kEditorActionTail},
    {"toggle_snapping", Refusal::NamePlus, kEditorActionTail},
    {"match_frame", Refusal::NamePlus, kTimelineTail},
    {"match_frame_reverse", Refusal::NamePlus, kTimelineTail},
    {"audio_keyframe", Refusal::NamePlus, kAudioTail},
    {"audio_enhance", Refusal::NamePlus, kAudioTail},
};

std::optional<DispatchOutcome> refusal(std::string_view name, const DispatchContext& context, const ParamMap& params) {
  for (const RefusalRow& row : kRefusals) {
    if (row.name != name) continue;
    const bool needs_target = row.form == Refusal::TargetFixed || row.form == Refusal::TargetNamePlus;
    if (needs_target && !resolve_target_element(params, context.selected_element_id)) return no_element_selected();
    if (row.form == Refusal::Fixed || row.form == Refusal::TargetFixed) return unsupported(std::string(row.text));
    return unsupported(std::string(name) + std::string(row.text));
  }
  return std::nullopt;
}

}  // namespace

std::optional<DispatchOutcome> handle_clip_edit_action(std::string_view name, const DispatchContext& context,
                                                       const ParamMap& params) {
  if (name == "close_gap") return plan_close_gap(context, params);
  if (name == "slip_clip") return plan_slip_clip(context, params);
  if (name == "roll_edit") return plan_roll_edit(context, params);
  if (name == "lift_clip") return plan_lift_clip(context, params);
  if (name == "mute_clip") return plan_mute_clip(context, params);
  if (name == "list_clips") return list_timeline_clips(context);
  if (name == "lock_track" || name == "unlock_track") return plan_track_lock(name, params);
  if (name == "color_match") return plan_color_match(context, params);
  if (name == "detach_audio") return plan_detach_audio(context, params);
  if (name == "freeze_frame") return plan_freeze_frame(context, params);
  if (name == "insert_media") return plan_insert_media(params);
  if (name == "ripple_delete") return plan_ripple_delete(params);
  if (name == "align_elements") return plan_align_elements(context, params);
  if (name == "group_elements") return plan_group_elements(context, params);
  if (name == "ungroup_elements") return plan_ungroup_elements(context, params);
  if (name == "ripple_trim") return plan_ripple_trim(context, params);
  if (name == "slide_clip") return plan_slide_clip(context, params);
  if (name == "set_speed_curve") return plan_speed_curve(context, params);
  if (name == "extract_clip" || name == "create_compound_clip" || name == "flatten_compound") {
    auto target = resolve_target_element(params, context.selected_element_id);
    if (!target) return no_element_selected();
    return planned_outcome(planned::DuplicateElement{std::move(*target)});
  }
  if (name == "arm_track_for_record") {
    if (!read_text_param(params, "trackId")) return missing_params("arm_track_for_record requires trackId");
    return unsupported(
        "arm_track_for_record is not supported: there is no multi-track record-arm engine (use record_voiceover for "
        "mic capture onto the timeline)");
  }
  // nest_clip, merge_clips, append_clip, stabilize_video, enhance_quality,
  // ai_green_screen and remove_background are left to the families that claim them.
  return refusal(name, context, params);
}

}  // namespace zelvane::agent_dispatch
