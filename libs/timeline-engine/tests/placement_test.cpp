/*
 * Tests where a new or moved element should land. A request combines tracks, a strategy, a subject
 * and time spans; resolve_placement answers with an existing track, a new track at an insert
 * index, or nothing. Track indexes run through the overlay lanes first, then main, then audio, and
 * most expected numbers depend on that order. The last tests go through parse_placement_args,
 * which takes the same request as words and reports bad ones by message.
 */
#include "zelvane/timeline_engine/placement.h"

#include <gtest/gtest.h>

#include "zelvane/timeline_engine/placement_args.h"

namespace zelvane::timeline_engine {
namespace {

using S = PlacementStrategy;
constexpr Ticks kSec = 1'000'000;

// Spans are pairs of start and duration. Elements are named e0, e1 and so on from a table of six,
// so a track can have at most six spans.
PlacementTrack track(std::string_view id, TrackType type, std::vector<std::pair<Ticks, Ticks>> spans = {}) {
  PlacementTrack t;
  t.id = id;
  t.track_type = type;
  static const char* const kIds[] = {"e0", "e1", "e2", "e3", "e4", "e5"};
  for (std::size_t i = 0; i < spans.size(); ++i) {
    t.elements.push_back({kIds[i], spans[i].first, spans[i].second, ElementType::Video});
  }
  return t;
}

// Leaving spans out means there is nothing to test for overlap, so occupied tracks count as free.
PlacementRequest request(PlacementTracks tracks, S strategy, PlacementSubject subject,
                         std::vector<PlacementTimeSpan> spans = {}) {
  return PlacementRequest{std::move(tracks), std::move(spans), std::move(strategy), subject};
}

// Unwraps an answer that should be an existing track. A wrong kind is recorded as a failure and
// gives an empty outcome, so the test goes on instead of throwing from std::get.
ExistingTrackOutcome existing(std::optional<PlacementOutcome> o) {
  EXPECT_TRUE(o.has_value());
  EXPECT_TRUE(o && std::holds_alternative<ExistingTrackOutcome>(*o));
  return o && std::holds_alternative<ExistingTrackOutcome>(*o) ? std::get<ExistingTrackOutcome>(*o)
                                                               : ExistingTrackOutcome{};
}

NewTrackOutcome new_track(std::optional<PlacementOutcome> o) {
  EXPECT_TRUE(o && std::holds_alternative<NewTrackOutcome>(*o));
  // 999 matches no expected insert index, so the checks that follow fail as well.
  return o && std::holds_alternative<NewTrackOutcome>(*o) ? std::get<NewTrackOutcome>(*o)
                                                          : NewTrackOutcome{999, {}, {}};
}

// Overlay: text t0 (occupied 0-5 s), text t1 (occupied 0-5 s); main video; audio a0 (occupied).
PlacementTracks two_overlay_scene() {
  PlacementTracks t;
  t.overlay.push_back(track("t0", TrackType::Text, {{0, 5 * kSec}}));
  t.overlay.push_back(track("t1", TrackType::Text, {{0, 5 * kSec}}));
  t.main = track("main", TrackType::Video, {{0, 5 * kSec}});
  t.audio.push_back(track("a0", TrackType::Audio, {{0, 5 * kSec}}));
  return t;
}

TEST(Placement, OverlapTest) {
  const auto t = track("v", TrackType::Video, {{0, 5 * kSec}});
  EXPECT_TRUE(track_is_free(t, {{5 * kSec, 3 * kSec, {}}}));  // touching ends
  // The element ends at 5 s, so starting one tick earlier is already an overlap.
  EXPECT_FALSE(track_is_free(t, {{5 * kSec - 1, 3 * kSec, {}}}));
  EXPECT_TRUE(track_is_free(t, {{0, 0, {}}}));       // zero span at the start: not strictly inside
  EXPECT_FALSE(track_is_free(t, {{1, 0, {}}}));      // zero span strictly inside
  EXPECT_TRUE(track_is_free(t, {{1, kSec, "e0"}}));  // the moved element itself
  EXPECT_TRUE(track_is_free(t, {}));
  // Extreme ticks saturate rather than overflow.
  const auto far = track("v", TrackType::Video, {{kMaxTicks - 10, kMaxTicks}});
  EXPECT_FALSE(track_is_free(far, {{kMaxTicks - 5, kMaxTicks, {}}}));
  EXPECT_TRUE(track_is_free(far, {{kMinTicks, 5, {}}}));
}

// Several element types share a track type: video and image go on video tracks, while stickers,
// graphics and HTML go on graphic tracks.
TEST(Placement, WantedTrackTypeTable) {
  const struct {
    ElementType element;
    TrackType track;
  } rows[] = {{ElementType::Video, TrackType::Video},     {ElementType::Image, TrackType::Video},
              {ElementType::Audio, TrackType::Audio},     {ElementType::Text, TrackType::Text},
              {ElementType::Sticker, TrackType::Graphic}, {ElementType::Graphic, TrackType::Graphic},
              {ElementType::HtmlCss, TrackType::Graphic}, {ElementType::Effect, TrackType::Effect}};
  for (const auto& row : rows) EXPECT_EQ(placement_track_type(row.element), row.track);
}

TEST(Placement, ExplicitNeverTestsOverlapsButChecksTheKind) {
  const auto tracks = two_overlay_scene();
  // t1 is occupied from 0 to 5 s, yet the span from 0 to 1 s is still placed there.
  auto out = existing(resolve_placement(request(tracks, S{S::Explicit{"t1"}}, ElementType::Text, {{0, kSec, {}}})));
  EXPECT_EQ(out.track_id, "t1");
  EXPECT_EQ(out.track_index, 1u);
  EXPECT_FALSE(out.adjusted_start_time);
  // t1 is a text track and rejects video; an unknown track id also gives no placement.
  EXPECT_FALSE(resolve_placement(request(tracks, S{S::Explicit{"t1"}}, ElementType::Video)));
  EXPECT_FALSE(resolve_placement(request(tracks, S{S::Explicit{"nope"}}, ElementType::Text)));
}

TEST(Placement, MainTrackKeepsNoLeadingGap) {
  PlacementTracks empty_main;
  empty_main.main = track("main", TrackType::Video);
  auto out = existing(
      resolve_placement(request(empty_main, S{S::Explicit{"main"}}, ElementType::Video, {{3 * kSec, kSec, {}}})));
  // The start was requested at 3 s, but the first element on an empty main track is moved to 0.
  EXPECT_EQ(out.adjusted_start_time, 0);

  PlacementTracks main_at_2;
  main_at_2.main = track("main", TrackType::Video, {{2 * kSec, kSec}});
  out = existing(
      resolve_placement(request(main_at_2, S{S::Explicit{"main"}}, ElementType::Video, {{2 * kSec, kSec, {}}})));
  // A request at or before the first element's start is moved to 0. Here both are at 2 s, so the
  // boundary itself counts.
  EXPECT_EQ(out.adjusted_start_time, 0);
  out = existing(
      resolve_placement(request(main_at_2, S{S::Explicit{"main"}}, ElementType::Video, {{2 * kSec + 1, kSec, {}}})));
  // One tick after the first element's start the request is no longer leading and keeps its time.
  EXPECT_FALSE(out.adjusted_start_time);
  // The only element is the moved one: the main track counts as empty.
  out = existing(
      resolve_placement(request(main_at_2, S{S::Explicit{"main"}}, ElementType::Video, {{5 * kSec, kSec, "e0"}})));
  EXPECT_EQ(out.adjusted_start_time, 0);
  // No spans: requested start 0, nothing to adjust.
  out = existing(resolve_placement(request(main_at_2, S{S::FirstAvailable{}}, ElementType::Video)));
  EXPECT_EQ(out.track_id, "main");
  EXPECT_FALSE(out.adjusted_start_time);
}

TEST(Placement, FirstAvailableAndItsNewTracks) {
  PlacementTracks t;
  // Each track is filled over the span requested below, so FirstAvailable has to ask for a new
  // one.
  for (const char* id : {"o0", "o1", "o2"}) t.overlay.push_back(track(id, TrackType::Text, {{0, kSec}}));
  t.main = track("main", TrackType::Video, {{0, kSec}});
  t.audio.push_back(track("a0", TrackType::Audio, {{0, kSec}}));
  const std::vector<PlacementTimeSpan> span{{0, kSec, {}}};
  auto nt = new_track(resolve_placement(request(t, S{S::FirstAvailable{}}, TrackType::Audio, span)));
  // Three overlays take indexes 0 to 2 and main takes 3, so 4 is the first audio position, ahead
  // of a0.
  EXPECT_EQ(nt.insert_index, 4u);
  EXPECT_FALSE(nt.insert_position);
  nt = new_track(resolve_placement(request(t, S{S::FirstAvailable{}}, ElementType::Text, span)));
  // A new text track goes to the very top of the overlay lanes.
  EXPECT_EQ(nt.insert_index, 0u);
  // With no spans every track is free: the first of the kind wins even when full.
  auto ex = existing(resolve_placement(request(t, S{S::FirstAvailable{}}, ElementType::Text)));
  EXPECT_EQ(ex.track_id, "o0");
  // A free track later in the lanes is found.
  t.overlay[2].elements.clear();
  ex = existing(resolve_placement(request(t, S{S::FirstAvailable{}}, ElementType::Text, span)));
  EXPECT_EQ(ex.track_id, "o2");
  EXPECT_EQ(ex.track_index, 2u);
}

TEST(Placement, PreferIndexNewTrackPositions) {
  // The overlays are indexes 0 and 1, main is 2 and a0 is 3.
  const auto t = two_overlay_scene();  // No = 2, Na = 1
  // This span collides with the 0 to 5 s element on each track, so no existing track can be reused
  // and the rows see only where a new one goes.
  const std::vector<PlacementTimeSpan> span{{0, kSec, {}}};
  using HD = HoverDirection;
  using VD = VerticalDragDirection;
  // Each row gives the pointer's track index, the half it hovers over and the drag direction, then
  // the expected insert index and side. Audio hovering over overlay or main is sent to the first
  // audio position, 3. Other kinds cannot go under main, so they stop at 2.
  const struct {
    // An index past the end, such as 99, acts like the nearest allowed place: for audio, below or
    // above the last audio track, giving 4 or 3; for video, just above main.
    std::size_t index;
    HD hover;
    std::optional<VD> drag;
    PlacementSubject subject;
    std::size_t insert_index;
    InsertPosition position;
  } rows[] = {
      {1, HD::Below, {}, ElementType::Text, 2, InsertPosition::Below},
      {1, HD::Above, {}, ElementType::Text, 1, InsertPosition::Above},
      {2, HD::Below, {}, ElementType::Video, 2, InsertPosition::Above},  // under main: no
      {0, HD::Above, VD::Up, ElementType::Audio, 3, InsertPosition::Below},
      {2, HD::Above, {}, ElementType::Audio, 3, InsertPosition::Below},
      {3, HD::Below, {}, ElementType::Audio, 4, InsertPosition::Below},
      {3, HD::Above, {}, ElementType::Audio, 3, InsertPosition::Above},
      {99, HD::Below, {}, ElementType::Audio, 4, InsertPosition::Below},
      {99, HD::Above, {}, ElementType::Audio, 3, InsertPosition::Above},
      {99, HD::Below, {}, ElementType::Video, 2, InsertPosition::Above},
      // Another kind under the pointer: the drag direction decides.
      {1, HD::Below, VD::Up, ElementType::Video, 1, InsertPosition::Above},
      {0, HD::Above, VD::Down, ElementType::Video, 1, InsertPosition::Below},
  };
  // In the last two rows the drag direction overrides the hover: hovering below index 1 would give
  // 2, but dragging up gives 1. Hovering above index 0 would give 0, but dragging down gives 1.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    // The last field is false, so an existing track would be taken if one were free.
    S::PreferIndex p{row.index, row.hover, row.drag, false};
    const auto nt = new_track(resolve_placement(request(t, S{p}, row.subject, span)));
    EXPECT_EQ(nt.insert_index, row.insert_index);
    EXPECT_EQ(nt.insert_position, row.position);
  }
}

TEST(Placement, PreferIndexWithoutAudioTracks) {
  PlacementTracks t;
  t.overlay.push_back(track("o0", TrackType::Video));
  t.main = track("main", TrackType::Video);
  S::PreferIndex p{50, HoverDirection::Below, std::nullopt, false};
  auto nt = new_track(resolve_placement(request(t, S{p}, TrackType::Audio)));
  // With one overlay at 0 and main at 1, the first audio track goes right after main.
  EXPECT_EQ(nt.insert_index, 2u);  // No + 1
  // A free compatible track is taken, unless a new track is demanded.
  p = {0, HoverDirection::Below, std::nullopt, false};
  // An image fits on a video track, so the empty o0 under the pointer is used.
  EXPECT_EQ(existing(resolve_placement(request(t, S{p}, ElementType::Image))).track_id, "o0");
  p.create_new_track_only = true;
  nt = new_track(resolve_placement(request(t, S{p}, ElementType::Image)));
  // The same pointer position now gives a new track just below o0, although o0 is free.
  EXPECT_EQ(nt.insert_index, 1u);
  EXPECT_EQ(nt.insert_position, InsertPosition::Below);
}

TEST(Placement, AboveSourceAndAlwaysNew) {
  auto t = two_overlay_scene();
  // This span starts after the 5 s of content on each track, so all tracks are free and the
  // strategy alone decides.
  const std::vector<PlacementTimeSpan> span{{6 * kSec, kSec, {}}};
  auto ex = existing(resolve_placement(request(t, S{S::AboveSource{2}}, ElementType::Text, span)));
  // Index 2 is main, and the nearest track above it is t1, which is chosen ahead of t0.
  EXPECT_EQ(ex.track_id, "t1");
  ex = existing(resolve_placement(request(t, S{S::AboveSource{0}}, ElementType::Text, span)));
  EXPECT_EQ(ex.track_id, "t0");  // same as FirstAvailable
  // A source index beyond the last track also gives the first free text track.
  ex = existing(resolve_placement(request(t, S{S::AboveSource{40}}, ElementType::Text, span)));
  EXPECT_EQ(ex.track_id, "t0");

  // Audio goes before a0 at 3 when highest and after it at 4 by default. Text goes to the top at 0
  // or just above main at 2. Effects go to the top either way.
  const struct {
    AlwaysNewPosition position;
    TrackType type;
    std::size_t index;
  } rows[] = {{AlwaysNewPosition::Highest, TrackType::Audio, 3},  {AlwaysNewPosition::Default, TrackType::Audio, 4},
              {AlwaysNewPosition::Highest, TrackType::Effect, 0}, {AlwaysNewPosition::Default, TrackType::Effect, 0},
              {AlwaysNewPosition::Highest, TrackType::Text, 0},   {AlwaysNewPosition::Default, TrackType::Text, 2}};
  for (const auto& row : rows) {
    // No spans are given, so the existing tracks count as free, yet a new track is still created.
    const auto nt = new_track(resolve_placement(request(t, S{S::AlwaysNew{row.position}}, row.type)));
    EXPECT_EQ(nt.insert_index, row.index);
    EXPECT_FALSE(nt.insert_position);
  }
}

// --- the query's words ---

PlacementArgsJson args_with(PlacementStrategyJson strategy, PlacementSubjectJson subject) {
  // Main and a0 are occupied for the requested second and g0 is empty, so of the three tracks only
  // g0 can accept a fitting subject.
  PlacementArgsJson a;
  a.tracks.main = {"main", "video", "Main", {{"m1", "video", 0, kSec}}};
  a.tracks.overlay.push_back({"g0", "graphic", "G", {}});
  a.tracks.audio.push_back({"a0", "audio", "A", {{"x", "audio", 0, kSec}}});
  a.strategy = std::move(strategy);
  a.subject = std::move(subject);
  a.time_spans.push_back({0, kSec, {}});
  return a;
}

using SJ = PlacementStrategyJson;
using SubJ = PlacementSubjectJson;

TEST(PlacementArgs, WordsAndMessages) {
  auto a = args_with(SJ{SJ::FirstAvailable{}}, SubJ{SubJ::Track{"graphic"}});
  auto answer = parse_placement_args(a);
  ASSERT_TRUE(answer) << answer.error();
  // g0 is the only overlay, so its index is 0, and no start time is adjusted off the main track.
  EXPECT_EQ(std::get<PlacementAnswer::ExistingTrack>(answer->value),
            (PlacementAnswer::ExistingTrack{"g0", 0, TrackType::Graphic, std::nullopt}));

  // The hyphen is part of the word; without it the type is unknown.
  a.subject = SubJ{SubJ::Element{"html-css"}};
  EXPECT_TRUE(parse_placement_args(a));
  a.subject = SubJ{SubJ::Element{"htmlcss"}};
  EXPECT_EQ(parse_placement_args(a).error(), "unknown element type: htmlcss");

  a = args_with(SJ{SJ::FirstAvailable{}}, SubJ{SubJ::Track{"audio"}});
  // Words are case-sensitive, so Video is not video. Two words are wrong at once here, and the
  // overlay track is reported before the element on main.
  a.tracks.overlay[0].type = "Video";
  a.tracks.main.elements[0].type = "bogus";
  EXPECT_EQ(parse_placement_args(a).error(), "unknown track type: Video");
  a.tracks.overlay[0].type = "graphic";
  a.tracks.main.elements[0].type = "video";
  // With the first two words repaired, the check goes on to the elements on the audio track.
  a.tracks.audio[0].elements[0].type = "sound";
  EXPECT_EQ(parse_placement_args(a).error(), "unknown element type: sound");

  a = args_with(SJ{SJ::PreferIndex{0, "middle", {}, false}}, SubJ{SubJ::Track{"text"}});
  EXPECT_EQ(parse_placement_args(a).error(), "invalid hover direction: middle");
  a = args_with(SJ{SJ::AlwaysNew{"lowest"}}, SubJ{SubJ::Track{"text"}});
  EXPECT_EQ(parse_placement_args(a).error(), "invalid always-new position: lowest");
  a = args_with(SJ{SJ::Explicit{"a0"}}, SubJ{SubJ::Element{"video"}});
  // a0 exists but is an audio track, so the words all parse and the failure comes from the
  // placement itself.
  EXPECT_EQ(parse_placement_args(a).error(), "no compatible placement");
}

TEST(PlacementArgs, UnknownDragDirectionCountsAsAbsent) {
  // Pointer on the main track while placing text: another kind under the pointer.
  auto sideways = args_with(SJ{SJ::PreferIndex{1, "below", "sideways", false}}, SubJ{SubJ::Track{"text"}});
  // The expected answer for the unknown word is whatever an absent direction gives, so the two are
  // compared with each other.
  auto absent = args_with(SJ{SJ::PreferIndex{1, "below", std::nullopt, false}}, SubJ{SubJ::Track{"text"}});
  auto up = args_with(SJ{SJ::PreferIndex{1, "below", "up", false}}, SubJ{SubJ::Track{"text"}});
  const auto a = parse_placement_args(sideways);
  const auto b = parse_placement_args(absent);
  const auto c = parse_placement_args(up);
  ASSERT_TRUE(a && b && c);
  using NT = PlacementAnswer::NewTrack;
  EXPECT_EQ(std::get<NT>(a->value), std::get<NT>(b->value));
  // One overlay puts main at index 1. Hovering below it cannot place text under main, so the new
  // track goes above it, still at 1.
  EXPECT_EQ(std::get<NT>(b->value), (NT{1, InsertPosition::Above, TrackType::Text}));
  // Dragging up from main leads to the same place.
  EXPECT_EQ(std::get<NT>(c->value), (NT{1, InsertPosition::Above, TrackType::Text}));
}

}  // namespace
}  // namespace zelvane::timeline_engine
