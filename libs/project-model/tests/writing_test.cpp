// Writing records back: baselines byte for byte, golden texts from minimal
// inputs, the round trip of the sample project, and writers' contracts.
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "read_case.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::project_model {
namespace {

using testing::read_ok;
using testing::slurp;

// Removes only trailing line ends, so "{}\r\n" becomes "{}". The writers add none, while a
// baseline file may end in one; spaces are left in place and would show up as a difference.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Reads `text` as T (buffered when below a tag) and writes it back compactly.
// The text written straight from the record must equal the text of the
// written value.
template <class T>
std::string rewrite(std::string_view text, bool buffered = false) {
  // `buffered` is handed on to read_ok.
  const T record = read_ok<T>(text, buffered);
  std::string direct;
  Codec<T>::write_text(record, direct);
  std::string via_value = write_json_text(write_value(record));
  // A plain EXPECT, so the caller still gets a text to compare. Since both writers have to agree,
  // one comparison with the expected text covers both.
  EXPECT_EQ(direct, via_value) << "text writer and value writer differ";
  return via_value;
}

TEST(Baselines, DefaultFormsReadAndWriteBackByteForByte) {
  const std::filesystem::path dir = std::filesystem::path(ZELVANE_TEST_DATA) / "baselines";
  // Counts the files that were compared. Without it an empty directory would run the loop zero
  // times and the test would pass.
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const std::string text = trimmed(slurp(entry.path()));
    std::string written;
    // The file name decides which record type the text is read as, so a new baseline has to follow
    // one of these patterns.
    if (name.ends_with("-element.json")) {
      written = rewrite<TimelineElement>(text, true);
    } else if (name.ends_with("-track.json")) {
      written = rewrite<Track>(text);
    } else if (name == "project.json") {
      written = rewrite<Project>(text);
    } else {
      // Reported as a failure and skipped, without being counted, so the remaining files are still
      // checked.
      ADD_FAILURE() << "unknown baseline";
      continue;
    }
    EXPECT_EQ(written, text);
    ++seen;
  }
  // Has to be raised with each baseline file that is added.
  EXPECT_EQ(seen, 11);
}

TEST(GoldenTexts, DefaultsAreAddedAndOptionalNoneLeftOut) {
  // `in` is what is read, `out` the exact compact text expected back, with the keys of every
  // object in byte order ("Scale" before "opacity").
  struct Row {
    const char* in;
    const char* out;
  } elements[] = {
      // The full video element with its default members: 13 keys, "type" last.
      {R"({"type": "video", "id": "v", "name": "V", "duration": 1000000, "startTime": 0, "masks": [],
           "mediaId": null, "effects": null, "unknown": 1})",
       R"({"audioDetached":false,"duration":1000000,"hidden":false,"id":"v","isReversed":false,"loop":false,"muted":false,"name":"V","params":{},"startTime":0,"trimEnd":0,"trimStart":0,"type":"video"})"},
      {R"(["text", "t1", "Title", 2000000, 0])",
       R"({"duration":2000000,"hidden":false,"id":"t1","name":"Title","params":{},"startTime":0,"type":"text"})"},
      {R"({"type": 2, "id": "a", "name": "A", "duration": 1, "startTime": -5, "sourceType": {"library": {}}})",
       R"({"duration":1,"hidden":false,"id":"a","name":"A","params":{},"sourceType":"library","startTime":-5,"trimEnd":0,"trimStart":0,"type":"audio"})"},
      {R"({"type": "effect", "id": "e", "name": "E", "duration": 1, "startTime": 0, "effectType": "x",
           "effects": [], "masks": [["m1", "rect"]], "trimStart": 5})",
       R"({"duration":1,"effectType":"x","effects":[],"hidden":false,"id":"e","masks":[{"id":"m1","params":{},"type":"rect"}],"name":"E","params":{},"startTime":0,"type":"effect"})"},
      {R"({"type": "graphic", "id": "g", "name": "G", "duration": 1, "startTime": 0, "definitionId": "d",
           "matte": {"mode": {"lumaInvert": null}, "hideSource": null}, "transitions": []})",
       R"({"definitionId":"d","duration":1,"hidden":false,"id":"g","matte":{"mode":"lumaInvert"},"name":"G","params":{},"startTime":0,"transitions":[],"trimEnd":0,"trimStart":0,"type":"graphic"})"},
      {R"({"type": "sticker", "id": "s", "name": "S", "duration": 1, "startTime": 0, "stickerId": "x",
           "intrinsicWidth": null, "intrinsicHeight": 512})",
       R"({"duration":1,"hidden":false,"id":"s","intrinsicHeight":512.0,"name":"S","params":{},"startTime":0,"stickerId":"x","trimEnd":0,"trimStart":0,"type":"sticker"})"},
      // params holding 1, 2.5 and null keep their kinds.
      {R"({"type": "text", "id": "t", "name": "T", "duration": 1, "startTime": 0, "params": {"b": 1, "a": 2.5, "c": null}})",
       R"({"duration":1,"hidden":false,"id":"t","name":"T","params":{"a":2.5,"b":1,"c":null},"startTime":0,"type":"text"})"},
      {R"({"type": "video", "id": "v", "name": "V", "duration": 1, "startTime": 0,
           "effects": [["fx", "blur", {}, true, ["intro", 2]]],
           "transitions": [{"id": "t", "type": "x", "duration": 2, "direction": {"combo": null}}],
           "retime": [1, false, null, [[0.5, 2, [0.42, 0, 0.58, 1]], [1, 1]]],
           "differenceKey": [0.3],
           "dropShadow": ["#000", 1, 2, 3, 4],
           "animations": {"opacity": [[["k", 0, 1, "linear", "flat", null, [100, 0.5]]]], "Scale": {}}})",
       R"({"animations":{"Scale":{"keys":[]},"opacity":{"keys":[{"id":"k","rightHandle":{"dt":100,"dv":0.5},"segmentToNext":"linear","tangentMode":"flat","time":0,"value":1.0}]}},"audioDetached":false,"differenceKey":{"threshold":0.3},"dropShadow":{"blur":4.0,"color":"#000","offsetX":2.0,"offsetY":3.0,"opacity":1.0},"duration":1,"effects":[{"enabled":true,"id":"fx","params":{},"timing":{"duration":2.0,"placement":"intro"},"type":"blur"}],"hidden":false,"id":"v","isReversed":false,"loop":false,"muted":false,"name":"V","params":{},"retime":{"maintainPitch":false,"rate":1.0,"speedRamp":[{"ease":[0.42,0.0,0.58,1.0],"speed":2.0,"time":0.5},{"speed":1.0,"time":1.0}]},"startTime":0,"transitions":[{"direction":"combo","duration":2.0,"enabled":true,"id":"t","params":{},"type":"x"}],"trimEnd":0,"trimStart":0,"type":"video"})"},
  };
  // The rows mix the accepted input forms: objects, positional arrays, and tags given by name or
  // by number (type 2 is audio). Unknown keys vanish, and so does a member the type does not have,
  // such as trimStart on an effect. An optional list given as null is left out, while an empty
  // `effects` or `transitions` list is kept as []; the empty `masks` of the first row is not
  // written.
  for (const auto& row : elements) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(rewrite<TimelineElement>(row.in, true), row.out);
  }
  // The fifth entry of the positional form is `muted`. An audio track writes `muted` and no
  // `hidden`.
  EXPECT_EQ(rewrite<Track>(R"(["audio", "a", "A", [], true])", true),
            R"({"elements":[],"id":"a","muted":true,"name":"A","type":"audio"})");
  // A graphic track is the other way round: the given `muted` is dropped and `hidden` appears with
  // its default.
  EXPECT_EQ(rewrite<Track>(R"({"type": "graphic", "id": "g", "name": "G", "elements": [], "muted": true, "x": 1})"),
            R"({"elements":[],"hidden":false,"id":"g","name":"G","type":"graphic"})");
  // The null thumbnail is left out, but the missing dates are written as empty strings, because
  // they are plain members with a default.
  EXPECT_EQ(rewrite<ProjectMetadata>(R"({"id": "p1", "name": "Demo", "duration": 0, "thumbnail": null})"),
            R"({"createdAt":"","duration":0,"id":"p1","name":"Demo","updatedAt":""})");
  // The seventh entry is the largest unsigned 64-bit number and must not pass through a double.
  // The tenth, stateVersion, is written although it is 0: zero is a value, only null counts as
  // none.
  EXPECT_EQ(
      rewrite<ProjectMetadata>(R"(["p", "n", null, 0, "", "", 18446744073709551615, null, null, 0])"),
      R"({"createdAt":"","duration":0,"id":"p","name":"n","quorvalProjectId":18446744073709551615,"stateVersion":0,"updatedAt":""})");
  // The positions are zoomLevel, scrollLeft, playheadTime. The first two are floats, so 0 and 2
  // become 0.0 and 2.0, while the playhead stays the integer -3.
  EXPECT_EQ(rewrite<TimelineViewState>("[0, 2, -3]"), R"({"playheadTime":-3,"scrollLeft":2.0,"zoomLevel":0.0})");
  EXPECT_EQ(rewrite<MulticamProjectState>("{}"), R"({"groups":[]})");
  // Entries are free JSON and keep their number kinds: 2.0 stays a float and -5 an integer. Only
  // the key order changes.
  EXPECT_EQ(rewrite<ClipIntelligenceProjectState>(R"({"entries": {"b": 2.0, "a": {"x": -5}}})"),
            R"({"entries":{"a":{"x":-5},"b":2.0}})");
  // The pair is width, then height. The frame rate is not given and comes out as 30/1.
  EXPECT_EQ(
      rewrite<ProjectSettings>(
          R"({"canvasSize": [1920, 1080], "background": ["blur", 4], "canvasSizeMode": {"custom": null}})"),
      R"({"background":{"blurIntensity":4.0,"type":"blur"},"canvasSize":{"height":1080,"width":1920},"canvasSizeMode":"custom","fps":{"denominator":1,"numerator":30}})");
  // The second of the four positional entries is the main track; the other three are lists. The
  // effect lane is not given and so is not written.
  EXPECT_EQ(
      rewrite<Scene>(R"({"id": "s", "name": "n", "tracks": [[], ["text", "t", "T", []], [], []]})"),
      R"({"bookmarks":[],"createdAt":"","id":"s","isMain":false,"name":"n","tracks":{"audio":[],"graphic":[],"main":{"elements":[],"hidden":false,"id":"t","name":"T","type":"text"},"overlay":[]},"updatedAt":""})");
}

// JSON has no NaN or infinity, so such a float is written as null. What happens on reading depends
// on the member: a required float refuses null, an optional one takes it as none.
TEST(GoldenTexts, NotFiniteFloatsWriteNullAndFailOnReadingBack) {
  VisualElement body;
  body.id = "v";
  // The NaN sits in the second member, the opacity, which is the one checked below.
  body.drop_shadow = DropShadow{"#000", std::numeric_limits<double>::quiet_NaN(), 1, 2, 3};
  body.retime.emplace();
  body.retime->rate = std::numeric_limits<double>::infinity();
  // The element type is passed beside the body.
  const JsonValue written = visual_element_to_value(body, ElementType::Video);
  EXPECT_TRUE(written.at("dropShadow").at("opacity").is_null());
  EXPECT_TRUE(written.at("retime").at("rate").is_null());
  EXPECT_EQ(read_value<TimelineElement>(written, true).error(), "invalid type: null, expected f64");

  StickerElement sticker;
  // Here the loss is silent: the sticker reads back without an error, but its width is gone.
  sticker.intrinsic_width = std::nan("");
  TimelineElement e{ElementType::Sticker, sticker};
  auto back = read_value<TimelineElement>(timeline_element_to_value(e), true);
  ASSERT_TRUE(back) << back.error();
  EXPECT_FALSE(back->get_if<StickerElement>()->intrinsic_width.has_value());
}

// Each call adds one key to the same object, which has to be an object beforehand. Unlike the
// record writers above, which leave an optional none out, these keep the key and write null.
TEST(MemberWriters, AddOneMemberNullWhenNone) {
  JsonValue object = JsonValue::object();
  canvas_size_field_to_value(object, "lastCustomCanvasSize", std::nullopt);
  track_lane_field_to_value(object, "graphic", std::vector<Track>{});
  json_value_field_to_value(object, "prep", JsonBox(testing::json("[2.0, -5, {\"b\": 1, \"a\": 0}]")));
  timeline_view_state_to_value(object, std::nullopt);
  state_version_field_to_value(object, 0);
  // The keys are sorted whatever the order of the calls, also inside `prep`, where b, a becomes a,
  // b. The numbers in `prep` keep their kinds, and the version 0 is written as it is.
  EXPECT_EQ(
      write_json_text(object),
      R"({"graphic":[],"lastCustomCanvasSize":null,"prep":[2.0,-5,{"a":0,"b":1}],"stateVersion":0,"timelineViewState":null})");
}

// Not trimmed, since this text is parsed and not compared byte for byte.
std::string sample_text() { return slurp(std::filesystem::path(ZELVANE_SAMPLES) / "sample-project.json"); }

TEST(RoundTrip, SampleProjectReadsWritesAndReadsEqual) {
  auto first = project_from_json_text(sample_text());
  ASSERT_TRUE(first) << first.error();
  // Taken before the first write, so that the comparison after it can tell whether writing altered
  // the record.
  const Project before = *first;
  const JsonValue written = project_to_value(*first);
  EXPECT_EQ(*first, before) << "writing changed the record";
  EXPECT_TRUE(strict_equal(written, project_to_value(*first))) << "two writes differ";
  // Reads from `written` and leaves it intact for the checks that follow. The variant below
  // consumes its argument and is therefore given a copy.
  auto second = project_from_value_ref(written);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*first, *second);
  // The direct text writer and the value writer have to agree on the whole sample, not only on the
  // small records above.
  EXPECT_EQ(project_to_json_text(*first), write_json_text(written));
  // Taking the written value over reads the same project.
  auto taken = project_from_value(JsonValue(written));
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(*taken, *first);
  // The written text parses back to the same value, number kinds included.
  auto reparsed = parse_json_text(write_json_text(written));
  ASSERT_TRUE(reparsed);
  EXPECT_TRUE(strict_equal(*reparsed, written));
}

TEST(RoundTrip, WrittenTicksAreIntegersAndFloatsStayFloats) {
  const JsonValue written = project_to_value(*project_from_json_text(sample_text()));
  const auto& video = written.at("scenes").at(0).at("tracks").at("main").at("elements").at(0);
  // A tick count of zero or more is held as an unsigned number; the multicam offset below is
  // negative and therefore signed.
  EXPECT_TRUE(video.at("startTime").is_number_unsigned());
  // A rate is a float member and must stay one even when its value is whole.
  EXPECT_TRUE(video.at("retime").at("rate").is_number_float());
  EXPECT_TRUE(video.at("params").at("opacity").is_number_unsigned());  // kept as given
  EXPECT_TRUE(video.at("params").at("rotation").is_number_float());
  const auto& multicam = written.at("multicam").at("groups").at(0).at("offsetTicks");
  // is_number_integer() alone does not tell signed from unsigned, hence the second condition.
  EXPECT_TRUE(multicam.is_number_integer() && !multicam.is_number_unsigned());
  // Compared as text, because a detour through a double would change the last digits.
  EXPECT_EQ(write_json_text(written.at("metadata").at("quorvalProjectId")), "18446744073709551615");
}

TEST(RoundTrip, ChangingAMemberMakesProjectsUnequal) {
  auto a = *project_from_json_text(sample_text());
  auto b = a;
  EXPECT_EQ(a, b);
  // `b` is a separate copy, so `a` keeps its integer opacity. Equality of params therefore looks
  // at the number kind and not just at the amount.
  b.scenes[0].tracks.main.elements[0].params()["opacity"] = JsonBox(JsonValue(1.0));
  EXPECT_NE(a, b);  // 1 and 1.0 differ
}

// The checked text writer refuses exactly the documents that would not read
// back from the written value, with that reading's message.
TEST(CheckedText, RefusesWhatReadingBackRefuses) {
  // Parsed once; each case below spoils its own copy, so no change carries over to the next.
  const auto base = project_from_json_text(sample_text());
  ASSERT_TRUE(base.has_value()) << base.error();
  const double inf = std::numeric_limits<double>::infinity();
  // Finds the first element of a type, scene by scene: main track first, then overlay, audio,
  // graphic and effect. The pointer refers into `p` and lives only as long as its lists stay
  // unchanged. It is null when there is no such element; the cases below use it unchecked, so the
  // sample has to contain a sticker and a text element.
  auto first_element = [](Project& p, ElementType type) -> TimelineElement* {
    for (auto& scene : p.scenes) {
      std::vector<Track*> tracks{&scene.tracks.main};
      for (auto& t : scene.tracks.overlay) tracks.push_back(&t);
      for (auto& t : scene.tracks.audio) tracks.push_back(&t);
      // The graphic and effect lanes are optional, so they are tested before being walked.
      if (scene.tracks.graphic)
        for (auto& t : *scene.tracks.graphic) tracks.push_back(&t);
      if (scene.tracks.effect)
        for (auto& t : *scene.tracks.effect) tracks.push_back(&t);
      for (Track* t : tracks) {
        for (auto& e : t->elements) {
          if (e.type == type) return &e;
        }
      }
    }
    return nullptr;
  };
  // `refused` is the expected outcome, and `spoil` puts at most a few non-finite numbers into an
  // otherwise good project.
  struct Case {
    const char* what;
    bool refused;
    std::function<void(Project&)> spoil;
  };
  // What counts is where the number sits. The zoom is a required float, so its null cannot be read
  // back. An optional width reads as none, and params may hold null as a value, so both are
  // accepted. In the last case the harmless width must not hide the bad zoom. Some lambdas capture
  // locals of this test by reference and must not outlive it.
  const Case cases[] = {
      {"nothing", false, [](Project&) {}},
      {"view zoom", true, [](Project& p) { p.timeline_view_state->zoom_level = std::nan(""); }},
      {"optional sticker width", false,
       [&](Project& p) { first_element(p, ElementType::Sticker)->get_if<StickerElement>()->intrinsic_width = inf; }},
      {"params value", false, [&](Project& p) { first_element(p, ElementType::Text)->params()["x"] = JsonValue(inf); }},
      {"both refused and accepted", true,
       [&](Project& p) {
         first_element(p, ElementType::Sticker)->get_if<StickerElement>()->intrinsic_width = -inf;
         p.timeline_view_state->zoom_level = inf;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Project p = *base;
    c.spoil(p);
    const auto checked = project_to_checked_json_text(p);
    // The yardstick: write the spoilt project as a value without any check and read that value
    // again.
    const auto reread = project_from_value_ref(project_to_value(p));
    EXPECT_EQ(!checked.has_value(), c.refused);
    // Asserted, so that the branches below can rely on both results being good or both being
    // errors.
    ASSERT_EQ(checked.has_value(), reread.has_value());
    if (checked) {
      // Acceptance must not alter the output: the checked text equals the unchecked one.
      EXPECT_EQ(*checked, project_to_json_text(p));
    } else {
      // The message must be the one the reader gives, not merely some error.
      EXPECT_EQ(checked.error(), reread.error());
      EXPECT_EQ(checked.error(), "invalid type: null, expected f64");
    }
  }
}

}  // namespace
}  // namespace zelvane::project_model
