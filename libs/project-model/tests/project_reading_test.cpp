// Direct reading of the project-level records: metadata, side states,
// settings, background, scenes, lanes, bookmarks, tracks and the root.
#include <gtest/gtest.h>

#include "read_case.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::project_model {
namespace {

using testing::expect_cases;
using testing::read_ok;
using testing::ReadCase;

// Members are met in byte order of their keys, not in text order: {"name": 1, "id": 2} fails on
// `2` because "id" sorts first. Missing fields are named in the order id, name, duration. A
// number's kind decides the wording: 9223372036854775808 is an integer one past the i64 range,
// hence an invalid value, while 18446744073709551616 fits no 64-bit integer, is parsed as a float
// and is an invalid type. A whole float such as 3.0 is not taken for an integer either.
const ReadCase kMetadataCases[] = {
    {R"({"id": "p1", "name": "Demo", "duration": 0})", "ok"},
    {R"({})", "missing field `id`"},
    {R"({"id": "p1"})", "missing field `name`"},
    {R"({"id": "p1", "name": "n"})", "missing field `duration`"},
    {R"({"ID": "p1", "name": "n", "duration": 0})", "missing field `id`"},
    {R"({"name": 1, "id": 2})", "invalid type: integer `2`, expected a string"},
    {R"({"id": "p", "name": "n", "duration": 1.5})", "invalid type: floating point `1.5`, expected i64"},
    {R"({"id": "p", "name": "n", "duration": -40})", "ok"},
    {R"({"id": "p", "name": "n", "duration": 3.0})", "invalid type: floating point `3.0`, expected i64"},
    {R"({"id": "p", "name": "n", "duration": 9223372036854775807})", "ok"},
    {R"({"id": "p", "name": "n", "duration": 9223372036854775808})",
     "invalid value: integer `9223372036854775808`, expected i64"},
    {R"({"id": "p", "name": "n", "duration": 18446744073709551616})",
     "invalid type: floating point `1.8446744073709552e+19`, expected i64"},
    {R"({"id": "p", "name": "n", "duration": -9223372036854775808})", "ok"},
    {R"({"id": "p", "name": "n", "duration": null})", "invalid type: null, expected i64"},
    {R"({"id": "p", "name": "n", "duration": "5"})", "invalid type: string \"5\", expected i64"},
    {R"({"id": "p", "name": "n", "duration": 0, "createdAt": null})", "invalid type: null, expected a string"},
    {R"({"id": "p", "name": "n", "duration": 0, "thumbnail": null})", "ok"},
    {R"({"id": "p", "name": "n", "duration": 0, "quorvalProjectId": -1})", "invalid value: integer `-1`, expected u64"},
    {R"({"id": "p", "name": "n", "duration": 0, "quorvalProjectId": 18446744073709551615})", "ok"},
    {R"({"id": "p", "name": "n", "duration": 0, "quorvalProjectId": 1.0})",
     "invalid type: floating point `1.0`, expected u64"},
    {R"({"id": "p", "name": "n", "duration": 0, "stateVersion": 4294967295})", "ok"},
    {R"({"id": "p", "name": "n", "duration": 0, "stateVersion": 4294967296})",
     "invalid value: integer `4294967296`, expected u32"},
    {R"({"id": "p", "name": "n", "duration": 0, "stateVersion": 2.0})",
     "invalid type: floating point `2.0`, expected u32"},
    {R"({"id": "p", "name": "n", "duration": 0, "stateVersion": -1})", "invalid value: integer `-1`, expected u32"},
    {R"({"id": "p", "name": "n", "duration": 0, "stateVersion": null})", "ok"},
    {R"({"id": "p", "name": "n", "duration": 0, "unknown": {"deep": [1, "x", null]}})", "ok"},
    {R"([])", "invalid length 0, expected struct ProjectMetadata with 10 elements"},
    {R"(["p1"])", "invalid length 1, expected struct ProjectMetadata with 10 elements"},
    {R"(["p1", "Demo"])", "invalid length 3, expected struct ProjectMetadata with 10 elements"},
    {R"(["p1", "Demo", null])", "invalid length 3, expected struct ProjectMetadata with 10 elements"},
    {R"(["p1", "Demo", null, 0])", "ok"},
    {R"(["p1", "Demo", null, 0, "", "", null, null, null, null])", "ok"},
    {R"(["p1", "Demo", null, 0, "", "", null, null, null, null, 1])",
     "invalid length 11, expected fewer elements in array"},
    {R"([5, "Demo", null, 0, "", "", null, null, null, null, 1])", "invalid type: integer `5`, expected a string"},
    {R"(null)", "invalid type: null, expected struct ProjectMetadata"},
    {R"("meta")", "invalid type: string \"meta\", expected struct ProjectMetadata"},
};

// A list gives the members by position, and the length in a message is the position at which
// reading stopped, not always the list's size. ["p1", "Demo"] reports 3: the third member, the
// thumbnail, may be absent, so reading passes it and stops at the duration. Four elements are
// therefore enough and ten are the limit. Surplus is reported after the elements themselves, so
// the row with 5 as its id and eleven elements fails on the 5. The false asks for direct reading;
// the buffered background cases pass true.
TEST(ProjectMetadataReading, Cases) { expect_cases<ProjectMetadata>(kMetadataCases, false); }

TEST(ProjectMetadataReading, DefaultsAndKeptValues) {
  // The two dates fall back to empty strings, while the other members left out stay unset, so an
  // absent thumbnail can be told from an empty one.
  auto m = read_ok<ProjectMetadata>(R"({"id": "p1", "name": "Demo", "duration": 0})");
  EXPECT_EQ(m.created_at, "");
  EXPECT_EQ(m.updated_at, "");
  EXPECT_FALSE(m.thumbnail || m.quorval_project_id || m.quorval_sync_token || m.cover_s3_key || m.state_version);
  // By position: null is the thumbnail, 5000000 the duration, then two dates and the largest u64
  // as quorval_project_id. The three members after it are left out, which the list form allows.
  auto big = read_ok<ProjectMetadata>(R"(["p1", "Demo", null, 5000000, "", "", 18446744073709551615])");
  EXPECT_EQ(big.duration, 5000000);
  EXPECT_EQ(big.quorval_project_id, 18446744073709551615ull);
}

// The record is read as an optional, so null means no view state, whereas true fails with the name
// of the inner struct. All three members are required in both forms. The integer 1 is accepted
// where a float belongs, but the string "1" is not converted.
const ReadCase kViewStateCases[] = {
    {R"([1, 0, 0])", "ok"},
    {R"([1, 2, 3, 4])", "invalid length 4, expected fewer elements in array"},
    {R"([1, 0])", "invalid length 2, expected struct TimelineViewState with 3 elements"},
    {R"({"zoomLevel": 1, "scrollLeft": 0})", "missing field `playheadTime`"},
    {R"({"scrollLeft": 0})", "missing field `zoomLevel`"},
    {R"({"zoomLevel": 1, "scrollLeft": 0, "playheadTime": 9223372036854775808})",
     "invalid value: integer `9223372036854775808`, expected i64"},
    {R"({"zoomLevel": "1", "scrollLeft": 0, "playheadTime": 0})", "invalid type: string \"1\", expected f64"},
    {R"(null)", "ok"},
    {R"(true)", "invalid type: boolean `true`, expected struct TimelineViewState"},
};

TEST(SideStateReading, TimelineViewState) {
  expect_cases<std::optional<TimelineViewState>>(kViewStateCases, false);
  // Read as the bare struct this time, to show that the integer 1 arrives as the float 1.0.
  auto v = read_ok<TimelineViewState>("[1, 0, 0]");
  EXPECT_EQ(v.zoom_level, 1.0);
  EXPECT_EQ(v.playhead_time, 0);
}

// A member that may be left out is not one that may be null: {} is accepted and {"groups": null}
// is refused. In list form the outer list is the record and its one element is the groups, so [[1,
// null]] holds two groups and [[], []] has one element too many.
const ReadCase kMulticamCases[] = {
    {R"({})", "ok"},
    {R"([])", "ok"},
    {R"([[1, null]])", "ok"},
    {R"([[], []])", "invalid length 2, expected fewer elements in array"},
    {R"({"groups": null})", "invalid type: null, expected a sequence"},
    {R"({"groups": {}})", "invalid type: map, expected a sequence"},
    {R"(null)", "ok"},
    {R"(true)", "invalid type: boolean `true`, expected struct MulticamProjectState"},
};

// Same shape as the multicam record, but with a map inside: an empty list is not taken for an
// empty map, and a null map is refused although it may be left out.
const ReadCase kClipIntelligenceCases[] = {
    {R"({})", "ok"},
    {R"({"entries": {"a": {"x": 1}}})", "ok"},
    {R"({"entries": []})", "invalid type: sequence, expected a map"},
    {R"({"entries": null})", "invalid type: null, expected a map"},
    {R"([{}, {}])", "invalid length 2, expected fewer elements in array"},
    {R"(5)", "invalid type: integer `5`, expected struct ClipIntelligenceProjectState"},
};

TEST(SideStateReading, MulticamAndClipIntelligence) {
  expect_cases<std::optional<MulticamProjectState>>(kMulticamCases, false);
  expect_cases<std::optional<ClipIntelligenceProjectState>>(kClipIntelligenceCases, false);
  // The inner list holds three groups. Each keeps the kind its text gave, so 1 stays unsigned and
  // 2.0 a float, and the null counts as a group instead of being dropped.
  auto m = read_ok<MulticamProjectState>("[[1, null, 2.0]]");
  // Asserted, since the lines below index the list and must not run on a shorter one.
  ASSERT_EQ(m.groups.size(), 3u);
  EXPECT_TRUE(m.groups[0]->is_number_unsigned());
  EXPECT_TRUE(m.groups[1]->is_null());
  EXPECT_TRUE(m.groups[2]->is_number_float());
}

// Holds just the two required members, so that what the reader fills in for the others can be
// checked.
constexpr const char* kMinimalSettings =
    R"({"canvasSize": {"width": 1920, "height": 1080}, "background": {"type": "color", "color": "#000000"}})";

// fps may be left out but not null, while the two optional members tried with null accept it.
// canvasSizeMode is a name or a map with one key whose value is null: {"custom": null} reads,
// {"custom": {}} does not, and neither zero nor two keys will do. The key is judged before its
// value, so {"bogus": 1} is an unknown variant. A zero canvas is accepted here; the checks cover
// types and ranges, not sense.
const ReadCase kSettingsCases[] = {
    {kMinimalSettings, "ok"},
    {R"({"canvasSize": {"width": 1920, "height": 1080}})", "missing field `background`"},
    {R"({"fps": {"numerator": 25, "denominator": 1}})", "missing field `canvasSize`"},
    {R"({"fps": null, "canvasSize": [1, 1], "background": ["blur", 1]})",
     "invalid type: null, expected struct FrameRate"},
    {R"({"fps": {"numerator": 30.0, "denominator": 1}, "canvasSize": [1, 1], "background": ["blur", 1]})",
     "invalid type: floating point `30.0`, expected u32"},
    {R"({"fps": {"numerator": 30000, "denominator": 1001}, "canvasSize": [1, 1], "background": ["blur", 1]})", "ok"},
    {R"({"fps": {"denominator": 1}, "canvasSize": [1, 1], "background": ["blur", 1]})", "missing field `numerator`"},
    {R"({"fps": [30], "canvasSize": [1, 1], "background": ["blur", 1]})",
     "invalid length 1, expected struct FrameRate with 2 elements"},
    {R"({"fps": [30, 1, 0], "canvasSize": [1, 1], "background": ["blur", 1]})",
     "invalid length 3, expected fewer elements in array"},
    {R"({"canvasSize": {"width": -1, "height": 720}, "background": ["blur", 1]})",
     "invalid value: integer `-1`, expected u32"},
    {R"({"canvasSize": {"width": 4294967296, "height": 720}, "background": ["blur", 1]})",
     "invalid value: integer `4294967296`, expected u32"},
    {R"({"canvasSize": {"width": 0, "height": 0}, "background": ["blur", 1]})", "ok"},
    {R"({"canvasSize": [], "background": ["blur", 1]})",
     "invalid length 0, expected struct CanvasSize with 2 elements"},
    {R"({"canvasSize": "big", "background": ["blur", 1]})", "invalid type: string \"big\", expected struct CanvasSize"},
    {R"({"canvasSize": [1, 1], "canvasSizeMode": null, "background": ["blur", 1]})", "ok"},
    {R"({"canvasSize": [1, 1], "canvasSizeMode": "Custom", "background": ["blur", 1]})",
     "unknown variant `Custom`, expected `preset` or `custom`"},
    {R"({"canvasSize": [1, 1], "canvasSizeMode": {"custom": null}, "background": ["blur", 1]})", "ok"},
    {R"({"canvasSize": [1, 1], "canvasSizeMode": {"custom": {}}, "background": ["blur", 1]})",
     "invalid type: map, expected unit"},
    {R"({"canvasSize": [1, 1], "canvasSizeMode": {"custom": 1}, "background": ["blur", 1]})",
     "invalid type: integer `1`, expected unit"},
    {R"({"canvasSize": [1, 1], "canvasSizeMode": {}, "background": ["blur", 1]})",
     "invalid value: map, expected map with a single key"},
    {R"({"canvasSize": [1, 1], "canvasSizeMode": {"preset": null, "custom": null}, "background": ["blur", 1]})",
     "invalid value: map, expected map with a single key"},
    {R"({"canvasSize": [1, 1], "canvasSizeMode": {"bogus": 1}, "background": ["blur", 1]})",
     "unknown variant `bogus`, expected `preset` or `custom`"},
    {R"({"canvasSize": [1, 1], "canvasSizeMode": 1, "background": ["blur", 1]})",
     "invalid type: integer `1`, expected string or map"},
    {R"({"canvasSize": [1, 1], "lastCustomCanvasSize": null, "background": ["blur", 1]})", "ok"},
    {R"({"fps": null, "background": 5})", "invalid type: integer `5`, expected internally tagged enum Background"},
    {R"([])", "invalid length 1, expected struct ProjectSettings with 6 elements"},
    {R"([{"numerator": 25, "denominator": 1}])", "invalid length 1, expected struct ProjectSettings with 6 elements"},
    {R"([[25, 1], [1, 1]])", "invalid length 5, expected struct ProjectSettings with 6 elements"},
    {R"([[25, 1], [1, 1], null, null, null, ["color", "#fff"]])", "ok"},
    {R"([[25, 1], [1, 1], null, null, null, ["color", "#fff"], 7])",
     "invalid length 7, expected fewer elements in array"},
    {R"(null)", "invalid type: null, expected struct ProjectSettings"},
};

TEST(ProjectSettingsReading, Cases) {
  // Three rows show the order of checks. {"fps": null, "background": 5} fails on the background,
  // which sorts before "fps", and the missing canvasSize is not reached. [] reports length 1,
  // because fps has a default and reading stops at canvasSize. [[25, 1], [1, 1]] reports 5,
  // because the three optional members after the canvas are passed over and the sixth, the
  // background, is required.
  expect_cases<ProjectSettings>(kSettingsCases, false);
  auto s = read_ok<ProjectSettings>(kMinimalSettings);
  // The rate used when the text names none is 30/1; the optional sizes and the mode stay unset.
  EXPECT_EQ(s.fps, (FrameRate{30, 1}));
  EXPECT_FALSE(s.canvas_size_mode || s.last_custom_canvas_size || s.original_canvas_size);
}

// The "type" member picks the variant and the rest is read for that variant alone, so a color
// background may carry a blurIntensity. Variant names are case-sensitive, and a number is refused
// as a tag. In list form the tag is the first element and lengths are counted without it: ["blur"]
// reports 0, and ["blur", 1, 2] reports 2 where 1 is wanted. An empty list has no tag, so it gets
// the same message as an object without "type".
const ReadCase kBackgroundCases[] = {
    {R"({"type": "blur", "blurIntensity": 12})", "ok"},
    {R"({"blurIntensity": 5, "type": "blur"})", "ok"},
    {R"({"type": "blur"})", "missing field `blurIntensity`"},
    {R"({"type": "blur", "blurIntensity": null})", "invalid type: null, expected f64"},
    {R"({"type": "blur", "blurIntensity": "4"})", "invalid type: string \"4\", expected f64"},
    {R"({"type": "Blur", "blurIntensity": 1})", "unknown variant `Blur`, expected `color` or `blur`"},
    {R"({"type": 1, "blurIntensity": 1})", "invalid type: integer `1`, expected variant identifier"},
    {R"({"type": 0})", "invalid type: integer `0`, expected variant identifier"},
    {R"({"type": null})", "invalid type: null, expected variant identifier"},
    {R"({"color": "#fff"})", "missing field `type`"},
    {R"({"type": "color"})", "missing field `color`"},
    {R"({"type": "color", "color": null})", "invalid type: null, expected a string"},
    {R"({"type": "color", "color": "#fff", "blurIntensity": 3})", "ok"},
    {R"(["blur", 4.5])", "ok"},
    {R"(["blur"])", "invalid length 0, expected struct variant Background::Blur with 1 element"},
    {R"(["color"])", "invalid length 0, expected struct variant Background::Color with 1 element"},
    {R"(["blur", 1, 2])", "invalid length 2, expected 1 element in sequence"},
    {R"(["color", "#fff", 1])", "invalid length 2, expected 1 element in sequence"},
    {R"([])", "missing field `type`"},
    {R"([0, 1])", "invalid type: integer `0`, expected variant identifier"},
    {R"(5)", "invalid type: integer `5`, expected internally tagged enum Background"},
    {R"("color")", "invalid type: string \"color\", expected internally tagged enum Background"},
    {R"(null)", "invalid type: null, expected internally tagged enum Background"},
};

TEST(BackgroundReading, DirectCases) {
  expect_cases<Background>(kBackgroundCases, false);
  auto blur = read_ok<Background>(R"({"type": "blur", "blurIntensity": 12})");
  // Asserted first, because std::get throws when the variant holds the other kind.
  ASSERT_TRUE(std::holds_alternative<Background::Blur>(blur.value));
  EXPECT_EQ(std::get<Background::Blur>(blur.value).blur_intensity, 12.0);
}

// A background below a tag (a buffered command payload) takes a variant index.
const ReadCase kBufferedBackgroundCases[] = {
    {R"({"type": 1, "blurIntensity": 2})", "ok"},
    {R"({"type": 2})", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
    {R"({"type": -1})", "invalid type: integer `-1`, expected variant identifier"},
    {R"({"type": "Color"})", "unknown variant `Color`, expected `color` or `blur`"},
    {R"([0, "#fff"])", "ok"},
};

// Buffered reading differs from direct reading in the tag: 0 stands for color and 1 for blur, so a
// numeric type the direct table refuses is accepted here. With two variants the index 2 is an
// invalid value, while -1 does not count as an index at all and is an invalid type.
TEST(BackgroundReading, BufferedCases) { expect_cases<Background>(kBufferedBackgroundCases, true); }

// This reader works on the text itself, so it can see what a parsed value has already lost and can
// say where reading stopped.
TEST(FrameRateText, SeesRepeatsAndReportsPosition) {
  EXPECT_EQ(frame_rate_from_json(R"({"numerator": 30000, "denominator": 1001})"), (FrameRate{30000, 1001}));
  EXPECT_EQ(frame_rate_from_json(R"([24, 1])"), (FrameRate{24, 1}));
  // A parsed value would hold just the last numerator, 2. Column 28 is the closing quote of the
  // second key: the first member takes columns 2 to 15, and the repeated key starts at 18.
  EXPECT_EQ(frame_rate_from_json(R"({"numerator": 1, "numerator": 2, "denominator": 1})").error(),
            "duplicate field `numerator` at line 1 column 28");
  EXPECT_EQ(frame_rate_from_json("{\n  \"denominator\": 1\n}").error(), "missing field `numerator` at line 3 column 1");
  // Column 18 is the last character of 30.0, which starts at column 15.
  EXPECT_EQ(frame_rate_from_json(R"({"numerator": 30.0, "denominator": 1})").error(),
            "invalid type: floating point `30.0`, expected u32 at line 1 column 18");
  EXPECT_EQ(frame_rate_from_json(R"([30])").error(),
            "invalid length 1, expected struct FrameRate with 2 elements at line 1 column 4");
  // The position is that of the last element accepted, the 1 at column 6, and not of the surplus 0
  // at column 9.
  EXPECT_TRUE(frame_rate_from_json(R"([30, 1, 0])").error().ends_with(" at line 1 column 6"));
  EXPECT_EQ(frame_rate_from_json(R"("x")", 4, 10).error(),
            "invalid type: string \"x\", expected struct FrameRate at line 4 column 12");
  // Unknown members are skipped whole, however their values nest, and reading goes on with the
  // next key.
  EXPECT_EQ(frame_rate_from_json(R"({"extra": {"a": [1, {"b": null}]}, "numerator": 1, "denominator": 2})"),
            (FrameRate{1, 2}));
}

// The smallest track that reads. A scene cannot do without a main track, so the scene texts below
// need one.
constexpr const char* kTrack = R"({"type": "video", "id": "v", "name": "V", "elements": []})";

// Present members are read before missing ones are reported, and in byte order at each level.
// {"name": 1, "bookmarks": [1]} therefore fails on the bookmark, not on the name or the absent id.
// Inside tracks, the null audio is reported before the main track without a type, since "audio"
// sorts before "main". isMain, bookmarks and createdAt may be left out but not null. In list form
// both two and three elements report length 3: the third has a default, and the fourth, the
// tracks, is required.
const ReadCase kSceneCases[] = {
    {R"({"id": "s1", "name": "S", "tracks": {"overlay": [], "main": {"type": "video", "id": "v", "name": "V", "elements": []}}})",
     "ok"},
    {R"({"id": "s1", "name": "S", "isMain": null, "tracks": {}})", "invalid type: null, expected a boolean"},
    {R"({"id": "s1", "name": "S", "bookmarks": null})", "invalid type: null, expected a sequence"},
    {R"({"id": "s1", "name": "S", "createdAt": null})", "invalid type: null, expected a string"},
    {R"({"name": "S"})", "missing field `id`"},
    {R"({"id": "s1", "name": "S"})", "missing field `tracks`"},
    {R"({"id": "s1", "name": "S", "tracks": null})", "invalid type: null, expected struct SceneTracks"},
    {R"({"id": "s1", "name": "S", "bookmarks": 5})", "invalid type: integer `5`, expected a sequence"},
    {R"({"name": 1, "bookmarks": [1]})", "invalid type: integer `1`, expected struct Bookmark"},
    {R"({"id": "s1", "name": "S", "tracks": {"main": null}})",
     "invalid type: null, expected internally tagged enum Track"},
    {R"({"id": "s1", "name": "S", "tracks": {}})", "missing field `overlay`"},
    {R"({"id": "s1", "name": "S", "tracks": {"overlay": []}})", "missing field `main`"},
    {R"({"id": "s1", "name": "S", "tracks": {"overlay": [], "main": []}})", "missing field `type`"},
    {R"({"id": "s1", "name": "S", "tracks": {"overlay": [], "main": {}, "audio": null}})",
     "invalid type: null, expected a sequence"},
    {R"(["s1", "Scene 1"])", "invalid length 3, expected struct Scene with 7 elements"},
    {R"(["s1", "Scene 1", true])", "invalid length 3, expected struct Scene with 7 elements"},
    {R"(["s1"])", "invalid length 1, expected struct Scene with 7 elements"},
    {R"([])", "invalid length 0, expected struct Scene with 7 elements"},
    {R"(5)", "invalid type: integer `5`, expected struct Scene"},
};

TEST(SceneReading, Cases) {
  expect_cases<Scene>(kSceneCases, false);
  // Tracks are the fourth element and hold just the overlay list and the main track. What follows
  // in either list falls back to its default: no bookmarks, an empty audio list and an unset
  // graphic list.
  auto scene = read_ok<Scene>(std::string(R"(["s1", "Scene 1", true, [[], )") + kTrack + "]]");
  EXPECT_TRUE(scene.is_main);
  EXPECT_TRUE(scene.bookmarks.empty());
  EXPECT_TRUE(scene.tracks.audio.empty());
  EXPECT_FALSE(scene.tracks.graphic.has_value());
  // The graphic and effect lists are optional, so a given but empty list must stay distinct from
  // null: [] reads as present with no tracks, null as unset.
  auto s2 = read_ok<Scene>(std::string(R"({"id": "s", "name": "n", "tracks": {"overlay": [], "main": )") + kTrack +
                           R"(, "graphic": [], "effect": null}})");
  ASSERT_TRUE(s2.tracks.graphic.has_value());
  EXPECT_TRUE(s2.tracks.graphic->empty());
  EXPECT_FALSE(s2.tracks.effect.has_value());
}

// An element's error is passed up as it stands, with no index or path to show which scene it came
// from.
const ReadCase kSceneListCases[] = {
    {R"([])", "ok"},
    {R"({})", "invalid type: map, expected a sequence"},
    {R"([5])", "invalid type: integer `5`, expected struct Scene"},
    {R"([null])", "invalid type: null, expected struct Scene"},
};

TEST(SceneReading, SceneList) { expect_cases<std::vector<Scene>>(kSceneListCases, false); }

// The positions are overlay, main, audio, graphic, effect. The first two are required. Audio has a
// default but is not optional, so null is refused in third place and accepted in fourth and fifth.
const ReadCase kSceneTracksCases[] = {
    {R"([[], {"type": "video", "id": "v", "name": "V", "elements": []}])", "ok"},
    {R"([[], {"type": "video", "id": "v", "name": "V", "elements": []}, null])",
     "invalid type: null, expected a sequence"},
    {R"([[], {"type": "video", "id": "v", "name": "V", "elements": []}, [], null, null])", "ok"},
    {R"([[], {"type": "video", "id": "v", "name": "V", "elements": []}, [], null, null, 1])",
     "invalid length 6, expected fewer elements in array"},
    {R"([])", "invalid length 0, expected struct SceneTracks with 5 elements"},
    {R"([[]])", "invalid length 1, expected struct SceneTracks with 5 elements"},
    {R"(true)", "invalid type: boolean `true`, expected struct SceneTracks"},
};

TEST(SceneReading, SceneTracks) { expect_cases<SceneTracks>(kSceneTracksCases, false); }

// Only the time is required, so [1000] is a whole bookmark and the five positions after it may be
// missing. Times are whole numbers: -5 reads, 2.0 does not although nothing would be lost.
// Duration and note take null as absent, but a note of the wrong type still fails.
const ReadCase kBookmarkCases[] = {
    {R"({"time": 1000000})", "ok"},
    {R"({"note": "intro"})", "missing field `time`"},
    {R"({"time": 1.5})", "invalid type: floating point `1.5`, expected i64"},
    {R"({"time": 2.0})", "invalid type: floating point `2.0`, expected i64"},
    {R"({"time": -5})", "ok"},
    {R"({"time": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
    {R"({"time": null})", "invalid type: null, expected i64"},
    {R"({"time": 0, "duration": null, "note": null})", "ok"},
    {R"({"time": 0, "note": 3})", "invalid type: integer `3`, expected a string"},
    {R"([1000])", "ok"},
    {R"([])", "invalid length 0, expected struct Bookmark with 6 elements"},
    {R"([1, null, null, null, null, null, null])", "invalid length 7, expected fewer elements in array"},
    {R"("b")", "invalid type: string \"b\", expected struct Bookmark"},
};

TEST(BookmarkReading, Cases) {
  expect_cases<Bookmark>(kBookmarkCases, false);
  // Reading neither sorts nor merges: the times 900, 100, 100 come back in that order, the
  // repeated one included.
  auto list = read_ok<std::vector<Bookmark>>(R"([{"time": 900}, {"time": 100}, {"time": 100}])");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].time, 900);
  EXPECT_EQ(list[2].time, 100);
}

// The tag is settled before the other members, so {"type": "Video", "id": 5, ...} fails on the
// variant. The rest then goes in byte order: with a bad id and a null element, the element is
// reported, as "elements" sorts before "id". Members a kind does not have are skipped unread,
// which is why "hidden": "yes" passes on an audio track. List lengths leave out the tag: a video
// track takes five more elements, audio, graphic and effect tracks take four, and ["video", "v",
// "V"] reports 2.
const ReadCase kTrackCases[] = {
    {R"({"type": "video", "id": "video-1", "name": "Video 1", "elements": []})", "ok"},
    {R"({"type": "audio", "id": "a", "name": "A", "elements": [], "hidden": "yes"})", "ok"},
    {R"({"type": "text", "id": "t", "name": "T", "elements": [], "muted": 5})", "ok"},
    {R"({"type": "video", "id": "v", "name": "V", "elements": [], "muted": null})",
     "invalid type: null, expected a boolean"},
    {R"({"type": "Video", "id": "v", "name": "V", "elements": []})",
     "unknown variant `Video`, expected one of `video`, `text`, `audio`, `graphic`, `effect`"},
    {R"({"type": "image", "id": "v", "name": "V", "elements": []})",
     "unknown variant `image`, expected one of `video`, `text`, `audio`, `graphic`, `effect`"},
    {R"({"Type": "video", "id": "v", "name": "V", "elements": []})", "missing field `type`"},
    {R"({"type": null})", "invalid type: null, expected variant identifier"},
    {R"({"type": 0, "id": "v", "name": "V", "elements": []})",
     "invalid type: integer `0`, expected variant identifier"},
    {R"({"type": "video", "id": "v", "name": "V"})", "missing field `elements`"},
    {R"({"type": "video", "elements": []})", "missing field `id`"},
    {R"({"type": "video", "elements": null})", "invalid type: null, expected a sequence"},
    {R"({"type": "video", "elements": {}})", "invalid type: map, expected a sequence"},
    {R"({"type": "Video", "id": 5, "elements": []})",
     "unknown variant `Video`, expected one of `video`, `text`, `audio`, `graphic`, `effect`"},
    {R"({"type": "video", "elements": [{"type": "bogus"}]})",
     "unknown variant `bogus`, expected one of `video`, `image`, `audio`, `text`, `sticker`, `graphic`, `htmlcss`, `effect`"},
    {R"({"type": "video", "id": 5, "elements": [null]})",
     "invalid type: null, expected internally tagged enum TimelineElement"},
    {R"(["video", "video-1", "Video 1", []])", "ok"},
    {R"(["audio", "audio-1", "Audio 1", [], true])", "ok"},
    {R"(["text", "text-1", "Title", [], true])", "ok"},
    {R"(["video", "video-1", "V", [], null])", "invalid type: null, expected a boolean"},
    {R"(["video"])", "invalid length 0, expected struct variant Track::Video with 5 elements"},
    {R"(["audio"])", "invalid length 0, expected struct variant Track::Audio with 4 elements"},
    {R"(["video", "v", "V"])", "invalid length 2, expected struct variant Track::Video with 5 elements"},
    {R"(["graphic", "graphic-1", "G"])", "invalid length 2, expected struct variant Track::Graphic with 4 elements"},
    {R"([])", "missing field `type`"},
    {R"([5, "video-1", "V", []])", "invalid type: integer `5`, expected variant identifier"},
    {R"(["effect", "effect-1", "E", [], false, true])", "invalid length 5, expected 4 elements in sequence"},
    {R"(["video", "video-1", "V", [], false, false, 0])", "invalid length 6, expected 5 elements in sequence"},
    {R"(["audio", "a", "A", [], false, true])", "invalid length 5, expected 4 elements in sequence"},
    {R"(null)", "invalid type: null, expected internally tagged enum Track"},
    {R"(3)", "invalid type: integer `3`, expected internally tagged enum Track"},
    {R"("video")", "invalid type: string \"video\", expected internally tagged enum Track"},
};

TEST(TrackReading, Cases) {
  expect_cases<Track>(kTrackCases, false);
  // The fifth element means what the kind allows: for an audio track it is muted, and for the
  // graphic track further down it is hidden.
  auto audio = read_ok<Track>(R"(["audio", "audio-1", "Audio 1", [], true])");
  EXPECT_EQ(audio.type, TrackType::Audio);
  EXPECT_TRUE(audio.muted);
  EXPECT_FALSE(audio.hidden);
  // Even a well-typed hidden is dropped on an audio track, so the field keeps its default of
  // false.
  auto ignored = read_ok<Track>(R"({"type": "audio", "id": "a", "name": "A", "elements": [], "hidden": true})");
  EXPECT_FALSE(ignored.hidden);
  auto graphic = read_ok<Track>(R"(["graphic", "g", "G", [], true])");
  EXPECT_TRUE(graphic.hidden);
}

TEST(TrackReading, ElementsKeepOrderAndAnyKind) {
  // Nothing here is checked for sense across elements: the track's empty id, the id "a" given
  // twice, an audio element on a video track and start times that run backwards (10, then 0) are
  // all accepted and kept as given.
  auto track = read_ok<Track>(R"({"type": "video", "id": "", "name": "V", "elements": [
      {"type": "audio", "id": "a", "name": "A", "duration": 5, "startTime": 10, "sourceType": "upload"},
      {"type": 3, "id": "a", "name": "T", "duration": 5, "startTime": 0}]})");
  ASSERT_EQ(track.elements.size(), 2u);
  EXPECT_EQ(track.elements[0].type, ElementType::Audio);
  // The element's type was the number 3. Elements lie below the track's tag, where a variant index
  // is accepted, and counting video, image, audio, text from 0 makes 3 a text element. The track's
  // own type may not be a number.
  EXPECT_EQ(track.elements[1].type, ElementType::Text);
  EXPECT_EQ(track.elements[1].start_time(), 0);
}

// Just the three required metadata members, so that a failure in a root case comes from what the
// case adds or leaves out.
constexpr const char* kMeta = R"({"id": "p", "name": "n", "duration": 0})";
constexpr const char* kSettings = R"({"canvasSize": [1, 1], "background": ["blur", 1]})";

// The extra text goes right before the closing brace, so it must be empty or start with a comma.
// It may repeat a member already given; the parser keeps the last one, and a case can replace a
// good value with a bad one that way.
std::string project_with(const std::string& extra) {
  return std::string(R"({"metadata": )") + kMeta + R"(, "scenes": [], "currentSceneId": "s1", "settings": )" +
         kSettings + extra + "}";
}

TEST(ProjectReading, RootCases) {
  // The base text on its own must read, or the rows that add one bad member would prove nothing.
  const std::string ok = project_with("");
  const std::string meta_only = std::string(R"({"metadata": )") + kMeta + "}";
  const std::string no_settings = std::string(R"({"metadata": )") + kMeta + R"(, "scenes": [], "currentSceneId": "s"})";
  // Two faults at once, a background missing from the settings and no scenes: the settings are
  // read first, and the missing scenes would be noticed only afterwards. The version string below
  // sets up the same contest.
  const std::string bad_settings_no_scenes =
      std::string(R"({"metadata": )") + kMeta + R"(, "settings": {"canvasSize": [1, 1]}})";
  const std::string version_string_no_scenes = std::string(R"({"metadata": )") + kMeta + R"(, "version": "3"})";
  // Four elements, metadata, scenes, current scene and settings, are the shortest list that reads;
  // the five positions after them may be left out. With three, reading stops at the settings and
  // reports length 3.
  const std::string arr4 = std::string("[") + kMeta + R"(, [], "s1", )" + kSettings + "]";
  const std::string arr3 = std::string("[") + kMeta + R"(, [], "s1"])";
  const std::string arr10 =
      std::string("[") + kMeta + R"(, [], "s1", )" + kSettings + ", 0, null, null, null, null, 1]";
  // A bad first element and one element too many. The element is reported, because surplus is
  // looked at after the nine members have been read.
  const std::string arr10_bad_meta = std::string("[5, [], \"s1\", ") + kSettings + ", 0, null, null, null, null, 1]";
  struct Row {
    std::string json;
    std::string expected;
  } rows[] = {
      {ok, "ok"},
      {"{}", "missing field `metadata`"},
      {meta_only, "missing field `scenes`"},
      {no_settings, "missing field `settings`"},
      {R"({"metadata": 5, "version": "x"})", "invalid type: integer `5`, expected struct ProjectMetadata"},
      {R"({"metadata": {}, "scenes": 5})", "missing field `id`"},
      {bad_settings_no_scenes, "missing field `background`"},
      {version_string_no_scenes, "invalid type: string \"3\", expected u32"},
      {project_with(R"(, "version": -1)"), "invalid value: integer `-1`, expected u32"},
      {project_with(R"(, "version": 4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {project_with(R"(, "version": 4294967295)"), "ok"},
      {project_with(R"(, "version": 2.0)"), "invalid type: floating point `2.0`, expected u32"},
      {project_with(R"(, "version": null)"), "invalid type: null, expected u32"},
      {project_with(R"(, "prep": null, "timelineViewState": null, "multicam": null, "clipIntelligence": null)"), "ok"},
      {project_with(R"(, "Metadata": 1, "current_scene_id": 2)"), "ok"},
      {R"({"Metadata": {}})", "missing field `metadata`"},
      {project_with(R"(, "currentSceneId": null)"), "invalid type: null, expected a string"},
      {"null", "invalid type: null, expected struct Project"},
      {"true", "invalid type: boolean `true`, expected struct Project"},
      {"[]", "invalid length 0, expected struct Project with 9 elements"},
      {arr3, "invalid length 3, expected struct Project with 9 elements"},
      {arr4, "ok"},
      {arr10, "invalid length 10, expected fewer elements in array"},
      {arr10_bad_meta, "invalid type: integer `5`, expected struct ProjectMetadata"},
  };
  // Among the rows, version may be left out but not null, while prep and the three side states
  // take null as absent. Names must match exactly: "Metadata" and "current_scene_id" are unknown
  // members, skipped when the real ones are present and no substitute when they are not.
  // {"metadata": {}, "scenes": 5} reports the missing id, since metadata is finished before the
  // scenes are looked at.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    auto value = parse_json_text(row.json);
    // Each row has to be well-formed JSON; the refusals tested here are those of the project
    // reader, not of the parser.
    ASSERT_TRUE(value);
    auto project = project_from_value_ref(*value);
    EXPECT_EQ(project ? std::string("ok") : project.error(), row.expected);
    // Taking the value over behaves the same.
    auto taken = project_from_value(JsonValue(*value));
    EXPECT_EQ(taken ? std::string("ok") : taken.error(), row.expected);
  }
}

TEST(ProjectReading, PrepKeptExactlyAndNullIsNone) {
  // Values that are empty or false in some sense are still values: each must come back as a
  // present prep, and only null reads as none.
  for (const char* prep : {"0", "false", R"("")", "[]", "{}", R"({"a": [1, 2.0, -3]})"}) {
    SCOPED_TRACE(prep);
    auto p = read_ok<Project>(project_with(std::string(R"(, "prep": )") + prep));
    ASSERT_TRUE(p.prep.has_value());
    // Compared strictly, because the library's own equality treats 2 and 2.0 as equal and would
    // miss a changed number kind.
    EXPECT_TRUE(strict_equal(p.prep->get(), testing::json(prep)));
  }
  EXPECT_FALSE(read_ok<Project>(project_with(R"(, "prep": null)")).prep.has_value());
}

TEST(ProjectReading, EqualityIsMemberwiseAndKindStrict) {
  const auto a = read_ok<Project>(project_with(R"(, "prep": {"x": 1})"));
  const auto b = read_ok<Project>(project_with(R"(, "prep": {"x": 1})"));
  // Differs from the first project in number kind alone, 1.0 against 1. Equality has to tell them
  // apart, since the two are written as different text.
  const auto c = read_ok<Project>(project_with(R"(, "prep": {"x": 1.0})"));
  // Has the same prep but names version 1. It must differ from the project without a version, so a
  // missing version does not read as 1.
  const auto d = read_ok<Project>(project_with(R"(, "prep": {"x": 1}, "version": 1)"));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, d);
}

}  // namespace
}  // namespace zelvane::project_model
