// The last family: automatic jobs queued for the workflow executor, and the
// generators, compositing, speed, routing, import, styling, settings and note
// actions that the core leaves to the interface, refused with the path that
// serves them.
#include <algorithm>
#include <initializer_list>

#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"
#include "zelvane/agent_dispatch/queued_jobs.h"

namespace zelvane::agent_dispatch {

namespace {

// Says what is checked before a row's refusal: nothing, that a target element can be resolved, or
// that a mediaId is given. A failed check replaces the row's message with its own.
enum class Answer : std::uint8_t { Refuse, RefuseWithTarget, NeedsMediaId };

// One refusal shared by several names. The tail is appended directly to the name, so it must begin
// with a space.
struct GenerativeRefusal {
  std::initializer_list<std::string_view> names;
  Answer answer;
  std::string_view tail;  // the message after the name
};

// Searched from top to bottom for an exact name, and the first row containing it answers. The
// "add_" names have to be listed here to get their own reason; unlisted ones receive the text-path
// refusal after the loop.
const GenerativeRefusal kGenerativeRefusals[] = {
    {{"add_ambient_occlusion", "add_blend_mode", "add_border", "add_core_matte", "add_depth_of_field",
      "add_edge_spill_suppress", "add_garbage_matte", "add_glow", "add_highlight", "add_light_wrap", "add_matte_choker",
      "add_overlay", "add_parallax", "add_planar_track", "add_reflection", "add_shadow", "add_sticker",
      "add_tracking_point", "add_watermark"},
     Answer::RefuseWithTarget,
     " requires the workflow PHASE2 / web compositing handler; Rust TimelinePref is unread"},
    {{"apply_bounce_effect", "apply_echo_effect", "apply_fast_motion", "apply_freeze_at_point",
      "apply_freeze_frame_loop", "apply_ramp_down", "apply_ramp_up", "apply_reverse_audio", "apply_reverse_section",
      "apply_skip_frames", "apply_slow_motion", "apply_strobe_effect", "apply_time_stretch", "apply_time_warp",
      "apply_varispeed", "speed_curve", "speed_ramp", "time_remap"},
     Answer::RefuseWithTarget,
     " requires the workflow PHASE2 / web speed path; Rust TimelinePref is unread"},
    {{"set_surround_pan"}, Answer::Refuse, " is not supported: no surround/spatial-audio panner in the mix engine"},
    {{"create_audio_bus", "create_return", "create_send", "create_submix", "mix_audio_tracks", "route_to_bus",
      "route_to_submix", "set_audio_input_source", "set_audio_monitor", "set_bus_volume", "set_send_level"},
     Answer::Refuse,
     " is not supported: no bus/submix/send-return routing engine (use per-clip volume/keyframes or "
     "sidechain_compress)"},
    {{"set_audio_speed", "sidechain_compress"},
     Answer::Refuse,
     " requires the web audio mixer path; Rust dispatch does not apply volume keyframes or time-stretch"},
    {{"add_sound_effect"}, Answer::Refuse, " requires the web insert_media / audio path; Rust TimelinePref is unread"},
    {{"add_background_music"},
     Answer::NeedsMediaId,
     " requires the web insert_media / audio path; Rust TimelinePref is unread"},
    {{"import_fonts", "import_from_cloud", "import_from_phone", "import_from_screen_recording", "import_from_url",
      "import_from_webcam", "import_lut", "import_motion_template", "import_presets", "import_srt", "import_subtitles"},
     Answer::Refuse,
     " requires the workflow PHASE2 import handler; dispatch does not open a file picker or fetch media"},
    {{"retime_subtitles", "set_text_style", "style_subtitles"},
     Answer::Refuse,
     " requires the workflow PHASE2 / web text handler; Rust dispatch does not apply subtitle/text styling"},
    {{"set_preview_quality", "set_project_metadata", "set_project_setting"},
     Answer::Refuse,
     " requires the web/project settings path; Rust TimelinePref is unread"},
    {{"add_clip_tag", "add_clip_description"},
     Answer::RefuseWithTarget,
     " requires the workflow PHASE2 / web marker handler; Rust TimelinePref is unread"},
    {{"add_note", "copy_text"},
     Answer::Refuse,
     " is not supported: no clipboard/notes engine is wired in agent-dispatch"},
};

std::string filled(std::string_view name, std::string_view tail) { return std::string(name) + std::string(tail); }

}  // namespace

std::optional<DispatchOutcome> handle_generative_routing_action(std::string_view name, const DispatchContext& context,
                                                                const ParamMap& params) {
  // Comes first, because an executor name that began with "auto_" or "generate_" would otherwise
  // be answered by the prefix tests below.
  if (is_workflow_executor_name(name)) return std::nullopt;
  // The exception belongs to handle_color_action, which plans it as an automatic grade. If it
  // arrives here, it passes through to the empty result at the end.
  if (name.starts_with("auto_") && name != "auto_white_balance") {
    // The job receives the parameters unfiltered, including any element ids, and no target is
    // required.
    return outcome::Queued{planned::GenerativeJob{std::string(name), params},
                           filled(name, " queued for workflow executor")};
  }
  // Decided by prefix alone, so these are refused without checking the selection or the
  // parameters.
  if (name.starts_with("generate_")) {
    return unsupported(filled(name, " requires the workflow PHASE2 generator; Rust TimelinePref is unread"));
  }
  // The named refusals, then the clip annotations and notes (rows at the end of
  // the table, tried in the same order).
  for (const GenerativeRefusal& row : kGenerativeRefusals) {
    if (std::ranges::find(row.names, name) == row.names.end()) continue;
    // The resolved element is only tested and then dropped. Without a target the user hears about
    // the selection first; with one, the refusal follows anyway.
    if (row.answer == Answer::RefuseWithTarget && !resolve_target_element(params, context.selected_element_id)) {
      return no_element_selected();
    }
    // The message spells out the one name this row holds, so a second name in the row would need
    // its own text.
    if (row.answer == Answer::NeedsMediaId && !read_text_param(params, "mediaId")) {
      return missing_params("add_background_music requires mediaId");
    }
    return unsupported(filled(name, row.tail));
  }
  // Must follow the table, whose rows hold many "add_" names with more exact reasons. "add_marker"
  // and "add_chapter" would match too, so handle_navigation_marker_action has to be asked before
  // this handler.
  if (name.starts_with("add_"))
    return unsupported(filled(name, " requires the web text path; Rust TimelinePref is unread"));
  // The name fits none of the rules here and is left unanswered for the caller.
  return std::nullopt;
}

}  // namespace zelvane::agent_dispatch
