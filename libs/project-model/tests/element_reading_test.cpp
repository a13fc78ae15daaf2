// Buffered reading of timeline elements and their parts. Every row is read
// from the parsed value in buffered mode and from its BufferedValue copy.
#include <gtest/gtest.h>

#include "read_case.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::project_model {
namespace {

using testing::expect_cases;
using testing::read_ok;
using testing::ReadCase;

// Turns on buffered mode for the reads below. The mode changes results: a tag may then be a
// variant number, and an ease array that is too long is reported as "expected 4 elements in
// sequence" rather than "expected fewer elements in array".
constexpr bool kBuffered = true;

// The tag is settled before the body, so an unknown word hides the bad duration beside it. A
// number counts through the listed words from 0: 2 is audio, 3 is text, 7 is effect, and 8 is out
// of range. In an array the tag takes the first place and isn't counted, so ["text", "t1",
// "Title", 2000000] has length 3 and lacks startTime. Members the chosen body doesn't know, such
// as mediaId on text, are passed over.
const ReadCase kEnvelopeCases[] = {
    {R"({"type": "Video", "id": "x"})",
     "unknown variant `Video`, expected one of `video`, `image`, `audio`, `text`, `sticker`, `graphic`, `htmlcss`, `effect`"},
    {R"({"Type": "video"})", "missing field `type`"},
    {R"({"type": 2, "id": "a", "name": "A", "duration": 1, "startTime": 0, "sourceType": "upload"})", "ok"},
    {R"({"type": 7, "id": "e", "name": "E", "duration": 1, "startTime": 0, "effectType": "blur"})", "ok"},
    {R"({"type": 8})", "invalid value: integer `8`, expected variant index 0 <= i < 8"},
    {R"({"type": -1})", "invalid type: integer `-1`, expected variant identifier"},
    {R"({"type": null})", "invalid type: null, expected variant identifier"},
    {R"({"type": 1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
    {R"({"type": true})", "invalid type: boolean `true`, expected variant identifier"},
    {R"({"type": "bogus", "duration": "x"})",
     "unknown variant `bogus`, expected one of `video`, `image`, `audio`, `text`, `sticker`, `graphic`, `htmlcss`, `effect`"},
    {R"({"type": "text", "duration": "x"})", "invalid type: string \"x\", expected i64"},
    {R"([])", "missing field `type`"},
    {R"(["text"])", "invalid length 0, expected struct TextElement with 10 elements"},
    {R"(["text", "t1", "Title", 2000000, 0])", "ok"},
    {R"(["text", "t1", "Title", 2000000])", "invalid length 3, expected struct TextElement with 10 elements"},
    {R"([3, "t1", "Title", 2000000, 0])", "ok"},
    {R"("clip")", "invalid type: string \"clip\", expected internally tagged enum TimelineElement"},
    {R"(null)", "invalid type: null, expected internally tagged enum TimelineElement"},
    {R"({"type": "text", "id": "t", "name": "n", "duration": -5, "startTime": 0, "mediaId": 5})", "ok"},
};

TEST(ElementEnvelope, Cases) {
  expect_cases<TimelineElement>(kEnvelopeCases, kBuffered);
  // Reads a numeric tag once more to see that 2 gives both the audio type and an audio body, which
  // the ok of the table can't tell.
  auto e = read_ok<TimelineElement>(
      R"({"type": 2, "id": "a", "name": "A", "duration": 1, "startTime": 0, "sourceType": "upload"})", kBuffered);
  EXPECT_EQ(e.type, ElementType::Audio);
  ASSERT_NE(e.get_if<AudioElement>(), nullptr);
}

// Image and video share VisualElement, so the type stored beside the body is what tells them
// apart. It must survive reading, and the two bodies must come out equal.
TEST(ElementEnvelope, ImageStaysImageAndBodiesMatchVideo) {
  const char* body = R"("id": "i", "name": "I", "duration": 5, "startTime": 1, "muted": true, "retime": {"rate": 2})";
  auto image = read_ok<TimelineElement>(std::string(R"({"type": "image", )") + body + "}", kBuffered);
  auto video = read_ok<TimelineElement>(std::string(R"({"type": "video", )") + body + "}", kBuffered);
  EXPECT_EQ(image.type, ElementType::Image);
  EXPECT_EQ(video.type, ElementType::Video);
  EXPECT_EQ(*image.get_if<VisualElement>(), *video.get_if<VisualElement>());
}

TEST(ElementEnvelope, DirectTagOnlyInTracks) {
  // Read straight from the document (not below a tag), an element tag must be a word.
  auto v =
      parse_json_text(R"({"type": 2, "id": "a", "name": "A", "duration": 1, "startTime": 0, "sourceType": "upload"})");
  ASSERT_TRUE(v);
  // The same text is accepted in buffered mode above. read_value without the flag reads directly,
  // where a number is no valid tag.
  EXPECT_EQ(read_value<TimelineElement>(*v).error(), "invalid type: integer `2`, expected variant identifier");
}

// Optional fields such as mediaId and freezeAtTicks take null as absent, while hidden, masks and
// params may be missing and still refuse null. Of several missing fields the first in declaration
// order is named: without name and startTime, it is name. 9223372036854775808 is one above the
// std::int64_t maximum and so a value fault, whereas 3.0 is a type fault even though it is whole.
// Arrays need the first four of 22 places.
const ReadCase kVisualCases[] = {
    {R"({"id": "v", "name": "V", "duration": 1, "startTime": 0})", "ok"},
    {R"({"id": "v", "duration": 1})", "missing field `name`"},
    {R"({"name": "V", "duration": 1, "startTime": 0})", "missing field `id`"},
    {R"({"id": "v", "name": "V", "duration": 3.0, "startTime": 0})",
     "invalid type: floating point `3.0`, expected i64"},
    {R"({"id": "v", "name": "V", "duration": 9223372036854775808, "startTime": 0})",
     "invalid value: integer `9223372036854775808`, expected i64"},
    {R"({"id": "v", "name": "V", "duration": 1, "startTime": -5})", "ok"},
    {R"({"id": "v", "name": "V", "duration": 1, "startTime": 0, "hidden": null})",
     "invalid type: null, expected a boolean"},
    {R"({"id": "v", "name": "V", "duration": 1, "startTime": 0, "mediaId": null})", "ok"},
    {R"({"id": "v", "name": "V", "duration": 1, "startTime": 0, "masks": null})",
     "invalid type: null, expected a sequence"},
    {R"({"id": "v", "name": "V", "duration": 1, "startTime": 0, "masks": []})", "ok"},
    {R"({"id": "v", "name": "V", "duration": 1, "startTime": 0, "params": null})",
     "invalid type: null, expected a map"},
    {R"({"id": "v", "name": "V", "duration": 1, "startTime": 0, "freezeAtTicks": null})", "ok"},
    {R"({"id": "v", "name": "V", "duration": 1, "StartTime": 0})", "missing field `startTime`"},
    {R"({"id": "v", "name": "V", "duration": 1, "startTime": 0, "dropShadow": 5})",
     "invalid type: integer `5`, expected struct DropShadow"},
    {R"(["v", "V", 1, 0])", "ok"},
    {R"(["v", "V", 1])", "invalid length 3, expected struct VisualElement with 22 elements"},
    {R"(["v", "V", 1, 0, 0, 0, false, null, {}, null, null, false, false, null, false, false, null, [], null, null, null, null])",
     "ok"},
    {R"(["v", "V", 1, 0, 0, 0, false, null, {}, null, null, false, false, null, false, false, null, [], null, null, null, null, 1])",
     "invalid length 23, expected 22 elements in sequence"},
    {R"(["v", "V", 1, 0, 0, 0, false, null, {}, null, null, false, false, null, false, false, null, null])",
     "invalid type: null, expected a sequence"},
    {R"(5)", "invalid type: integer `5`, expected struct VisualElement"},
};

TEST(ElementBodies, Visual) {
  expect_cases<VisualElement>(kVisualCases, kBuffered);
  auto v = read_ok<VisualElement>(
      R"({"id": "v", "name": "V", "duration": 1, "startTime": 0, "effects": [], "transitions": []})", kBuffered);
  // An empty list that was given stays present, unlike an omitted one, so a caller can tell []
  // from nothing.
  ASSERT_TRUE(v.effects && v.transitions);
  EXPECT_TRUE(v.effects->empty());
  // trim_start has a plain default of 0 when missing, whereas the fields checked next have an
  // absent state and must be in it.
  EXPECT_EQ(v.trim_start, 0);
  EXPECT_FALSE(v.media_id || v.animations || v.retime || v.matte || v.drop_shadow || v.difference_key);
}

// sourceType is required and stands eighth in the array form. The reported length counts the
// places filled up to the first required one that is missing, defaults included, so an array of
// four values and one of seven both give 7. A word variant may also be a map with that word as its
// single key, whose content must be null or an empty map. effects and muted aren't read from an
// audio body, so their wrong types raise no error.
const ReadCase kAudioCases[] = {
    {R"({"id": "a", "name": "A", "duration": 1, "startTime": 0, "sourceType": "upload"})", "ok"},
    {R"({"id": "a", "name": "A", "duration": 1, "startTime": 0})", "missing field `sourceType`"},
    {R"({"name": "A"})", "missing field `id`"},
    {R"({"id": "a", "name": "A", "duration": 1, "startTime": 0, "sourceType": "Upload"})",
     "unknown variant `Upload`, expected `upload` or `library`"},
    {R"({"id": "a", "name": "A", "duration": 1, "startTime": 0, "sourceType": ""})",
     "unknown variant ``, expected `upload` or `library`"},
    {R"({"id": "a", "name": "A", "duration": 1, "startTime": 0, "sourceType": {"library": null}})", "ok"},
    {R"({"id": "a", "name": "A", "duration": 1, "startTime": 0, "sourceType": {"library": {}}})", "ok"},
    {R"({"id": "a", "name": "A", "duration": 1, "startTime": 0, "sourceType": {"library": []}})",
     "invalid type: sequence, expected unit"},
    {R"({"id": "a", "name": "A", "duration": 1, "startTime": 0, "sourceType": {"library": {"x": 1}}})",
     "invalid type: map, expected unit"},
    {R"({"id": "a", "name": "A", "duration": 1, "startTime": 0, "sourceType": 0})",
     "invalid type: integer `0`, expected string or map"},
    {R"({"id": "a", "name": "A", "duration": 1, "startTime": 0, "sourceType": null})",
     "invalid type: null, expected string or map"},
    {R"({"id": "a", "name": "A", "duration": 1, "startTime": 0, "sourceType": "upload", "sourceDuration": 2.5})",
     "invalid type: floating point `2.5`, expected i64"},
    {R"({"id": "a", "name": "A", "duration": 1, "startTime": 0, "sourceType": "upload", "mediaId": 7})",
     "invalid type: integer `7`, expected a string"},
    {R"({"id": "a", "name": "A", "duration": 1, "startTime": 0, "sourceType": "upload", "effects": 5, "muted": 1})",
     "ok"},
    {R"(["a", "A", 1, 0])", "invalid length 7, expected struct AudioElement with 14 elements"},
    {R"(["a", "A", 1, 0, 0, 0, null])", "invalid length 7, expected struct AudioElement with 14 elements"},
    {R"(["a", "A", 1, 0, 0, 0, null, "library"])", "ok"},
    {R"(["a", "A", 1, 0, 0, 0, null, "library", null, null, false, {}, null, null, 1])",
     "invalid length 15, expected 14 elements in sequence"},
};

TEST(ElementBodies, Audio) { expect_cases<AudioElement>(kAudioCases, kBuffered); }

// Both optional members take null. The second object's shadow has color alone, and opacity is the
// next required field in declaration order, so that is the one named.
const ReadCase kOtherBodyCases[] = {
    {R"({"id": "t", "name": "T", "duration": 1, "startTime": 0, "effects": null, "dropShadow": null})", "ok"},
    {R"({"id": "t", "name": "T", "duration": 1, "startTime": 0, "dropShadow": {"color": "#000"}})",
     "missing field `opacity`"},
};

TEST(ElementBodies, TextStickerGraphicHtmlEffect) {
  expect_cases<TextElement>(kOtherBodyCases, kBuffered);
  const ReadCase text[] = {
      {R"(["t", "T", 1, 0, false, {}, null, null, null, null, 1])",
       "invalid length 11, expected 10 elements in sequence"},
  };
  expect_cases<TextElement>(text, kBuffered);
  // stickerId stands seventh. With five values the sixth place takes its default, so the length is
  // 6; with three, startTime is already missing and the length is 3.
  const ReadCase sticker[] = {
      {R"({"id": "s", "name": "S", "duration": 1, "startTime": 0, "stickerId": "x", "intrinsicWidth": null, "intrinsicHeight": 512})",
       "ok"},
      {R"({"id": "s", "name": "S", "duration": 1, "startTime": 0})", "missing field `stickerId`"},
      {R"(["s", "S", 1, 0, 0])", "invalid length 6, expected struct StickerElement with 15 elements"},
      {R"(["s", "S", 1])", "invalid length 3, expected struct StickerElement with 15 elements"},
      {R"(["s", "S", 1, 0, 0, 0, "x", "wide"])", "invalid type: string \"wide\", expected f64"},
  };
  expect_cases<StickerElement>(sticker, kBuffered);
  // Null in the eighth place leaves the width absent, and the integer 512 in the ninth becomes a
  // double.
  auto s = read_ok<StickerElement>(R"(["s", "S", 1, 0, 0, 0, "x", null, 512])", kBuffered);
  EXPECT_FALSE(s.intrinsic_width);
  EXPECT_EQ(s.intrinsic_height, 512.0);
  // definitionId stands seventh, so six values end just before it. With two values, duration is
  // the first one missing. masks refuses null, as in a visual body.
  const ReadCase graphic[] = {
      {R"({"id": "g", "name": "G", "duration": 1, "startTime": 0})", "missing field `definitionId`"},
      {R"(["g", "G", 1, 0, 0, 0])", "invalid length 6, expected struct GraphicElement with 15 elements"},
      {R"(["g", "G"])", "invalid length 2, expected struct GraphicElement with 15 elements"},
      {R"({"id": "g", "name": "G", "duration": 1, "startTime": 0, "definitionId": "d", "masks": null})",
       "invalid type: null, expected a sequence"},
      {R"({"id": "g", "name": "G", "duration": 1, "startTime": 2.5, "definitionId": "d"})",
       "invalid type: floating point `2.5`, expected i64"},
  };
  expect_cases<GraphicElement>(graphic, kBuffered);
  // Two required strings stand seventh and eighth: four values give length 6, and adding the
  // markup gives 7. Empty text is accepted for both, as only presence counts.
  const ReadCase html[] = {
      {R"({"id": "h", "name": "H", "duration": 1, "startTime": 0, "htmlContent": "", "cssContent": ""})", "ok"},
      {R"({"id": "h", "name": "H", "duration": 1, "startTime": 0, "htmlContent": ""})", "missing field `cssContent`"},
      {R"(["h", "H", 1, 0])", "invalid length 6, expected struct HtmlCssElement with 13 elements"},
      {R"(["h", "H", 1, 0, 0, 0, "<b/>"])", "invalid length 7, expected struct HtmlCssElement with 13 elements"},
      {R"(["h", "H", 1, 0, 0, 0, "", "", false, {}, null, null, null, 1])",
       "invalid length 14, expected 13 elements in sequence"},
  };
  expect_cases<HtmlCssElement>(html, kBuffered);
  // effectType is fifth, directly after startTime, so four values give length 4. An effect body
  // doesn't read trimStart, so its wrong type goes unnoticed.
  const ReadCase effect[] = {
      {R"({"id": "e", "name": "E", "duration": 1, "startTime": 0, "effectType": 3})",
       "invalid type: integer `3`, expected a string"},
      {R"(["e", "E", 1, 0])", "invalid length 4, expected struct EffectElement with 10 elements"},
      {R"(["e", "E", 1, 0, "blur"])", "ok"},
      {R"({"id": "e", "name": "E", "duration": 1, "startTime": 0, "effectType": "b", "trimStart": "x"})", "ok"},
  };
  expect_cases<EffectElement>(effect, kBuffered);
}

// Only id and type are required; the other three places have defaults. timing is optional and
// takes null, while enabled and params refuse it. In the map form of placement the key is checked
// before its content: bogus with 0 is an unknown variant, combo with 1 is a fault of the content.
// In timing both fields are required, so its array must have exactly two values.
const ReadCase kEffectCases[] = {
    {R"(["fx1", "blur"])", "ok"},
    {R"({"id": "fx1", "type": "blur", "timing": null})", "ok"},
    {R"({"id": "fx1", "type": "blur", "timing": {"placement": "intro", "duration": 2}})", "ok"},
    {R"({"id": "fx1", "type": "blur", "enabled": 1})", "invalid type: integer `1`, expected a boolean"},
    {R"({"id": "fx1", "type": "blur", "enabled": null})", "invalid type: null, expected a boolean"},
    {R"({"id": "fx1", "type": "blur", "params": null})", "invalid type: null, expected a map"},
    {R"({"id": "fx1"})", "missing field `type`"},
    {R"({})", "missing field `id`"},
    {R"({"id": "f", "type": "b", "timing": {"placement": "Intro", "duration": 1}})",
     "unknown variant `Intro`, expected one of `intro`, `outro`, `full`, `combo`"},
    {R"({"id": "f", "type": "b", "timing": {"placement": {"combo": {}}, "duration": 1}})", "ok"},
    {R"({"id": "f", "type": "b", "timing": {"placement": {"combo": null}, "duration": 1}})", "ok"},
    {R"({"id": "f", "type": "b", "timing": {"placement": {"combo": 1}, "duration": 1}})",
     "invalid type: integer `1`, expected unit"},
    {R"({"id": "f", "type": "b", "timing": {"placement": {"bogus": 0}, "duration": 1}})",
     "unknown variant `bogus`, expected one of `intro`, `outro`, `full`, `combo`"},
    {R"({"id": "f", "type": "b", "timing": {"placement": 3, "duration": 1}})",
     "invalid type: integer `3`, expected string or map"},
    {R"({"id": "f", "type": "b", "timing": {"placement": "full"}})", "missing field `duration`"},
    {R"({"id": "f", "type": "b", "timing": {"duration": 1}})", "missing field `placement`"},
    {R"({"id": "f", "type": "b", "timing": {"duration": "1", "placement": "full"}})",
     "invalid type: string \"1\", expected f64"},
    {R"({"id": "f", "type": "b", "timing": ["full"]})",
     "invalid length 1, expected struct EffectTiming with 2 elements"},
    {R"({"id": "f", "type": "b", "timing": ["full", 1, 2]})", "invalid length 3, expected 2 elements in sequence"},
    {R"({"id": "f", "type": "b", "timing": 5})", "invalid type: integer `5`, expected struct EffectTiming"},
    {R"([])", "invalid length 0, expected struct EffectInstance with 5 elements"},
    {R"(["f"])", "invalid length 1, expected struct EffectInstance with 5 elements"},
    {R"(["f", "b", {}, true, null, 1])", "invalid length 6, expected 5 elements in sequence"},
    {R"("blur")", "invalid type: string \"blur\", expected struct EffectInstance"},
};

// duration and direction are required and come after two fields with defaults. Two values
// therefore give length 4, because the map and the flag are filled in before duration is found
// missing; five values give 5, as direction is next. Unlike an effect, a transition can't be
// shortened to id and type.
const ReadCase kTransitionCases[] = {
    {R"(["t1", "dissolve"])", "invalid length 4, expected struct TransitionInstance with 6 elements"},
    {R"(["t1", "dissolve", {}, true, 0.5])", "invalid length 5, expected struct TransitionInstance with 6 elements"},
    {R"(["t1", "dissolve", {}, true, 0.5, "in"])", "ok"},
    {R"(["t1", "dissolve", {}, true, 0.5, "in", 1])", "invalid length 7, expected 6 elements in sequence"},
    {R"(["t1"])", "invalid length 1, expected struct TransitionInstance with 6 elements"},
    {R"({"id": "t", "type": "x", "duration": 1, "direction": "up"})",
     "unknown variant `up`, expected one of `in`, `out`, `combo`"},
    {R"({"id": "t", "type": "x", "duration": 1, "direction": "IN"})",
     "unknown variant `IN`, expected one of `in`, `out`, `combo`"},
    {R"({"id": "t", "type": "x", "direction": "in"})", "missing field `duration`"},
    {R"({"id": "t", "type": "x", "duration": 1})", "missing field `direction`"},
    {R"({"id": "t", "type": "x", "duration": 1, "direction": {"out": {}}})", "ok"},
};

TEST(ElementParts, EffectsAndTransitions) {
  expect_cases<EffectInstance>(kEffectCases, kBuffered);
  expect_cases<TransitionInstance>(kTransitionCases, kBuffered);
  auto fx = read_ok<EffectInstance>(R"(["fx1", "blur"])", kBuffered);
  // enabled defaults to true, so an instance given by id and type alone is switched on.
  EXPECT_TRUE(fx.enabled);
  EXPECT_TRUE(fx.params.empty());
  // A list must be an array; an empty object won't do. Two entries with the same id are read as
  // they are, since uniqueness isn't checked here, and one bad entry makes the whole list fail.
  const ReadCase lists[] = {
      {R"({})", "invalid type: map, expected a sequence"},
      {R"([{"id": "a", "type": "b"}, {"id": "a", "type": "b"}])", "ok"},
      {R"([{"id": "a", "type": "b"}, 5])", "invalid type: integer `5`, expected struct EffectInstance"},
  };
  expect_cases<std::vector<EffectInstance>>(lists, kBuffered);
}

// rate alone is required. A ramp point needs its first two values, and its ease is a fixed array
// of four numbers: three are reported as "expected an array of length 4", five as "expected 4
// elements in sequence". Values are checked as they are read, so [0.25, "x"] fails on the string
// before its length matters. Times may fall and speeds may be negative or 0, as neither range nor
// order is checked.
const ReadCase kRetimeCases[] = {
    {R"({"rate": 2})", "ok"},
    {R"([2])", "ok"},
    {R"({"rate": 1, "maintainPitch": false})", "ok"},
    {R"({"rate": 1, "maintainPitch": null})", "ok"},
    {R"({})", "missing field `rate`"},
    {R"({"Rate": 1})", "missing field `rate`"},
    {R"([])", "invalid length 0, expected struct RetimeConfig with 5 elements"},
    {R"({"rate": "2"})", "invalid type: string \"2\", expected f64"},
    {R"({"rate": null})", "invalid type: null, expected f64"},
    {R"({"rate": 1, "speedRamp": []})", "ok"},
    {R"({"rate": 1, "speedRamp": {}})", "invalid type: map, expected a sequence"},
    {R"({"rate": 1, "speedRamp": [[0.5, 2]]})", "ok"},
    {R"({"rate": 1, "speedRamp": [[0.5, 2, null]]})", "ok"},
    {R"({"rate": 1, "speedRamp": [[0.5, 2, [0.25, 0.1, 0.25, 1]]]})", "ok"},
    {R"({"rate": 1, "speedRamp": [[0.5]]})", "invalid length 1, expected struct SpeedRampPoint with 3 elements"},
    {R"({"rate": 1, "speedRamp": [[]]})", "invalid length 0, expected struct SpeedRampPoint with 3 elements"},
    {R"({"rate": 1, "speedRamp": [[0.5, 2, null, 1]]})", "invalid length 4, expected 3 elements in sequence"},
    {R"({"rate": 1, "speedRamp": [{"time": 0.5, "speed": 2, "ease": [0.25, 0.1, 0.25]}]})",
     "invalid length 3, expected an array of length 4"},
    {R"({"rate": 1, "speedRamp": [{"time": 0.5, "speed": 2, "ease": [0.25, 0.1, 0.25, 1, 2]}]})",
     "invalid length 5, expected 4 elements in sequence"},
    {R"({"rate": 1, "speedRamp": [{"time": 0.5, "speed": 2, "ease": [0.25, "x"]}]})",
     "invalid type: string \"x\", expected f64"},
    {R"({"rate": 1, "speedRamp": [{"time": 0.5, "speed": 2, "ease": 0.5}]})",
     "invalid type: floating point `0.5`, expected an array of length 4"},
    {R"({"rate": 1, "speedRamp": [{"speed": 2}]})", "missing field `time`"},
    {R"({"rate": 1, "speedRamp": [{}]})", "missing field `time`"},
    {R"({"rate": 1, "speedRamp": ["x"]})", "invalid type: string \"x\", expected struct SpeedRampPoint"},
    {R"({"rate": 1, "speedRamp": [{"time": 7, "speed": -2}, {"time": -1, "speed": 0}]})", "ok"},
    {R"([1, null, null, null, null, 1])", "invalid length 6, expected 5 elements in sequence"},
    {R"(true)", "invalid type: boolean `true`, expected struct RetimeConfig"},
};

TEST(ElementParts, Retime) {
  expect_cases<RetimeConfig>(kRetimeCases, kBuffered);
  auto r = read_ok<RetimeConfig>(R"({"rate": 1, "maintainPitch": false, "speedRamp": []})", kBuffered);
  // maintain_pitch is optional, and an empty one wouldn't compare equal to false, so this also
  // shows that the given false was kept.
  EXPECT_EQ(r.maintain_pitch, false);
  ASSERT_TRUE(r.speed_ramp);
  EXPECT_TRUE(r.speed_ramp->empty());
  EXPECT_FALSE(r.use_optical_flow);
}

TEST(ElementParts, SpeedRampGivenDirectly) {
  // A command payload's speed curve is read directly: over-long arrays say "fewer elements".
  auto read = [](const char* text) {
    auto r = speed_ramp_points_from_value(testing::json(text));
    return r ? std::string("ok") : r.error();
  };
  // Null counts as no curve and isn't an error, while an empty object is refused below.
  EXPECT_EQ(read("null"), "ok");
  // The same over-long arrays inside a buffered RetimeConfig end with "expected 4 elements in
  // sequence" for the ease and "expected 3 elements in sequence" for the point.
  EXPECT_EQ(read(R"([{"time": 0.25, "speed": 2, "ease": [1, 2, 3, 4, 5]}])"),
            "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(read(R"([[0.25, 2, null, 4]])"), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(read("{}"), "invalid type: map, expected a sequence");
}

// The outer value must be an object from channel name to channel, but a channel may be an array
// with keys as its one place: [] leaves keys at its default and [[], []] is one too many. A key
// needs id, time and value, and four more places follow. A given handle needs both dt and dv.
// leftHandle takes null as absent, whereas tangentMode is a string with a default and refuses
// null.
const ReadCase kAnimationCases[] = {
    {R"({})", "ok"},
    {R"([])", "invalid type: sequence, expected struct ElementAnimations"},
    {R"({"opacity": {}})", "ok"},
    {R"({"opacity": []})", "ok"},
    {R"({"opacity": [[], []]})", "invalid length 2, expected 1 element in sequence"},
    {R"({"opacity": null})", "invalid type: null, expected struct ScalarChannel"},
    {R"({"opacity": {"keys": null}})", "invalid type: null, expected a sequence"},
    {R"({"opacity": {"keys": [{"id": "k1", "time": 500000, "value": 0.5}]}})", "ok"},
    {R"({"opacity": {"keys": [["k1", 500000, 0.5]]}})", "ok"},
    {R"({"opacity": {"keys": [["k1", 0]]}})", "invalid length 2, expected struct ScalarAnimationKey with 7 elements"},
    {R"({"opacity": {"keys": [["k", 0, 1, "linear", "flat", null, null, 1]]}})",
     "invalid length 8, expected 7 elements in sequence"},
    {R"({"opacity": {"keys": [{"id": "k", "time": 2.5, "value": 1}]}})",
     "invalid type: floating point `2.5`, expected i64"},
    {R"({"opacity": {"keys": [{"id": "k", "time": 9223372036854775808, "value": 1}]}})",
     "invalid value: integer `9223372036854775808`, expected i64"},
    {R"({"opacity": {"keys": [{"id": "k", "time": -1000000, "value": 3}]}})", "ok"},
    {R"({"opacity": {"keys": [{"id": "k", "time": 0, "value": "3"}]}})", "invalid type: string \"3\", expected f64"},
    {R"({"opacity": {"keys": [{"id": "k", "time": 0}]}})", "missing field `value`"},
    {R"({"opacity": {"keys": [{"id": "k"}]}})", "missing field `time`"},
    {R"({"opacity": {"keys": [{"id": "k", "time": 0, "value": 1, "leftHandle": null}]}})", "ok"},
    {R"({"opacity": {"keys": [{"id": "k", "time": 0, "value": 1, "leftHandle": {"dt": -100000}}]}})",
     "missing field `dv`"},
    {R"({"opacity": {"keys": [{"id": "k", "time": 0, "value": 1, "rightHandle": [100000, 0.25]}]}})", "ok"},
    {R"({"opacity": {"keys": [{"id": "k", "time": 0, "value": 1, "rightHandle": [100000]}]}})",
     "invalid length 1, expected struct CurveHandle with 2 elements"},
    {R"({"opacity": {"keys": [{"id": "k", "time": 0, "value": 1, "rightHandle": [1, 2, 3]}]}})",
     "invalid length 3, expected 2 elements in sequence"},
    {R"({"opacity": {"keys": [{"id": "k", "time": 0, "value": 1, "rightHandle": [1.5, 2]}]}})",
     "invalid type: floating point `1.5`, expected i64"},
    {R"({"opacity": {"keys": [{"id": "k", "time": 0, "value": 1, "rightHandle": "x"}]}})",
     "invalid type: string \"x\", expected struct CurveHandle"},
    {R"({"opacity": {"keys": [{"id": "k", "time": 0, "value": 1, "segmentToNext": "hold"}]}})", "ok"},
    {R"({"opacity": {"keys": [{"id": "k", "time": 0, "value": 1, "tangentMode": null}]}})",
     "invalid type: null, expected a string"},
    {R"({"opacity": {"keys": [5]}})", "invalid type: integer `5`, expected struct ScalarAnimationKey"},
};

TEST(ElementParts, Animations) {
  expect_cases<ElementAnimations>(kAnimationCases, kBuffered);
  // Three channels of different shape: one with a key given as an array, an empty channel under an
  // empty name, and one named by a dotted path. Names are taken as they stand.
  auto a = read_ok<ElementAnimations>(
      R"({"opacity": {"keys": [["k1", 500000, 0.5]]}, "": [], "effects.fx1.params.x": {}})", kBuffered);
  ASSERT_EQ(a.size(), 3u);
  const auto& key = a.at("opacity").keys.at(0);
  // The key's array stopped after three values, so these come from the defaults.
  EXPECT_EQ(key.segment_to_next, "linear");
  EXPECT_EQ(key.tangent_mode, "flat");
  EXPECT_FALSE(key.left_handle || key.right_handle);
  // Both keys have the id b, and the second one has the earlier time. Reading neither sorts nor
  // merges nor refuses them.
  auto keys = read_ok<ElementAnimations>(
      R"({"o": {"keys": [{"id": "b", "time": 9, "value": 1}, {"id": "b", "time": 1, "value": 3}]}})", kBuffered);
  EXPECT_EQ(keys.at("o").keys[0].time, 9);  // kept in the order given
  EXPECT_EQ(keys.at("o").keys[1].value, 3.0);
}

// Members are checked as they are read and missing fields only afterwards: the object with id 7
// lacks type as well, yet the wrong id is named. Field names match by exact case, so Id is an
// unknown member and id is missing. In an array, id and type suffice, and params takes its
// default.
const ReadCase kMaskCases[] = {
    {R"([])", "ok"},
    {R"([["m1", "rect"]])", "ok"},
    {R"([{}])", "missing field `id`"},
    {R"([{"Id": "m", "type": "rect"}])", "missing field `id`"},
    {R"([{"id": 7, "params": null}])", "invalid type: integer `7`, expected a string"},
    {R"([{"id": "m", "type": "r", "params": null}])", "invalid type: null, expected a map"},
    {R"([[]])", "invalid length 0, expected struct ElementMask with 3 elements"},
    {R"([["m"]])", "invalid length 1, expected struct ElementMask with 3 elements"},
    {R"([["m", "r", {}, 1]])", "invalid length 4, expected 3 elements in sequence"},
    {R"([null])", "invalid type: null, expected struct ElementMask"},
    {R"(null)", "invalid type: null, expected a sequence"},
    {R"({})", "invalid type: map, expected a sequence"},
};

// mode is the third place and the only required one. An empty array thus gives length 2, just like
// one with two values, since the first two places may be absent. Parsed objects are read in key
// order, so a wrong hideSource is reported before a wrong mode. The words match by exact case, and
// a map in place of a word must have one key.
const ReadCase kMatteCases[] = {
    {R"({"mode": "luma"})", "ok"},
    {R"({"mode": {"alphaInvert": null}})", "ok"},
    {R"({"mode": {"alphaInvert": {}}})", "ok"},
    {R"({"mode": {}})", "invalid value: map, expected map with a single key"},
    {R"({"mode": "alpha", "hideSource": null})", "ok"},
    {R"({"mode": "Luma", "hideSource": 1})", "invalid type: integer `1`, expected a boolean"},
    {R"({"mode": "Luma"})", "unknown variant `Luma`, expected one of `alpha`, `luma`, `alphaInvert`, `lumaInvert`"},
    {R"({"mode": "alphainvert"})",
     "unknown variant `alphainvert`, expected one of `alpha`, `luma`, `alphaInvert`, `lumaInvert`"},
    {R"({"mode": 1})", "invalid type: integer `1`, expected string or map"},
    {R"({"mode": null})", "invalid type: null, expected string or map"},
    {R"({"mode": {"luma": 1}})", "invalid type: integer `1`, expected unit"},
    {R"({})", "missing field `mode`"},
    {R"([null, null, "lumaInvert", true])", "ok"},
    {R"([])", "invalid length 2, expected struct TrackMatteConfig with 4 elements"},
    {R"(["e1", "t1"])", "invalid length 2, expected struct TrackMatteConfig with 4 elements"},
    {R"([null, null, "luma", null, 1])", "invalid length 5, expected 4 elements in sequence"},
    {R"(3)", "invalid type: integer `3`, expected struct TrackMatteConfig"},
};

TEST(ElementParts, MasksAndMatte) {
  expect_cases<std::vector<ElementMask>>(kMaskCases, kBuffered);
  expect_cases<TrackMatteConfig>(kMatteCases, kBuffered);
  auto m = read_ok<TrackMatteConfig>(R"([null, null, "lumaInvert", true])", kBuffered);
  EXPECT_EQ(m.mode, TrackMatteMode::LumaInvert);
  EXPECT_EQ(m.hide_source, true);
  EXPECT_FALSE(m.source_element_id);
}

// Missing fields are named in declaration order, so an object with opacity alone lacks color.
// Wrong types are met in key order, so blur is named before color. offsetx is passed over as
// unknown, and then offsetX is missing.
const ReadCase kShadowCases[] = {
    {R"({"blur": 4, "color": "#000", "offsetX": 1, "offsetY": 2, "opacity": 0.5})", "ok"},
    {R"({"blur": 4, "color": "#000", "offsetx": 1, "offsetY": 2, "opacity": 0.5})", "missing field `offsetX`"},
    {R"({"opacity": 1})", "missing field `color`"},
    {R"(["#000", 1, 2, 3, 4])", "ok"},
    {R"(["#000", 1])", "invalid length 2, expected struct DropShadow with 5 elements"},
    {R"(["#000", 1, 2, 3, 4, 5])", "invalid length 6, expected 5 elements in sequence"},
    {R"({"blur": true, "color": 5})", "invalid type: boolean `true`, expected f64"},
    {R"({"color": null})", "invalid type: null, expected a string"},
    {R"(5)", "invalid type: integer `5`, expected struct DropShadow"},
};

// threshold is the one required field and comes first, so [0.25] is complete and an object with
// smoothness alone isn't. Null is refused for threshold but accepted in the second place.
const ReadCase kDifferenceKeyCases[] = {
    {R"([0.25])", "ok"},
    {R"([0.25, null, 1.5])", "ok"},
    {R"([])", "invalid length 0, expected struct DifferenceKey with 3 elements"},
    {R"([0.25, null, 1.5, 1])", "invalid length 4, expected 3 elements in sequence"},
    {R"({"smoothness": 1})", "missing field `threshold`"},
    {R"({"threshold": null})", "invalid type: null, expected f64"},
    {R"(5)", "invalid type: integer `5`, expected struct DifferenceKey"},
};

TEST(ElementParts, DropShadowAndDifferenceKey) {
  expect_cases<DropShadow>(kShadowCases, kBuffered);
  expect_cases<DifferenceKey>(kDifferenceKeyCases, kBuffered);
  // The null keeps the second place filled, so 1.5 lands in reference_time rather than in
  // smoothness.
  auto k = read_ok<DifferenceKey>("[0.25, null, 1.5]", kBuffered);
  EXPECT_FALSE(k.smoothness);
  EXPECT_EQ(k.reference_time, 1.5);
}

TEST(ElementParts, ParamMapKeepsKindsAndNull) {
  // A parameter map keeps the JSON kind of its values: 1 stays unsigned, 2.5 stays a float, and a
  // null is stored as an entry instead of being dropped. Size 4 covers c as well.
  auto e = read_ok<TextElement>(R"({"id": "t", "name": "n", "duration": 1, "startTime": 0,
      "params": {"b": 1, "a": 2.5, "c": null, "d": {"x": [-1]}}})",
                                kBuffered);
  ASSERT_EQ(e.params.size(), 4u);
  EXPECT_TRUE(e.params.at("b")->is_number_unsigned());
  EXPECT_TRUE(e.params.at("a")->is_number_float());
  EXPECT_TRUE(e.params.at("c")->is_null());
  EXPECT_TRUE(strict_equal(e.params.at("d").get(), testing::json(R"({"x": [-1]})")));
}

TEST(BufferedReading, RepeatedKeysAreDuplicateFields) {
  using E = BufferedEntry;
  // Built by hand because the entry list of a buffered object can hold the same key twice, in
  // order; the parsed form of an object keeps one value per key.
  BufferedValue mask(BufferedValue::Object{E{"id", BufferedValue(std::string("m"))},
                                           E{"type", BufferedValue(std::string("r"))},
                                           E{"id", BufferedValue(std::string("n"))}});
  EXPECT_EQ(read_value<ElementMask>(mask).error(), "duplicate field `id`");
  BufferedValue element(BufferedValue::Object{E{"type", BufferedValue(std::string("text"))},
                                              E{"type", BufferedValue(std::string("text"))}});
  // A repeated tag is refused even when both values are the same word.
  EXPECT_EQ(deserialize_timeline_element(element).error(), "duplicate field `type`");
  // The tag found after the body's entries still comes first.
  BufferedValue late_tag(
      BufferedValue::Object{E{"id", BufferedValue(std::uint64_t{5})}, E{"type", BufferedValue(std::string("Text"))}});
  // An id of 5 would be a type error in the body, but the reader looks for the tag across the
  // entries before it judges the body.
  EXPECT_EQ(deserialize_timeline_element(late_tag).error(),
            "unknown variant `Text`, expected one of `video`, `image`, `audio`, `text`, `sticker`, `graphic`, "
            "`htmlcss`, `effect`");
}

TEST(WordLookups, TextAndBytes) {
  EXPECT_EQ(matte_mode_from_str("alphaInvert"), TrackMatteMode::AlphaInvert);
  EXPECT_EQ(transition_direction_from_str("in"), TransitionDirection::In);
  // A track has fewer kinds than an element: image is a valid element type, but no track tag.
  EXPECT_EQ(track_type_tag_from_str("image").error(),
            "unknown variant `image`, expected one of `video`, `text`, `audio`, `graphic`, `effect`");
  // Byte 0xff never occurs in UTF-8 and is shown as U+FFFD, whose encoding is ef bf bd. The
  // message built from raw bytes therefore stays valid text.
  EXPECT_EQ(element_source_type_from_bytes("up\xffload").error(),
            "unknown variant `up\xef\xbf\xbdload`, expected `upload` or `library`");
  // One U+FFFD for a cut-short sequence, one for each stray continuation byte.
  EXPECT_EQ(element_source_type_from_bytes("up\xf0\x9f\x98load\x80\x80").error(),
            "unknown variant `up\xef\xbf\xbdload\xef\xbf\xbd\xef\xbf\xbd`, expected `upload` or `library`");
  // This lookup takes buffered content, so a number is used as an index: 7 is the last of the
  // eight element types.
  EXPECT_EQ(element_type_tag_from_content(BufferedValue(std::uint64_t{7})), ElementType::Effect);
  // With two background words the valid indexes are 0 and 1, so 2 is the first one refused.
  EXPECT_EQ(background_type_tag_from_content(BufferedValue(std::uint64_t{2})).error(),
            "invalid value: integer `2`, expected variant index 0 <= i < 2");
}

}  // namespace
}  // namespace zelvane::project_model
