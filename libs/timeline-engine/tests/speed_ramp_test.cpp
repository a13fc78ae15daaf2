/*
 * Checks how speed ramps, named presets and plain rates turn source durations into timeline
 * durations and back. Ramp points are cleaned first, then integrated over the clip; a preset name
 * or a constant rate stands in when the config holds no ramp. Invalid numbers are fed in
 * throughout, because the functions answer them with a fallback value. Exact comparisons mark
 * clamped or fallback results, near comparisons mark computed ones.
 */
#include "zelvane/timeline_engine/speed_ramp.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace zelvane::timeline_engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The default rate of 1.0 leaves the named curve as the only source of a timing change.
RetimeConfig with_curve(const char* name, double rate = 1.0) {
  RetimeConfig c;
  c.rate = rate;
  c.speed_curve = name;
  return c;
}

// Matching is by exact text, not by ignoring case: "bulletTime" is accepted while "BulletTime" is
// not, and surrounding spaces are not trimmed.
TEST(SpeedRamp, PresetNamesAreExact) {
  EXPECT_EQ(parse_speed_ramp_preset("Hero"), SpeedRampPreset::hero);
  EXPECT_EQ(parse_speed_ramp_preset("Montage"), SpeedRampPreset::montage);
  EXPECT_EQ(parse_speed_ramp_preset("bulletTime"), SpeedRampPreset::bullet);
  EXPECT_EQ(parse_speed_ramp_preset("Linear"), SpeedRampPreset::linear);
  for (const char* bad : {"HERO", "BulletTime", " hero", "", "bullet "}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_speed_ramp_preset(bad));
  }
}

// Time is clamped to 0..1 and speed to 0.05..10, so (-0.2, 20) becomes (0, 10) and (1.5, 0.01)
// becomes (1, 0.05). The points with a NaN time or an infinite speed are dropped, which leaves
// three of the six.
TEST(SpeedRamp, SanitizeClampsDropsAndSorts) {
  auto out = sanitize_ramp_points(
      {{0.5, 0.0, {}}, {-0.2, 20.0, {}}, {kNaN, 1.0, {}}, {1.5, 0.01, {}}, {0.3, kInf, {}}, {0.5 + 1e-10, 3.0, {}}});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].time, 0.0);
  EXPECT_EQ(out[0].speed, 10.0);
  EXPECT_EQ(out[1].time, 0.5);
  EXPECT_EQ(out[1].speed, 1.0);  // zero speed becomes 1.0; the near-duplicate is dropped
  EXPECT_EQ(out[2].time, 1.0);
  EXPECT_EQ(out[2].speed, 0.05);

  // The two points lie 1e-10 apart and merge into one. A single point describes no ramp, so the
  // result is empty rather than one point long.
  EXPECT_TRUE(sanitize_ramp_points({{0.5, 1.0, {}}, {0.5 + 1e-10, 2.0, {}}}).empty());
  EXPECT_TRUE(sanitize_ramp_points({}).empty());
}

TEST(SpeedRamp, BezierEase) {
  // Control points (0,0) and (1,1) make the ease an identity, so the output must equal x.
  for (double x : {0.0, 0.25, 0.5, 0.9, 1.0}) {
    EXPECT_NEAR(cubic_bezier_ease({0, 0, 1, 1}, x), x, 1e-6);
  }
  // Input past 1 is held at the end of the curve.
  EXPECT_NEAR(cubic_bezier_ease({0, 0, 1, 1}, 1.5), 1.0, 1e-6);
  // A NaN control value turns the easing off and returns x unchanged.
  EXPECT_EQ(cubic_bezier_ease({0, kNaN, 1, 1}, 0.3), 0.3);
}

TEST(SpeedRamp, ConstantRampHalvesTheDuration) {
  // At speed 2 a source of 1000 lasts 1000 / 2 = 500 on the timeline, and timeline time 100 lands
  // on source time 200.
  const std::vector<SpeedRampPoint> ramp{{0, 2, {}}, {1, 2, {}}};
  EXPECT_NEAR(ramp_timeline_duration(ramp, 1000.0, 1.0), 500.0, 1e-9);
  EXPECT_NEAR(ramp_source_time(ramp, 100.0, 1000.0, 1.0), 200.0, 1e-9);
  EXPECT_NEAR(ramp_source_time(ramp, 500.0, 1000.0, 1.0), 1000.0, 1e-9);
  // Timeline time 600 lies past the ramp's end at 500, so the source time stays at 1000.
  EXPECT_EQ(ramp_source_time(ramp, 600.0, 1000.0, 1.0), 1000.0);
  // With a rate of 0 the duration comes back unscaled and the source time is 0, so neither result
  // is infinite or NaN.
  EXPECT_EQ(ramp_timeline_duration(ramp, 1000.0, 0.0), 1000.0);
  EXPECT_EQ(ramp_source_time(ramp, 100.0, 1000.0, 0.0), 0.0);
  EXPECT_EQ(ramp_timeline_duration(ramp, -5.0, 1.0), 0.0);
}

TEST(SpeedRamp, RampSpeedInterpolatesAndClampsOvershoot) {
  const std::vector<SpeedRampPoint> ramp{{0, 1, {}}, {1, 3, {}}};
  EXPECT_EQ(ramp_speed_at(ramp, -1), 1.0);
  EXPECT_EQ(ramp_speed_at(ramp, 2), 3.0);
  // Halfway between speeds 1 and 3 is 1 + 2 * 0.5 = 2.
  EXPECT_NEAR(ramp_speed_at(ramp, 0.5), 2.0, 1e-12);
  // An ease whose y overshoots below zero gives a non-positive speed: 1.0.
  const std::vector<SpeedRampPoint> eased{{0, 1, std::array<double, 4>{0.5, -40, 0.5, -40}}, {1, 3, {}}};
  // At x = 0.5 the ease gives y = -29.875, so the raw speed is 1 + 2 * -29.875 = -58.75.
  EXPECT_EQ(ramp_speed_at(eased, 0.5), 1.0);
}

TEST(SpeedRamp, PresetTimingNumbers) {
  const double s = 1'000'000.0;
  EXPECT_NEAR(retimed_timeline_duration(s, with_curve("bullet")), 3 * s, 1e-6);
  // The inverse of the line above: three million timeline ticks of this preset consume one million
  // source ticks.
  EXPECT_EQ(retimed_source_duration(3'000'000, with_curve("bullet")), 1'000'000);
  EXPECT_NEAR(retimed_timeline_duration(s, with_curve("montage")) / s, 0.657, 0.001);
  EXPECT_NEAR(retimed_timeline_duration(s, with_curve("hero")) / s, 1.054, 0.001);
  EXPECT_NEAR(retimed_timeline_duration(0.5, with_curve("bullet")), 1.5, 1e-12);
  // Three times 0.01 is only 0.03, so the lower bound decides the result.
  EXPECT_EQ(retimed_timeline_duration(0.01, with_curve("bullet")), 0.2);  // floor of 0.2
}

TEST(SpeedRamp, ConstantRateSourceDuration) {
  const std::int64_t d = 1'234'567;
  RetimeConfig c;
  EXPECT_EQ(retimed_source_duration(d, std::nullopt), d);
  c.rate = 2;
  EXPECT_EQ(retimed_source_duration(d, c), 2 * d);
  c.rate = 50;
  // Rates above 20 are capped, so 50 counts as 20.
  EXPECT_EQ(retimed_source_duration(d, c), 20 * d);
  c.rate = -1;
  // A negative or NaN rate counts as 1 and leaves the duration as it was.
  EXPECT_EQ(retimed_source_duration(d, c), d);
  c.rate = kNaN;
  EXPECT_EQ(retimed_source_duration(d, c), d);
  EXPECT_EQ(retimed_source_duration(0, c), 0);
  // A negative duration gives 0, not a negative span.
  EXPECT_EQ(retimed_source_duration(-5, c), 0);
  // Linear names no timing change.
  EXPECT_EQ(retimed_source_duration(d, with_curve("linear", 2.0)), 2 * d);
  EXPECT_EQ(retimed_timeline_duration(1000.0, with_curve("linear", 2.0)), 500.0);
  // A huge duration saturates instead of overflowing.
  c.rate = 20;
  EXPECT_EQ(retimed_source_duration(std::numeric_limits<std::int64_t>::max(), c),
            std::numeric_limits<std::int64_t>::max());
}

TEST(SpeedRamp, SpeedCurveNeedsTwoCleanPoints) {
  RetimeConfig c;
  EXPECT_FALSE(speed_curve(std::nullopt));
  EXPECT_FALSE(speed_curve(c));
  c.speed_ramp = std::vector<SpeedRampPoint>{{0.2, 1, {}}};
  EXPECT_FALSE(speed_curve(c));
  // The NaN point is dropped and the other two are sorted by time, so 0.2 comes first although it
  // was listed second.
  c.speed_ramp = std::vector<SpeedRampPoint>{{0.8, 2, {}}, {0.2, 1, {}}, {kNaN, 1, {}}};
  const auto curve = speed_curve(c);
  ASSERT_TRUE(curve);
  ASSERT_EQ(curve->size(), 2u);
  EXPECT_EQ((*curve)[0].time, 0.2);
}

// Cleaning reached through speed_curve: clamping, dropping and the two-point rule.
TEST(SpeedRamp, SpeedCurveCleansTheConfigsRamp) {
  auto ramp = [](std::vector<SpeedRampPoint> points) {
    RetimeConfig c;
    c.speed_ramp = std::move(points);
    return c;
  };
  EXPECT_EQ(speed_curve(std::nullopt), std::nullopt);
  RetimeConfig rate_only;
  rate_only.rate = 1;
  EXPECT_EQ(speed_curve(rate_only), std::nullopt);
  // The cleaned curve is (0, 1), (0.5, 0.05), (1, 10): zero speed turns into 1, while a small
  // positive speed is raised to 0.05.
  auto c = speed_curve(ramp({{1.5, 20, {}}, {kNaN, 1, {}}, {-0.2, 0, {}}, {0.5, 0.01, {}}}));
  ASSERT_TRUE(c);
  ASSERT_EQ(c->size(), 3u);
  EXPECT_EQ((*c)[0].time, 0);
  EXPECT_EQ((*c)[0].speed, 1);
  EXPECT_EQ((*c)[1].speed, 0.05);
  EXPECT_EQ((*c)[2].time, 1);
  EXPECT_EQ((*c)[2].speed, 10);
  EXPECT_EQ(speed_curve(ramp({{0.5, 1, {}}, {0.5 + 1e-10, 2, {}}})), std::nullopt);
}

TEST(SpeedRamp, RampSourceDurationInvertsTimelineDuration) {
  RetimeConfig c;
  c.rate = 1.5;
  c.speed_ramp = std::vector<SpeedRampPoint>{{0, 0.5, {}}, {0.5, 4, {}}, {1, 1, {}}};
  const std::int64_t d = 7'000'000;
  const std::int64_t span = retimed_source_duration(d, c);
  // The span was rounded to whole ticks, so the round trip may miss by a small amount.
  EXPECT_NEAR(retimed_timeline_duration(static_cast<double>(span), c), static_cast<double>(d), 2.0);
  const auto ramp = speed_curve(c);
  ASSERT_TRUE(ramp);
  // Exact equality holds because both calls must do the same arithmetic with the same cleaned ramp
  // and the rate of 1.5.
  for (double span_ticks : {1.0, 12345.0, 9.9e6}) {
    EXPECT_EQ(retimed_timeline_duration(span_ticks, c), ramp_timeline_duration(*ramp, span_ticks, 1.5));
  }
  // A ramp wins over a preset name.
  c.speed_curve = "bullet";
  EXPECT_EQ(retimed_source_duration(d, c), span);
}

TEST(SpeedRamp, EffectiveRate) {
  RetimeConfig c;
  EXPECT_EQ(effective_rate(std::nullopt), 1.0);
  // Positive finite rates are clamped to 0.1..20; zero and infinity are replaced by 1 instead of
  // being clamped to the nearest bound.
  c.rate = 0.05;
  EXPECT_EQ(effective_rate(c), 0.1);
  c.rate = 0;
  EXPECT_EQ(effective_rate(c), 1.0);
  c.rate = kInf;
  EXPECT_EQ(effective_rate(c), 1.0);
  c.rate = 25;
  EXPECT_EQ(effective_rate(c), 20.0);
}

}  // namespace
}  // namespace zelvane::timeline_engine
