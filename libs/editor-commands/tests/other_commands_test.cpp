// Effects and keyframes, speed curves, bookmarks.
#include <gtest/gtest.h>

#include "fixture.h"
#include "zelvane/editor_commands/bookmarks.h"
#include "zelvane/editor_commands/speed_curve_edit.h"

namespace zelvane::editor_commands {
namespace {

using namespace testing;
using pm::TrackType;

// Effects stack: applying one type twice adds two entries with their own ids. Removing the last
// one clears the optional itself rather than leaving an empty list.
TEST(Effects, ApplyAndRemove) {
  Services s;
  auto p = project_with({video("v", 0, kSec)});
  lanes(p).audio.push_back(track("a", TrackType::Audio, {audio("m", 0, kSec)}));
  pm::ApplyEffectParams blur{"main", "v", "blur", {}};
  blur.params["radius"] = pm::JsonValue(4);
  ASSERT_TRUE(apply_editor_command(p, cmd(blur), s.edit));
  ASSERT_TRUE(apply_editor_command(p, cmd(blur), s.edit));
  const auto& fx = *vis(find(p, "main", "v")).effects;
  ASSERT_EQ(fx.size(), 2u);
  EXPECT_NE(fx[0].id, fx[1].id);
  EXPECT_TRUE(fx[0].enabled);
  EXPECT_FALSE(fx[0].timing);
  EXPECT_EQ(fx[0].params.at("radius").get(), pm::JsonValue(4));

  const auto before = p;
  EXPECT_EQ(apply_editor_command(p, cmd(pm::ApplyEffectParams{"a", "m", "blur", {}}), s.edit).error(),
            "element m does not support effects");
  EXPECT_EQ(apply_editor_command(p, cmd(pm::RemoveEffectParams{"main", "v", "nope"}), s.edit).error(),
            "effect not found: nope");
  // Element v exists, but on main. Lookup goes by track and element together, so the right id on
  // the wrong track is not found.
  EXPECT_EQ(apply_editor_command(p, cmd(pm::RemoveEffectParams{"a", "v", "x"}), s.edit).error(),
            "element not found: v on a");
  EXPECT_EQ(p, before);

  // The ids are copied because fx refers to the list inside p: the first removal shifts its
  // entries and the second drops the list.
  const std::string first = fx[0].id;
  const std::string second = fx[1].id;
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::RemoveEffectParams{"main", "v", first}), s.edit));
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::RemoveEffectParams{"main", "v", second}), s.edit));
  EXPECT_FALSE(vis(find(p, "main", "v")).effects.has_value());
}

pm::AddKeyframeParams key(pm::Ticks t, double v, std::optional<std::string> id = {}, std::string path = "opacity") {
  return pm::AddKeyframeParams{"main", "v", std::move(path), t, v, std::move(id)};
}

// Returns a reference into p, so call it again after each edit instead of holding the result. The
// element and the named channel must exist.
const std::vector<pm::ScalarAnimationKey>& keys(const pm::Project& p, const char* path = "opacity") {
  return find(p, "main", "v")->animations()->at(path).keys;
}

// Each step builds on the ids and positions left by the one before, so the steps cannot be
// reordered.
TEST(Keyframes, AddMoveAndRemove) {
  Services s;
  auto p = project_with({video("v", 0, 10 * kSec)});
  ASSERT_TRUE(apply_editor_command(p, cmd(key(-5, 1.0)), s.edit));
  EXPECT_EQ(keys(p)[0].time, 0);
  EXPECT_EQ(keys(p)[0].segment_to_next, "linear");
  EXPECT_EQ(keys(p)[0].tangent_mode, "flat");
  ASSERT_TRUE(apply_editor_command(p, cmd(key(0, 2.0)), s.edit));  // same time: revalued
  ASSERT_EQ(keys(p).size(), 1u);
  EXPECT_EQ(keys(p)[0].value, 2.0);
  EXPECT_EQ(keys(p)[0].id, "new-1");
  // Key times are clamped to the element's span: -5 became 0 above, and 99 s becomes the clip's 10
  // s here.
  ASSERT_TRUE(apply_editor_command(p, cmd(key(99 * kSec, 3.0)), s.edit));
  EXPECT_EQ(keys(p)[1].time, 10 * kSec);
  ASSERT_TRUE(apply_editor_command(p, cmd(key(0, 4.0, "k")), s.edit));  // new id at an occupied time
  ASSERT_EQ(keys(p).size(), 3u);
  EXPECT_EQ(keys(p)[1].id, "k");
  // 20 s is clamped to 10 s while the key stays at index 0, so the list now reads 10 s, 0, 10 s.
  // Keys may be out of order and may share a time.
  ASSERT_TRUE(apply_editor_command(p, cmd(key(20 * kSec, 5.0, "new-1")), s.edit));  // moved, no re-sort
  EXPECT_EQ(keys(p)[0].id, "new-1");
  EXPECT_EQ(keys(p)[0].time, 10 * kSec);

  ASSERT_TRUE(apply_editor_command(p, cmd(key(kSec, 1.0, {}, "scale")), s.edit));
  EXPECT_EQ(apply_editor_command(p, cmd(pm::RemoveKeyframeParams{"main", "v", "scale", "k"}), s.edit).error(),
            "keyframe not found: k");
  const std::string scale_key = keys(p, "scale")[0].id;
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::RemoveKeyframeParams{"main", "v", "scale", scale_key}), s.edit));
  EXPECT_FALSE(find(p, "main", "v")->animations()->contains("scale"));
  // new-2 is the key clamped from 99 s, as revaluing new-1 took no fresh id. The last key takes
  // its channel with it, and the last channel the whole animations optional.
  for (const char* id : {"new-1", "k", "new-2"}) {
    ASSERT_TRUE(apply_editor_command(p, cmd(pm::RemoveKeyframeParams{"main", "v", "opacity", id}), s.edit)) << id;
  }
  EXPECT_FALSE(find(p, "main", "v")->animations().has_value());
}

pm::SetSpeedCurveParams curve(std::optional<double> rate = {}, std::optional<std::string> name = {}) {
  pm::SetSpeedCurveParams p;
  p.track_id = "main";
  p.element_id = "v";
  p.rate = rate;
  p.speed_curve = std::move(name);
  return p;
}

TEST(SpeedCurve, RatesPresetsAndNeutralSettings) {
  Services s;
  // Rates are clamped to 0.1..20: asking 25 stores 20, so 10 s / 20 = 0.5 s, and asking 0.05
  // stores 0.1, giving 100 s. Zero and negative rates succeed but store no retime and keep the
  // length.
  const struct {
    double rate;
    pm::Ticks duration;
    std::optional<double> stored;
  } rows[] = {{2, 5 * kSec, 2.0},
              {25, kSec / 2, 20.0},
              {0.05, 100 * kSec, 0.1},
              {0, 10 * kSec, std::nullopt},
              {-1, 10 * kSec, std::nullopt}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rate);
    auto p = project_with({video("v", 0, 10 * kSec)});
    ASSERT_TRUE(apply_editor_command(p, cmd(curve(row.rate)), s.edit));
    EXPECT_EQ(find(p, "main", "v")->duration(), row.duration);
    const auto& retime = vis(find(p, "main", "v")).retime;
    EXPECT_EQ(retime ? std::optional<double>(retime->rate) : std::nullopt, row.stored);
  }
  // Back to rate 1: the retime goes and the clip plays its whole source again.
  auto p = project_with({video("v", 0, 10 * kSec)});
  ASSERT_TRUE(apply_editor_command(p, cmd(curve(2)), s.edit));
  // The new length has to come from the source covered (5 s at rate 2 is 10 s), not from the
  // shortened 5 s.
  ASSERT_TRUE(apply_editor_command(p, cmd(curve(1)), s.edit));
  EXPECT_FALSE(vis(find(p, "main", "v")).retime);
  EXPECT_EQ(find(p, "main", "v")->duration(), 10 * kSec);

  // Bullet at rate 1: 10 s of source play in 30 s.
  ASSERT_TRUE(apply_editor_command(p, cmd(curve({}, "bullet")), s.edit));
  EXPECT_EQ(find(p, "main", "v")->duration(), 30 * kSec);
  // Recomputing with nothing set keeps the length (to the bisection's precision).
  ASSERT_TRUE(apply_editor_command(p, cmd(curve()), s.edit));
  EXPECT_NEAR(static_cast<double>(find(p, "main", "v")->duration()), 30.0 * kSec, 2.0);

  EXPECT_EQ(apply_editor_command(p, cmd(curve({}, "HERO")), s.edit).error(),
            "set_speed_curve: unknown preset 'HERO' (linear|montage|hero|bullet)");
  auto q = project_with({image("v", 0, kSec)});
  EXPECT_EQ(apply_editor_command(q, cmd(curve(2)), s.edit).error(),
            "set_speed_curve: v is not a retimable clip (video/audio only)");
  // Retiming never yields an empty clip here: 0 / 2 is raised to one tick.
  auto zero = project_with({video("v", 0, 0)});
  ASSERT_TRUE(apply_editor_command(zero, cmd(curve(2)), s.edit));
  EXPECT_EQ(find(zero, "main", "v")->duration(), 1);
}

// merge_retime_config lays a request over the stored settings; an empty result means they are
// neutral and there is no retime to keep.
TEST(SpeedCurve, MergeRules) {
  pm::RetimeConfig old;
  old.rate = 1.0;
  old.speed_ramp = std::vector<pm::SpeedRampPoint>{{0, 1, {}}, {1, 2, {}}};
  old.speed_curve = "hero";
  // "linear" clears the stored preset. The request leaves the two-point ramp unset, so it survives
  // and keeps the result from being neutral.
  auto p = curve({}, "linear");
  auto merged = merge_retime_config(old, p);
  ASSERT_TRUE(merged);
  EXPECT_FALSE(merged->speed_curve);
  EXPECT_TRUE(merged->speed_ramp);
  p = curve({}, "Hero");
  p.speed_ramp = std::vector<pm::SpeedRampPoint>{{0, 3, {}}, {1, 3, {}}};
  merged = merge_retime_config(old, p);
  EXPECT_FALSE(merged->speed_curve);  // the ramp wins
  p = curve();
  // A ramp that is set but empty removes the stored one, while an unset ramp keeps it. The stored
  // preset then remains.
  p.speed_ramp = std::vector<pm::SpeedRampPoint>{};
  merged = merge_retime_config(old, p);
  EXPECT_FALSE(merged->speed_ramp);
  EXPECT_EQ(merged->speed_curve, "hero");
  // A one-point ramp does not count: at rate 1 with nothing else, neutral.
  p.speed_ramp = std::vector<pm::SpeedRampPoint>{{0.5, 2, {}}};
  EXPECT_FALSE(merge_retime_config(std::nullopt, p));
  pm::RetimeConfig pitch;
  pitch.maintain_pitch = true;
  p = curve();
  p.maintain_pitch = false;
  EXPECT_FALSE(merge_retime_config(pitch, p));
}

TEST(Bookmarks, SnapToFrames) {
  // At 30/1 results are multiples of 33'333: 50'000 lies just past 1.5 frames and goes to 2 x
  // 33'333, 49'999 just short of it and goes to one. Exact halves go up, so at 25/1 20'000 becomes
  // 40'000 but -20'000 becomes 0. A zero rate part, a frame shorter than a tick and INT64_MAX
  // return the input.
  const struct {
    pm::Ticks in;
    std::uint32_t num, den;
    pm::Ticks out;
  } rows[] = {{50'000, 30, 1, 66'666}, {49'999, 30, 1, 33'333},      {-20'000, 30, 1, -33'333}, {-10'000, 30, 1, 0},
              {20'000, 25, 1, 40'000}, {-20'000, 25, 1, 0},          {123, 0, 1, 123},          {123, 30, 0, 123},
              {5, 4'000'000, 1, 5},    {INT64_MAX, 30, 1, INT64_MAX}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(snap_to_frame(row.in, row.num, row.den), row.out);
  }
  // Frame lengths are rounded, not cut: 1'000'000 / 24 = 41'666.67 gives 41'667.
  EXPECT_EQ(frame_length_ticks(24, 1), 41'667u);
  EXPECT_EQ(frame_length_ticks(30000, 1001), 33'367u);
}

pm::Bookmark mark(pm::Ticks t) {
  pm::Bookmark b;
  b.time = t;
  return b;
}

std::vector<pm::Ticks> times(const pm::Project& p) {
  std::vector<pm::Ticks> out;
  for (const auto& b : p.scenes[0].bookmarks) out.push_back(b.time);
  return out;
}

TEST(Bookmarks, AddRemoveRenameMove) {
  Services s;
  auto p = project_with();
  // Stored out of order on purpose: adding one bookmark must leave the whole list sorted.
  p.scenes[0].bookmarks = {mark(66'666), mark(0)};
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::AddBookmarkParams{33'333}), s.edit));
  EXPECT_EQ(times(p), (std::vector<pm::Ticks>{0, 33'333, 66'666}));
  const auto before = p;
  // 40'000 snaps to 33'333, which is taken, so the command succeeds with an empty result and
  // changes nothing.
  EXPECT_TRUE(apply_editor_command(p, cmd(pm::AddBookmarkParams{40'000}), s.edit)->is_empty());
  EXPECT_EQ(p, before);

  // The list is now 0, 33'333, 66'666, 33'333. Renaming touches only the first match, index 1,
  // whereas the removal below takes both.
  p.scenes[0].bookmarks.push_back(mark(33'333));
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::RenameBookmarkParams{33'000, "first"}), s.edit));
  EXPECT_EQ(p.scenes[0].bookmarks[1].note, "first");
  EXPECT_FALSE(p.scenes[0].bookmarks[3].note);
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::RemoveBookmarkParams{40'000}), s.edit));
  EXPECT_EQ(times(p), (std::vector<pm::Ticks>{0, 66'666}));
  // The target snaps to 3 x 33'333 = 99'999, and the moved bookmark is sorted in behind 66'666.
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::MoveBookmarkParams{0, 100'000}), s.edit));
  EXPECT_EQ(times(p), (std::vector<pm::Ticks>{66'666, 99'999}));
}

}  // namespace
}  // namespace zelvane::editor_commands
