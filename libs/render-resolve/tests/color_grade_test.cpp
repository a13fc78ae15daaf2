/*
 * Exercises the colour-grading maths: JSON point lists parsed into curves, curves evaluated or
 * sampled into lookup tables, and lift, gamma and gain merged per channel. Both tables are flat
 * arrays of 33 entries with a stride of four, so entry c answers for input c / 32 and starts at
 * index c * 4. Parsing rejects a malformed list as a whole but clamps and sorts a valid one, and
 * the later tests hand-build their curves already in that sorted form.
 */
#include "zelvane/render_resolve/color_grade.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace zelvane::render_resolve {
namespace {

// lo and hi bound the y values. The parsed value is a named local because parse_curve_points takes
// a pointer to it.
std::optional<Curve> curve_of(const char* json, float lo = 0, float hi = 1) {
  const JsonValue v = JsonValue::parse(json);
  return parse_curve_points(&v, lo, hi);
}

TEST(CurvePoints, ThreeFormsAgree) {
  const Curve want{{0, 0}, {1, 1}};
  for (const char* form : {R"("0,0,1,1")", R"(" 0, 0, 1 ,1 ")", "[0,0,1,1]", R"([{"x":0,"y":0},{"y":1,"x":1}])",
                           R"([{"x":0,"y":0,"extra":true},{"x":1,"y":1}])"}) {
    EXPECT_EQ(curve_of(form), want) << form;
  }
}

TEST(CurvePoints, AbsentCases) {
  // One bad element voids the whole list instead of being skipped, and at least two distinct
  // points must remain. In [0,0,0.0000005,1] the x values are too close to stand as two points.
  for (const char* form :
       {"[0,0,1]", "[0,0]", R"("0,0,1,1,")", "[0,0,1,\"1\"]", R"([{"x":0},{"x":1,"y":1}])",
        R"([{"x":0,"y":"0"},{"x":1,"y":1}])", "[[0,0],[1,1]]", "[]", "null", "true", "5", R"({"x":0})",
        "[0,0,0.0000005,1]", R"("0,0,one,1")", R"("")", R"([true,0,1,1])", R"([{"x":0,"y":0},1,1])"}) {
    EXPECT_EQ(curve_of(form), std::nullopt) << form;
  }
  EXPECT_EQ(parse_curve_points(nullptr, 0, 1), std::nullopt);
}

TEST(CurvePoints, ClampSortAndDuplicates) {
  // 1.4 clamps to 1 and then collides with the later point at 1. The one listed first wins, so y
  // is 0.2 and not 0.9.
  EXPECT_EQ(curve_of("[1.4,0.2,0,0,1,0.9]"), (Curve{{0, 0}, {1, 0.2f}}));
  EXPECT_EQ(curve_of("[1,0.5,0.5,2,0,-1]"), (Curve{{0, 0}, {0.5f, 1}, {1, 0.5f}}));
  EXPECT_EQ(curve_of("[0.5,0.1,0.5,0.9,0,0]"), (Curve{{0, 0}, {0.5f, 0.1f}}));
  EXPECT_EQ(curve_of("[0,-3,1,3]", -1, 1), (Curve{{0, -1}, {1, 1}}));
}

TEST(MonotoneCurve, IdentityFlatEndsAndMonotone) {
  const Curve id{{0, 0}, {0.5f, 0.5f}, {1, 1}};
  for (int c = 0; c <= 32; ++c) EXPECT_NEAR(eval_monotone_curve(id, c / 32.0f), c / 32.0f, 1e-6) << c;
  // Beyond its first and last points a curve holds the end value, hence the exact comparisons.
  const Curve mid{{0.2f, 0.3f}, {0.8f, 0.6f}};
  EXPECT_EQ(eval_monotone_curve(mid, 0.1f), 0.3f);
  EXPECT_EQ(eval_monotone_curve(mid, 0.9f), 0.6f);
  // An empty curve passes its input through, while a single point gives a constant.
  EXPECT_EQ(eval_monotone_curve({}, 0.7f), 0.7f);
  const Curve one{{0.5f, 0.25f}};
  EXPECT_EQ(eval_monotone_curve(one, 0.9f), 0.25f);
  const Curve bump{{0, 0}, {0.5f, 0.8f}, {1, 1}};
  auto lut = build_rgb_curves_lut(bump, std::nullopt, std::nullopt, std::nullopt);
  for (int c = 1; c <= 32; ++c) {
    EXPECT_GE(lut[c * 4], lut[(c - 1) * 4]) << c;
    EXPECT_LE(lut[c * 4], 1.0f);
  }
  EXPECT_NEAR(lut[16 * 4], 0.8f, 1e-6);
  // The limiter keeps a steep step from overshooting.
  const Curve steep{{0, 0}, {0.45f, 0.02f}, {0.55f, 0.98f}, {1, 1}};
  for (int i = 0; i <= 100; ++i) {
    const float v = eval_monotone_curve(steep, i / 100.0f);
    EXPECT_GE(v, -1e-6f);
    EXPECT_LE(v, 1 + 1e-6f);
  }
}

TEST(RgbLut, ChannelCurvesApplyToMasterOutput) {
  const Curve half{{0, 0}, {1, 0.5f}};
  const Curve invert{{0, 1}, {1, 0}};
  auto lut = build_rgb_curves_lut(half, invert, std::nullopt, std::nullopt);
  for (int c = 0; c <= 32; ++c) {
    // The master halves c / 32 to c / 64, and red then inverts that to 1 - m. In the other order,
    // red at c = 32 would be 0 and not 0.5.
    const float m = c / 64.0f;
    EXPECT_NEAR(lut[c * 4 + 0], 1 - m, 1e-6);
    EXPECT_NEAR(lut[c * 4 + 1], m, 1e-6);
    EXPECT_NEAR(lut[c * 4 + 2], m, 1e-6);
  }
}

TEST(HueLut, NeutralWrapAndScale) {
  auto neutral = build_hue_curves_lut(std::nullopt, std::nullopt, std::nullopt);
  for (int c = 0; c <= 32; ++c) {
    EXPECT_EQ(neutral[c * 4 + 0], 0);
    EXPECT_EQ(neutral[c * 4 + 1], 1);
    EXPECT_EQ(neutral[c * 4 + 2], 1);
    EXPECT_EQ(neutral[c * 4 + 3], 0);
  }
  // A flat curve stays at 0.5 across the wrap from 0.7 round to 0.1, and the table stores 1 + 0.5
  // = 1.5.
  const Curve flat{{0.1f, 0.5f}, {0.7f, 0.5f}};
  const Curve wavy{{0.2f, 1}, {0.6f, -1}, {0.9f, 0.3f}};
  auto lut = build_hue_curves_lut(wavy, flat, wavy);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(lut[32 * 4 + i], lut[i]) << i;  // entry 32 == entry 0
  for (int c = 0; c <= 32; ++c) {
    EXPECT_FLOAT_EQ(lut[c * 4 + 1], 1.5f);
    EXPECT_GE(lut[c * 4 + 2], 0);
    EXPECT_LE(std::abs(lut[c * 4]), 180);
  }
  const Curve peak{{0.25f, 1}, {0.75f, 0}};
  EXPECT_FLOAT_EQ(build_hue_curves_lut(peak, std::nullopt, std::nullopt)[8 * 4], 180);  // hue 0.25 = entry 8
  EXPECT_FLOAT_EQ(eval_periodic_curve(wavy, 1.2f, 9), eval_periodic_curve(wavy, 0.2f, 9));
  EXPECT_FLOAT_EQ(eval_periodic_curve({}, 0.3f, 9), 9);
}

TEST(LiftGammaGain, CombineAndClamp) {
  auto w =
      lift_gamma_gain(testing::params_of(R"({"lift":0.25,"liftR":-0.5,"gamma":2,"gammaG":4,"gain":0.5,"gainB":3})"));
  // Lift adds, 0.25 - 0.5 = -0.25, whereas gain multiplies, 0.5 * 3 = 1.5.
  EXPECT_FLOAT_EQ(w.lift[0], -0.25f);
  EXPECT_FLOAT_EQ(w.lift[1], 0.25f);
  EXPECT_FLOAT_EQ(w.gamma[1], 5);
  EXPECT_FLOAT_EQ(w.gamma[0], 2);
  EXPECT_FLOAT_EQ(w.gain[2], 1.5f);
  EXPECT_FLOAT_EQ(w.gain[0], 0.5f);
  auto d = lift_gamma_gain({});
  EXPECT_EQ(d.lift, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(d.gamma, (std::array<float, 3>{1, 1, 1}));
}

}  // namespace
}  // namespace zelvane::render_resolve
