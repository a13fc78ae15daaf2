// The dispatcher's own steps: aliases, audio jobs, typed markers, review
// refusals, project settings and the final refusals.
#include "dispatch_case.h"

namespace zelvane::agent_dispatch {
namespace {

using testing::Case;

// Starts with a space and ends with the closing quote and brace, so that the action name can be
// put directly in front and the result still closes the JSON object which refusal() opens.
constexpr std::string_view kAudioTail =
    R"( requires the web/PHASE2 audio-ml path; Rust LocalAudioJob is unread by applyPlannedAction"})";
// Same shape as kAudioTail: leading space, then the end of the message and of the object. The
// tests compare whole answers, so a changed word or space here fails every name that uses it.
constexpr std::string_view kReviewTail =
    R"( requires the web multicam/review path; Rust AsyncStub quorvalMeta is unread by applyPlannedAction"})";

// Builds the whole refusal by joining an opening with the message still unclosed, the name, and
// the tail. The name goes in without JSON escaping, so this works for plain action names but not
// for one holding a quote or a backslash.
std::string refusal(std::string_view name, std::string_view tail) {
  return std::string(R"({"ok":false,"code":"unsupported","message":")") + std::string(name) + std::string(tail);
}

// The alias lookup is an exact, case-sensitive match: razor_at_playhead becomes split_clip, while
// Razor_Tool and the already canonical split_clip come back unchanged.
TEST(Dispatcher, CanonicalisesAliasesExactly) {
  EXPECT_EQ(canonical_action_name("razor_at_playhead"), "split_clip");
  EXPECT_EQ(canonical_action_name("duck_audio"), "apply_audio_compressor");
  EXPECT_EQ(canonical_action_name("Razor_Tool"), "Razor_Tool");
  EXPECT_EQ(canonical_action_name("split_clip"), "split_clip");
  const DispatchContext context = testing::command_context(0, "e");
  // Comparing two answers pins that alias and canonical name lead to the same result without
  // fixing what a split answer contains. The parameters are empty, so the selected "e" is the only
  // element on offer.
  EXPECT_EQ(testing::answer("razor_tool", "{}", context), testing::answer("split_clip", "{}", context));
  // A name that matches no alias is echoed in the refusal exactly as the caller wrote it, capitals
  // included.
  EXPECT_EQ(testing::answer("Razor_Tool", "{}", context),
            R"({"ok":false,"code":"unsupported","message":"Unknown action type: Razor_Tool"})");
}

// The context has no selection, yet the answers are "unsupported" and not "missing_selection".
// These refusals therefore must not depend on finding a target element.
TEST(Dispatcher, RefusesAudioJobsAndReviewActionsByCanonicalName) {
  const DispatchContext context = testing::command_context();
  for (std::string_view name : {"set_stem_mix", "separate_stems", "isolate_voice", "apply_voice_changer"}) {
    EXPECT_EQ(testing::answer(name, "{}", context), refusal(name, kAudioTail));
  }
  // For an alias the message carries the canonical name, so the alias must be resolved before the
  // refusal is written: voice_changer is refused as apply_voice_changer.
  EXPECT_EQ(testing::answer("voice_changer", "{}", context), refusal("apply_voice_changer", kAudioTail));
  EXPECT_EQ(testing::answer("vocal_isolation", "{}", context), refusal("isolate_voice", kAudioTail));
  EXPECT_EQ(testing::answer("stem_split", "{}", context), refusal("separate_stems", kAudioTail));

  for (std::string_view name : {"reject_edit", "approve_edit", "merge_multi_cam", "resolve_comment", "reply_to_comment",
                                "sync_clips", "multi_cam_cut", "review_cut", "share_project", "lock_for_review",
                                "unlock_for_edit", "request_review", "export_review_cut", "add_review_comment"}) {
    // An elementId is supplied to show that even a request with a target is refused, with the same
    // text as the audio jobs apart from the tail.
    EXPECT_EQ(testing::answer(name, R"({"elementId": "e"})", context), refusal(name, kReviewTail));
  }
  // lock_track is not a review action: it reaches the clip edit family.
  EXPECT_EQ(testing::answer("lock_track", R"({"trackId": "t"})", context),
            R"({"ok":true,"code":"ok","planned":{"kind":"lockTrack","track_id":"t","locked":true}})");
}

TEST(Dispatcher, PlansTypedMarkersWithTheirDefaultLabels) {
  // The parameter that describes the marker becomes its label, and the fallback applies when it is
  // missing. A label wins over a title. The note and color parameters are also kept as fields of
  // their own, whereas text and task appear as the label alone. A time of 1 is one second, which
  // gives 1000000 ticks; without a time the marker lands on the playhead.
  const Case cases[] = {
      {"add_chapter_marker", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":7,"label":"Chapter"}})"},
      {"add_chapter_marker", R"({"label": "L", "title": "T"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":7,"label":"L"}})"},
      // Contains "_review_" but is planned: typed markers come first.
      {"add_review_marker", R"({"note": "check"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":7,"label":"check","note":"check"}})"},
      {"add_review_marker", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":7,"label":"review marker"}})"},
      {"add_color_marker", R"({"color": "red"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":7,"label":"red","color":"red"}})"},
      {"add_comment_marker", R"({"text": "hi", "time": 1})",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":1000000,"label":"hi"}})"},
      {"add_comment_marker", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":7,"label":"comment marker"}})"},
      {"add_approval_marker", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":7,"label":"approval marker"}})"},
      {"add_todo_marker", R"({"task": "fix"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":7,"label":"fix"}})"},
      {"add_todo_marker", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":7,"label":"TODO"}})"},
  };
  // A playhead of 7 ticks is far below one second, so a 7 in an answer can be told at once from a
  // time converted out of the parameters.
  testing::expect_answers(testing::command_context(7), cases);
}

TEST(Dispatcher, SendsOtherSetNamesToTheChainAndRefusesWhatNothingTakes) {
  // The set_ prefix alone does not make a name known: set_something ends in the same refusal as
  // frobnicate, and an empty name leaves nothing after the colon. The numbers are written as
  // floating point, so a rate of 2 comes out as 2.0.
  const Case cases[] = {
      {"set_volume", R"({"volume": 0.5})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setVolume","element_id":"e","volume":0.5}})"},
      {"set_speed_curve", R"({"rate": 2})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setSpeedCurve","element_id":"e","track_id":"t","rate":2.0}})"},
      {"set_something", "{}", R"({"ok":false,"code":"unsupported","message":"Unknown action type: set_something"})"},
      {"frobnicate", "{}", R"({"ok":false,"code":"unsupported","message":"Unknown action type: frobnicate"})"},
      {"", "{}", R"({"ok":false,"code":"unsupported","message":"Unknown action type: "})"},
  };
  // Element and track are both selected, which makes the difference visible: setSpeedCurve carries
  // the track and setVolume does not.
  testing::expect_answers(testing::command_context(0, "e", "t"), cases);
}

TEST(Dispatcher, AnswersTheSameForTheSameArguments) {
  const DispatchContext context = testing::full_context();
  const std::string first = testing::answer("set_position", R"({"position": "0:05"})", context);
  // The full serialized answers are compared, so a change in field order or number format between
  // two equal calls would fail as well.
  EXPECT_EQ(testing::answer("set_position", R"({"position": "0:05"})", context), first);
  EXPECT_TRUE(is_core_action("mute_clip"));
  // Core action names are matched with their case, as the aliases are.
  EXPECT_FALSE(is_core_action("Mute_clip"));
}

}  // namespace
}  // namespace zelvane::agent_dispatch
