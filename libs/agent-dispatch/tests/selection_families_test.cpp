// Composite blends, compound clips, the restyling and video-processing
// refusals, catalogue effects, project files and the apply_ catch-all, through
// the dispatcher.
#include "dispatch_case.h"
#include "zelvane/agent_dispatch/handlers.h"

namespace zelvane::agent_dispatch {
namespace {

using testing::Case;

using testing::kNoElement;

TEST(CompositeBlendActions, PlanTheBlendWordBesideTheCallersParameters) {
  const Case cases[] = {
      {"composite_green_screen", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"composite_green_screen","element_id":"sel","params":{"blend":"green-screen","composite":"composite_green_screen"}}})"},
      {"face_blur", R"({"intensity": 0.5, "elementIds": ["sel"]})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"face_blur","element_id":"sel","params":{"blend":"face-blur","composite":"face_blur","intensity":0.5}}})"},
      {"center_on_screen", R"({"blend": "mine"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"center_on_screen","element_id":"sel","params":{"blend":"center","composite":"center_on_screen"}}})"},
      {"composite_multiply_blend", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"composite_multiply_blend","element_id":"sel","params":{"blend":"multiply","composite":"composite_multiply_blend"}}})"},
      {"composite_", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"composite_","element_id":"sel","params":{"blend":"","composite":"composite_"}}})"},
      {"nest_clip", R"({"elementId": "e9"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"duplicateElement","element_id":"e9"}})"},
      {"append_clip", "{}", R"({"ok":true,"code":"ok","planned":{"kind":"duplicateElement","element_id":"sel"}})"},
  };
  testing::expect_answers(testing::command_context(0, "sel"), cases);
  const Case without_target[] = {
      {"composite_screen_blend", "{}", kNoElement},
      {"nest_clip", "{}", kNoElement},
      {"merge_clips", "{}", kNoElement},
  };
  testing::expect_answers(testing::command_context(), without_target);
}

TEST(RefusalFamilies, AnswerByNameWithoutATarget) {
  const Case cases[] = {
      {"remove_background", "{}",
       R"({"ok":false,"code":"unsupported","message":"remove_background requires the workflow PHASE2 handler; Rust VideoRepair is unread by applyPlannedAction"})"},
      {"enhance_quality", "{}",
       R"({"ok":false,"code":"unsupported","message":"enhance_quality requires the workflow PHASE2 handler; Rust VideoRepair is unread by applyPlannedAction"})"},
      {"ai_portrait", "{}",
       R"({"ok":false,"code":"unsupported","message":"ai_portrait requires the web color-grade path; Rust VideoRepair is unread by applyPlannedAction"})"},
      {"auto_styles", "{}",
       R"({"ok":false,"code":"unsupported","message":"auto_styles requires the web color-grade path; Rust VideoRepair is unread by applyPlannedAction"})"},
      {"stabilize_video", "{}",
       R"({"ok":false,"code":"unsupported","message":"stabilize_video requires the workflow PHASE2 / desktop ProcessVideo apply path; Rust ProcessVideo is unread by applyPlannedAction"})"},
      {"save_project", "{}",
       R"({"ok":false,"code":"unsupported","message":"save_project requires the workflow PHASE2 / web project handler; Rust TimelinePref is unread"})"},
      {"auto_save", "{}",
       R"({"ok":false,"code":"unsupported","message":"auto_save requires the workflow PHASE2 / web project handler; Rust TimelinePref is unread"})"},
      // Not a project-file name: nothing takes it.
      {"save_project_as", "{}",
       R"({"ok":false,"code":"unsupported","message":"Unknown action type: save_project_as"})"},
  };
  testing::expect_answers(testing::command_context(), cases);
}

TEST(EffectOnSelection, RefusesCatalogueActionsNamingTheId) {
  const Case with_target[] = {
      {"apply_crt_effect", "{}",
       R"({"ok":false,"code":"unsupported","message":"apply_crt_effect (crt) requires a Vantor catalog GPU compositor; dispatch does not stamp unread catalog meta"})"},
      {"add_pop_in", "{}",
       R"({"ok":false,"code":"unsupported","message":"add_pop_in (pop-in) requires a Vantor catalog GPU compositor; dispatch does not stamp unread catalog meta"})"},
      // A filter-form catalogue name is answered before the filter family.
      {"apply_teal_orange_filter", "{}",
       R"({"ok":false,"code":"unsupported","message":"apply_teal_orange_filter (teal-orange) requires a Vantor catalog GPU compositor; dispatch does not stamp unread catalog meta"})"},
  };
  testing::expect_answers(testing::command_context(0, "sel"), with_target);
  const Case without_target[] = {{"apply_crt_effect", "{}", kNoElement}};
  testing::expect_answers(testing::command_context(), without_target);
}

TEST(FilterActions, PlanALookFilterOrAnEffectNamedAfterTheAction) {
  const Case cases[] = {
      {"apply_filter", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyEffect","element_id":"sel","track_id":"track-map","effect_type":"filter","is_filter":true,"filter":"noir"}})"},
      {"apply_filter", R"({"filter": "sepia"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyEffect","element_id":"sel","track_id":"track-map","effect_type":"filter","is_filter":true,"filter":"sepia"}})"},
      {"apply_custom_filter", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyEffect","element_id":"sel","track_id":"track-map","effect_type":"filter","is_filter":true,"filter":"noir"}})"},
      {"apply_glow", R"({"elementId": "e1"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyEffect","element_id":"e1","track_id":"track-a","effect_type":"glow","is_filter":false}})"},
      {"apply_", R"({"elementId": "loose"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyEffect","element_id":"loose","effect_type":"","is_filter":false}})"},
  };
  // With the full context the selected element's track is the selected track.
  DispatchContext context = testing::full_context();
  context.selected_track_id = "track-map";
  testing::expect_answers(context, cases);
  const Case without_target[] = {{"apply_glow", "{}", kNoElement}};
  testing::expect_answers(testing::command_context(), without_target);
}

TEST(FilterActions, LeaveTheNamesOfLaterFamiliesAlone) {
  const DispatchContext context = testing::command_context(0, "sel");
  for (std::string_view name :
       {"apply_slow_motion", "apply_keyframe", "apply_audio_eq", "apply_audio_effect", "apply_dip_to_black",
        "apply_whip_pan_transition", "apply_freeze_frame_loop", "apply_speed_transition", "apply", "Apply_glow"}) {
    EXPECT_EQ(handle_filter_action(name, context, {}), std::nullopt) << name;
  }
  EXPECT_NE(handle_filter_action("apply_audio", context, {}), std::nullopt);  // 11 bytes: not an audio name
}

}  // namespace
}  // namespace zelvane::agent_dispatch
