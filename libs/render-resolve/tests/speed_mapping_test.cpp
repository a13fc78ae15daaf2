/*
 * Pins how a clip's retime settings turn clip time into source time. The settings are a constant
 * rate, a named preset or a speed curve, and the small builders below make one of each. The first
 * tests fix the effective speed and single instants with hand-worked numbers. SourceTimeMap is
 * then held to clip_to_source_time tick for tick, so the hand-worked cases vouch for the map as
 * well. The last test goes from a clip's length to the source length it consumes.
 */
#include "zelvane/render_resolve/speed_mapping.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zelvane::render_resolve {
namespace {

RetimeConfig rate(double r) {
  RetimeConfig c;
  c.rate = r;
  return c;
}

// The rate multiplies the preset's own shape, so a preset can be tested at another base rate.
RetimeConfig preset(const char* name, double r = 1) {
  RetimeConfig c = rate(r);
  c.speed_curve = name;
  return c;
}

RetimeConfig ramp(std::vector<SpeedRampPoint> points, double r = 1) {
  RetimeConfig c = rate(r);
  c.speed_ramp = std::move(points);
  return c;
}

// Usable rates are clamped to 0.1..20, so 50 gives 20 and 0.01 gives 0.1, while zero, negative and
// NaN rates count as 1. The class follows the resulting speed: montage alone gives 1.0375 and is
// not slow motion, but at rate 0.5 it gives 0.51875 and becomes Shaped. For the curves here the
// speed is that of the slowest point.
TEST(EffectiveSpeed, RatesPresetsAndCurves) {
  struct Case {
    const char* label;
    std::optional<RetimeConfig> retime;
    SlowMotion cls;
    double speed;
  };
  const Case cases[] = {
      {"none", std::nullopt, SlowMotion::None, 1},
      {"rate 0.5", rate(0.5), SlowMotion::ConstantRate, 0.5},
      {"rate 50", rate(50), SlowMotion::None, 20},
      {"rate 0.01", rate(0.01), SlowMotion::ConstantRate, 0.1},
      {"rate 0", rate(0), SlowMotion::None, 1},
      {"rate -1", rate(-1), SlowMotion::None, 1},
      {"rate NaN", rate(NAN), SlowMotion::None, 1},
      {"bullet", preset("bullet"), SlowMotion::Shaped, 0.2},
      {"Bullet", preset("Bullet"), SlowMotion::Shaped, 0.2},
      {"bulletTime", preset("bulletTime"), SlowMotion::Shaped, 0.2},
      {"BULLET", preset("BULLET"), SlowMotion::None, 1},
      {"montage", preset("montage"), SlowMotion::None, 1.0375000000000003},
      {"montage 0.5", preset("montage", 0.5), SlowMotion::Shaped, 0.5 * 1.0375000000000003},
      {"hero", preset("Hero"), SlowMotion::Shaped, 0.5750000000000001},
      {"linear 0.5", preset("linear", 0.5), SlowMotion::ConstantRate, 0.5},
      {"curve", ramp({{0, 2, {}}, {0.5, 0.25, {}}, {1, 3, {}}}), SlowMotion::Shaped, 0.25},
      {"curve fast", ramp({{0, 2, {}}, {1, 3, {}}}), SlowMotion::None, 2},
      // Cleans down to one point: no curve, so the preset applies.
      {"curve one point",
       [] {
         // The two points lie 1e-10 apart, too close to count as separate.
         auto c = ramp({{0.5, 2, {}}, {0.5 + 1e-10, 3, {}}});
         c.speed_curve = "bullet";
         return c;
       }(),
       SlowMotion::Shaped, 0.2},
  };
  for (const auto& c : cases) {
    // A null pointer stands for a clip without retime settings, expected to play at speed 1.
    auto got = effective_speed(c.retime ? &*c.retime : nullptr);
    EXPECT_EQ(got.slow_motion, c.cls) << c.label;
    EXPECT_DOUBLE_EQ(got.speed, c.speed) << c.label;
  }
}

// Source time is clip time times the clamped rate, never below 0: at rate 50, 1 000 ticks give 20
// 000 because the rate is held at 20.
TEST(ClipToSourceTime, ConstantRate) {
  EXPECT_EQ(clip_to_source_time(1'000'000, nullptr, std::nullopt), 1'000'000);
  EXPECT_EQ(clip_to_source_time(-5, nullptr, std::nullopt), 0);
  const auto half = rate(0.5);
  EXPECT_EQ(clip_to_source_time(1'000'000, &half, 2'000'000), 500'000);
  EXPECT_EQ(clip_to_source_time(3, &half, std::nullopt), 2);  // 1.5 rounds away from zero
  const auto fast = rate(50);
  EXPECT_EQ(clip_to_source_time(1'000, &fast, std::nullopt), 20'000);
  // Linear or an unknown preset name: the constant rule, even beyond the span.
  for (const char* name : {"linear", "slowmo"}) {
    const auto c = preset(name, 2);
    EXPECT_EQ(clip_to_source_time(1'000'000, &c, 500'000), 2'000'000) << name;
  }
}

// The first and last quarter of the source play at full speed and the middle half at 0.2. For D
// that is 400 000 ticks, then 800 000 / 0.2 = 4 000 000, then 400 000.
TEST(ClipToSourceTime, BulletPreset) {
  const auto bullet = preset("bullet");
  const Ticks D = 1'600'000;  // plays in 400 000 + 4 000 000 + 400 000 = 4 800 000
  EXPECT_EQ(clip_to_source_time(200'000, &bullet, D), 200'000);
  EXPECT_EQ(clip_to_source_time(400'000, &bullet, D), 400'000);
  EXPECT_EQ(clip_to_source_time(2'400'000, &bullet, D), 800'000);  // half way through the slow part
  // The slow part ends at clip time 4 400 000 with 1 200 000 of source consumed; 200 000 more at
  // full speed make 1 400 000.
  EXPECT_EQ(clip_to_source_time(4'600'000, &bullet, D), 1'400'000);
  // Past the 4 800 000 ticks of play the answer stays at the end of the source.
  EXPECT_EQ(clip_to_source_time(5'000'000, &bullet, D), D);
  EXPECT_EQ(clip_to_source_time(-100, &bullet, D), 0);
  // Without a source span the preset cannot apply: the constant rule.
  EXPECT_EQ(clip_to_source_time(2'400'000, &bullet, std::nullopt), 2'400'000);
  EXPECT_EQ(clip_to_source_time(2'400'000, &bullet, 0), 2'400'000);
}

// Hero's 32-segment walk ends at about 1 027 645 of its 1 054 228 ticks (the
// 16-sample clip length); past the walk the offset is t / length of the span.
TEST(ClipToSourceTime, HeroPastTheWalkFollowsTheClipLength) {
  const auto hero = preset("hero");
  const Ticks D = 1'000'000;
  EXPECT_LT(clip_to_source_time(1'020'000, &hero, D), D);
  // 1 040 000 / 1 054 228 of 1 000 000 is 986 503.9, rounded to 986 504.
  EXPECT_EQ(clip_to_source_time(1'040'000, &hero, D), 986'504);
  EXPECT_EQ(clip_to_source_time(1'054'000, &hero, D), 999'784);
  // Beyond the clip length the fraction would exceed 1, so the result stops at D.
  EXPECT_EQ(clip_to_source_time(1'060'000, &hero, D), D);
}

TEST(ClipToSourceTime, SpeedCurve) {
  const auto twice = ramp({{0, 2, {}}, {1, 2, {}}});
  EXPECT_EQ(clip_to_source_time(100'000, &twice, 1'000'000), 200'000);
  EXPECT_EQ(clip_to_source_time(900'000, &twice, 1'000'000), 1'000'000);  // clamped to the span
  const auto slow_then_fast = ramp({{0, 0.5, {}}, {1, 2, {}}});
  // Starts below 0 so that a first answer of 0 passes; after that, source time must not run
  // backwards as clip time grows.
  Ticks last = -1;
  for (Ticks t = 0; t <= 2'000'000; t += 100'000) {
    const Ticks s = clip_to_source_time(t, &slow_then_fast, 1'000'000);
    EXPECT_GE(s, last) << t;
    last = s;
  }
  // Early on it plays slower than the rate.
  EXPECT_LT(clip_to_source_time(100'000, &slow_then_fast, 1'000'000), 100'000);
}

// Built once per clip, the map answers every instant as clip_to_source_time
// does, to the tick.
TEST(SourceTimeMap, AnswersAsClipToSourceTime) {
  // Covers plain, clamped, preset, eased and flat settings, plus a ramp of one point, which is too
  // short to form a curve.
  const RetimeConfig retimes[] = {
      rate(1),
      rate(0.37),
      rate(25),
      preset("montage"),
      preset("Hero", 1.5),
      preset("bulletTime", 0.2),
      preset("linear", 2),
      ramp({{0, 0.5, {}}, {0.4, 3, project_model::SpeedRampEase{0.4, 0, 0.2, 1}}, {1, 0.01, {}}}),
      ramp({{0, 2, {}}, {1, 2, {}}}, 0.5),
      ramp({{0.5, 2, {}}})};
  // At 1 280 000 the constant curve ends each slice on a multiple of 10 000 ticks,
  // where the second walk of instants lands.
  const std::optional<Ticks> spans[] = {std::nullopt, 0, -4, 1, 1'000'000, 1'280'000, 7'777'777};
  // The index runs one past the array on purpose: that last round tests a null retime.
  for (std::size_t r = 0; r <= std::size(retimes); ++r) {
    const RetimeConfig* retime = r == std::size(retimes) ? nullptr : &retimes[r];
    for (const auto span : spans) {
      SCOPED_TRACE(::testing::Message() << "retime " << r << " span " << span.value_or(-99));
      const SourceTimeMap map(retime, span);
      // The step of 9 973 shares no factor with 10 000, so this walk drifts across slice edges,
      // while the next one lands on them. It begins below 0 to cover negative clip times. ASSERT
      // stops at the first mismatch, as one error would otherwise repeat for thousands of
      // instants.
      for (Ticks t = -50'000; t <= 16'000'000; t += 9'973) {
        ASSERT_EQ(map.at(t), clip_to_source_time(t, retime, span)) << "t " << t;
      }
      for (Ticks t = 0; t <= 1'400'000; t += 10'000) {
        ASSERT_EQ(map.at(t), clip_to_source_time(t, retime, span)) << "t " << t;
      }
    }
  }
}

TEST(SourceDurationForClip, RatesAndShapes) {
  EXPECT_EQ(source_duration_for_clip(0, nullptr), 0);
  EXPECT_EQ(source_duration_for_clip(-5, nullptr), 0);
  EXPECT_EQ(source_duration_for_clip(1'000, nullptr), 1'000);
  const auto two = rate(2);
  EXPECT_EQ(source_duration_for_clip(1'000, &two), 2'000);
  const auto bullet = preset("bullet");
  EXPECT_EQ(source_duration_for_clip(3'000'000, &bullet), 1'000'000);
  const auto twice = ramp({{0, 2, {}}, {1, 2, {}}});
  EXPECT_EQ(source_duration_for_clip(1'000'000, &twice), 2'000'000);
}

}  // namespace
}  // namespace zelvane::render_resolve
