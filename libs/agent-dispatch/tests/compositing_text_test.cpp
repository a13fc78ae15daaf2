// Compositing (both planners) and text through the dispatcher.
#include "dispatch_case.h"
#include "zelvane/agent_dispatch/handlers.h"

namespace zelvane::agent_dispatch {
namespace {

using testing::Case;

using testing::kNoElement;

// Pins how loosely written parameters become the fixed keys and units of a plan, for element
// compositing, project settings and added text. Compositing actions look for a target first and
// then return the caller's parameters with normalised keys added. Project settings share the same
// plan kind but carry no element. Text becomes an editor command whose start time and track can
// come from the context. The tests therefore vary the context as well as the parameters, and one
// calls the compositing handler directly to fix the order of its checks.
TEST(CompositingActions, NormaliseTheKeysTheInterfaceReads) {
  // Normalising adds keys and keeps the caller's own: value 0.4 stays and opacity 0.4 joins it. An
  // explicit degrees of 45 wins over a rotation of 90. Times stay in seconds here, so 1:00 gives
  // 60.0 and not ticks. Numeric text is accepted, and so is inf, but JSON has no infinity and the
  // plan shows null. Opacity, rotation and scale must be given, whereas crop, blend mode, duration
  // and the in point fall back to defaults.
  const Case cases[] = {
      {"set_opacity", R"({"value": 0.4})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_opacity","element_id":"sel","params":{"opacity":0.4,"value":0.4}}})"},
      {"set_opacity", R"({"opacity": "0.25"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_opacity","element_id":"sel","params":{"opacity":0.25}}})"},
      {"set_opacity", R"({"opacity": "high"})",
       R"({"ok":false,"code":"missing_params","message":"set_opacity requires opacity"})"},
      {"set_rotation", R"({"rotation": 90})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_rotation","element_id":"sel","params":{"degrees":90.0,"rotation":90}}})"},
      {"set_rotation", R"({"rotation": 90, "degrees": 45})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_rotation","element_id":"sel","params":{"degrees":45.0,"rotation":90}}})"},
      {"set_rotation", "{}", R"({"ok":false,"code":"missing_params","message":"set_rotation requires degrees"})"},
      {"set_scale", R"({"scale": "inf"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_scale","element_id":"sel","params":{"scale":null}}})"},
      {"set_scale", "{}", R"({"ok":false,"code":"missing_params","message":"set_scale requires scale"})"},
      {"set_crop", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_crop","element_id":"sel","params":{"h":1.0,"w":1.0,"x":0.0,"y":0.0}}})"},
      {"set_z_index", R"({"index": 3})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_z_index","element_id":"sel","params":{"index":3.0}}})"},
      {"set_position", R"({"position": "0:05", "trackId": "t2"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_position","element_id":"sel","params":{"position":"0:05","startTime":5.0,"trackId":"t2"}}})"},
      {"set_position", R"({"position": {"x": 10}})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_position","element_id":"sel","params":{"position":{"x":10}}}})"},
      {"set_position", R"({"y": 2})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_position","element_id":"sel","params":{"x":0.0,"y":2.0}}})"},
      {"set_blend_mode", R"({"blendMode": "", "mode": "screen"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_blend_mode","element_id":"sel","params":{"blendMode":"screen","mode":"screen"}}})"},
      {"set_blend_mode", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_blend_mode","element_id":"sel","params":{"blendMode":"normal"}}})"},
      {"set_in_point", R"({"time": "abc"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_in_point","element_id":"sel","params":{"side":"in","time":0.0}}})"},
      {"set_out_point", R"({"time": "1:00"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_out_point","element_id":"sel","params":{"side":"out","time":60.0}}})"},
      {"set_duration", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_duration","element_id":"sel","params":{"duration":1.0}}})"},
      // The target's keys never reach params; every other caller key does.
      {"set_flip_vertical", R"({"elementId": "e5", "elementIds": ["e5"], "extra": [1]})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_flip_vertical","element_id":"e5","params":{"extra":[1],"flip":"set_flip_vertical"}}})"},
  };
  // No track is passed because none of these plans names one. The trackId in the set_position case
  // comes from the caller's parameters.
  testing::expect_answers(testing::command_context(0, "sel"), cases);
}

TEST(CompositingActions, RefuseWithoutATargetWhateverTheName) {
  const Case cases[] = {
      {"set_flip_vertical", "{}", kNoElement},
      {"set_crop", R"({"x": 1})", kNoElement},
  };
  testing::expect_answers(testing::command_context(), cases);
  // Even a name outside its table, when called directly.
  const auto outcome = handle_compositing_action("set_volume", testing::command_context(), {});
  // This has to be fatal, because the next line dereferences the optional.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, no_element_selected());
  // Once there is a target, the same name gets as far as the table and is declined with no value.
  EXPECT_FALSE(handle_compositing_action("set_volume", testing::full_context(), {}).has_value());
}

TEST(ProjectSettings, PlanUntargetedCompositing) {
  // Frame rate and canvas colour have defaults, 30.0 and #000000, while resolution and aspect
  // ratio must be given, and an empty string counts as missing. The text nan passes as a number
  // and is written as null, like inf above.
  const Case cases[] = {
      {"set_resolution", R"({"resolution": "1080p", "elementId": "e1"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_resolution","params":{"resolution":"1080p"}}})"},
      {"set_resolution", "{}",
       R"({"ok":false,"code":"missing_params","message":"set_resolution requires resolution"})"},
      {"set_aspect_ratio", R"({"aspectRatio": "16:9"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_aspect_ratio","params":{"aspectRatio":"16:9"}}})"},
      {"set_aspect_ratio", R"({"aspectRatio": ""})",
       R"({"ok":false,"code":"missing_params","message":"set_aspect_ratio requires aspectRatio"})"},
      {"set_frame_rate", R"({"fps": "24"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_frame_rate","params":{"fps":24.0}}})"},
      {"set_frame_rate", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_frame_rate","params":{"fps":30.0}}})"},
      {"set_frame_rate", R"({"fps": "nan"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_frame_rate","params":{"fps":null}}})"},
      {"set_canvas_color", "{}",
       R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":"set_canvas_color","params":{"color":"#000000"}}})"},
  };
  // The full context has a selection, and the first case even names e1, yet no plan may contain an
  // element. A context without a selection could not show that.
  testing::expect_answers(testing::full_context(), cases);
}

TEST(TextActions, PlanAnAddTextCommand) {
  // The first content key present decides, so a blank content fails although text holds Hi. In the
  // same way an unreadable time hides startTime 4, and the context's 2000000 is used. position has
  // two readings: a word such as Bottom sets the vertical offset 0.35, while 3.5 is a start time
  // of 3500000 ticks. A fontSize inside style wins over the one beside it, and a top-level null
  // colour is left out. The default duration is 5 seconds.
  const Case cases[] = {
      {"add_text", R"({"text": "Hello"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"addText","payload":{"startTime":2000000,"duration":5000000,"content":"Hello"}}})"},
      {"insert_text", R"({"content": "   ", "text": "Hi"})",
       R"({"ok":false,"code":"missing_params","message":"add_text requires content"})"},
      {"add_text", "{}", R"({"ok":false,"code":"missing_params","message":"add_text requires content"})"},
      {"add_text", R"({"content": "Hi", "position": "Bottom"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"addText","payload":{"startTime":2000000,"duration":5000000,"content":"Hi","style":{"transform.positionY":0.35}}}})"},
      {"add_text", R"({"content": "Hi", "position": "3.5"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"addText","payload":{"startTime":3500000,"duration":5000000,"content":"Hi"}}})"},
      {"add_text", R"({"content": "Hi", "time": "abc", "startTime": 4})",
       R"({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"addText","payload":{"startTime":2000000,"duration":5000000,"content":"Hi"}}})"},
      {"add_text", R"({"content": "Hi", "startTime": "1:30", "duration": "0:02"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"addText","payload":{"startTime":90000000,"duration":2000000,"content":"Hi"}}})"},
      {"add_text", R"({"content": " Hi ", "fontSize": 48, "color": null, "style": {"fontSize": 64}, "trackId": "t"})",
       R"({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"addText","payload":{"trackId":"t","startTime":2000000,"duration":5000000,"content":" Hi ","style":{"fontSize":64}}}})"},
      // The style object's members are copied, null values included.
      {"add_text", R"({"content": "Hi", "style": {"x": null}})",
       R"({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"addText","payload":{"startTime":2000000,"duration":5000000,"content":"Hi","style":{"x":null}}}})"},
  };
  // Only a position is passed, so trackId appears in a payload just where the caller gave one.
  testing::expect_answers(testing::command_context(2'000'000), cases);

  // With a selected track, the payload gets track-sel without being asked. This case also covers
  // title as a source of the content, and top, which mirrors bottom at -0.35.
  const Case selected_track[] = {
      {"add_text", R"({"title": "T", "position": "top", "startTime": 1})",
       R"({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"addText","payload":{"trackId":"track-sel","startTime":1000000,"duration":5000000,"content":"T","style":{"transform.positionY":-0.35}}}})"},
  };
  testing::expect_answers(testing::full_context(), selected_track);
}

}  // namespace
}  // namespace zelvane::agent_dispatch
