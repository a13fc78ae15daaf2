// The clip edit family and the inventory helpers, with the command's context
// and with a full one.
#include <string>

#include "dispatch_case.h"
#include "zelvane/agent_dispatch/handlers.h"

namespace zelvane::agent_dispatch {
namespace {

using testing::Case;

using testing::kNoElement;

// Pins the answer that each clip edit action gives for a set of parameters, as one complete result
// holding either a plan or an error code with its message. The same actions run against contexts
// that know more and more: nothing selected, a selected element and track, and a full inventory of
// tracks, elements and timing. Comparing the tables shows which source an action uses for its
// target and what it does when that source is empty. The later tests build small contexts of their
// own for the list_clips text, then call the handler directly to see which names it leaves alone.
TEST(ClipEditActions, PlanWithTheSelectionOfTheCommandContext) {
  // Times are given in seconds or as clock text and planned in ticks, 1000000 to the second, so an
  // offset of -0.5 becomes -500000. Fallbacks differ by parameter. An unreadable inPoint blocks
  // the usable time beside it, and ripple_trim takes the context's 4000000. An unreadable rate, by
  // contrast, gives way to speed, and a roll_edit offset of 0 gives way to time. A ramp point
  // without a speed voids the whole ramp, while an empty list is a valid ramp. Where an action is
  // unsupported but also has a required parameter, the missing parameter is reported first.
  const Case cases[] = {
      {"ripple_trim", R"({"side": "LEFT"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"rippleTrim","element_id":"sel","track_id":"ts","side":"start","at_ticks":4000000}})"},
      {"ripple_trim", R"({"side": "right", "time": 2})",
       R"({"ok":true,"code":"ok","planned":{"kind":"rippleTrim","element_id":"sel","track_id":"ts","side":"end","at_ticks":2000000}})"},
      {"ripple_trim", R"({"side": "", "inPoint": "bad", "time": 2})",
       R"({"ok":true,"code":"ok","planned":{"kind":"rippleTrim","element_id":"sel","track_id":"ts","side":"end","at_ticks":4000000}})"},
      {"slide_clip", R"({"offset": 1})",
       R"({"ok":false,"code":"unsupported","message":"slide_clip requires element timing in dispatch context (or the web timeline path); Rust TimelinePref is unread"})"},
      {"set_speed_curve", R"({"rate": "quick", "speed": 2})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setSpeedCurve","element_id":"sel","track_id":"ts","rate":2.0}})"},
      {"set_speed_curve", R"({"points": "fast"})",
       R"({"ok":false,"code":"missing_params","message":"set_speed_curve requires `points` (speed ramp), `curve` preset, or `rate`"})"},
      {"set_speed_curve", R"({"points": "fast", "maintainPitch": true})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setSpeedCurve","element_id":"sel","track_id":"ts","maintain_pitch":true}})"},
      {"set_speed_curve", R"({"points": [{"time": 0}]})",
       R"({"ok":false,"code":"missing_params","message":"set_speed_curve requires `points` (speed ramp), `curve` preset, or `rate`"})"},
      {"set_speed_curve", R"({"points": [], "curve": "ease-in"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setSpeedCurve","element_id":"sel","track_id":"ts","speed_curve":"ease-in","speed_ramp":[]}})"},
      // Object and array points; the first present key decides, even when it fails.
      {"set_speed_curve", R"({"ramp": [{"time": 0, "speed": 1, "x": 5}, [1, 2, [0, 0, 1, 1]]]})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setSpeedCurve","element_id":"sel","track_id":"ts","speed_ramp":[{"time":0.0,"speed":1.0},{"time":1.0,"speed":2.0,"ease":[0.0,0.0,1.0,1.0]}]}})"},
      {"set_speed_curve", R"({"points": 1, "ramp": [[0, 1]], "preset": "p"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setSpeedCurve","element_id":"sel","track_id":"ts","speed_curve":"p"}})"},
      {"create_compound_clip", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"duplicateElement","element_id":"sel"}})"},
      {"arm_track_for_record", R"({"trackId": "t"})",
       R"j({"ok":false,"code":"unsupported","message":"arm_track_for_record is not supported: there is no multi-track record-arm engine (use record_voiceover for mic capture onto the timeline)"})j"},
      {"arm_track_for_record", "{}",
       R"({"ok":false,"code":"missing_params","message":"arm_track_for_record requires trackId"})"},
      {"match_frame_reverse", R"({"anything": 1})",
       R"({"ok":false,"code":"unsupported","message":"match_frame_reverse requires the web timeline path; Rust TimelinePref is unread"})"},
      {"fit_to_frame", "{}",
       R"({"ok":false,"code":"unsupported","message":"fit_to_frame requires the workflow PHASE2 / web transform handler; Rust TimelinePref is unread"})"},
      {"set_clip_rating", "{}",
       R"({"ok":false,"code":"unsupported","message":"set_clip_rating requires the workflow PHASE2 / web marker handler; Rust TimelinePref is unread"})"},
      {"import_media", "{}",
       R"({"ok":false,"code":"unsupported","message":"insert_clip requires the web insert_media workflow path; Rust TimelineAsync is unread"})"},
      {"unlink_clips", "{}",
       R"({"ok":false,"code":"unsupported","message":"unlink_clips is not supported: the engine has no element linking mechanism"})"},
      // Inventory helpers with the command's context.
      {"close_gap", "{}", R"({"ok":false,"code":"missing_selection","message":"No active timeline"})"},
      {"close_gap", R"({"trackId": "tx"})", R"({"ok":true,"code":"ok","planned":{"kind":"closeGap","track_id":"tx"}})"},
      {"close_gap", R"({"trackId": ""})", R"({"ok":false,"code":"missing_selection","message":"No active timeline"})"},
      {"list_clips", "{}",
       R"j({"ok":false,"code":"unsupported","message":"list_clips: no timeline inventory in dispatch context (use web scene inventory)"})j"},
      {"slip_clip", R"({"offset": -0.5})",
       R"({"ok":true,"code":"ok","planned":{"kind":"slipClip","element_id":"sel","track_id":"ts","offset_ticks":-500000}})"},
      {"slip_clip", R"({"elementId": "e1"})", R"({"ok":false,"code":"unsupported","message":"Element not found: e1"})"},
      {"roll_edit", R"({"offset": 0, "time": 1.5})",
       R"({"ok":true,"code":"ok","planned":{"kind":"rollEdit","element_id":"sel","track_id":"ts","offset_ticks":1500000}})"},
      {"roll_edit", R"({"offset": 0.25, "time": 3})",
       R"({"ok":true,"code":"ok","planned":{"kind":"rollEdit","element_id":"sel","track_id":"ts","offset_ticks":250000}})"},
      {"lift_clip", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"deleteElement","element_id":"sel","track_id":"ts"}})"},
      {"mute_clip", R"({"elementId": "e1"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"muteClip","element_id":"e1","track_id":null,"muted":true}})"},
      {"unlock_track", R"({"trackId": "t"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"lockTrack","track_id":"t","locked":false}})"},
      {"lock_track", R"({"trackId": ""})",
       R"({"ok":false,"code":"missing_params","message":"lock_track requires trackId"})"},
      {"color_match", R"({"referenceId": "r"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"autoColorGrade","element_id":"sel","mode":"color_match","reference_element_id":"r"}})"},
      {"color_match", "{}",
       R"j({"ok":false,"code":"missing_params","message":"color_match requires a reference clip (referenceElementId)"})j"},
      {"detach_audio", "{}", R"({"ok":false,"code":"missing_params","message":"detach_audio requires elementId"})"},
      {"detach_audio", R"({"elementId": "sel"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"detachAudio","element_id":"sel","track_id":"ts"}})"},
      {"freeze_frame", R"({"elementId": "e1"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"freezeFrame","element_id":"e1","track_id":null,"time_ticks":0,"duration_ticks":2000000}})"},
      {"freeze_frame", R"({"elementId": "e1", "duration": "0:03", "time": "1"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"freezeFrame","element_id":"e1","track_id":null,"time_ticks":1000000,"duration_ticks":3000000}})"},
      {"freeze_frame", R"({"elementId": "e1", "duration": 0.5, "trackId": "t"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"freezeFrame","element_id":"e1","track_id":"t","time_ticks":0,"duration_ticks":500000}})"},
      {"insert_media", R"({"url": "https://x"})",
       R"({"ok":false,"code":"unsupported","message":"insert_media requires the web insert_media workflow path; Rust TimelinePref/TimelineAsync is unread"})"},
      {"insert_media", "{}",
       R"({"ok":false,"code":"missing_params","message":"insert_media requires mediaId, url, or path"})"},
      {"ripple_delete", R"({"elementId": "e1"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"deleteElement","element_id":"e1","track_id":null}})"},
      {"ripple_delete", "{}", R"({"ok":false,"code":"missing_params","message":"ripple_delete requires elementId"})"},
      {"align_elements", R"({"alignment": "left"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"alignElements","payload":{"elements":[{"trackId":"ts","elementId":"sel"}],"alignment":"left"}}})"},
      {"group_elements", R"({"elementIds": ["e1"]})", kNoElement},
      {"ungroup_elements", R"({"elementId": "e1"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"ungroupElements","payload":{"elementId":"e1"}}})"},
  };
  // The three arguments supply the default position, the selected element and the selected track.
  // The track is known for sel only, so a plan for e1 carries a null track, and slip_clip, which
  // needs to find the element, refuses it. Not every action falls back on the selection:
  // detach_audio and ripple_delete want an explicit elementId, and close_gap ignores the selected
  // track. freeze_frame starts at 0 when no time is given, not at the position of 4000000.
  testing::expect_answers(testing::command_context(4'000'000, "sel", "ts"), cases);
}

// The order of checks is part of the answer. With no target, a bad side, a bad offset or missing
// speed settings must not be mentioned, because the caller has to choose an element first.
// replace_media shows both stages: no element without an id, and unsupported once an id is given.
TEST(ClipEditActions, CheckTheTargetBeforeAnyOtherParameter) {
  // align_elements is the exception in this table. It accepts an empty target list and still plans
  // a command, with center as the default alignment.
  const Case cases[] = {
      {"ripple_trim", R"({"side": 5})", kNoElement},
      {"slide_clip", R"({"offset": "x"})", kNoElement},
      {"set_speed_curve", "{}", kNoElement},
      {"slip_clip", "{}", kNoElement},
      {"roll_edit", "{}", kNoElement},
      {"lift_clip", "{}", kNoElement},
      {"mute_clip", "{}", kNoElement},
      {"color_match", "{}", kNoElement},
      {"ungroup_elements", "{}", kNoElement},
      {"extract_clip", "{}", kNoElement},
      {"replace_media", "{}", kNoElement},
      {"reset_transform", "{}", kNoElement},
      {"set_clip_color_label", "{}", kNoElement},
      {"group_elements", "{}", kNoElement},
      {"align_elements", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"alignElements","payload":{"elements":[],"alignment":"center"}}})"},
      {"replace_media", R"({"elementId": "e"})",
       R"({"ok":false,"code":"unsupported","message":"replace_media requires the web editor:action / workflow path; Rust TimelineAsync is unread"})"},
  };
  // Called without arguments, the helper gives a context with no selected element, which is what
  // makes the target check fail.
  testing::expect_answers(testing::command_context(), cases);
}

// With an inventory, actions can look up tracks and timing for elements that are not selected. e2
// gets track-b here, whereas an unselected element had a null track under the command context.
TEST(ClipEditActions, UseTheInventoryOfAFullContext) {
  // The two moves of e1 show that it starts at 1000000: adding 0.5 seconds gives 1500000, while
  // taking away 3 seconds would give -2000000 and is held at 0. In group_elements the unknown zz
  // is dropped and the rest are still grouped, in the order the caller gave. close_gap passes on a
  // trackId that the inventory does not list, and takes track-a when none is given.
  const Case cases[] = {
      {"close_gap", "{}", R"({"ok":true,"code":"ok","planned":{"kind":"closeGap","track_id":"track-a"}})"},
      {"close_gap", R"({"trackId": "unlisted"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"closeGap","track_id":"unlisted"}})"},
      {"slide_clip", R"({"elementId": "e1", "offset": -3})",
       R"({"ok":true,"code":"ok","planned":{"kind":"moveElement","element_id":"e1","source_track_id":"track-a","new_start_time_ticks":0,"target_track_id":null}})"},
      {"slide_clip", R"({"elementId": "e1", "offset": 0.5})",
       R"({"ok":true,"code":"ok","planned":{"kind":"moveElement","element_id":"e1","source_track_id":"track-a","new_start_time_ticks":1500000,"target_track_id":null}})"},
      // e2 is on a track but has no timing.
      {"slide_clip", R"({"elementId": "e2", "offset": 1})",
       R"({"ok":false,"code":"unsupported","message":"slide_clip requires element timing in dispatch context (or the web timeline path); Rust TimelinePref is unread"})"},
      {"slip_clip", R"({"elementId": "e2", "offset": "0:01"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"slipClip","element_id":"e2","track_id":"track-b","offset_ticks":1000000}})"},
      {"detach_audio", R"({"elementId": "e2"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"detachAudio","element_id":"e2","track_id":"track-b"}})"},
      {"group_elements", R"({"elementIds": ["e1", "zz", "e2"]})",
       R"({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"groupElements","payload":{"elements":[{"trackId":"track-a","elementId":"e1"},{"trackId":"track-b","elementId":"e2"}]}}})"},
      {"ungroup_elements", R"({"elementId": "e2"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"ungroupElements","payload":{"elementId":"e2","trackId":"track-b"}}})"},
      {"list_clips", "{}", R"({"ok":true,"code":"ok","message":"list_clips: 3 elements on timeline [e1, e2, sel]"})"},
  };
  // The full context also has a selected track, track-sel, yet close_gap without a trackId answers
  // track-a. Its default comes from the inventory and not from the selection.
  testing::expect_answers(testing::full_context(), cases);
}

DispatchContext with_elements(std::initializer_list<std::string> ids) {
  DispatchContext context = testing::command_context();
  // The elements all share one track, since list_clips prints ids and no tracks.
  for (const auto& id : ids) context.element_tracks.emplace(id, "t");
  return context;
}

TEST(ListClips, ListsTheTwelveSmallestIdsAndCountsTheRest) {
  DispatchContext twenty;
  // The leading zero keeps text order equal to number order. Without it el10 would sort before
  // el2, and the twelve smallest ids would no longer be el00 to el11.
  for (int i = 0; i < 20; ++i)
    twenty.element_tracks.emplace("el" + std::string(i < 10 ? "0" : "") + std::to_string(i), "t");
  // 20 elements minus the 12 listed leaves the 8 in the suffix. The count at the front is the full
  // total, not the number shown.
  EXPECT_EQ(
      testing::answer("list_clips", "{}", twenty),
      R"({"ok":true,"code":"ok","message":"list_clips: 20 elements on timeline [el00, el01, el02, el03, el04, el05, el06, el07, el08, el09, el10, el11 (+8 more)]"})");

  // Twelve is the edge of the limit: every id is printed and no suffix may appear, not even one
  // that says 0 more.
  DispatchContext twelve;
  // Adding to a char yields an int, so the sum is cast back before it is repeated once as a
  // string. The last id is a + 11, which is l.
  for (int i = 0; i < 12; ++i) twelve.element_tracks.emplace(std::string(1, static_cast<char>('a' + i)), "t");
  EXPECT_EQ(
      testing::answer("list_clips", "{}", twelve),
      R"({"ok":true,"code":"ok","message":"list_clips: 12 elements on timeline [a, b, c, d, e, f, g, h, i, j, k, l]"})");

  // The ids go in as b, a, C and must come out as C, a, b. The order is by byte value, so capitals
  // come before small letters.
  EXPECT_EQ(testing::answer("list_clips", "{}", with_elements({"b", "a", "C"})),
            R"({"ok":true,"code":"ok","message":"list_clips: 3 elements on timeline [C, a, b]"})");

  // A track without elements still counts as an inventory. The answer is a success with 0 elements
  // and no brackets, where the command context, which has no inventory, gets unsupported.
  DispatchContext tracks_only;
  tracks_only.track_ids = {"t"};
  EXPECT_EQ(testing::answer("list_clips", "{}", tracks_only),
            R"({"ok":true,"code":"ok","message":"list_clips: 0 elements on timeline"})");
}

TEST(ClipEditActions, DeclineNamesClaimedElsewhereAndNearMisses) {
  // The full context rules out a missing target or inventory as the reason for an empty result, so
  // the name alone decides.
  const DispatchContext context = testing::full_context();
  for (std::string_view name :
       {"nest_clip", "merge_clips", "append_clip", "stabilize_video", "enhance_quality", "ai_green_screen",
        "remove_background", "Close_gap", "close_gap ", "list_clip", "move_element", "undo"}) {
    SCOPED_TRACE(name);
    // Declining means returning no value at all. An error outcome would count as an answer, so a
    // caller could not tell a foreign name from a failed edit. Names match exactly: a capital
    // letter, a trailing space or a dropped s is enough to decline.
    EXPECT_FALSE(handle_clip_edit_action(name, context, testing::params_of("{}")).has_value());
  }
}

}  // namespace
}  // namespace zelvane::agent_dispatch
