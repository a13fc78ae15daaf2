// Navigation, markers, master volume and keyframes through the dispatcher.
#include "dispatch_case.h"
#include "zelvane/agent_dispatch/handlers.h"

namespace zelvane::agent_dispatch {
namespace {

using testing::Case;

TEST(NavigationMarkerActions, PlanFromTheCommandContext) {
  const Case cases[] = {
      {"seek_to", R"({"time": "1:30"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":90000000}})"},
      {"seek_to", R"({"time": 2.0000005})",
       R"({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":2000001}})"},
      {"seek_to", R"({"time": "soon"})",
       R"({"ok":false,"code":"missing_params","message":"seek_to requires valid time"})"},
      {"navigate_to_marker", "{}", R"({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":2000000}})"},
      {"play_pause", "{}", R"({"ok":true,"code":"ok","planned":{"kind":"playbackToggle"}})"},
      {"stop_playback", "{}", R"({"ok":true,"code":"ok","planned":{"kind":"playbackStop"}})"},
      {"next_frame", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"stepFrame","direction":"next","frame_rate":30.0}})"},
      {"skip_backward", "{}", R"({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":0}})"},
      {"skip_forward", R"({"seconds": "2.5"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":4500000}})"},
      {"skip_forward", R"({"seconds": -1})",
       R"({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":1000000}})"},
      {"skip_forward", R"({"seconds": "inf"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":9223372036854775807}})"},
      {"jump_to_start", "{}", R"({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":0}})"},
      {"jump_to_end", "{}", R"({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":2000000}})"},
      {"add_marker", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":2000000,"label":"marker"}})"},
      {"add_marker", R"({"duration": 0, "time": 1, "colorLabel": "red", "comment": "c"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":1000000,"label":"marker","color":"red","note":"c"}})"},
      {"add_marker", R"({"duration": 2, "text": "T", "color": "blue", "note": "n"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":2000000,"label":"T","color":"blue","note":"n","duration_ticks":2000000}})"},
      {"add_chapter", R"({"label": "", "title": "Intro"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":2000000,"label":"Intro"}})"},
      {"add_chapter", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":2000000,"label":"Chapter"}})"},
      {"set_master_volume", R"({"volume": "0.8"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setMasterVolume","volume":0.8}})"},
      {"set_master_volume", R"({"volume": 3})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setMasterVolume","volume":3.0}})"},
      {"set_master_volume", R"({"volume": "loud"})",
       R"({"ok":false,"code":"missing_params","message":"set_master_volume requires volume"})"},
      {"next_marker", "{}",
       "{\"ok\":false,\"code\":\"unsupported\",\"message\":\"next_marker requires the web editor:action path; Rust \u00b11s "
       "SeekPlayback is not boundary seek\"}"},
      {"import_markers", "{}",
       R"({"ok":false,"code":"unsupported","message":"import_markers requires the web editor:action path; Rust SeekPlayback ack is not a marker mutation"})"},
      {"set_playback_speed", R"({"speed": 2})",
       R"({"ok":false,"code":"unsupported","message":"set_playback_speed requires the web editor:action path; Rust TimelinePref is unread"})"},
  };
  // The command context holds the playhead and no selection, so these plans have to work without
  // an element. It also makes the fallbacks visible: wherever no time is given or known, the
  // expected tick is 2000000.
  testing::expect_answers(testing::command_context(2'000'000), cases);
}

TEST(NavigationMarkerActions, UseTheFrameRateAndEndOfAFullContext) {
  // These requests repeat names from the previous test so that the context alone changes the
  // result: 24.0 replaces the default of 30.0, and the end of 60000000 replaces the playhead. The
  // last case gives a time, and its 7 seconds win over the playhead of 4000000.
  const Case cases[] = {
      {"next_frame", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"stepFrame","direction":"next","frame_rate":24.0}})"},
      {"prev_frame", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"stepFrame","direction":"prev","frame_rate":24.0}})"},
      {"jump_to_end", "{}", R"({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":60000000}})"},
      {"navigate_to_marker", R"({"time": "0:07"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":7000000}})"},
  };
  testing::expect_answers(testing::full_context(), cases);
}

TEST(NavigationMarkerActions, DeclineOtherNames) {
  for (std::string_view name : {"seek", "Seek_to", "add_chapter_marker", "set_volume"}) {
    // An empty result passes the name on to the rest of the dispatcher, so taking a name too
    // broadly here would hide another step. add_chapter belongs to this handler but
    // add_chapter_marker is a typed marker, and set_master_volume belongs here but set_volume does
    // not.
    EXPECT_FALSE(handle_navigation_marker_action(name, testing::full_context(), {}).has_value()) << name;
  }
}

// Four contexts are used because the track and the time come from different places: the selection,
// no track at all, no element at all, and a full element map.
TEST(KeyframeActions, PlanOnTheTargetWithItsTrackTimeAndProperty) {
  // A non-empty propertyPath is used unchanged and beats property. The property word is matched
  // without regard to case, so POSITION gives transform.positionX, and a word with no mapping,
  // such as rotation, falls back to opacity. A value that is no number, such as an object or "x",
  // is dropped and the keyframe is still planned, but a value of 0 must be kept as 0.0. A time of
  // 0.0000025 seconds is 2.5 ticks and rounds to 3. Unlike property words, the action name itself
  // is case-sensitive.
  const Case selected[] = {
      {"apply_keyframe", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyKeyframe","element_id":"sel","track_id":"ts","property_path":"opacity","time_ticks":3000000}})"},
      {"add_keyframe", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyKeyframe","element_id":"sel","track_id":"ts","property_path":"opacity","time_ticks":3000000}})"},
      // Another element with no map entry takes the selected track.
      {"apply_keyframe", R"({"elementId": "e9", "time": 2.5, "value": "0.5", "property": "POSITION"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyKeyframe","element_id":"e9","track_id":"ts","property_path":"transform.positionX","time_ticks":2500000,"value":0.5}})"},
      {"apply_keyframe", R"({"time": 0.0000025, "value": 0, "property": "scale"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyKeyframe","element_id":"sel","track_id":"ts","property_path":"transform.scaleX","time_ticks":3,"value":0.0}})"},
      {"apply_keyframe", R"({"time": "0:01", "value": {"v": 1}, "property": "rotation"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyKeyframe","element_id":"sel","track_id":"ts","property_path":"opacity","time_ticks":1000000}})"},
      {"apply_keyframe", R"({"propertyPath": "transform.rotate", "property": "scale", "value": "x"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyKeyframe","element_id":"sel","track_id":"ts","property_path":"transform.rotate","time_ticks":3000000}})"},
      {"apply_keyframe", R"({"propertyPath": "", "property": "Scale"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyKeyframe","element_id":"sel","track_id":"ts","property_path":"transform.scaleX","time_ticks":3000000}})"},
      {"Apply_keyframe", "{}", R"({"ok":false,"code":"unsupported","message":"Unknown action type: Apply_keyframe"})"},
  };
  // The playhead of 3000000 shows up in the cases without a time, and "ts" shows that the selected
  // track is filled in without being named in the request.
  testing::expect_answers(testing::command_context(3'000'000, "sel", "ts"), selected);

  // A missing track is no reason to refuse: the track_id field is left out altogether, neither
  // null nor empty, and the plan is still ok.
  const Case no_track[] = {
      {"apply_keyframe", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyKeyframe","element_id":"sel","property_path":"opacity","time_ticks":0}})"},
  };
  testing::expect_answers(testing::command_context(0, "sel"), no_track);

  // A time and a value are not enough. Without an elementId or a selection the action is refused,
  // and no plan is written.
  const Case nothing[] = {
      {"apply_keyframe", R"({"time": 1, "value": 2})",
       R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
  };
  testing::expect_answers(testing::command_context(), nothing);

  // e2 is not the selected element and has an entry in the map, so its own track-b must win over
  // the selected track-sel. Taking the selected track here would address the element on a track it
  // is not on.
  const Case full[] = {
      {"apply_keyframe", R"({"elementId": "e2"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"applyKeyframe","element_id":"e2","track_id":"track-b","property_path":"opacity","time_ticks":4000000}})"},
  };
  testing::expect_answers(testing::full_context(), full);
}

}  // namespace
}  // namespace zelvane::agent_dispatch
