// "agent_dispatch_action" through the router: reading its argument, the
// context it builds, and the answer's form.
#include <gtest/gtest.h>

#include <string>

#include "zelvane/desktop/router/command_router.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

// Folds outcome and text into one string, so a single comparison covers both: a success comes back
// bare, a refusal starts with "rejected: ". The given JSON becomes the value of the "args" key, so
// the tables hold only what is inside it.
std::string invoke(std::string_view args_json) {
  auto args = project_model::parse_json_text(args_json);
  EXPECT_TRUE(args.has_value()) << args_json;
  CommandRouter router;  // takes no state
  const auto a = router.call("agent_dispatch_action", JsonValue{{"args", std::move(*args)}});
  return a.ok() ? a.text : "rejected: " + a.text;
}

// Builds the whole string that invoke returns for a refusal, including its "rejected: " mark, so
// the table lists only the reader's reason.
std::string rejected(std::string_view reason) {
  return "rejected: invalid args `args` for command `agent_dispatch_action`: " + std::string(reason);
}

// For a short array the reported length is the position of the first element that can't be left
// out. [] lacks the action type at 0, while ["undo"] says 2, because the parameters at 1 are
// optional and the context at 2 is not. An array that is too long reports its real length, such as
// 4, and asks for fewer elements.
TEST(AgentDispatchCommand, RejectsAnUnreadableArgumentWithTheReadersReason) {
  // 9223372036854775808 is 2^63, one more than an i64 holds. It is an integer of the right kind
  // but out of range, hence "invalid value", where 1.5 and true are "invalid type".
  const std::pair<const char*, std::string> cases[] = {
      {R"({"context": {"playheadTimeTicks": 0}})", rejected("missing field `actionType`")},
      {R"({"actionType": "undo"})", rejected("missing field `context`")},
      {R"({"actionType": "undo", "context": {}})", rejected("missing field `playheadTimeTicks`")},
      {R"({"actionType": "undo", "context": {"playheadTimeTicks": 1.5}})",
       rejected("invalid type: floating point `1.5`, expected i64")},
      {R"({"actionType": "undo", "context": {"playheadTimeTicks": 9223372036854775808}})",
       rejected("invalid value: integer `9223372036854775808`, expected i64")},
      {R"({"actionType": 5, "context": {"playheadTimeTicks": 0}})",
       rejected("invalid type: integer `5`, expected a string")},
      {R"({"actionType": "undo", "context": {"playheadTimeTicks": 0, "selectedElementId": true}})",
       rejected("invalid type: boolean `true`, expected a string")},
      {R"({"actionType": "undo", "context": "now"})",
       rejected("invalid type: string \"now\", expected struct AgentDispatchContext")},
      {"[]", rejected("invalid length 0, expected struct AgentDispatchArgs with 3 elements")},
      {R"(["undo"])", rejected("invalid length 2, expected struct AgentDispatchArgs with 3 elements")},
      {R"(["undo", null])", rejected("invalid length 2, expected struct AgentDispatchArgs with 3 elements")},
      {R"(["undo", null, [null, null, 0], 4])", rejected("invalid length 4, expected fewer elements in array")},
      {R"(["undo", null, [null, null]])",
       rejected("invalid length 2, expected struct AgentDispatchContext with 3 elements")},
      {R"(["undo", null, [null, null, 0, 1]])", rejected("invalid length 4, expected fewer elements in array")},
      {"7", rejected("invalid type: integer `7`, expected struct AgentDispatchArgs")},
  };
  for (const auto& [args, want] : cases) {
    SCOPED_TRACE(args);
    EXPECT_EQ(invoke(args), want);
  }
}

// An action that can't be planned is still a successful call: the answer has "ok":false with a
// code and a message, and no "rejected: " in front. A planned one carries "planned" and no
// message.
TEST(AgentDispatchCommand, AnswersOkCodeMessageAndPlannedInThatOrder) {
  // Times are in ticks, a million to the second, so "0:02" becomes 2000000. A negative playhead is
  // passed on unchanged, as the marker at -3 shows, and that marker gets the label "marker"
  // because its parameters are a string rather than an object. In the array form the context is
  // two selections followed by the playhead.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"actionType": "redo", "context": {"playheadTimeTicks": 0}})",
       R"({"ok":true,"code":"ok","planned":{"kind":"historyRedo"}})"},
      // Extra keys are ignored; parameters of another type count as none.
      {R"({"actionType": "undo", "parameters": [1], "extra": 1, "context": {"playheadTimeTicks": -3, "x": 1}})",
       R"({"ok":true,"code":"ok","planned":{"kind":"historyUndo"}})"},
      {R"({"actionType": "add_marker", "parameters": "label", "context": {"playheadTimeTicks": -3}})",
       R"({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":-3,"label":"marker"}})"},
      // The array forms.
      {R"(["seek_to", {"time": "0:02"}, [null, null, 0]])",
       R"({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":2000000}})"},
      // Null and absent selections are none; an empty one is a selection.
      {R"({"actionType": "split_clip", "context": {"playheadTimeTicks": 5, "selectedElementId": null}})",
       R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
      {R"({"actionType": "split_clip", "context": {"playheadTimeTicks": 5, "selectedElementId": "", "selectedTrackId": "t"}})",
       R"({"ok":true,"code":"ok","planned":{"kind":"splitClip","element_id":"","track_id":"t","split_time_ticks":5}})"},
      // The fixed context: 30 fps, no inventory.
      {R"({"actionType": "next_frame", "context": {"playheadTimeTicks": 0}})",
       R"({"ok":true,"code":"ok","planned":{"kind":"stepFrame","direction":"next","frame_rate":30.0}})"},
      {R"({"actionType": "list_clips", "context": {"playheadTimeTicks": 0}})",
       R"j({"ok":false,"code":"unsupported","message":"list_clips: no timeline inventory in dispatch context (use web scene inventory)"})j"},
      {R"({"actionType": "frobnicate", "parameters": {"a": 1}, "context": {"playheadTimeTicks": 0}})",
       R"({"ok":false,"code":"unsupported","message":"Unknown action type: frobnicate"})"},
  };
  for (const auto& [args, want] : cases) {
    // Names the failing case, since the expectations below are shared by the whole table.
    SCOPED_TRACE(args);
    EXPECT_EQ(invoke(args), want);
    EXPECT_EQ(invoke(args), want);  // nothing carries over from one call to the next
  }
}

}  // namespace
}  // namespace zelvane::desktop
