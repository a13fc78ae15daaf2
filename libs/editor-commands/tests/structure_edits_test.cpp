// Split, delete, duplicate, move and insert.
#include <regex>

#include <gtest/gtest.h>

#include "fixture.h"
#include "zelvane/editor_commands/insert.h"
#include "zelvane/editor_commands/split.h"
#include "zelvane/editor_commands/track_ops.h"
#include "zelvane/timeline_engine/placement.h"

namespace zelvane::editor_commands {
namespace {

using namespace testing;
using pm::ElementType;
using pm::TrackType;

// Trims are counted in source ticks, not timeline ticks, which makes a difference once a clip has
// a rate. The element is taken by value, so the caller's own copy keeps its trims.
pm::TimelineElement trimmed(pm::TimelineElement e, pm::Ticks trim_start, pm::Ticks trim_end) {
  set_element_trims(e, trim_start, trim_end);
  return e;
}

// t is a time on the timeline, not an offset into the element: cutting at 3 s a clip that starts
// at 1 s leaves 2 s on the left.
pm::SplitElementsParams split_at(pm::Ticks t, std::vector<ElementRef> refs,
                                 pm::RetainSide side = pm::RetainSide::Both) {
  return pm::SplitElementsParams{std::move(refs), t, side};
}

// Inserting and moving put stickers and HTML/CSS on text tracks; placement
// queries put them on graphic tracks. Both tables are kept as they are.
TEST(TrackKinds, InsertAndPlacementDifferOnlyForStickersAndHtml) {
  // Six kinds agree in both columns. For the other two the column in use decides the outcome: the
  // Insert tests below see a sticker refused on a graphic track when that type is requested, yet
  // put on one when placed by its own type.
  const struct {
    ElementType element;
    TrackType insert;
    TrackType placement;
  } rows[] = {{ElementType::Video, TrackType::Video, TrackType::Video},
              {ElementType::Image, TrackType::Video, TrackType::Video},
              {ElementType::Audio, TrackType::Audio, TrackType::Audio},
              {ElementType::Text, TrackType::Text, TrackType::Text},
              {ElementType::Sticker, TrackType::Text, TrackType::Graphic},
              {ElementType::Graphic, TrackType::Graphic, TrackType::Graphic},
              {ElementType::HtmlCss, TrackType::Text, TrackType::Graphic},
              {ElementType::Effect, TrackType::Effect, TrackType::Effect}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.element));
    EXPECT_EQ(insert_track_type(row.element), row.insert);
    EXPECT_EQ(timeline_engine::placement_track_type(row.element), row.placement);
  }
}

TEST(Split, VideoPartsMoveTheirTrims) {
  Services s;
  // The clip runs from 1 s to 5 s with 0.5 s trimmed at the front. Cutting at 3 s hides the last 2
  // s from the left part, and the right part starts 0.5 s + 2 s = 2.5 s into the source. The left
  // part keeps the old id, so existing references to v still resolve; only the right part gets a
  // new id and the selection.
  auto p = project_with({trimmed(video("v", kSec, 4 * kSec), 500'000, 0)});
  auto r = apply_editor_command(p, cmd(split_at(3 * kSec, {{"main", "v"}})), s.edit);
  ASSERT_TRUE(r);
  ASSERT_EQ(lanes(p).main.elements.size(), 2u);
  const auto& left = lanes(p).main.elements[0];
  const auto& right = lanes(p).main.elements[1];
  EXPECT_EQ(left.id(), "v");
  EXPECT_EQ(left.name(), "Clip (left)");
  EXPECT_EQ(left.start_time(), kSec);
  EXPECT_EQ(left.duration(), 2 * kSec);
  EXPECT_EQ(element_trims(left), (std::pair<pm::Ticks, pm::Ticks>{500'000, 2 * kSec}));
  EXPECT_EQ(right.id(), "new-1");
  EXPECT_EQ(right.name(), "Clip (right)");
  EXPECT_EQ(right.start_time(), 3 * kSec);
  EXPECT_EQ(right.duration(), 2 * kSec);
  EXPECT_EQ(element_trims(right), (std::pair<pm::Ticks, pm::Ticks>{2'500'000, 0}));
  EXPECT_EQ(r->selection->selected_elements, (std::vector<ElementRef>{{"main", "new-1"}}));
}

TEST(Split, AudioRetimeAndKeyframes) {
  // Audio parts play on from the cut, like video ones.
  auto a = trimmed(audio("a", kSec, 4 * kSec), 500'000, 0);
  // Calls split_element directly, with "n" as the id for the new part, so the trims can be checked
  // without a project around them.
  auto parts = split_element(a, 3 * kSec, pm::RetainSide::Both, "n");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(element_trims(parts[0]), (std::pair<pm::Ticks, pm::Ticks>{500'000, 2 * kSec}));
  EXPECT_EQ(element_trims(parts[1]), (std::pair<pm::Ticks, pm::Ticks>{2'500'000, 0}));

  // At rate 2 each timeline tick consumes two source ticks.
  auto v = trimmed(video("v", 0, 4 * kSec), 0, 0);
  pm::RetimeConfig rate2;
  rate2.rate = 2.0;
  // The cut at 1 s leaves 1 s on the left and 3 s on the right. At rate 2 that is 2 s and 6 s of
  // source, which become the right part's front trim and the left part's end trim.
  std::get<pm::VisualElement>(v.body).retime = rate2;
  // Both parts keep both keys, even those outside their own span. The right part's times shift by
  // the 1 s of timeline before the cut, not by the 2 s of source, so 0.5 s becomes -0.5 s.
  // Dropping outside keys would lose the neighbour needed to interpolate across the cut.
  pm::ScalarAnimationKey k1{"k1", 500'000, 1.0, "linear", "flat", {}, {}};
  pm::ScalarAnimationKey k2{"k2", 3'000'000, 2.0, "linear", "flat", {}, {}};
  v.animations() = pm::ElementAnimations{{"opacity", pm::ScalarChannel{{k1, k2}}}};
  parts = split_element(v, kSec, pm::RetainSide::Both, "n");
  EXPECT_EQ(element_trims(parts[0]), (std::pair<pm::Ticks, pm::Ticks>{0, 6 * kSec}));
  EXPECT_EQ(element_trims(parts[1]), (std::pair<pm::Ticks, pm::Ticks>{2 * kSec, 0}));
  // Key times count from each part's start.
  EXPECT_EQ(parts[0].animations()->at("opacity").keys[1].time, 3'000'000);
  EXPECT_EQ(parts[1].animations()->at("opacity").keys[0].time, -500'000);
  EXPECT_EQ(parts[1].animations()->at("opacity").keys[1].time, 2'000'000);

  // Stickers keep their trims in both parts.
  parts = split_element(trimmed(sticker("s", kSec, 4 * kSec), 5, 7), 3 * kSec, pm::RetainSide::Both, "n");
  EXPECT_EQ(element_trims(parts[1]), (std::pair<pm::Ticks, pm::Ticks>{5, 7}));
}

TEST(Split, SidesEdgesAndReferences) {
  Services s;
  const auto base = project_with({video("v", kSec, 4 * kSec, "Clip [muted]")});
  // A cut has to fall strictly inside the clip, which spans 1 s to 5 s. Both edges and the times
  // outside it count as nothing to do: the result is empty, not an error, and no part of zero
  // length appears.
  for (pm::Ticks at : {kSec, 5 * kSec, pm::Ticks{0}, 9 * kSec}) {
    auto p = base;
    EXPECT_TRUE(apply_editor_command(p, cmd(split_at(at, {{"main", "v"}})), s.edit)->is_empty());
    EXPECT_EQ(p, base);
  }
  auto p = base;
  // The result is empty although the project changed: it carries the selection, and with the left
  // side retained there is no new right part to select. The suffix is added to the name as it
  // stands, brackets included.
  EXPECT_TRUE(
      apply_editor_command(p, cmd(split_at(2 * kSec, {{"main", "v"}}, pm::RetainSide::Left)), s.edit)->is_empty());
  ASSERT_EQ(lanes(p).main.elements.size(), 1u);
  EXPECT_EQ(lanes(p).main.elements[0].id(), "v");
  EXPECT_EQ(lanes(p).main.elements[0].name(), "Clip [muted] (left)");

  p = base;
  auto r = apply_editor_command(p, cmd(split_at(2 * kSec, {{"main", "v"}}, pm::RetainSide::Right)), s.edit);
  // Here the left part is the one dropped, so the clip now begins at the cut and the remaining
  // part is selected.
  ASSERT_EQ(lanes(p).main.elements.size(), 1u);
  EXPECT_EQ(lanes(p).main.elements[0].start_time(), 2 * kSec);
  EXPECT_EQ(r->selection->selected_elements.size(), 1u);

  // Wrong track: nothing; two references to one element: one split.
  p = base;
  lanes(p).overlay.push_back(track("o", TrackType::Video, {image("i", 0, 4 * kSec)}));
  // Only {main, v} and {o, i} name an element on its real track; the other pairs are skipped
  // without an error. The selection follows the order of the tracks, not of the references, as v
  // was named before i.
  r = apply_editor_command(
      p, cmd(split_at(2 * kSec, {{"o", "v"}, {"main", "v"}, {"main", "v"}, {"main", "i"}, {"o", "i"}})), s.edit);
  EXPECT_EQ(lanes(p).main.elements.size(), 2u);
  EXPECT_EQ(lanes(p).overlay[0].elements.size(), 2u);
  EXPECT_EQ(lanes(p).overlay[0].elements[1].type, ElementType::Image);
  ASSERT_EQ(r->selection->selected_elements.size(), 2u);
  EXPECT_EQ(r->selection->selected_elements[0].track_id, "o");  // overlay before main
}

TEST(Split, NewIdsAreVersion4Uuids) {
  auto p = project_with({video("a", 0, 4 * kSec), video("b", 4 * kSec, 4 * kSec)});
  // No services are passed in these two calls, so the ids come from the default generator instead
  // of the fixture's predictable "new-1" sequence.
  auto r = apply_editor_command(p, cmd(split_at(2 * kSec, {{"main", "a"}})));
  auto r2 = apply_editor_command(p, cmd(split_at(6 * kSec, {{"main", "b"}})));
  ASSERT_TRUE(r && r2);
  // The third group must begin with 4, the UUID version, and the fourth with 8, 9, a or b, whose
  // top two bits are the variant 10.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  const auto& id1 = r->selection->selected_elements[0].element_id;
  const auto& id2 = r2->selection->selected_elements[0].element_id;
  EXPECT_TRUE(std::regex_match(id1, form)) << id1;
  EXPECT_TRUE(std::regex_match(id2, form)) << id2;
  EXPECT_NE(id1, id2);
}

TEST(Delete, RemovesOnlyFromTheNamedTrack) {
  Services s;
  auto p = project_with({video("e1", 0, kSec)});
  lanes(p).overlay.push_back(track("t1", TrackType::Video));
  const auto before = p;
  // Element e1 is on main, so the reference through t1 matches nothing. The command still succeeds
  // and returns a selection that is set but empty, which differs from returning no selection.
  auto r = apply_editor_command(p, cmd(pm::DeleteElementsParams{{{"t1", "e1"}}}), s.edit);
  ASSERT_TRUE(r->selection);
  EXPECT_TRUE(r->selection->selected_elements.empty());
  EXPECT_EQ(p, before);
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::DeleteElementsParams{{{"main", "e1"}}}), s.edit));
  EXPECT_TRUE(lanes(p).main.elements.empty());
}

// Copies never join their source track. Those taken from main share one new track and keep their
// start times, while the audio copy gets a track of its own.
TEST(Duplicate, CopiesGoOnNewTracks) {
  Services s;
  auto p = project_with({video("a", 0, kSec), image("b", kSec, kSec)});
  lanes(p).overlay.push_back(track("o1", TrackType::Text));
  lanes(p).audio.push_back(track("au", TrackType::Audio, {audio("m", 0, kSec)}));
  // The graphic list is separate from the overlay list, and its elements are not duplicated: the
  // sticker is skipped here, and a request with nothing else gives an empty result at the end of
  // the test.
  lanes(p).graphic = std::vector<pm::Track>{track("g", TrackType::Graphic, {sticker("st", 0, 1)})};
  auto r = apply_editor_command(
      p, cmd(pm::DuplicateElementsParams{{{"main", "a"}, {"main", "b"}, {"au", "m"}, {"g", "st"}}}), s.edit);
  ASSERT_TRUE(r);
  ASSERT_EQ(lanes(p).overlay.size(), 2u);
  // The new track goes in front, so the text track o1 has moved to index 1. The same holds for the
  // new audio track below.
  const auto& copies = lanes(p).overlay[0];
  EXPECT_EQ(copies.name, "Video");
  EXPECT_EQ(copies.type, TrackType::Video);
  ASSERT_EQ(copies.elements.size(), 2u);
  EXPECT_EQ(copies.elements[0].name(), "Clip (copy)");
  EXPECT_EQ(copies.elements[1].type, ElementType::Image);
  EXPECT_EQ(copies.elements[1].start_time(), kSec);
  ASSERT_EQ(lanes(p).audio.size(), 2u);
  EXPECT_EQ(lanes(p).audio[0].name, "Audio");
  EXPECT_EQ(lanes(p).graphic->front().elements.size(), 1u);
  // Four references give three entries because the sticker was skipped. Each entry pairs the new
  // track's id with the copy's id, not the source's.
  EXPECT_EQ(r->selection->selected_elements,
            (std::vector<ElementRef>{{copies.id, copies.elements[0].id()},
                                     {copies.id, copies.elements[1].id()},
                                     {lanes(p).audio[0].id, lanes(p).audio[0].elements[0].id()}}));
  auto q = project_with();
  q.scenes[0].tracks.graphic = lanes(p).graphic;
  EXPECT_TRUE(apply_editor_command(q, cmd(pm::DuplicateElementsParams{{{"g", "st"}}}), s.edit)->is_empty());
}

TEST(Move, CreatesTracksChecksKindsAndAppends) {
  Services s;
  auto p = project_with({video("a", 0, kSec), video("b", kSec, kSec)});
  lanes(p).overlay.push_back(track("o1", TrackType::Video));
  lanes(p).overlay.push_back(track("o2", TrackType::Text, {sticker("st", 0, kSec)}));
  lanes(p).overlay.push_back(track("g1", TrackType::Graphic));

  // Snapshot for the three failures and the request without moves below. A refused command must
  // not leave behind a created track or a move that had already succeeded.
  const auto before = p;
  // A move names source track, target track, element and new start. The kind check follows the
  // insert table, where stickers belong on text tracks only.
  pm::MoveElementsParams bad{{{"o2", "g1", "st", 0}}, {}};
  EXPECT_EQ(apply_editor_command(p, cmd(bad), s.edit).error(), "Sticker elements cannot be placed on Graphic tracks");
  // The first move is valid. The second looks for b on the track "new", which the same request
  // would create and which does not hold it, so both the track and the first move have to be
  // discarded.
  pm::MoveElementsParams fails_second{{{"main", "o1", "a", 5}, {"new", "o1", "b", 0}}, {{"new", TrackType::Video, 0}}};
  EXPECT_EQ(apply_editor_command(p, cmd(fails_second), s.edit).error(), "source track or element not found");
  EXPECT_EQ(apply_editor_command(p, cmd(pm::MoveElementsParams{{{"main", "zz", "a", 5}}, {}}), s.edit).error(),
            "target track not found");
  // Tracks to create are ignored when there are no moves, so no empty track is added.
  EXPECT_TRUE(
      apply_editor_command(p, cmd(pm::MoveElementsParams{{}, {{"x", TrackType::Video, 0}}}), s.edit)->is_empty());
  EXPECT_EQ(p, before);

  // One request covers both cases: a goes to a track made by the same request, so creation has to
  // come before the target lookup, and b stays on main and only changes its start.
  pm::MoveElementsParams ok{{{"main", "created", "a", 7}, {"main", "main", "b", 9}},
                            {{"created", TrackType::Video, 0}}};
  auto r = apply_editor_command(p, cmd(ok), s.edit);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(lanes(p).overlay[0].id, "created");
  EXPECT_EQ(lanes(p).overlay[0].name, "Video");
  EXPECT_EQ(lanes(p).overlay[0].elements[0].start_time(), 7);
  ASSERT_EQ(lanes(p).main.elements.size(), 1u);
  EXPECT_EQ(lanes(p).main.elements[0].start_time(), 9);
  EXPECT_EQ(r->selection->selected_elements, (std::vector<ElementRef>{{"created", "a"}, {"main", "b"}}));
}

TEST(Move, OneIdInTwoMovesLandsOnce) {
  Services s;
  auto p = project_with({video("a", 0, kSec)});
  lanes(p).overlay.push_back(track("o1", TrackType::Video));
  // Both moves find a on main, its place before the command. The later one decides: a lands on
  // main at 8, nothing is left on o1, and the selection lists it once. Applying each move on its
  // own would put the id on two tracks.
  auto r = apply_editor_command(p, cmd(pm::MoveElementsParams{{{"main", "o1", "a", 5}, {"main", "main", "a", 8}}, {}}),
                                s.edit);
  ASSERT_TRUE(r);
  EXPECT_TRUE(lanes(p).overlay[0].elements.empty());
  ASSERT_EQ(lanes(p).main.elements.size(), 1u);
  EXPECT_EQ(lanes(p).main.elements[0].start_time(), 8);
  EXPECT_EQ(r->selection->selected_elements, (std::vector<ElementRef>{{"main", "a"}}));
}

TEST(TrackOps, InsertTrackPositions) {
  auto lanes_two = project_with().scenes[0].tracks;
  lanes_two.overlay = {track("x", TrackType::Video), track("y", TrackType::Video)};
  // Sorted by index: B at 0 first, then A at 5 is appended (position 3).
  auto p = project_with();
  lanes(p) = lanes_two;
  lanes(p).main.elements.push_back(video("m", 0, 1));
  // Moving m to where it already is makes the request count, since tracks are created only along
  // with a move. Index 5 lies past the end and is brought back to the end of the list.
  ASSERT_TRUE(
      apply_editor_command(p, cmd(pm::MoveElementsParams{{{"main", "main", "m", 0}},
                                                         {{"A", TrackType::Video, 5}, {"B", TrackType::Text, 0}}})));
  ASSERT_EQ(lanes(p).overlay.size(), 4u);
  EXPECT_EQ(lanes(p).overlay[0].id, "B");
  EXPECT_EQ(lanes(p).overlay[3].id, "A");
  auto l = lanes_two;
  l.audio = {track("a0", TrackType::Audio)};
  // insert_track picks the list by the track's type, so the index counts audio tracks here. 99 is
  // past the end and appends.
  insert_track(l, 0, new_track("first", TrackType::Audio));
  insert_track(l, 99, new_track("last", TrackType::Audio));
  EXPECT_EQ(l.audio.front().id, "first");
  EXPECT_EQ(l.audio.back().id, "last");
}

// Sets no duration, so the command has to supply one. Pass std::nullopt as media to test a request
// without a media id.
pm::InsertElementParams insert_of(ElementType type, pm::InsertPlacement placement,
                                  std::optional<std::string> media = "m", pm::Ticks start = 0) {
  pm::InsertElementParams p;
  p.element.type = type;
  p.element.start_time = start;
  p.element.media_id = std::move(media);
  p.placement = std::move(placement);
  return p;
}

using IP = pm::InsertPlacement;

TEST(Insert, CompatibilityAndPlacementTables) {
  Services s;
  auto p = project_with({video("v", 0, kSec)});
  lanes(p).overlay.push_back(track("txt", TrackType::Text));
  // A sticker element itself: allowed on text tracks, placed by its own type on graphic ones.
  EXPECT_EQ(insert_element(lanes(p), IP{IP::Auto{TrackType::Graphic, {}}}, sticker("st", 0, kSec), s.ids).error(),
            "Sticker elements cannot be placed on Graphic tracks");
  auto on_text = insert_element(lanes(p), IP{IP::Auto{TrackType::Text, {}}}, sticker("st", 0, kSec), s.ids);
  ASSERT_TRUE(on_text);
  EXPECT_EQ(on_text->track_id, "txt");
  auto by_type = insert_element(lanes(p), IP{IP::Auto{}}, sticker("st", 0, kSec), s.ids);
  ASSERT_TRUE(by_type);
  // The outcome carries the edited tracks together with the chosen track's id, so the checks read
  // by_type->tracks and not p. The new graphic track sits in the overlay list, not in the separate
  // graphic list.
  EXPECT_EQ(by_type->tracks.overlay[0].type, TrackType::Graphic);
  EXPECT_EQ(by_type->tracks.overlay[0].id, by_type->track_id);
  // Stickers are built as video elements (the interface relies on it), so a
  // sticker request placed by type lands on a video track.
  auto r = apply_editor_command(p, cmd(insert_of(ElementType::Sticker, IP{IP::Auto{}})), s.edit);
  ASSERT_TRUE(r) << r.error();
  // ref points into r, so it must not be used once r is assigned again further down.
  const auto& ref = r->selection->selected_elements[0];
  EXPECT_EQ(find(p, ref.track_id, ref.element_id)->type, ElementType::Video);
  // The name still comes from the requested type, though the element built is a video.
  EXPECT_EQ(find(p, ref.track_id, ref.element_id)->name(), "Sticker");

  // HTML/CSS may be asked onto a text track; by its own type it goes to a graphic track.
  auto q = project_with();
  lanes(q).overlay.push_back(track("txt", TrackType::Text));
  r = apply_editor_command(q, cmd(insert_of(ElementType::HtmlCss, IP{IP::FirstAvailable{TrackType::Text}})), s.edit);
  EXPECT_EQ(r->selection->selected_elements[0].track_id, "txt");
  // txt cannot be used this time: without a requested type the search is for a graphic track, and
  // as there is none, one is made on top. Tracks made by an insert are named "Graphic track" or
  // "Video track", while moves and duplicates use the bare "Video".
  r = apply_editor_command(q, cmd(insert_of(ElementType::HtmlCss, IP{IP::FirstAvailable{}})), s.edit);
  EXPECT_EQ(lanes(q).overlay[0].type, TrackType::Graphic);
  EXPECT_EQ(lanes(q).overlay[0].name, "Graphic track");
  EXPECT_EQ(r->selection->selected_elements[0].track_id, lanes(q).overlay[0].id);
}

TEST(Insert, MessagesAndConstruction) {
  Services s;
  auto p = project_with({video("v", 0, kSec)});
  lanes(p).graphic = std::vector<pm::Track>{track("g", TrackType::Graphic)};
  // Compared after the six refusals below: none of them may leave an element or a new track in p.
  const auto before = p;
  EXPECT_EQ(apply_editor_command(p, cmd(insert_of(ElementType::Image, IP{IP::Auto{}}, std::nullopt)), s.edit).error(),
            "element requires mediaId");
  auto fx = insert_of(ElementType::Effect, IP{IP::Auto{}});
  EXPECT_EQ(apply_editor_command(p, cmd(fx), s.edit).error(), "effect element must have effectType");
  EXPECT_EQ(apply_editor_command(p, cmd(insert_of(ElementType::Video, IP{IP::Explicit{"g"}})), s.edit).error(),
            "no compatible placement");
  // Direction words are matched exactly, so "Above" fails. The next request spells it "above",
  // passes this check and fails on the drag direction instead.
  EXPECT_EQ(apply_editor_command(p, cmd(insert_of(ElementType::Video, IP{IP::PreferIndex{0, "Above", {}, false, {}}})),
                                 s.edit)
                .error(),
            "invalid hover direction: Above");
  EXPECT_EQ(apply_editor_command(
                p, cmd(insert_of(ElementType::Video, IP{IP::PreferIndex{0, "above", "left", false, {}}})), s.edit)
                .error(),
            "invalid vertical drag direction: left");
  pm::AddTextParams blank;
  // Content made only of spaces counts as missing.
  blank.content = "   ";
  EXPECT_EQ(apply_editor_command(p, cmd(blank), s.edit).error(), "content is required");
  EXPECT_EQ(p, before);

  // An image without duration: 5 s; explicit onto an occupied track overlaps.
  auto r = apply_editor_command(p, cmd(insert_of(ElementType::Image, IP{IP::Explicit{"main"}}, "m", 0)), s.edit);
  ASSERT_TRUE(r);
  // img points into p, so it is good only until the next edit.
  const auto* img = find(p, "main", r->selection->selected_elements[0].element_id);
  EXPECT_EQ(img->type, ElementType::Image);
  EXPECT_EQ(img->name(), "Image");
  EXPECT_EQ(img->duration(), 5 * kSec);
  EXPECT_EQ(lanes(p).main.elements[1].id(), img->id());  // equal start: listed after

  // Audio requests build video elements placed as video.
  r = apply_editor_command(p, cmd(insert_of(ElementType::Audio, IP{IP::Auto{}}, "m", 0)), s.edit);
  const auto& aref = r->selection->selected_elements[0];
  EXPECT_EQ(find(p, aref.track_id, aref.element_id)->type, ElementType::Video);
}

TEST(Insert, NewTrackPositionsAndMainTrackStart) {
  Services s;
  auto p = project_with({video("v", 2 * kSec, kSec)});
  for (int i = 0; i < 3; ++i) lanes(p).overlay.push_back(track("o" + std::to_string(i), TrackType::Text));
  // The clip would overlap v on main, and the overlays are text tracks, so it gets a new track.
  // The 1 in the placement is that track's index, which puts it between o0 and o1.
  auto r = apply_editor_command(p, cmd(insert_of(ElementType::Video, IP{IP::Auto{{}, 1}}, "m", 2 * kSec)), s.edit);
  ASSERT_TRUE(r);
  EXPECT_EQ(lanes(p).overlay[1].elements[0].id(), r->selection->selected_elements[0].element_id);
  EXPECT_EQ(lanes(p).overlay[1].name, "Video track");
  // Before the first clip of the main track: moved to 0.
  auto q = project_with({video("v", 2 * kSec, kSec)});
  r = apply_editor_command(q, cmd(insert_of(ElementType::Video, IP{IP::Explicit{"main"}}, "m", kSec)), s.edit);
  EXPECT_EQ(lanes(q).main.elements[0].start_time(), 0);
  // addText with style.
  pm::AddTextParams t;
  t.content = "Hi";
  t.duration = kSec;
  // Style entries end up in the same parameter map as the text, so fontSize and content are read
  // side by side below.
  t.style["fontSize"] = pm::JsonValue(48);
  r = apply_editor_command(q, cmd(t), s.edit);
  ASSERT_TRUE(r) << r.error();
  const auto* te = find(q, r->selection->selected_elements[0].track_id, r->selection->selected_elements[0].element_id);
  EXPECT_EQ(te->params().at("fontSize").get(), pm::JsonValue(48));
  EXPECT_EQ(te->params().at("content").get(), pm::JsonValue("Hi"));
  EXPECT_EQ(te->name(), "Text");
}

}  // namespace
}  // namespace zelvane::editor_commands
