// Worked cases of the scene commands, driven through apply_editor_command:
// the numbers and names the interface shows after each edit.

#include <gtest/gtest.h>

#include "fixture.h"

namespace zelvane::editor_commands {
namespace {

using namespace testing;
using pm::ElementType;
using pm::TrackType;

// Works on its own copy of the element and leaves the duration alone. A rate of 0.0 means no
// retime record at all, which is different from one with rate 1. Only visual elements fit, since
// std::get throws for other bodies.
pm::TimelineElement with_trims(pm::TimelineElement e, pm::Ticks trim_start, pm::Ticks trim_end, double rate = 0.0) {
  auto& v = std::get<pm::VisualElement>(e.body);
  v.trim_start = trim_start;
  v.trim_end = trim_end;
  if (rate != 0.0) {
    v.retime = pm::RetimeConfig{};
    v.retime->rate = rate;
  }
  return e;
}

// Each row rolls the cut at the end of clip a by an offset and checks how far it really moved. The
// roll must be shortened to what both clips allow, and must fail without touching the project when
// there is no right neighbour or no room.
TEST(RollCases, ClampsAdjacencyAndTies) {
  Services s;
  struct Row {
    const char* what;
    std::vector<pm::TimelineElement> main;
    pm::Ticks offset;
    pm::Ticks applied;  // the cut's move; 0: the roll fails with `message`
    const char* right;
    const char* message;
  };
  // The first row leaves b its minimum of 33,333 ticks: 2,000,000 - 33,333 = 1,966,667. In the
  // second, 500,000 trimmed source ticks at rate 2 play in 250,000 timeline ticks, which is all
  // that a can grow. The next two put the adjacency limit at 1,000 ticks inclusive. In the tie, c
  // starts at 999,500 and b at 1,000,500, both 500 from the cut, so list order decides.
  const Row rows[] = {
      {"image left: only the right clip's minimum length limits",
       {image("a", 0, 2 * kSec), video("b", 2 * kSec, 2 * kSec)},
       10 * kSec,
       1'966'667,
       "b",
       ""},
      {"video left at rate 2: the media after its out-point limits",
       {with_trims(video("a", 0, 2 * kSec), 0, 500'000, 2.0), video("b", 2 * kSec, 10 * kSec)},
       kSec,
       250'000,
       "b",
       ""},
      {"right clip 1000 ticks after the cut is adjacent",
       {image("a", 0, kSec), image("b", kSec + 1'000, kSec)},
       10,
       10,
       "b",
       ""},
      {"right clip 1001 ticks after the cut is not",
       {image("a", 0, kSec), image("b", kSec + 1'001, kSec)},
       10,
       0,
       "",
       "roll_edit: no clip adjacent to the right of a (cut at 1000000 ticks)"},
      {"equal distance: the earlier in the list wins",
       {image("a", 0, kSec), image("c", kSec - 500, kSec), image("b", kSec + 500, kSec)},
       10,
       10,
       "c",
       ""},
      {"a left clip at the minimum length cannot roll earlier",
       {image("a", 0, 33'333), image("b", 33'333, kSec)},
       -10,
       0,
       "",
       "roll_edit: no room to roll the cut (media or minimum-duration limit)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto p = project_with(row.main);
    const auto before = p;
    // Read as a number before the edit, because find points into p and would show the new duration
    // afterwards.
    const pm::Ticks left_duration = find(p, "main", "a")->duration();
    auto r = apply_editor_command(p, cmd(pm::RollEditParams{"main", "a", {}, row.offset}), s.edit);
    if (row.applied == 0) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), row.message);
      EXPECT_EQ(p, before);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    const auto* right_before = timeline_engine::find_target_element(before.scenes[0].tracks, "main", row.right);
    // The left clip grows by as much as the right clip starts later and shrinks, so the right
    // clip's end stays put. Any gap between the two is kept too: the clip 1,000 ticks after the
    // cut is still 1,000 ticks after it.
    EXPECT_EQ(find(p, "main", "a")->duration(), left_duration + row.applied);
    EXPECT_EQ(find(p, "main", row.right)->start_time(), right_before->start_time() + row.applied);
    EXPECT_EQ(find(p, "main", row.right)->duration(), right_before->duration() - row.applied);
    EXPECT_EQ(r->selection->selected_elements, (std::vector<ElementRef>{{"main", "a"}, {"main", row.right}}));
    // Clip a comes first in each row's list, so index 0 is its old state; stretching an image must
    // not turn it into a video.
    EXPECT_EQ(find(p, "main", "a")->type, before.scenes[0].tracks.main.elements[0].type);
  }
  // At rate 2 the 250,000 timeline ticks used up all 500,000 source ticks.
  auto p = project_with(rows[1].main);
  // The right clip is named here, where the rows leave that field empty and let the command find
  // the neighbour.
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::RollEditParams{"main", "a", "b", kSec}), s.edit));
  EXPECT_EQ(vis(find(p, "main", "a")).trim_end, 0);
}

// A slip shifts the source window under a clip and leaves its place and length on the timeline
// alone. Text has no such window, so slipping it succeeds and changes nothing, while an unknown
// track is still an error.
TEST(SlipCases, TextAndMissingTracks) {
  Services s;
  auto p = project_with({with_trims(video("v", 3 * kSec, 4 * kSec), 2 * kSec, 6 * kSec)});
  lanes(p).overlay.push_back(track("t", TrackType::Text, {text("x", 0, kSec)}));
  // Moving 5 s earlier would put trim_start at 2 - 5 = -3 s, so the move stops at 2 s: the start
  // trim falls to 0 and the end trim grows from 6 s to 8 s. Their sum stays 8 s.
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::SlipClipParams{"main", "v", -5 * kSec}), s.edit));
  EXPECT_EQ(vis(find(p, "main", "v")).trim_start, 0);
  EXPECT_EQ(vis(find(p, "main", "v")).trim_end, 8 * kSec);  // the window moves as a whole
  EXPECT_EQ(find(p, "main", "v")->start_time(), 3 * kSec);
  EXPECT_EQ(find(p, "main", "v")->duration(), 4 * kSec);

  const auto before = p;
  auto r = apply_editor_command(p, cmd(pm::SlipClipParams{"t", "x", kSec}), s.edit);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->selection->selected_elements, (std::vector<ElementRef>{{"t", "x"}}));
  EXPECT_EQ(p, before);
  EXPECT_EQ(apply_editor_command(p, cmd(pm::SlipClipParams{"nope", "x", kSec}), s.edit).error(),
            "element not found: x on nope");
}

// For a video the speed changes the duration; for text it is only written into the name.
TEST(SpeedCases, DurationsAndTags) {
  Services s;
  auto p = project_with({video("v", 0, 4 * kSec)});
  lanes(p).overlay.push_back(track("t", TrackType::Text, {text("x", 0, kSec, "T")}));
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::ChangeSpeedParams{"main", "v", 2.0}), s.edit));
  EXPECT_EQ(find(p, "main", "v")->duration(), 2 * kSec);
  // The new duration has to come from the speed already in force: 2 s at speed 2 holds 4 s of
  // source, which lasts 4 s at speed 1. Dividing the current 2 s by 1 would leave the clip at half
  // its length.
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::ChangeSpeedParams{"main", "v", 1.0}), s.edit));
  EXPECT_EQ(find(p, "main", "v")->duration(), 4 * kSec);  // the tag said 2

  ASSERT_TRUE(apply_editor_command(p, cmd(pm::ChangeSpeedParams{"t", "x", 2.0}), s.edit));
  EXPECT_EQ(find(p, "t", "x")->name(), "T [speed=2.000]");
  // The second speed replaces the first tag instead of adding another, and the text still lasts 1
  // s.
  auto r = apply_editor_command(p, cmd(pm::ChangeSpeedParams{"t", "x", 0.5}), s.edit);
  EXPECT_EQ(find(p, "t", "x")->name(), "T [speed=0.500]");
  EXPECT_EQ(find(p, "t", "x")->duration(), kSec);
  EXPECT_EQ(r->selection->selected_elements, (std::vector<ElementRef>{{"t", "x"}}));
  EXPECT_EQ(apply_editor_command(p, cmd(pm::ChangeSpeedParams{"t", "v", 2.0}), s.edit).error(),
            "element not found: v on t");
}

// The freeze point arrives in seconds and is stored in ticks on visual elements: 1.5 s becomes
// 1,500,000. Text gets a name tag in seconds instead.
TEST(FreezeCases, TicksAndTags) {
  Services s;
  // Both hold values must give the same result, so the project is rebuilt for each one.
  for (double hold : {3.0, 0.0}) {
    auto p = project_with({video("v", 0, 4 * kSec), image("i", 4 * kSec, kSec)});
    lanes(p).overlay.push_back(track("t", TrackType::Text, {text("x", 0, kSec, "T")}));
    for (const char* id : {"v", "i"}) {
      ASSERT_TRUE(apply_editor_command(p, cmd(pm::FreezeFrameParams{"main", id, 1.5, hold}), s.edit));
      EXPECT_EQ(vis(find(p, "main", id)).freeze_at_ticks, 1'500'000);
    }
    EXPECT_EQ(find(p, "main", "i")->type, ElementType::Image);
    EXPECT_EQ(find(p, "main", "v")->duration(), 4 * kSec);  // no hold length is applied
    ASSERT_TRUE(apply_editor_command(p, cmd(pm::FreezeFrameParams{"t", "x", 1.5, hold}), s.edit));
    EXPECT_EQ(find(p, "t", "x")->name(), "T [freeze=1.500]");
  }
}

// Audio and text carry their flags as name tags, while visual elements use real fields. The steps
// build on one project, so their order matters: the clip muted early on is the one that soloing
// later has to unmute.
TEST(FlagCases, MuteLoopAndLockNames) {
  Services s;
  auto p = project_with({video("v", 0, kSec, "Clip [loop]")});
  lanes(p).audio.push_back(track("a", TrackType::Audio, {audio("m", 0, kSec, "Voice")}));
  lanes(p).overlay.push_back(track("t", TrackType::Text, {text("x", 0, kSec, "T")}));
  const struct {
    bool muted;
    const char* name;
  } steps[] = {{true, "Voice [muted]"}, {true, "Voice [muted]"}, {false, "Voice"}};
  for (const auto& step : steps) {
    ASSERT_TRUE(apply_editor_command(p, cmd(pm::SetElementMutedParams{"a", "m", step.muted}), s.edit));
    EXPECT_EQ(find(p, "a", "m")->name(), step.name);
  }
  // Writing a flag on a visual element also cleans old tags out of its name. The [loop] tag is
  // dropped and not turned into the field, so loop stays false.
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::SetElementMutedParams{"main", "v", true}), s.edit));
  EXPECT_EQ(find(p, "main", "v")->name(), "Clip");
  EXPECT_TRUE(vis(find(p, "main", "v")).muted);
  EXPECT_FALSE(vis(find(p, "main", "v")).loop);

  const auto before = p;
  // Turning off a loop that was never on still succeeds and selects the element, but the project
  // stays equal to the copy.
  auto r = apply_editor_command(p, cmd(pm::SetElementLoopParams{"t", "x", false}), s.edit);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->selection->selected_elements, (std::vector<ElementRef>{{"t", "x"}}));
  EXPECT_EQ(p, before);
  EXPECT_EQ(apply_editor_command(p, cmd(pm::DetachAudioParams{"zz", "m"}), s.edit).error(),
            "element not found: m on zz");

  // Soloing twice gives one tag; an empty track name locks to the symbol and a space.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(apply_editor_command(p, cmd(pm::SoloTrackParams{"main"}), s.edit));
  }
  EXPECT_EQ(find(p, "t", "x")->name(), "T [muted]");
  EXPECT_EQ(find(p, "a", "m")->name(), "Voice [muted]");
  // The mute set on this clip earlier is cleared, so soloing a track unmutes its own elements as
  // well as muting the others.
  EXPECT_FALSE(vis(find(p, "main", "v")).muted);
  lanes(p).overlay[0].name = "";
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::LockTrackParams{"t", true}), s.edit));
  EXPECT_EQ(lanes(p).overlay[0].name, "\xF0\x9F\x94\x92 ");
}

// Closing gaps packs a track's elements end to end from 0. Here a ends at 2 s, so b moves to 2 s,
// and b's 1 s length puts c at 3 s.
TEST(CloseGapCases, PacksSharedIdsAndTwinTracks) {
  Services s;
  auto p = project_with({video("a", 0, 2 * kSec), video("b", 5 * kSec, kSec), video("c", 10 * kSec, 3 * kSec)});
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::CloseGapParams{"main"}), s.edit));
  EXPECT_EQ(find(p, "main", "b")->start_time(), 2 * kSec);
  EXPECT_EQ(find(p, "main", "c")->start_time(), 3 * kSec);

  // Two elements sharing an id both take the start of the later one; a second
  // track with the named id moves too; other tracks never move.
  auto q = project_with();
  // Packing two 1 s clips gives the starts 0 and 1 s. As both are called d, the last start, 1 s,
  // applies to both. The clip on the second o track would pack to 0 by itself, so its 1 s shows
  // that the start is taken by element id.
  lanes(q).overlay.push_back(track("o", TrackType::Video, {video("d", 4 * kSec, kSec), video("d", kSec, kSec)}));
  lanes(q).overlay.push_back(track("o", TrackType::Video, {video("d", 9 * kSec, kSec)}));
  lanes(q).overlay.push_back(track("x", TrackType::Video, {video("d", 9 * kSec, kSec)}));
  auto r = apply_editor_command(q, cmd(pm::CloseGapParams{"o"}), s.edit);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_empty());
  for (const auto& e : lanes(q).overlay[0].elements) EXPECT_EQ(e.start_time(), kSec);
  EXPECT_EQ(lanes(q).overlay[1].elements[0].start_time(), kSec);
  EXPECT_EQ(lanes(q).overlay[2].elements[0].start_time(), 9 * kSec);
}

// Copies go to new tracks, one for each source track, and each new track is put at the front of
// the overlay list. The track made last therefore ends up at index 0, and the two originals are
// pushed back to 2 and 3.
TEST(DuplicateCases, LaterSourceTrackLandsInFront) {
  Services s;
  auto p = project_with();
  lanes(p).overlay.push_back(track("o1", TrackType::Video, {video("a", 0, kSec)}));
  lanes(p).overlay.push_back(track("o2", TrackType::Text, {text("b", 0, kSec, "T")}));
  // The last reference names b on o1, where there is no such element; it is skipped and does not
  // fail the command.
  auto r = apply_editor_command(
      p, cmd(pm::DuplicateElementsParams{{{"o1", "a"}, {"o2", "b"}, {"o2", "b"}, {"o1", "b"}}}), s.edit);
  ASSERT_TRUE(r);
  ASSERT_EQ(lanes(p).overlay.size(), 4u);
  EXPECT_EQ(lanes(p).overlay[0].type, TrackType::Text);  // made for o2, visited later
  EXPECT_EQ(lanes(p).overlay[0].name, "Text");
  EXPECT_EQ(lanes(p).overlay[1].type, TrackType::Video);
  ASSERT_EQ(lanes(p).overlay[0].elements.size(), 1u);  // one copy for a reference given twice
  EXPECT_EQ(lanes(p).overlay[0].elements[0].name(), "T (copy)");
  // The selection follows the source order, o1 before o2, which is the reverse of the order of the
  // new tracks.
  EXPECT_EQ(r->selection->selected_elements,
            (std::vector<ElementRef>{{lanes(p).overlay[1].id, lanes(p).overlay[1].elements[0].id()},
                                     {lanes(p).overlay[0].id, lanes(p).overlay[0].elements[0].id()}}));
  EXPECT_TRUE(apply_editor_command(p, cmd(pm::DuplicateElementsParams{}), s.edit)->is_empty());
}

// Without a track id the text goes to the first track that can take it, here passing over the
// video track o. With a track id that track is used or the command fails.
TEST(AddTextCases, ContentStyleAndPlacement) {
  Services s;
  auto p = project_with({video("v", 0, kSec)});
  lanes(p).overlay.push_back(track("o", TrackType::Video));
  lanes(p).overlay.push_back(track("words", TrackType::Text));
  pm::AddTextParams t;
  t.content = " Hi ";
  t.duration = kSec;
  // The style brings its own content entry, which must lose to the content parameter; other style
  // entries pass through. The spaces around Hi are kept.
  t.style["content"] = pm::JsonValue("old");
  t.style["color"] = pm::JsonValue("#fff");
  auto r = apply_editor_command(p, cmd(t), s.edit);
  ASSERT_TRUE(r) << r.error();
  // Refers into r, so the second command stores its result in r2 and this id can still be
  // compared.
  const auto& ref = r->selection->selected_elements.at(0);
  EXPECT_EQ(ref.track_id, "words");  // the first text track
  const auto* e = find(p, ref.track_id, ref.element_id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, ElementType::Text);
  EXPECT_EQ(e->params().at("content").get(), pm::JsonValue(" Hi "));
  EXPECT_EQ(e->params().at("color").get(), pm::JsonValue("#fff"));

  pm::AddTextParams bare;
  bare.content = "Yo";
  bare.track_id = "words";
  bare.start_time = 2 * kSec;
  bare.duration = kSec;
  auto r2 = apply_editor_command(p, cmd(bare), s.edit);
  ASSERT_TRUE(r2);
  EXPECT_NE(r2->selection->selected_elements[0].element_id, ref.element_id);
  // With no style given, content is the only parameter stored.
  EXPECT_EQ(find(p, "words", r2->selection->selected_elements[0].element_id)->params().size(), 1u);
  // An unknown track is an error; the text does not fall back to the words track.
  bare.track_id = "gone";
  EXPECT_FALSE(apply_editor_command(p, cmd(bare), s.edit));
}

// Element ids may repeat across tracks, so a move must take the element from the named source
// track only. The names tell the two apart: Clip is the default on main, Twin sits on o1 and must
// keep its track and its start of 5 s.
TEST(MoveCases, LeavesSameIdElementsOnOtherTracks) {
  Services s;
  auto p = project_with({video("a", 0, kSec)});
  lanes(p).overlay.push_back(track("o1", TrackType::Video, {video("a", 5 * kSec, kSec, "Twin")}));
  lanes(p).overlay.push_back(track("o2", TrackType::Video));
  auto r = apply_editor_command(p, cmd(pm::MoveElementsParams{{{"main", "o2", "a", 7}}, {}}), s.edit);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(lanes(p).main.elements.empty());
  ASSERT_EQ(lanes(p).overlay[0].elements.size(), 1u);
  EXPECT_EQ(lanes(p).overlay[0].elements[0].name(), "Twin");
  EXPECT_EQ(lanes(p).overlay[0].elements[0].start_time(), 5 * kSec);
  ASSERT_EQ(lanes(p).overlay[1].elements.size(), 1u);
  EXPECT_EQ(lanes(p).overlay[1].elements[0].name(), "Clip");
  EXPECT_EQ(lanes(p).overlay[1].elements[0].start_time(), 7);
  EXPECT_EQ(r->selection->selected_elements, (std::vector<ElementRef>{{"o2", "a"}}));
}

}  // namespace
}  // namespace zelvane::editor_commands
