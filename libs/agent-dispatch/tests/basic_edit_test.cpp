// The basic edit family through the dispatcher, with the command's context and
// with a full one.
#include "dispatch_case.h"
#include "zelvane/agent_dispatch/handlers.h"

namespace zelvane::agent_dispatch {
namespace {

using testing::Case;

// Runs the family with a playhead at 5000000 ticks, the element "sel" and its track "ts". Times in
// the parameters are in seconds and a second is 1000000 ticks: 1.5 gives 1500000, and "1:30" is 90
// seconds, so 90000000.
TEST(BasicEditActions, PlanFromTheCommandContext) {
  // Fallbacks differ by action. A fade without a duration gets 0 ticks, and an outPoint that is
  // missing or unreadable takes the in point. A split time of "abc" falls back to the playhead,
  // 5000000. volume wins over value and is not clamped (3 stays 3.0), and with neither it is 1.0.
  // An unreadable speed still plans, with null. In move_element, a missing position and an empty
  // trackId both become null.
  const Case cases[] = {
      {"undo", R"({"elementId": "x"})", R"({"ok":true,"code":"ok","planned":{"kind":"historyUndo"}})"},
      {"redo", "{}", R"({"ok":true,"code":"ok","planned":{"kind":"historyRedo"}})"},
      {"fade_out", R"({"elementId": "e1", "duration": 1.5})",
       R"({"ok":true,"code":"ok","planned":{"kind":"fadeClip","element_id":"e1","track_id":null,"duration_ticks":1500000,"direction":"out"}})"},
      {"fade_out", R"({"elementId": "e1", "duration": "2", "trackId": "t"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"fadeClip","element_id":"e1","track_id":"t","duration_ticks":2000000,"direction":"out"}})"},
      {"fade_in", R"({"elementId": "e1"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"fadeClip","element_id":"e1","track_id":null,"duration_ticks":0,"direction":"in"}})"},
      // The selection is not used for fades.
      {"fade_in", "{}", R"({"ok":false,"code":"missing_params","message":"fade_in requires elementId"})"},
      {"trim_clip", R"({"elementId": "e1", "inPoint": 2})",
       R"({"ok":true,"code":"ok","planned":{"kind":"trimClip","element_id":"e1","in_point_ticks":2000000,"out_point_ticks":2000000}})"},
      {"trim_clip", R"({"elementId": "e1", "inPoint": "1:30", "outPoint": "bad"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"trimClip","element_id":"e1","in_point_ticks":90000000,"out_point_ticks":90000000}})"},
      {"trim_clip", R"({"elementId": "e1"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"trimClip","element_id":"e1","in_point_ticks":0,"out_point_ticks":0}})"},
      {"trim_clip", R"({"elementId": 5})",
       R"({"ok":false,"code":"missing_params","message":"trim_clip requires elementId"})"},
      {"split_clip", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"splitClip","element_id":"sel","track_id":"ts","split_time_ticks":5000000}})"},
      {"split_clip", R"({"elementId": "e9", "time": "abc", "trackId": "t9"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"splitClip","element_id":"e9","track_id":"t9","split_time_ticks":5000000}})"},
      {"razor_tool", R"({"time": 1})",
       R"({"ok":true,"code":"ok","planned":{"kind":"splitClip","element_id":"sel","track_id":"ts","split_time_ticks":1000000}})"},
      {"set_volume", R"({"value": 0.5})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setVolume","element_id":"sel","volume":0.5}})"},
      {"set_volume", R"({"volume": 3, "value": 0.5})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setVolume","element_id":"sel","volume":3.0}})"},
      {"set_volume", "{}", R"({"ok":true,"code":"ok","planned":{"kind":"setVolume","element_id":"sel","volume":1.0}})"},
      {"change_speed", R"({"elementId": "e1", "speed": "fast"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"changeSpeed","element_id":"e1","speed":null}})"},
      {"change_speed", R"({"elementId": "e1", "speed": 0.25})",
       R"({"ok":true,"code":"ok","planned":{"kind":"changeSpeed","element_id":"e1","speed":0.25}})"},
      {"reverse_clip", R"({"elementId": "e1"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"reverseClip","element_id":"e1"}})"},
      {"loop_clip", "{}",
       R"({"ok":false,"code":"unsupported","message":"loop_clip is not supported: the engine has no clip looping mechanism"})"},
      {"delete_element", R"({"elementId": "e1"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"deleteElement","element_id":"e1","track_id":"ts"}})"},
      {"duplicate_element", R"({"elementId": "e1"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"duplicateElement","element_id":"e1"}})"},
      {"select_element", R"({"elementId": "sel"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"selectElement","element_id":"sel","track_id":"ts"}})"},
      {"select_element", R"({"elementId": "e1"})",
       R"({"ok":false,"code":"missing_selection","message":"Element not found: e1"})"},
      {"move_element", R"({"elementId": "e1", "position": "0:02"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"moveElement","element_id":"e1","source_track_id":"ts","new_start_time_ticks":2000000,"target_track_id":null}})"},
      {"move_element", R"({"elementId": "e1", "trackId": ""})",
       R"({"ok":true,"code":"ok","planned":{"kind":"moveElement","element_id":"e1","source_track_id":"ts","new_start_time_ticks":null,"target_track_id":null}})"},
      {"move_element", "{}", R"({"ok":false,"code":"missing_params","message":"move_element requires elementId"})"},
  };
  // This context knows just the selected element and track. select_element therefore cannot find
  // "e1", while delete_element plans for "e1" with the selected track "ts".
  testing::expect_answers(testing::command_context(5'000'000, "sel", "ts"), cases);
}

// With nothing selected, actions that fall back on the selection are refused, while an explicit
// elementId still works with a null track. loop_clip answers missing_selection here and
// unsupported above, so the target check comes first.
TEST(BasicEditActions, RefuseWithoutATarget) {
  // The last row has no time either, so the split lands on the playhead of the default context,
  // which is 0.
  const Case cases[] = {
      {"split_clip", "{}", R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
      {"set_volume", R"({"volume": 1})", R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
      {"loop_clip", "{}", R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
      {"delete_element", R"({"elementId": "e1"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"deleteElement","element_id":"e1","track_id":null}})"},
      {"split_clip", R"({"elementId": "e1"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"splitClip","element_id":"e1","track_id":null,"split_time_ticks":0}})"},
  };
  testing::expect_answers(testing::command_context(), cases);
}

// A full context also knows the tracks of elements that are not selected, so "e2" can be selected
// here where the command context answered that "e1" was not found.
TEST(BasicEditActions, UseTheInventoryOfAFullContext) {
  // In the move, the source track "track-a" comes from the context and the target "track-b" from
  // trackId; position 3 gives 3000000 ticks. The split has no parameters and uses the selection
  // and the playhead at 4000000.
  const Case cases[] = {
      // The selected element takes the selected track, another the map's.
      {"select_element", R"({"elementId": "e2"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"selectElement","element_id":"e2","track_id":"track-b"}})"},
      {"select_element", R"({"elementId": "sel"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"selectElement","element_id":"sel","track_id":"track-sel"}})"},
      {"move_element", R"({"elementId": "e1", "trackId": "track-b", "position": 3})",
       R"({"ok":true,"code":"ok","planned":{"kind":"moveElement","element_id":"e1","source_track_id":"track-a","new_start_time_ticks":3000000,"target_track_id":"track-b"}})"},
      {"split_clip", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"splitClip","element_id":"sel","track_id":"track-sel","split_time_ticks":4000000}})"},
  };
  testing::expect_answers(testing::full_context(), cases);
}

// Calls the handler past the dispatcher, where nullopt leaves the name to others. razor_tool is
// declined here but planned as a split through the dispatcher, so the name must be translated
// before this handler sees it.
TEST(BasicEditActions, DeclineOtherNamesWhateverTheirParameters) {
  // A full context and a valid elementId rule out other causes: a name is declined for its
  // spelling alone.
  const DispatchContext context = testing::full_context();
  // The near misses show that matching is exact: no case folding, trimming or prefix match.
  // close_gap and set_opacity are simply outside this family.
  for (std::string_view name : {"Undo", "undo ", "und", "redoo", "close_gap", "razor_tool", "set_opacity"}) {
    // Adds the name to a failure message, since the loop shares one expectation.
    SCOPED_TRACE(name);
    EXPECT_FALSE(handle_basic_edit_action(name, context, testing::params_of(R"({"elementId": "e1"})")).has_value());
  }
}

}  // namespace
}  // namespace zelvane::agent_dispatch
