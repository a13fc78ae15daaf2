// Clip timing and clip flag edits driven through apply_editor_command.
#include <gtest/gtest.h>

#include "fixture.h"
#include "zelvane/editor_commands/clip_flags.h"
#include "zelvane/editor_commands/clip_timing.h"
#include "zelvane/editor_commands/element_ops.h"

namespace zelvane::editor_commands {
namespace {

using namespace testing;
using pm::TrackType;

TEST(ElementAccess, LookupsAndFailuresLeaveTheProjectUnchanged) {
  auto p = project_with({video("e0", 0, kSec)});
  lanes(p).overlay.push_back(track("t1", TrackType::Video, {video("e1", 0, kSec)}));
  // The main track is searched before the overlays, so it wins when an id is shared.
  lanes(p).overlay.push_back(track("main", TrackType::Video));  // shares the main track's id
  EXPECT_EQ(find_scene_track(lanes(p), "main"), &lanes(p).main);
  const auto before = p;
  Services s;
  // Clip e0 does exist, but on the main track. The lookup stays on the track that was named and
  // does not search the others.
  auto r = apply_editor_command(p, cmd(pm::TrimElementParams{"t1", "e0", 1, 2, {}, {}}), s.edit);
  EXPECT_EQ(r.error(), "element not found: e0 on t1");
  EXPECT_EQ(p, before);
}

// Where the mute flag is kept depends on the kind of element. Text carries it as a [muted] token
// in the name, and an image has a real field for it.
TEST(ElementAccess, MutedTokensAndFields) {
  auto t = text("x", 0, 1, "Title [muted]");
  // The token is already there, so muting again must not add a second one.
  set_element_muted(t, true);
  EXPECT_EQ(t.name(), "Title [muted]");
  set_element_muted(t, false);
  EXPECT_EQ(t.name(), "Title");
  auto i = image("i", 0, 1, "Logo [loop] [freeze=1.000]");
  set_element_muted(i, true);
  EXPECT_EQ(i.type, pm::ElementType::Image);
  EXPECT_TRUE(vis(&i).muted);
  // Setting the field also clears flag tokens out of the name, including the loop and freeze
  // tokens that have nothing to do with muting.
  EXPECT_EQ(i.name(), "Logo");
}

TEST(ClipTiming, TrimStoresValuesUnchecked) {
  auto p = project_with({video("v", 0, 10 * kSec)});
  lanes(p).overlay.push_back(track("t", TrackType::Text, {text("x", 0, kSec)}));
  Services s;
  // Negative trims are stored as given, with no clamping to zero or to the clip's length.
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::TrimElementParams{"main", "v", -5, -7, 3, 4}), s.edit));
  EXPECT_EQ(vis(find(p, "main", "v")).trim_start, -5);
  EXPECT_EQ(vis(find(p, "main", "v")).trim_end, -7);
  EXPECT_EQ(find(p, "main", "v")->start_time(), 3);
  // Text has no trims, so the two nines have no effect here. The given start is applied, and the
  // duration left unset keeps its old value.
  auto r = apply_editor_command(p, cmd(pm::TrimElementParams{"t", "x", 9, 9, 2 * kSec, {}}), s.edit);
  ASSERT_TRUE(r);
  EXPECT_EQ(find(p, "t", "x")->start_time(), 2 * kSec);
  EXPECT_EQ(find(p, "t", "x")->duration(), kSec);
  EXPECT_EQ(r->selection->selected_elements, (std::vector<ElementRef>{{"t", "x"}}));
}

// A speed change keeps the covered source the same: new duration = old duration * old speed / new
// speed. The old speed therefore has to be read back correctly, from the name token or from the
// retime.
TEST(ClipTiming, ChangeSpeedUsesTheTokenOrTheRetimeRate) {
  Services s;
  auto p = project_with({video("v", 0, 10 * kSec)});
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::ChangeSpeedParams{"main", "v", 2.0}), s.edit));
  EXPECT_EQ(find(p, "main", "v")->duration(), 5 * kSec);
  EXPECT_EQ(find(p, "main", "v")->name(), "Clip [speed=2.000]");
  // The clip is now 5 s at speed 2, so it covers 10 s of source and lasts 2.5 s at speed 4. Taking
  // the old speed as 1 would give 1.25 s. The token is replaced, not added a second time.
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::ChangeSpeedParams{"main", "v", 4.0}), s.edit));
  EXPECT_EQ(find(p, "main", "v")->duration(), 2'500'000);
  EXPECT_EQ(find(p, "main", "v")->name(), "Clip [speed=4.000]");

  // With a retime, its rate follows the new speed, so the second change reads
  // 2.0 (not the stale 1.0) and the clip covers the same source: 2.5 s.
  auto q = project_with({video("v", 0, 10 * kSec)});
  std::get<pm::VisualElement>(lanes(q).main.elements[0].body).retime = pm::RetimeConfig{};
  ASSERT_TRUE(apply_editor_command(q, cmd(pm::ChangeSpeedParams{"main", "v", 2.0}), s.edit));
  EXPECT_EQ(find(q, "main", "v")->duration(), 5 * kSec);
  EXPECT_EQ(vis(find(q, "main", "v")).retime->rate, 2.0);
  ASSERT_TRUE(apply_editor_command(q, cmd(pm::ChangeSpeedParams{"main", "v", 4.0}), s.edit));
  EXPECT_EQ(find(q, "main", "v")->duration(), 2'500'000);
  EXPECT_EQ(vis(find(q, "main", "v")).retime->rate, 4.0);
}

// Speeds are held between 0.1 and 20. NaN becomes 1 and has to be caught separately, since it
// compares false with both bounds and would slip through a plain clamp.
TEST(ClipTiming, SpeedBoundsAndOtherKinds) {
  const struct {
    double speed;
    const char* name;
  } rows[] = {{std::nan(""), "Clip [speed=1.000]"},
              {0.0, "Clip [speed=0.100]"},
              {-3.0, "Clip [speed=0.100]"},
              {50.0, "Clip [speed=20.000]"}};
  for (const auto& row : rows) {
    auto e = video("v", 0, kSec);
    change_speed(e, sanitize_speed(row.speed));
    EXPECT_EQ(e.name(), row.name);
  }
  // Audio gets only the name token; its duration does not follow the speed.
  auto a = audio("a", 0, kSec);
  change_speed(a, 2.0);
  EXPECT_EQ(a.duration(), kSec);
  EXPECT_EQ(a.name(), "Music [speed=2.000]");
}

// Reversing is a toggle. Audio keeps the state in a name token, so a second call restores the
// plain name.
TEST(ClipTiming, ReverseAndFreeze) {
  auto a = audio("a", 0, kSec, "Voice");
  reverse_element(a);
  EXPECT_EQ(a.name(), "Voice [reversed]");
  reverse_element(a);
  EXPECT_EQ(a.name(), "Voice");
  auto v = video("v", 0, kSec, "Shot [reversed]");
  // For video the field is what gets toggled. A [reversed] token in the name is neither read as
  // the present state nor removed, so the clip ends up reversed with its name unchanged.
  reverse_element(v);
  EXPECT_TRUE(vis(&v).is_reversed);
  EXPECT_EQ(v.name(), "Shot [reversed]");

  freeze_frame(v, 2.5);
  EXPECT_EQ(vis(&v).freeze_at_ticks, 2'500'000);
  // Seconds become ticks by multiplying by 1'000'000 and rounding to the nearest, with halves
  // going away from zero: 2.5 ticks give 3, -2.5 give -3, and -0.4 gives 0. Plain truncation would
  // give 2 and -2.
  for (auto [sec, ticks] : {std::pair{-0.0000004, 0LL}, {0.0000025, 3LL}, {-0.0000025, -3LL}}) {
    freeze_frame(v, sec);
    EXPECT_EQ(vis(&v).freeze_at_ticks, ticks);
  }
  // A sticker keeps the freeze time in its name, and the new value replaces the old token.
  auto st = sticker("s", 0, kSec, "Star [freeze=1.000]");
  freeze_frame(st, 2.5);
  EXPECT_EQ(st.name(), "Star [freeze=2.500]");
}

// Slipping adds the offset to trim_start and takes it from trim_end, so their sum stays at 3000
// here. The offset is limited to what each side has: 5000 is cut to 2000, giving 3000 and 0, and
// -5000 is cut to -1000, giving 0 and 3000. The clip's length on the timeline does not change.
TEST(ClipTiming, SlipMovesTheSourceWindowWithinTheTrims) {
  const struct {
    pm::Ticks offset;
    pm::Ticks trim_start;
    pm::Ticks trim_end;
  } rows[] = {{300, 1300, 1700}, {-400, 600, 2400}, {5000, 3000, 0}, {-5000, 0, 3000}, {0, 1000, 2000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.offset);
    auto p = project_with({video("v", 0, kSec)});
    auto& body = std::get<pm::VisualElement>(lanes(p).main.elements[0].body);
    body.trim_start = 1000;
    body.trim_end = 2000;
    Services s;
    ASSERT_TRUE(apply_editor_command(p, cmd(pm::SlipClipParams{"main", "v", row.offset}), s.edit));
    EXPECT_EQ(vis(find(p, "main", "v")).trim_start, row.trim_start);
    EXPECT_EQ(vis(find(p, "main", "v")).trim_end, row.trim_end);
    EXPECT_EQ(find(p, "main", "v")->duration(), kSec);
  }
}

// Two clips with a cut at two seconds. The 500 tick gap between them is small enough for them to
// count as adjacent. The large trims on the inner sides leave media for the cut to move either
// way.
pm::Project roll_project() {
  auto a = video("a", 0, 2 * kSec);
  auto b = video("b", 2 * kSec + 500, 2 * kSec);
  std::get<pm::VisualElement>(a.body).trim_end = 10 * kSec;
  std::get<pm::VisualElement>(b.body).trim_start = 10 * kSec;
  return project_with({a, b});
}

TEST(ClipTiming, RollMovesTheCut) {
  Services s;
  auto p = roll_project();
  // The right-hand clip is left unset, so the command finds the neighbour itself.
  auto r = apply_editor_command(p, cmd(pm::RollEditParams{"main", "a", {}, 500'000}), s.edit);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(find(p, "main", "a")->duration(), 2'500'000);
  EXPECT_EQ(vis(find(p, "main", "a")).trim_end, 9'500'000);
  // The cut moves right by 500'000: a grows to 2.5 s and gives up that much of its end trim, while
  // b starts later, shrinks to 1.5 s and gains the same in start trim. The start goes from
  // 2'000'500 to 2'500'500, so the small gap is kept.
  EXPECT_EQ(find(p, "main", "b")->start_time(), 2'500'500);
  EXPECT_EQ(find(p, "main", "b")->duration(), 1'500'000);
  EXPECT_EQ(vis(find(p, "main", "b")).trim_start, 10'500'000);
  EXPECT_EQ(r->selection->selected_elements, (std::vector<ElementRef>{{"main", "a"}, {"main", "b"}}));

  // Limited by the right clip's minimum length.
  p = roll_project();
  // Clip a has 10 s of hidden media, enough for the 9 s asked for, but b lasts only 2 s. The cut
  // stops after 1'966'667 ticks, when b is down to 33'333.
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::RollEditParams{"main", "a", "b", 9 * kSec}), s.edit));
  EXPECT_EQ(find(p, "main", "b")->duration(), 33'333);
}

TEST(ClipTiming, RollMessages) {
  Services s;
  auto p = roll_project();
  // The two texts touch, so the row for x fails because of the element's kind and not for want of
  // a neighbour.
  lanes(p).overlay.push_back(track("t", TrackType::Text, {text("x", 0, kSec), text("y", kSec, kSec)}));
  const auto before = p;
  // The cut in the message for b is the clip's end: it starts at 2'000'500 and lasts 2'000'000,
  // giving 4'000'500. When a neighbour is requested by id, it must be the one actually found.
  const struct {
    pm::RollEditParams params;
    const char* message;
  } rows[] = {
      {{"main", "a", {}, 0}, "roll_edit: offsetTicks must be non-zero"},
      {{"nope", "a", {}, 1}, "track not found: nope"},
      {{"main", "zz", {}, 1}, "element not found: zz on main"},
      {{"main", "b", {}, 1}, "roll_edit: no clip adjacent to the right of b (cut at 4000500 ticks)"},
      {{"main", "a", "c", 1}, "roll_edit: adjacent clip is b, not the requested c"},
      {{"t", "x", {}, 1}, "roll_edit: x is not a trimmable clip"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(apply_editor_command(p, cmd(row.params), s.edit).error(), row.message);
  }
  // No media left after the left clip's out-point.
  std::get<pm::VisualElement>(lanes(p).main.elements[0].body).trim_end = 0;
  // With no end trim left, a cannot grow at all, so the possible movement is zero. That is
  // reported as an error and not carried out as a roll that does nothing.
  EXPECT_EQ(apply_editor_command(p, cmd(pm::RollEditParams{"main", "a", {}, 10}), s.edit).error(),
            "roll_edit: no room to roll the cut (media or minimum-duration limit)");
  // Puts the changed trim back, so that the comparison below covers the failed commands alone.
  std::get<pm::VisualElement>(lanes(p).main.elements[0].body).trim_end = 10 * kSec;
  EXPECT_EQ(p, before);
}

// A missing retime and a rate of 0 both read as normal speed, while a small positive rate is
// raised to 0.1. This differs from sanitize_speed, which turns 0 into 0.1.
TEST(ClipTiming, PlaybackRate) {
  auto v = video("v", 0, 1);
  EXPECT_EQ(element_playback_rate(v), 1.0);
  pm::RetimeConfig r;
  r.rate = 0;
  std::get<pm::VisualElement>(v.body).retime = r;
  EXPECT_EQ(element_playback_rate(v), 1.0);
  std::get<pm::VisualElement>(v.body).retime->rate = 0.05;
  EXPECT_EQ(element_playback_rate(v), 0.1);
}

TEST(ClipFlags, FadeMarksAndFlagNames) {
  Services s;
  auto p = project_with({video("v", 0, kSec), image("i", kSec, kSec, "")});
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::FadeElementParams{"main", "v", 500'000, pm::FadeDirection::In}), s.edit));
  ASSERT_TRUE(
      apply_editor_command(p, cmd(pm::FadeElementParams{"main", "v", 1'500'000, pm::FadeDirection::Out}), s.edit));
  // Fade in and fade out have separate tokens and can stand side by side. The 1.5 s fade on a one
  // second clip is kept as given; it is not cut to the clip's length.
  EXPECT_EQ(find(p, "main", "v")->name(), "Clip [fade_in=0.500] [fade_out=1.500]");
  ASSERT_TRUE(
      apply_editor_command(p, cmd(pm::FadeElementParams{"main", "i", 2'000'000, pm::FadeDirection::In}), s.edit));
  // The token is joined on with a space even when the name is empty, hence the leading blank.
  EXPECT_EQ(find(p, "main", "i")->name(), " [fade_in=2.000]");
  EXPECT_EQ(find(p, "main", "i")->type, pm::ElementType::Image);
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::DetachAudioParams{"main", "i"}), s.edit));
  EXPECT_EQ(find(p, "main", "i")->type, pm::ElementType::Image);

  auto loop = video("l", 0, 1, "Clip [loop] [freeze=1.000]");
  // As with muting, the state goes into the field and the flag tokens leave the name, the
  // unrelated freeze token included.
  set_element_loop(loop, true);
  EXPECT_TRUE(vis(&loop).loop);
  EXPECT_EQ(loop.name(), "Clip");

  auto music = audio("m", 0, 1);
  // For audio this is a toggle on the name token, so the second call takes it off again.
  detach_audio(music);
  EXPECT_EQ(music.name(), "Music [audio_detached]");
  detach_audio(music);
  EXPECT_EQ(music.name(), "Music");
  // Here the token in the name does count as the present state, unlike [reversed] above. The
  // toggle therefore switches it off, leaving the field false and the name without the token.
  auto clip = video("c", 0, 1, "Clip [audio_detached]");
  detach_audio(clip);
  EXPECT_FALSE(vis(&clip).audio_detached);
  EXPECT_EQ(clip.name(), "Clip");
}

TEST(ClipFlags, UpdateElementsSkipsUnknownPatches) {
  Services s;
  auto p = project_with({video("v", 0, kSec)});
  // A patch for an unknown element is passed over without failing the command, and the selection
  // lists only what was found. A start of 7 and a duration of 0 are stored as given.
  auto r = apply_editor_command(p, cmd(pm::UpdateElementsParams{{{"main", "zz", 5, {}}, {"main", "v", 7, 0}}}), s.edit);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->selection->selected_elements, (std::vector<ElementRef>{{"main", "v"}}));
  EXPECT_EQ(find(p, "main", "v")->start_time(), 7);
  EXPECT_EQ(find(p, "main", "v")->duration(), 0);
  r = apply_editor_command(p, cmd(pm::UpdateElementsParams{}), s.edit);
  EXPECT_TRUE(r->is_empty());
}

TEST(ClipFlags, CloseGapPacksInTimeOrder) {
  Services s;
  // The track stores A before B, but B starts earlier. Packing goes by start time, so B stays at 0
  // and A follows at B's end, 30.
  auto p = project_with({video("A", 100, 50), video("B", 0, 30)});
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::CloseGapParams{"main"}), s.edit));
  EXPECT_EQ(find(p, "main", "B")->start_time(), 0);
  EXPECT_EQ(find(p, "main", "A")->start_time(), 30);
  // These two overlap, with A at 0 to 100 and B at 40 to 60. Packing also pulls overlaps apart, so
  // B moves later, to 100.
  p = project_with({video("A", 0, 100), video("B", 40, 20)});
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::CloseGapParams{"main"}), s.edit));
  EXPECT_EQ(find(p, "main", "B")->start_time(), 100);
  EXPECT_EQ(apply_editor_command(p, cmd(pm::CloseGapParams{"x"}), s.edit).error(), "track not found: x");
  lanes(p).overlay.push_back(track("empty", TrackType::Video));
  const auto before = p;
  // An empty track is not an error: the command succeeds with an empty outcome and changes
  // nothing.
  EXPECT_TRUE(apply_editor_command(p, cmd(pm::CloseGapParams{"empty"}), s.edit)->is_empty());
  EXPECT_EQ(p, before);
}

TEST(ClipFlags, SoloAndLock) {
  Services s;
  auto p = project_with({video("v", 0, kSec)});
  lanes(p).audio.push_back(track("a", TrackType::Audio, {audio("m", 0, kSec)}));
  lanes(p).overlay.push_back(track("t", TrackType::Text, {text("x", 0, kSec, "Title [muted]")}));
  lanes(p).overlay.push_back(track("e", TrackType::Video));
  // A track without elements cannot be soloed, and the command fails before the tracks below are
  // muted.
  EXPECT_EQ(apply_editor_command(p, cmd(pm::SoloTrackParams{"e"}), s.edit).error(), "no elements on track e");
  // Solo mutes the elements on the other tracks and unmutes those on the chosen one. The video
  // shows it in its field, while audio and text show it in their names.
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::SoloTrackParams{"t"}), s.edit));
  EXPECT_TRUE(vis(find(p, "main", "v")).muted);
  EXPECT_EQ(find(p, "a", "m")->name(), "Music [muted]");
  EXPECT_EQ(find(p, "t", "x")->name(), "Title");

  // A locked track is marked by a prefix on its name. Locking twice does not double the prefix,
  // unlocking accepts it with or without the space after it, and locking trims blanks around the
  // name.
  const struct {
    const char* name;
    bool locked;
    const char* result;
  } rows[] = {{"Video", true, "\xF0\x9F\x94\x92 Video"},
              {"\xF0\x9F\x94\x92 Video", true, "\xF0\x9F\x94\x92 Video"},
              {"\xF0\x9F\x94\x92Video", false, "Video"},
              {"\xF0\x9F\x94\x92 Video", false, "Video"},
              {"  Intro  ", true, "\xF0\x9F\x94\x92 Intro"}};
  for (const auto& row : rows) {
    // The name is set anew for each row, so no row depends on the lock state left by the one
    // before.
    lanes(p).main.name = row.name;
    ASSERT_TRUE(apply_editor_command(p, cmd(pm::LockTrackParams{"main", row.locked}), s.edit));
    EXPECT_EQ(lanes(p).main.name, row.result);
  }
}

}  // namespace
}  // namespace zelvane::editor_commands
