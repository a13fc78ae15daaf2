/*
 * Checks how placement queries are read from JSON and how their outcomes are written. A query text
 * is parsed, turned into arguments by placement_args_from_value and reduced to ok or an error
 * message, which a table compares word for word. A further test looks at the fields and defaults
 * of accepted queries, in object and array form. The outcome test works in the other direction and
 * compares written text exactly. Parsing comes first and its failure is reported apart, so a badly
 * typed row can't pass as a refused query.
 */
#include "zelvane/project_model/placement_query.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelvane/project_model/json_value.h"

namespace zelvane::project_model {
namespace {

// A minimal valid tracks member without outer braces. With it in place, a row's error comes from
// the members the row adds.
constexpr const char* kTracks =
    R"("tracks":{"overlay":[],"main":{"id":"m","type":"video","name":"main","elements":[]},"audio":[]})";

// The comma is always added, so members must not be empty: a trailing comma would make the text
// invalid JSON.
std::string args(const std::string& members) { return std::string("{") + kTracks + "," + members + "}"; }

// "ok" or "err " + message.
std::string placement_outcome(const std::string& text) {
  auto value = parse_json_text(text);
  // Marks text that doesn't parse with its own prefix, so it can match neither an ok row nor an
  // err row.
  if (!value) return "bad test JSON: " + value.error();
  auto read = placement_args_from_value(std::move(*value));
  return read ? "ok" : "err " + read.error();
}

TEST(PlacementArgs, ReadTable) {
  // Time spans and a strategy that read without fault. The subject is left open: rows add
  // trackType, or a broken subject, to see how that is handled.
  const std::string fa = R"("timeSpans":[],"strategy":{"type":"firstAvailable"})";
  // The word list that closes the unknown-variant message; its order and quoting are compared too.
  const char* strategies = "expected one of `explicit`, `firstAvailable`, `preferIndex`, `aboveSource`, `alwaysNew`";
  struct Row {
    std::string text;
    std::string expected;
  };
  // Rows for arrays follow two rules. A strategy array starts with its tag, which isn't counted:
  // ["explicit"] has length 0 and ["explicit","t1","t2"] has length 2. A time span array needs all
  // three places, so [0,1000000] is refused while [0,1000000,null] is read. Too many values give
  // "expected 1 element in sequence" below a tag but "expected fewer elements in array" for a time
  // span. The subject takes the first shape that fits: elementType 5 is no fault when trackType is
  // there.
  const std::vector<Row> rows = {
      {args(fa + R"(,"trackType":"audio")"), "ok"},
      {"[1,2,3,4]", "err invalid type: sequence, expected struct PlacementArgsJson"},
      {"null", "err invalid type: null, expected struct PlacementArgsJson"},
      {R"({"timeSpans":[],"strategy":{"type":"firstAvailable"},"trackType":"audio"})", "err missing field `tracks`"},
      {args(R"("strategy":{"type":"firstAvailable"},"trackType":"audio")"), "err missing field `timeSpans`"},
      {args(R"("timeSpans":[],"trackType":"audio")"), "err missing field `strategy`"},
      // "strategy" sorts before "tracks": its fault is reported although "tracks" is missing.
      {R"({"strategy":5,"timeSpans":[]})",
       "err invalid type: integer `5`, expected internally tagged enum PlacementStrategyJson"},
      {args(fa + R"(,"subject":{"elementType":"video"})"),
       "err data did not match any variant of untagged enum PlacementSubjectJson"},
      {args(fa + R"(,"elementType":null)"), "err data did not match any variant of untagged enum PlacementSubjectJson"},
      {args(fa + R"(,"elementType":5,"trackType":"audio")"), "ok"},
      {args(R"("timeSpans":[],"strategy":{"type":"FirstAvailable"},"trackType":"audio")"),
       std::string("err unknown variant `FirstAvailable`, ") + strategies},
      {args(R"("timeSpans":[],"strategy":"firstAvailable","trackType":"audio")"),
       "err invalid type: string \"firstAvailable\", expected internally tagged enum PlacementStrategyJson"},
      {args(R"("timeSpans":[],"strategy":{"type":1},"trackType":"audio")"),
       "err invalid type: integer `1`, expected variant identifier"},
      {args(R"("timeSpans":[],"strategy":{"track_id":"t"},"trackType":"audio")"), "err missing field `type`"},
      {args(R"("timeSpans":[],"strategy":[],"trackType":"audio")"), "err missing field `type`"},
      {args(R"("timeSpans":[],"strategy":["explicit"],"trackType":"audio")"),
       "err invalid length 0, expected struct variant PlacementStrategyJson::Explicit with 1 element"},
      {args(R"("timeSpans":[],"strategy":["explicit","t1","t2"],"trackType":"audio")"),
       "err invalid length 2, expected 1 element in sequence"},
      {args(R"("timeSpans":[],"strategy":["firstAvailable",1],"trackType":"audio")"),
       "err invalid length 1, expected 0 elements in sequence"},
      {args(R"("timeSpans":[],"strategy":{"type":"explicit"},"trackType":"audio")"), "err missing field `track_id`"},
      {args(R"("timeSpans":[],"strategy":{"type":"preferIndex","hover_direction":"above"},"trackType":"audio")"),
       "err missing field `track_index`"},
      {args(
           R"("timeSpans":[],"strategy":{"type":"preferIndex","track_index":-1,"hover_direction":"above"},"trackType":"audio")"),
       "err invalid value: integer `-1`, expected usize"},
      {args(
           R"("timeSpans":[],"strategy":{"type":"preferIndex","track_index":1.0,"hover_direction":"above"},"trackType":"audio")"),
       "err invalid type: floating point `1.0`, expected usize"},
      {args(
           R"("timeSpans":[],"strategy":{"type":"preferIndex","track_index":1,"hover_direction":"a","create_new_track_only":1},"trackType":"audio")"),
       "err invalid type: integer `1`, expected a boolean"},
      {args(R"("timeSpans":[],"strategy":["preferIndex",1],"trackType":"audio")"),
       "err invalid length 1, expected struct variant PlacementStrategyJson::PreferIndex with 4 elements"},
      {args(R"("timeSpans":[],"strategy":{"type":"aboveSource"},"trackType":"audio")"),
       "err missing field `source_track_index`"},
      {args(R"("timeSpans":[],"strategy":{"type":"alwaysNew","position":5},"trackType":"audio")"),
       "err invalid type: integer `5`, expected a string"},
      {args(R"("timeSpans":[{"startTime":1.0,"duration":5}],"strategy":{"type":"firstAvailable"},"trackType":"audio")"),
       "err invalid type: floating point `1.0`, expected i64"},
      {args(R"("timeSpans":[[0,1000000]],"strategy":{"type":"firstAvailable"},"trackType":"audio")"),
       "err invalid length 2, expected struct PlacementTimeSpanJson with 3 elements"},
      {args(R"("timeSpans":[[0,1000000,null,1]],"strategy":{"type":"firstAvailable"},"trackType":"audio")"),
       "err invalid length 4, expected fewer elements in array"},
      {args(R"("timeSpans":[{"duration":5}],"strategy":{"type":"firstAvailable"},"trackType":"audio")"),
       "err missing field `startTime`"},
      {args(
           R"("timeSpans":[{"startTime":0,"duration":5,"excludeElementId":3}],"strategy":{"type":"firstAvailable"},"trackType":"audio")"),
       "err invalid type: integer `3`, expected a string"},
      {args(R"("timeSpans":{},"strategy":{"type":"firstAvailable"},"trackType":"audio")"),
       "err invalid type: map, expected a sequence"},
      {args(R"("timeSpans":[5],"strategy":{"type":"firstAvailable"},"trackType":"audio")"),
       "err invalid type: integer `5`, expected struct PlacementTimeSpanJson"},
      {R"({"tracks":5,"timeSpans":[],"strategy":{"type":"firstAvailable"},"trackType":"audio"})",
       "err invalid type: integer `5`, expected struct SceneTracksJson"},
      {R"({"tracks":[[],{"id":"m","type":"video","name":"main","elements":[]}],"timeSpans":[],"strategy":{"type":"firstAvailable"},"trackType":"audio"})",
       "err invalid length 2, expected struct SceneTracksJson with 3 elements"},
      {R"({"tracks":{"overlay":[],"audio":[]},"timeSpans":[],"strategy":{"type":"firstAvailable"},"trackType":"audio"})",
       "err missing field `main`"},
      {R"({"tracks":{"overlay":{},"main":{"id":"m","type":"video","name":"main","elements":[]},"audio":[]},"timeSpans":[],"strategy":{"type":"firstAvailable"},"trackType":"audio"})",
       "err invalid type: map, expected a sequence"},
      {R"({"tracks":{"overlay":[5],"main":{"id":"m","type":"video","name":"main","elements":[]},"audio":[]},"timeSpans":[],"strategy":{"type":"firstAvailable"},"trackType":"audio"})",
       "err invalid type: integer `5`, expected struct TimelineTrackJson"},
      {R"({"tracks":{"overlay":[],"main":{"id":"m","type":"video","elements":[]},"audio":[]},"timeSpans":[],"strategy":{"type":"firstAvailable"},"trackType":"audio"})",
       "err missing field `name`"},
      {R"({"tracks":{"overlay":[],"main":["m","video","main"],"audio":[]},"timeSpans":[],"strategy":{"type":"firstAvailable"},"trackType":"audio"})",
       "err invalid length 3, expected struct TimelineTrackJson with 4 elements"},
      {R"({"tracks":{"overlay":[],"main":["m","video","main",[["e","video",0]]],"audio":[]},"timeSpans":[],"strategy":{"type":"firstAvailable"},"trackType":"audio"})",
       "err invalid length 3, expected struct TimelineElementJson with 4 elements"},
      {R"({"tracks":{"overlay":[],"main":["m","video","main",[["e","video",0,1,2]]],"audio":[]},"timeSpans":[],"strategy":{"type":"firstAvailable"},"trackType":"audio"})",
       "err invalid length 5, expected fewer elements in array"},
      {R"({"tracks":{"overlay":[],"main":{"id":"m","type":"video","name":"main","elements":[{"id":"e","type":"htmlcss","startTime":0,"duration":1.5}]},"audio":[]},"timeSpans":[],"strategy":{"type":"firstAvailable"},"trackType":"audio"})",
       "err invalid type: floating point `1.5`, expected i64"},
  };
  // The trace names the query, since many rows share the same expected message.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(placement_outcome(row.text), row.expected);
  }
}

TEST(PlacementArgs, ReadsFieldsAndSubject) {
  // The document mixes forms: tracks is an array of overlay, main and audio, the overlay track is
  // an object, and its element is an array. muted and the strategy's position are passed over
  // without an error. Both elementType and trackType are given to see which one wins.
  auto read = placement_args_from_value(*parse_json_text(
      R"({"tracks":[[{"id":"o1","type":"text","name":"T","elements":[["x","text",5,10]],"muted":true}],)"
      R"({"id":"m","type":"video","name":"main","elements":[]},[]],)"
      R"("timeSpans":[[0,1000000,null],{"startTime":-5,"duration":2,"excludeElementId":"x"}],)"
      R"("strategy":{"type":"preferIndex","track_index":2,"hover_direction":"above","position":"ignored"},)"
      R"("elementType":"text","trackType":"audio"})"));
  ASSERT_TRUE(read.has_value()) << read.error();
  // Stops the test before the index below could go past the end.
  ASSERT_EQ(read->tracks.overlay.size(), 1u);
  EXPECT_EQ(read->tracks.overlay[0].elements[0], (TimelineElementJson{"x", "text", 5, 10}));
  EXPECT_EQ(read->tracks.main.id, "m");
  ASSERT_EQ(read->time_spans.size(), 2u);
  // A negative start time is kept as given; no range check applies here.
  EXPECT_EQ(read->time_spans[1], (PlacementTimeSpanJson{-5, 2, "x"}));
  // Two members were left out of the strategy: vertical_drag_direction becomes nullopt and
  // create_new_track_only false.
  EXPECT_EQ(read->strategy.value,
            (decltype(read->strategy.value){PlacementStrategyJson::PreferIndex{2, "above", std::nullopt, false}}));
  // Element wins over Track when both keys are usable, so trackType audio leaves no trace in the
  // result.
  EXPECT_EQ(read->subject.value, (decltype(read->subject.value){PlacementSubjectJson::Element{"text"}}));

  // A strategy in array form has its tag first, then its fields by position. The subject falls to
  // Track here because there is no elementType.
  auto strategy = placement_args_from_value(
      *parse_json_text(args(R"("timeSpans":[],"strategy":["explicit","t1"],"trackType":"audio")")));
  ASSERT_TRUE(strategy.has_value()) << strategy.error();
  EXPECT_EQ(strategy->strategy.value, (decltype(strategy->strategy.value){PlacementStrategyJson::Explicit{"t1"}}));
  EXPECT_EQ(strategy->subject.value, (decltype(strategy->subject.value){PlacementSubjectJson::Track{"audio"}}));
}

TEST(PlacementOutcome, WritesExactText) {
  EXPECT_EQ(placement_outcome_to_json({PlacementOutcome::ExistingTrack{"t2", 1, TrackType::Video, std::nullopt}}),
            R"({"kind":"existingTrack","track_id":"t2","track_index":1,"track_type":"video"})");
  // 0 is a real adjusted start time and gets written; the outcome above, with nullopt, has no such
  // member. A writer testing the value instead of its presence would fail here.
  EXPECT_EQ(placement_outcome_to_json({PlacementOutcome::ExistingTrack{"m", 0, TrackType::Video, 0}}),
            R"({"kind":"existingTrack","track_id":"m","track_index":0,"track_type":"video","adjusted_start_time":0})");
  // An absent insert_position is written as null, unlike adjusted_start_time, whose member
  // disappears. The key is there in both forms of this outcome.
  EXPECT_EQ(placement_outcome_to_json({PlacementOutcome::NewTrack{3, std::nullopt, TrackType::Audio}}),
            R"({"kind":"newTrack","insert_index":3,"insert_position":null,"track_type":"audio"})");
  EXPECT_EQ(placement_outcome_to_json({PlacementOutcome::NewTrack{0, InsertPosition::Below, TrackType::Effect}}),
            R"({"kind":"newTrack","insert_index":0,"insert_position":"below","track_type":"effect"})");
}

}  // namespace
}  // namespace zelvane::project_model
