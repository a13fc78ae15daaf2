// Buffered content read in document order: tags in any position, variant
// indices, repeated keys, the ease array of four and curve handle kinds.
#include <gtest/gtest.h>

#include "read_case.h"

#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"
#include "zelvane/project_model/record_codecs.h"

namespace zelvane::project_model {
namespace {

// Returns "ok", the reader's message, or "unparsed". Text that does not parse fails the test but
// does not stop it, so later rows still run. "ok" says that the read succeeded and nothing about
// the values read.
template <class T>
std::string buffered_outcome(const char* text) {
  auto value = BufferedValue::parse_text(text);
  EXPECT_TRUE(value.has_value()) << value.error();
  if (!value) return "unparsed";
  auto result = read_value<T>(*value);
  return result ? std::string("ok") : result.error();
}

struct BufferedCase {
  const char* json;
  const char* expected;
};

TEST(BufferedText, KeepsDocumentOrderAndRepeats) {
  auto v = BufferedValue::parse_text(R"({"b": 1, "a": [true, -2, 2.0, null], "b": "x"})");
  ASSERT_TRUE(v);
  const auto& entries = v->as_object();
  // The repeated "b" stays a separate entry, so there are three entries and not two. The size is
  // asserted, not just expected, because entries[2] is indexed below.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].key, "b");
  EXPECT_EQ(entries[2].value.as_string(), "x");
  EXPECT_EQ(entries[1].value.as_array()[1].kind(), ValueKind::Negative);
  // 2.0 keeps the Float kind although its value is whole, which is what lets an integer field
  // refuse it later.
  EXPECT_EQ(entries[1].value.as_array()[2].kind(), ValueKind::Float);
  // Turned into a document value, the last repeat wins.
  EXPECT_TRUE(strict_equal(v->to_json(), testing::json(R"({"a": [true, -2, 2.0, null], "b": "x"})")));
  EXPECT_FALSE(BufferedValue::parse_text(std::string(200, '[')).has_value());
  EXPECT_FALSE(BufferedValue::parse_text("{").has_value());
}

// The tag is settled before the variant's fields: in {"blurIntensity": "x", "type": "Blur"} the
// bad tag is reported although the bad number stands first. An index may replace the name, 0 for
// color and 1 for blur, so 2 is out of range. In array form the length leaves out the tag:
// ["color"] counts as 0 and ["color", "#fff", 1] as 2.
TEST(BufferedBackground, TagInAnyPositionAndIndices) {
  const BufferedCase rows[] = {
      {R"({"type": "color", "color": "#000000"})", "ok"},
      {R"({"color": "#000000", "type": "color"})", "ok"},
      {R"({"x": 1, "type": "blur", "blurIntensity": 8, "y": 2})", "ok"},
      {R"(["blur", 12])", "ok"},
      {R"({"type": 1, "blurIntensity": 8})", "ok"},
      {R"([0, "#fff"])", "ok"},
      {R"({"type": 2})", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"type": "Color"})", "unknown variant `Color`, expected `color` or `blur`"},
      {R"({"type": "color"})", "missing field `color`"},
      {R"({"type": "color", "color": "a", "type": "color"})", "duplicate field `type`"},
      {R"({"type": "color", "color": "a", "color": "b"})", "duplicate field `color`"},
      {R"({"blurIntensity": "x", "type": "Blur"})", "unknown variant `Blur`, expected `color` or `blur`"},
      {R"({"type": -1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type": 1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
      {R"(["color", "#fff", 1])", "invalid length 2, expected 1 element in sequence"},
      {R"(["color"])", "invalid length 0, expected struct variant Background::Color with 1 element"},
      {R"("color")", "invalid type: string \"color\", expected internally tagged enum Background"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.json);
    EXPECT_EQ(buffered_outcome<Background>(r.json), r.expected);
  }
  // Called directly, the variant readers get content that carries no tag, so the whole array is
  // counted and [] gives the same length 0 as ["color"] does through the enum.
  EXPECT_EQ(background_color_from_content(*BufferedValue::parse_text("[]")).error(),
            "invalid length 0, expected struct variant Background::Color with 1 element");
  EXPECT_EQ(background_blur_from_content(*BufferedValue::parse_text("5")).error(),
            "invalid type: integer `5`, expected struct variant Background::Blur");
  EXPECT_EQ(background_blur_from_content(*BufferedValue::parse_text(R"({"blurIntensity": 3})"))->blur_intensity, 3.0);
  // The unknown x ahead of the tag is passed over and index 1 selects Blur, the alternative that
  // std::get needs to find below.
  auto bg = background_from_content(*BufferedValue::parse_text(R"({"x": 1, "type": 1, "blurIntensity": 8})"));
  ASSERT_TRUE(bg);
  EXPECT_EQ(std::get<Background::Blur>(bg->value).blur_intensity, 8.0);
}

// Indices follow the order of the names in the message, counted from 0: 3 is text, and 8 is one
// past effect. As with backgrounds, the bogus tag is reported ahead of the wrong duration that
// precedes it.
TEST(BufferedElements, TagAnywhereIndicesAndOrderOfChecks) {
  const BufferedCase rows[] = {
      {R"({"id": "t", "name": "T", "duration": 1, "startTime": 0, "type": "text"})", "ok"},
      {R"({"id": "t", "type": 3, "name": "T", "duration": 1, "startTime": 0})", "ok"},
      {R"({"duration": "x", "type": "bogus"})",
       "unknown variant `bogus`, expected one of `video`, `image`, `audio`, `text`, `sticker`, `graphic`, `htmlcss`, `effect`"},
      {R"({"id": "t", "name": "T", "duration": 1, "startTime": 0, "type": 8})",
       "invalid value: integer `8`, expected variant index 0 <= i < 8"},
      {R"({"id": "t", "name": "T", "id": "u", "type": "text"})", "duplicate field `id`"},
      {R"({"name": 5, "id": 5, "type": "text"})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.json);
    EXPECT_EQ(buffered_outcome<TimelineElement>(r.json), r.expected);
  }
}

TEST(BufferedParts, EaseOfFourAndCurveHandleKinds) {
  // Too few and too many numbers give different messages: a short array names the wanted array
  // length, a long one gives its full count, 5 here. In [1, null, 3] the null ends the read before
  // the short length is noticed.
  const BufferedCase ease[] = {
      {R"([0.42, 0, 0.58, 1])", "ok"},
      {R"([0.42, 0])", "invalid length 2, expected an array of length 4"},
      {R"([])", "invalid length 0, expected an array of length 4"},
      {R"([1, 2, 3, 4, 5])", "invalid length 5, expected 4 elements in sequence"},
      {R"([1, null, 3])", "invalid type: null, expected f64"},
      {R"({"0": 1})", "invalid type: map, expected an array of length 4"},
  };
  for (const auto& r : ease) {
    SCOPED_TRACE(r.json);
    EXPECT_EQ(buffered_outcome<SpeedRampEase>(r.json), r.expected);
  }
  // dt is an integer and dv a float, so 1.0 is refused for dt while a whole 1 is accepted for dv.
  // 9223372036854775808 is 2^63, one more than an i64 can hold, and is therefore a bad value and
  // not a bad type.
  const BufferedCase handles[] = {
      {R"({"dt": -4, "dv": 1})", "ok"},
      {R"({"dv": 0.5, "dt": 100})", "ok"},
      {R"({"dt": 1.0, "dv": 1})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"dt": 9223372036854775808, "dv": 1})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"dt": 1, "dv": true})", "invalid type: boolean `true`, expected f64"},
      {R"({"dt": 1, "dt": 2, "dv": 1})", "duplicate field `dt`"},
      {R"({"dv": 1})", "missing field `dt`"},
      {R"({"dt": 1})", "missing field `dv`"},
      {R"([1, 2, 3])", "invalid length 3, expected 2 elements in sequence"},
      {R"([])", "invalid length 0, expected struct CurveHandle with 2 elements"},
      {R"(null)", "invalid type: null, expected struct CurveHandle"},
  };
  for (const auto& r : handles) {
    SCOPED_TRACE(r.json);
    EXPECT_EQ(buffered_outcome<CurveHandle>(r.json), r.expected);
  }
  const BufferedCase settings[] = {
      {R"({"numerator": 30000, "denominator": 1001})", "ok"},
      {R"([24, 1])", "ok"},
      {R"({"numerator": 30})", "missing field `denominator`"},
      {R"({"numerator": 29.97, "denominator": 1})", "invalid type: floating point `29.97`, expected u32"},
      {R"([30, 1, 0])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"numerator": 1, "numerator": 2, "denominator": 1})", "duplicate field `numerator`"},
  };
  for (const auto& r : settings) {
    SCOPED_TRACE(r.json);
    EXPECT_EQ(buffered_outcome<FrameRate>(r.json), r.expected);
  }
  EXPECT_EQ(buffered_outcome<CanvasSize>(R"([1920, 1080, 1])"), "invalid length 3, expected 2 elements in sequence");
  // In buffered content an empty map passes for the unit value of a variant, so {"custom": {}} is
  // read like a plain name. With null the optional itself takes the value.
  EXPECT_EQ(buffered_outcome<std::optional<CanvasSizeMode>>(R"({"custom": {}})"), "ok");
  EXPECT_EQ(buffered_outcome<std::optional<CanvasSizeMode>>("null"), "ok");
}

TEST(BufferedParts, AnimationsRepeatedChannelKeepsTheLater) {
  auto v = BufferedValue::parse_text(R"({"o": [[["a", 0, 1]]], "o": {"keys": [["b", 5, 2]]}})");
  ASSERT_TRUE(v);
  auto a = element_animations_from_content(*v);
  ASSERT_TRUE(a) << a.error();
  // One key, not two, shows that the later "o" replaces the earlier one instead of being merged
  // with it. The repeat is allowed for channel names, whereas a repeated field inside a channel is
  // an error, as the last check shows.
  ASSERT_EQ(a->at("o").keys.size(), 1u);
  EXPECT_EQ(a->at("o").keys[0].id, "b");
  EXPECT_EQ(buffered_outcome<ScalarChannel>(R"({"keys": [], "keys": []})"), "duplicate field `keys`");
}

TEST(BufferedFlavour, SameResultAsTheParsedValueForTheSample) {
  // A whole track read from buffered content equals the one read directly.
  auto text = R"({"type": "video", "id": "v", "name": "V", "elements": [
      {"type": "image", "id": "i", "name": "I", "duration": 5, "startTime": 0,
       "masks": [["m", "rect", {"w": 1}]], "matte": [null, null, "luma", false],
       "animations": {"opacity": {"keys": [{"id": "k", "time": 0, "value": 1, "leftHandle": [-1, 0.5]}]}}}]})";
  // The same text goes down both roads: parsed into a document value first, or buffered in
  // document order. Comparing the finished tracks catches a field that just one road handles, here
  // across masks, matte and keyframes in mixed array and object form.
  auto direct = track_from_value_ref(testing::json(text));
  auto buffered = read_value<Track>(*BufferedValue::parse_text(text));
  ASSERT_TRUE(direct && buffered);
  EXPECT_EQ(*direct, *buffered);
}

}  // namespace
}  // namespace zelvane::project_model
