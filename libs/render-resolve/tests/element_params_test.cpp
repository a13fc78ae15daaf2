/*
 * Pins how element parameters are read from JSON values and how scalar keyframe channels are
 * evaluated over time. The keyframe tests start from hand-worked values for linear, step and
 * bezier segments, then compare bezier_segment_value bit for bit with a plain reference,
 * stepwise_bezier, written in this file. KeyframeTrack is in turn held to eval_keyframes, so an
 * error in the channel evaluation is caught by the hand-worked cases and a divergence of the track
 * by the comparison. The last test covers rounding and saturation of tick arithmetic.
 */
#include "zelvane/render_resolve/element_params.h"

#include <gtest/gtest.h>

#include "test_util.h"

#include <limits>

namespace zelvane::render_resolve {
namespace {

using testing::key;
using testing::params_of;

TEST(ParamRead, NumbersOnlyOtherwiseDefault) {
  const ParamMap p = params_of(R"({"a":3,"b":-2,"c":2.5,"d":"2.5","e":true,"f":null,"g":[1],"h":{}})");
  struct Case {
    const char* name;
    float expected;
  };
  // The default passed below is 1, so "d", which holds the text "2.5", must read as 1 and not be
  // parsed to 2.5. Null, arrays, objects and an absent name take the default too.
  for (const Case& c : {Case{"a", 3}, Case{"b", -2}, Case{"c", 2.5f}, Case{"d", 1}, Case{"e", 1}, Case{"f", 1},
                        Case{"g", 1}, Case{"h", 1}, Case{"absent", 1}}) {
    EXPECT_EQ(param_f32(p, c.name, 1.0f), c.expected) << c.name;
  }
}

TEST(ParamRead, StringsAndFlags) {
  const ParamMap p = params_of(R"({"s":"x","e":"","n":5,"t":true,"one":1,"str":"true","nul":null,"f":false})");
  EXPECT_EQ(param_string(p, "s", "d"), "x");
  EXPECT_EQ(param_string(p, "e", "d"), "");
  EXPECT_EQ(param_string(p, "n", "d"), "d");
  EXPECT_EQ(param_string(p, "absent", "d"), "d");
  EXPECT_TRUE(param_flag(p, "t"));
  // A flag is set by the JSON value true and not by look-alikes: the number 1 and the string
  // "true" both count as unset.
  for (const char* unset : {"one", "str", "nul", "f", "absent"}) EXPECT_FALSE(param_flag(p, unset)) << unset;
  // "s" is present but holds a string, so the read moves on to "n" and gives 5. The next line has
  // neither name, which leaves the default 9.
  EXPECT_EQ(param_f32_either(p, "s", "n", 9), 5);
  EXPECT_EQ(param_f32_either(p, "x", "y", 9), 9);
}

// The key on the left of a segment decides how it is interpolated. Outside the keys the nearest
// end value holds, so the fallback -1 must not appear in these results.
TEST(Keyframes, LinearStepAndBounds) {
  ScalarChannel linear{{key(0, 0), key(1'000'000, 10)}};
  ScalarChannel step{{key(0, 0, "step"), key(1'000'000, 10)}};
  ScalarChannel upper{{key(0, 0, "Step"), key(1'000'000, 10)}};  // capitalised: linear
  struct Case {
    std::int64_t t;
    double linear, step;
  };
  // At 250 000 the line gives 10 * 0.25 = 2.5 while the step still holds 0; the step changes
  // exactly at the key, between 999 999 and 1 000 000.
  for (const Case& c :
       {Case{250'000, 2.5, 0}, Case{-5, 0, 0}, Case{0, 0, 0}, Case{999'999, 9.99999, 0}, Case{1'000'000, 10, 10},
        Case{2'000'000, 10, 10}, Case{std::numeric_limits<std::int64_t>::min(), 0, 0}}) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(eval_keyframes(&linear, c.t, -1), c.linear, 1e-9);
    EXPECT_NEAR(eval_keyframes(&step, c.t, -1), c.step, 1e-9);
  }
  EXPECT_DOUBLE_EQ(eval_keyframes(&upper, 500'000, -1), 5);
  // The fallback is returned for a null channel and for one without keys. With a single key, its
  // value holds at every time tried, before and after it.
  EXPECT_EQ(eval_keyframes(nullptr, 5, 7), 7);
  ScalarChannel empty;
  EXPECT_EQ(eval_keyframes(&empty, 5, 7), 7);
  ScalarChannel one{{key(400, 3)}};
  for (std::int64_t t : {-1, 0, 400, 10'000}) EXPECT_EQ(eval_keyframes(&one, t, 7), 3);
}

TEST(Keyframes, UnsortedAndCoincidentKeys) {
  // Keys may be stored in any order: evaluation has to order them by time, or 500 000 would not
  // fall between them.
  ScalarChannel unsorted{{key(1'000'000, 10), key(0, 0)}};
  EXPECT_DOUBLE_EQ(eval_keyframes(&unsorted, 500'000, -1), 5);
  // Two keys at 500 000: the walk meets the first as b and answers its value;
  // the zero-length segment between them is never interpolated.
  ScalarChannel coincident{{key(0, 0), key(500'000, 1), key(500'000, 2), key(1'000'000, 10)}};
  EXPECT_DOUBLE_EQ(eval_keyframes(&coincident, 500'000, -1), 1);
  EXPECT_DOUBLE_EQ(eval_keyframes(&coincident, 250'000, -1), 0.5);
  // Past the shared time, the second of the two keys opens the next segment: halfway from 2 to 10
  // is 6.
  EXPECT_DOUBLE_EQ(eval_keyframes(&coincident, 750'000, -1), 6);
  // More than 20 keys (merge path) keeps equal times in stored order too.
  ScalarChannel many;
  // Stores 31 keys in descending time, then one more at 15 000. The earlier-stored 15 answers at
  // that exact time, and the later-stored 99 starts the segment to 16, so 15 500 gives 57.5. An
  // unstable sort could swap the two.
  for (int i = 30; i >= 0; --i) many.keys.push_back(key(i * 1000, i));
  many.keys.push_back(key(15'000, 99));
  EXPECT_DOUBLE_EQ(eval_keyframes(&many, 15'000, -1), 15);
  EXPECT_DOUBLE_EQ(eval_keyframes(&many, 15'500, -1), 99 + (16 - 99) * 0.5);
}

TEST(Keyframes, BezierWithoutHandlesIsLinear) {
  ScalarChannel c{{key(0, 0, "bezier"), key(1'000'000, 10)}};
  ScalarChannel caps{{key(0, 0, "Bezier"), key(1'000'000, 10)}};
  // The tolerance is the value range of 10 times 2^-20, the width of the curve parameter's
  // interval after 20 halvings. The capitalised name is not taken as bezier and goes through the
  // linear path, so it can be compared much more tightly.
  for (std::int64_t t = 1; t < 1'000'000; t += 77'777) {
    EXPECT_NEAR(eval_keyframes(&c, t, -1), t / 100'000.0, 10.0 / (1 << 20)) << t;
    EXPECT_DOUBLE_EQ(eval_keyframes(&caps, t, -1), t / 100'000.0);
  }
}

TEST(Keyframes, BezierHandles) {
  // An ease-in-out: flat handles at both keys. Symmetric, so the middle is 5;
  // early on it lags the line, late it leads.
  ScalarAnimationKey a = key(0, 0, "bezier");
  // Handles are offsets from their own key, in time and value, so one reaching back from the right
  // key has a negative time part.
  a.right_handle = CurveHandle{500'000, 0};
  ScalarAnimationKey b = key(1'000'000, 10);
  b.left_handle = CurveHandle{-500'000, 0};
  EXPECT_NEAR(bezier_segment_value(500'000, a, b), 5, 1e-4);
  // The straight line would give 2 at 200 000 and 8 at 800 000, so these bounds show the lag and
  // the lead.
  EXPECT_LT(bezier_segment_value(200'000, a, b), 2);
  EXPECT_GT(bezier_segment_value(800'000, a, b), 8);
  // A value handle overshooting upward bulges the curve above the line.
  ScalarAnimationKey over = key(0, 0, "bezier");
  // The handle lifts the first inner control value to 20, above both end values. The straight line
  // would give 3 at 300 000.
  over.right_handle = CurveHandle{333'333, 20};
  EXPECT_GT(bezier_segment_value(300'000, over, key(1'000'000, 10)), 5);
}

// The 20 bisection steps written out one after another: what
// bezier_segment_value must answer to the last bit however it searches.
double stepwise_bezier(std::int64_t t, const ScalarAnimationKey& a, const ScalarAnimationKey& b) {
  // Missing handles sit a third of the way along, divided in whole ticks before conversion to
  // double. For a segment from 5 to 6 both offsets are 1 / 3 = 0, so the inner control times fall
  // on the keys themselves. Dividing as doubles would give other bits.
  const std::int64_t d0 = a.right_handle ? a.right_handle->dt : (b.time - a.time) / 3;
  const std::int64_t d1 = b.left_handle ? b.left_handle->dt : (a.time - b.time) / 3;
  const double x0 = static_cast<double>(a.time), x1 = x0 + static_cast<double>(d0);
  const double x3 = static_cast<double>(b.time), x2 = x3 + static_cast<double>(d1);
  const double td = static_cast<double>(t);
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 20; ++i) {
    // Halves the interval towards the parameter whose curve time is t. When the two are equal the
    // upper bound moves, and the order of the arithmetic is part of the expected result, since
    // regrouping could change the last bit.
    const double mid = (lo + hi) * 0.5;
    const double m = 1.0 - mid;
    const double x = m * m * m * x0 + 3.0 * m * m * mid * x1 + 3.0 * m * mid * mid * x2 + mid * mid * mid * x3;
    (td > x ? lo : hi) = mid;
  }
  const double s = (lo + hi) * 0.5;
  const double e0 = a.right_handle ? a.right_handle->dv : (b.value - a.value) / 3.0;
  const double e1 = b.left_handle ? b.left_handle->dv : (a.value - b.value) / 3.0;
  const double m = 1.0 - s;
  // Values use the same cubic weights as times, with inner control points at the key values plus
  // their handle offsets.
  return m * m * m * a.value + 3.0 * m * m * s * (a.value + e0) + 3.0 * m * s * s * (b.value + e1) +
         s * s * s * b.value;
}

TEST(Keyframes, BezierAnswersTheStepwiseBisectionExactly) {
  struct Segment {
    const char* what;
    Ticks from, to;
    std::optional<CurveHandle> right, left;
  };
  // With crossing handles the curve's time is not monotonic, so several parameters can match one
  // instant and the answer depends on the path the search takes. Near 4e15 doubles are half a tick
  // apart, which makes rounding visible.
  const Segment segments[] = {
      {"no handles", 0, 3'000'000, {}, {}},
      {"no handles, length not a multiple of 3", 17, 1'000'001, {}, {}},
      {"ease in-out", 0, 1'000'000, CurveHandle{500'000, 0}, CurveHandle{-500'000, 0}},
      {"handles crossing (time runs back)", 0, 1'000'000, CurveHandle{1'900'000, 4}, CurveHandle{-1'900'000, -4}},
      {"handles past the ends", 1'000, 9'000, CurveHandle{-50'000, 1}, CurveHandle{50'000, 1}},
      {"one tick", 5, 6, {}, {}},
      {"far from zero", 4'000'000'000'000'000, 4'000'000'000'003'001, {}, {}},
  };
  for (const Segment& seg : segments) {
    SCOPED_TRACE(seg.what);
    ScalarAnimationKey a = key(seg.from, 2, "bezier");
    a.right_handle = seg.right;
    ScalarAnimationKey b = key(seg.to, -7);
    b.left_handle = seg.left;
    const Ticks span = seg.to - seg.from;
    // Times outside the segment are included on purpose, one tick and one whole span beyond either
    // end; the function must agree with the reference there too.
    std::vector<Ticks> instants = {seg.from - 1, seg.from, seg.to, seg.to + 1, seg.from - span, seg.to + span};
    for (int i = 1; i < 400; ++i) instants.push_back(seg.from + span * i / 400 + i % 3);
    for (const Ticks t : instants) {
      EXPECT_EQ(bezier_segment_value(t, a, b), stepwise_bezier(t, a, b)) << "t " << t;
    }
  }
}

TEST(Keyframes, TrackAnswersAsTheChannel) {
  ScalarAnimationKey eased = key(2'000'000, 4, "bezier");
  eased.right_handle = CurveHandle{300'000, 3};
  ScalarAnimationKey landing = key(3'000'000, -1, "linear");
  landing.left_handle = CurveHandle{-100'000, 2};
  ScalarChannel many;
  // 26 keys in descending order, counting the one added below. At 1 200 000 two keys share a time
  // with values 12 % 7 = 5 and 50: the first answers at that instant, the second then holds as a
  // step.
  for (int i = 24; i >= 0; --i) many.keys.push_back(key(i * 100'000, i % 7, i % 3 == 0 ? "bezier" : "linear"));
  many.keys.push_back(key(1'200'000, 50, "step"));
  const ScalarChannel channels[] = {
      {},
      {{key(400, 3)}},
      {{key(0, 0), key(1'000'000, 10)}},
      {{key(1'000'000, 10, "step"), key(0, 0, "step")}},
      {{key(0, 0, "Step"), key(1'000'000, 10, "BEZIER")}},
      {{key(0, 0), key(500'000, 1, "bezier"), key(500'000, 2, "bezier"), key(1'000'000, 10)}},
      {{key(0, 1, "bezier"), eased, landing, key(5'000'000, 8)}},
      many,
  };
  const Ticks instants[] = {std::numeric_limits<Ticks>::min(),
                            -1,
                            0,
                            399,
                            400,
                            250'000,
                            500'000,
                            500'001,
                            1'199'999,
                            1'200'000,
                            1'250'000,
                            2'100'000,
                            2'999'999,
                            3'000'000,
                            4'200'000,
                            std::numeric_limits<Ticks>::max()};
  for (std::size_t c = 0; c < std::size(channels); ++c) {
    const KeyframeTrack track(channels[c]);
    EXPECT_EQ(track.empty(), channels[c].keys.empty());
    // Exact equality, not a tolerance: the track must follow the same arithmetic as the channel
    // evaluation, including its fallback for the empty channel.
    for (const Ticks t : instants) EXPECT_EQ(track.at(t, -3), eval_keyframes(&channels[c], t, -3)) << c << " t " << t;
  }
}

TEST(Keyframes, AnimatedParamAndOpacity) {
  ElementAnimations anims;
  anims["opacity"] = ScalarChannel{{key(0, 0), key(1'000'000, 1)}};
  EXPECT_DOUBLE_EQ(animated_param(&anims, "opacity", 500'000, 3), 0.5);
  // Channel names are matched with their case, so "Opacity" finds nothing and the given default 3
  // comes back.
  EXPECT_DOUBLE_EQ(animated_param(&anims, "Opacity", 500'000, 3), 3);
  EXPECT_DOUBLE_EQ(animated_param(nullptr, "opacity", 500'000, 3), 3);
  const ParamMap none;
  EXPECT_EQ(element_opacity(none, nullptr, 0), 1.0f);
  EXPECT_EQ(element_opacity(params_of(R"({"opacity":0.25})"), nullptr, 0), 0.25f);
  EXPECT_EQ(element_opacity(params_of(R"({"opacity":0.25})"), &anims, 250'000), 0.25f);
}

TEST(Ticks, RoundingAndSaturation) {
  // Halves round away from zero, NaN becomes 0, and values beyond the 64-bit range stop at its
  // ends.
  EXPECT_EQ(ticks_from_f64(2.5), 3);
  EXPECT_EQ(ticks_from_f64(-2.5), -3);
  EXPECT_EQ(ticks_from_f64(std::nan("")), 0);
  EXPECT_EQ(ticks_from_f64(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ticks_from_f64(-1e300), std::numeric_limits<std::int64_t>::min());
  // local_time subtracts its second argument from its first. Both calls would pass the integer
  // range, where signed overflow is undefined, so the result has to stop at the limit.
  EXPECT_EQ(local_time(std::numeric_limits<std::int64_t>::min(), 5), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(local_time(10, -std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace zelvane::render_resolve
