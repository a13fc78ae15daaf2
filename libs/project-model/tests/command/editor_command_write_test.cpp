/*
 * Pins the exact text that commands are written as, down to member order, number format and
 * escapes. Each test builds commands by hand, writes them and compares the result with a literal
 * string. The rows show which absent fields are left out and which are written as null. The last
 * test also sends non-finite numbers back through the reader, since for them the text can't return
 * the value that was written.
 */
#include "zelvane/project_model/editor_command_write.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "zelvane/project_model/editor_command_read.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::project_model {
namespace {

// Writes the command with the member "kind":"editorCommand" placed ahead of type and payload.
std::string planned(const EditorCommand& c) {
  std::string out;
  editor_command_to_json(c, out, "kind", "editorCommand");
  return out;
}

// Commands inside a batch are written without the kind member; only the outermost object gets it.
// An empty required list still appears as "elements":[], while settings with no field set give an
// empty payload.
TEST(EditorCommandWrite, WorkedExamplesByteForByte) {
  EXPECT_EQ(
      planned({SplitElementsParams{{{"t1", "e1"}}, 5'000'000, RetainSide::Both}}),
      R"({"kind":"editorCommand","type":"splitElements","payload":{"elements":[{"trackId":"t1","elementId":"e1"}],"splitTime":5000000,"retainSide":"both"}})");
  EXPECT_EQ(
      planned({BatchParams{{EditorCommand{DeleteElementsParams{}}, EditorCommand{UpdateProjectSettingsParams{}}}}}),
      R"({"kind":"editorCommand","type":"batch","payload":{"commands":[{"type":"deleteElements","payload":{"elements":[]}},{"type":"updateProjectSettings","payload":{}}]}})");
}

TEST(EditorCommandWrite, RequiredDefaultedAndOptionalFields) {
  struct Row {
    EditorCommand command;
    const char* text;
  };
  InsertPlacement::PreferIndex prefer;
  // Only these two fields are set, to show how the rest is written: vertical_drag_direction
  // becomes null and create_new_track_only becomes false, yet the unset track type is left out
  // altogether.
  prefer.track_index = 2;
  prefer.hover_direction = "above";
  const Row rows[] = {
      {{MoveElementsParams{{{"a", "b", "e", -3}}, {}}},
       R"({"type":"moveElements","payload":{"moves":[{"sourceTrackId":"a","targetTrackId":"b","elementId":"e","newStartTime":-3}],"createTracks":[]}})"},
      {{AddTextParams{std::nullopt, 0, 5, "Hi", {}}},
       R"({"type":"addText","payload":{"startTime":0,"duration":5,"content":"Hi"}})"},
      {{InsertElementParams{{ElementType::HtmlCss, 1, std::nullopt, std::nullopt, std::nullopt}, {prefer}}},
       R"({"type":"insertElement","payload":{"element":{"type":"htmlcss","startTime":1},"placement":{"mode":"preferIndex","track_index":2,"hover_direction":"above","vertical_drag_direction":null,"create_new_track_only":false}}})"},
      {{InsertElementParams{{ElementType::Audio, 0, 7, "m", "fx"}, {InsertPlacement::Auto{}}}},
       R"({"type":"insertElement","payload":{"element":{"type":"audio","startTime":0,"duration":7,"mediaId":"m","effectType":"fx"},"placement":{"mode":"auto"}}})"},
      {{TrimElementParams{"t", "e", 1, 2, std::nullopt, std::nullopt}},
       R"({"type":"trimElement","payload":{"trackId":"t","elementId":"e","trimStart":1,"trimEnd":2}})"},
      {{SetSpeedCurveParams{"t", "e", std::nullopt, std::nullopt, std::vector<SpeedRampPoint>{{0.0, 2.0, std::nullopt}},
                            true}},
       R"({"type":"setSpeedCurve","payload":{"trackId":"t","elementId":"e","speedRamp":[{"time":0.0,"speed":2.0}],"maintainPitch":true}})"},
      {{RemoveBookmarkParams{-5}}, R"({"type":"removeBookmark","payload":{"time":-5}})"},
      {{BatchParams{{EditorCommand{BatchParams{}}}}},
       R"({"type":"batch","payload":{"commands":[{"type":"batch","payload":{"commands":[]}}]}})"},
      {{UpdateProjectSettingsParams{FrameRate{30000, 1001}, CanvasSize{1920, 1080}, CanvasSizeMode::Custom,
                                    Background{Background::Blur{0.5}}}},
       R"({"type":"updateProjectSettings","payload":{"fps":{"numerator":30000,"denominator":1001},"canvasSize":{"width":1920,"height":1080},"canvasSizeMode":"custom","background":{"type":"blur","blurIntensity":0.5}}})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(editor_command_to_json_text(row.command), row.text);
  }
}

TEST(EditorCommandWrite, EscapesTextAndKeepsUtf8) {
  const EditorCommand c{RenameBookmarkParams{0, "a\"b\\c\nd\x01\xC3\xA9/"}};
  EXPECT_EQ(editor_command_to_json_text(c),
            "{\"type\":\"renameBookmark\",\"payload\":{\"time\":0,\"note\":\"a\\\"b\\\\c\\nd\\u0001\xC3\xA9/\"}}");
}

TEST(EditorCommandWrite, FloatRule) {
  struct Row {
    double speed;
    const char* text;
  };
  // Whole numbers keep a trailing .0, so the text still reads as a float. Plain digits run from
  // 0.00001 to 1000000000000000.0 in these rows; 1e16 and 0.000001 take an exponent, with a plus
  // sign when it is positive.
  const Row rows[] = {
      {2.0, "2.0"},
      {0.1, "0.1"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {0.000001, "1e-6"},
      {0.00001, "0.00001"},
      {12.5, "12.5"},
      {1.5e20, "1.5e+20"},
      {2.5e-7, "2.5e-7"},
      {-0.25, "-0.25"},
      {0.0, "0.0"},
      {123456.789, "123456.789"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto text = editor_command_to_json_text({ChangeSpeedParams{"t", "e", row.speed}});
    EXPECT_EQ(text, std::string(R"({"type":"changeSpeed","payload":{"trackId":"t","elementId":"e","speed":)") +
                        row.text + "}}");
  }
}

}  // namespace
}  // namespace zelvane::project_model

namespace zelvane::project_model {
namespace {

TEST(EditorCommandWrite, NonFiniteFloatsAreNullAndReadBackAsTheReaderSays) {
  const double nan = std::nan("");
  // A NaN rate is a present value and is written as null; the nullopt fields are left out. The
  // same null appears inside a ramp point and its ease array.
  SetSpeedCurveParams curve{
      "t", "e", nan, std::nullopt, std::vector<SpeedRampPoint>{{0.5, nan, SpeedRampEase{0, nan, 1, 1}}}, std::nullopt};
  EXPECT_EQ(
      editor_command_to_json_text({curve}),
      R"({"type":"setSpeedCurve","payload":{"trackId":"t","elementId":"e","rate":null,"speedRamp":[{"time":0.5,"speed":null,"ease":[0.0,null,1.0,1.0]}]}})");
  // A non-finite rate reads back as absent; a non-finite speed is refused.
  SetSpeedCurveParams rate_only{"t", "e", nan, std::nullopt, std::nullopt, std::nullopt};
  auto back = editor_command_from_value(*parse_json_text(editor_command_to_json_text({rate_only})));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_FALSE(std::get<SetSpeedCurveParams>(back->payload).rate.has_value());
  auto speed =
      editor_command_from_value(*parse_json_text(editor_command_to_json_text({ChangeSpeedParams{"t", "e", nan}})));
  // speed has no absent state to fall back on, so the null that was written for NaN becomes a type
  // error instead.
  ASSERT_FALSE(speed.has_value());
  EXPECT_EQ(speed.error(), "invalid type: null, expected f64");
}

}  // namespace
}  // namespace zelvane::project_model
