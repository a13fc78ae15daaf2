// Audio effects and the mix, transitions on the target, and generative routing,
// through the dispatcher.
#include "dispatch_case.h"
#include "zelvane/agent_dispatch/handlers.h"

namespace zelvane::agent_dispatch {
namespace {

using testing::Case;

using testing::kNoElement;

// Pins how the effect name comes from the action name: the text after apply_audio_ is used with
// hyphens for underscores, so apply_audio_de_esser gives "de-esser". The bare prefix is accepted
// too and gives an empty effect.
TEST(AudioActions, EffectsAndMixOnTheTarget) {
  // Each row is an action name, its parameters as JSON text and the expected answer. Intensity is
  // 0.5 when absent, a numeric string is parsed ("0.8" gives 0.8) and there is no clamping, since
  // -2 comes back as -2.0. For mute_track and solo_track an empty trackId counts as a missing one.
  // With an id, mute_track is refused as unsupported, while solo_track goes on to look for
  // elements on that track.
  const Case cases[] = {
      {"apply_audio_effect", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyAudioEffect","element_id":"sel","effect":"reverb","intensity":0.5}})"},
      {"apply_audio_eq", R"({"intensity": "0.8"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyAudioEffect","element_id":"sel","effect":"eq","intensity":0.8}})"},
      {"apply_audio_de_esser", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyAudioEffect","element_id":"sel","effect":"de-esser","intensity":0.5}})"},
      {"apply_audio_", R"({"intensity": -2})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyAudioEffect","element_id":"sel","effect":"","intensity":-2.0}})"},
      // The alias table runs first.
      {"denoise_audio", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyAudioEffect","element_id":"sel","effect":"noise-reduction","intensity":0.5}})"},
      {"unmute_clip", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"muteClip","element_id":"sel","track_id":null,"muted":false}})"},
      {"set_pan", R"({"pan": 0.5})",
       R"({"ok":false,"code":"unsupported","message":"set_pan requires the web audio mixer path; Rust dispatch does not apply pan"})"},
      {"normalize_audio", "{}",
       R"({"ok":false,"code":"unsupported","message":"normalize_audio requires the web audio mixer path; Rust dispatch does not measure/apply loudness"})"},
      {"mute_track", "{}", R"({"ok":false,"code":"missing_params","message":"mute_track requires trackId"})"},
      {"mute_track", R"({"trackId": "t1"})",
       R"({"ok":false,"code":"unsupported","message":"mute_track requires the web audio mixer path; Rust dispatch does not apply track mute"})"},
      {"solo_track", R"({"trackId": ""})",
       R"({"ok":false,"code":"missing_params","message":"solo_track requires trackId"})"},
      // The command's context has no track inventory.
      {"solo_track", R"({"trackId": "t1"})",
       R"({"ok":false,"code":"missing_selection","message":"No elements on track t1"})"},
  };
  // The context selects "sel" and gives no track. Rows without an elementId therefore plan for
  // "sel", and unmute_clip reports a null track_id.
  testing::expect_answers(testing::command_context(0, "sel"), cases);
  // set_pan is refused as unsupported when something is selected, yet here it gives the no-element
  // answer. The target is thus resolved before the refusal, and swapping these two steps would
  // change what the caller sees.
  const Case without_target[] = {{"set_pan", R"({"pan": 1})", kNoElement}, {"apply_audio_eq", "{}", kNoElement}};
  testing::expect_answers(testing::command_context(), without_target);
  // With a track inventory, solo_track can succeed. The id is matched by case: "track-b" is found
  // and "Track-b" is not. unmute_clip now carries the track of the selected element, where the
  // command context left it null.
  const Case inventory[] = {
      {"solo_track", R"({"trackId": "track-b"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"soloTrack","track_id":"track-b"}})"},
      {"solo_track", R"({"trackId": "track-map"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"soloTrack","track_id":"track-map"}})"},
      {"solo_track", R"({"trackId": "Track-b"})",
       R"({"ok":false,"code":"missing_selection","message":"No elements on track Track-b"})"},
      {"unmute_clip", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"muteClip","element_id":"sel","track_id":"track-sel","muted":false}})"},
  };
  testing::expect_answers(testing::full_context(), inventory);
  // Calls the handler itself, past the dispatcher. Without the trailing underscore the name is
  // outside the prefix, and nullopt means that this family declines it, which differs from
  // answering with an error.
  EXPECT_EQ(handle_audio_effect_action("apply_audio", testing::command_context(0, "sel"), {}), std::nullopt);
}

// Pins how the transition type comes from the name: apply_whip_pan_transition loses its prefix and
// suffix and becomes "whip-pan", while apply_crossfade maps to "cross-dissolve". action_type keeps
// the name of the action, so the plan still shows what was asked for.
TEST(TransitionActions, PlanTheResolvedIdWithADuration) {
  // Duration follows the rules of intensity above: 0.5 when absent, "1.5" parsed, and -1 passed
  // through as -1.0. An elementId in the parameters wins over the selection, as "e4" shows. A
  // direction is put in lower case and appended, so slide with "Left" gives "slide-left". The
  // plain apply_transition has nothing left to strip and gives "transition".
  const Case cases[] = {
      {"apply_crossfade", R"({"duration": "1.5"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyTransition","element_id":"sel","transition_type":"cross-dissolve","duration_seconds":1.5,"action_type":"apply_crossfade"}})"},
      {"apply_crossfade", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyTransition","element_id":"sel","transition_type":"cross-dissolve","duration_seconds":0.5,"action_type":"apply_crossfade"}})"},
      {"apply_whip_pan_transition", R"({"duration": -1, "elementId": "e4"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyTransition","element_id":"e4","transition_type":"whip-pan","duration_seconds":-1.0,"action_type":"apply_whip_pan_transition"}})"},
      {"apply_slide_transition", R"({"direction": "Left"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyTransition","element_id":"sel","transition_type":"slide-left","duration_seconds":0.5,"action_type":"apply_slide_transition"}})"},
      {"apply_transition", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyTransition","element_id":"sel","transition_type":"transition","duration_seconds":0.5,"action_type":"apply_transition"}})"},
      // Not a transition action: the filter family takes it.
      {"apply_transitions", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyEffect","element_id":"sel","effect_type":"transitions","is_filter":false}})"},
  };
  testing::expect_answers(testing::command_context(0, "sel"), cases);
  // A transition needs an element, from the parameters or the selection; with neither, the
  // duration default does not matter.
  const Case without_target[] = {{"apply_dip_to_black", "{}", kNoElement}};
  testing::expect_answers(testing::command_context(), without_target);
}

// Covers three outcomes: auto_ names become queued jobs, named features are refused with a message
// of their own, and unknown names get the general refusal. A queued job answers ok with the code
// async_queued, so callers must not read ok as finished work.
TEST(GenerativeRouting, QueuesAutomaticJobsAndRefusesWhatTheInterfaceServes) {
  // A queued job carries its parameters whole, including clientCapability. Bare prefixes are
  // matched as well: "auto_" is queued, "generate_" gets the generator message and "add_" the web
  // text message. Rows such as add_glow and add_note expect other texts, so these names must be
  // tested before the general add_ rule. mediaId has to be a non-empty string, since "" and the
  // number 7 both count as missing. The route_to_bus text contains a parenthesis followed by a
  // quote, which would end a plain raw string, hence the x delimiter.
  const Case cases[] = {
      {"auto_reframe", R"({"aspect": "9:16", "clientCapability": "x"})",
       R"({"ok":true,"code":"async_queued","message":"auto_reframe queued for workflow executor","planned":{"kind":"generativeJob","job_type":"auto_reframe","params":{"aspect":"9:16","clientCapability":"x"}}})"},
      {"auto_", "{}",
       R"({"ok":true,"code":"async_queued","message":"auto_ queued for workflow executor","planned":{"kind":"generativeJob","job_type":"auto_","params":{}}})"},
      {"generate_trailer", "{}",
       R"({"ok":false,"code":"unsupported","message":"generate_trailer requires the workflow PHASE2 generator; Rust TimelinePref is unread"})"},
      {"generate_", "{}",
       R"({"ok":false,"code":"unsupported","message":"generate_ requires the workflow PHASE2 generator; Rust TimelinePref is unread"})"},
      {"speed_ramp", "{}",
       R"({"ok":false,"code":"unsupported","message":"speed_ramp requires the workflow PHASE2 / web speed path; Rust TimelinePref is unread"})"},
      {"apply_slow_motion", "{}",
       R"({"ok":false,"code":"unsupported","message":"apply_slow_motion requires the workflow PHASE2 / web speed path; Rust TimelinePref is unread"})"},
      {"add_glow", "{}",
       R"({"ok":false,"code":"unsupported","message":"add_glow requires the workflow PHASE2 / web compositing handler; Rust TimelinePref is unread"})"},
      {"set_surround_pan", "{}",
       R"({"ok":false,"code":"unsupported","message":"set_surround_pan is not supported: no surround/spatial-audio panner in the mix engine"})"},
      {"route_to_bus", "{}",
       R"x({"ok":false,"code":"unsupported","message":"route_to_bus is not supported: no bus/submix/send-return routing engine (use per-clip volume/keyframes or sidechain_compress)"})x"},
      {"sidechain_compress", "{}",
       R"({"ok":false,"code":"unsupported","message":"sidechain_compress requires the web audio mixer path; Rust dispatch does not apply volume keyframes or time-stretch"})"},
      {"add_sound_effect", "{}",
       R"({"ok":false,"code":"unsupported","message":"add_sound_effect requires the web insert_media / audio path; Rust TimelinePref is unread"})"},
      {"add_background_music", R"({"mediaId": ""})",
       R"({"ok":false,"code":"missing_params","message":"add_background_music requires mediaId"})"},
      {"add_background_music", R"({"mediaId": 7})",
       R"({"ok":false,"code":"missing_params","message":"add_background_music requires mediaId"})"},
      {"add_background_music", R"({"mediaId": "m1"})",
       R"({"ok":false,"code":"unsupported","message":"add_background_music requires the web insert_media / audio path; Rust TimelinePref is unread"})"},
      {"import_srt", "{}",
       R"({"ok":false,"code":"unsupported","message":"import_srt requires the workflow PHASE2 import handler; dispatch does not open a file picker or fetch media"})"},
      {"style_subtitles", "{}",
       R"({"ok":false,"code":"unsupported","message":"style_subtitles requires the workflow PHASE2 / web text handler; Rust dispatch does not apply subtitle/text styling"})"},
      {"set_preview_quality", "{}",
       R"({"ok":false,"code":"unsupported","message":"set_preview_quality requires the web/project settings path; Rust TimelinePref is unread"})"},
      {"add_clip_tag", "{}",
       R"({"ok":false,"code":"unsupported","message":"add_clip_tag requires the workflow PHASE2 / web marker handler; Rust TimelinePref is unread"})"},
      {"add_note", "{}",
       R"({"ok":false,"code":"unsupported","message":"add_note is not supported: no clipboard/notes engine is wired in agent-dispatch"})"},
      {"add_title_card", "{}",
       R"({"ok":false,"code":"unsupported","message":"add_title_card requires the web text path; Rust TimelinePref is unread"})"},
      {"add_", "{}",
       R"({"ok":false,"code":"unsupported","message":"add_ requires the web text path; Rust TimelinePref is unread"})"},
      // Exact names: a capital or a trailing blank matches no row.
      {"Speed_ramp", "{}", R"({"ok":false,"code":"unsupported","message":"Unknown action type: Speed_ramp"})"},
      {"speed_ramp ", "{}", R"({"ok":false,"code":"unsupported","message":"Unknown action type: speed_ramp "})"},
  };
  // An element is selected here so that the refusals that need a target reach their own message
  // instead of the no-element answer.
  testing::expect_answers(testing::command_context(0, "sel"), cases);
  // Shows which refusals look for a target first. speed_ramp, add_clip_tag and add_watermark give
  // the no-element answer, while set_surround_pan gives the same text with or without a selection.
  const Case without_target[] = {
      {"speed_ramp", "{}", kNoElement},
      {"add_clip_tag", "{}", kNoElement},
      {"add_watermark", "{}", kNoElement},
      {"set_surround_pan", "{}",
       R"({"ok":false,"code":"unsupported","message":"set_surround_pan is not supported: no surround/spatial-audio panner in the mix engine"})"},
  };
  testing::expect_answers(testing::command_context(), without_target);
  // The selection is set on purpose: a nullopt below then comes from the name and not from a
  // missing target.
  const DispatchContext context = testing::command_context(0, "sel");
  // Most of these names start with generate_ or auto_ and still are not taken, so the prefix rules
  // have exceptions that must be tested before them. frobnicate matches nothing at all. A new
  // auto_ action that another family serves needs such an exception too, or it would be queued
  // here.
  for (std::string_view name : {"generate_video", "auto_beat_sync", "auto_tag_clips", "auto_translate_caption",
                                "auto_white_balance", "frobnicate"}) {
    // Compares with nullopt, so even an error answer from this handler would fail; the streamed
    // name tells which entry did.
    EXPECT_EQ(handle_generative_routing_action(name, context, {}), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace zelvane::agent_dispatch
