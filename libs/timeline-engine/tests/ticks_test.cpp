/*
 * Checks tick arithmetic at the edges of its range, where plain integer operations would overflow.
 * Saturating forms pin the result at a limit, checked forms return an empty result, and rounding
 * from double clamps.
 */
#include "zelvane/timeline_engine/ticks.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace zelvane::timeline_engine {
namespace {

TEST(Ticks, SaturatingFormsPinAtTheLimits) {
  EXPECT_EQ(saturating_add(kMaxTicks, 1), kMaxTicks);
  EXPECT_EQ(saturating_add(kMinTicks, -1), kMinTicks);
  EXPECT_EQ(saturating_add(kMaxTicks - 1, 1), kMaxTicks);
  EXPECT_EQ(saturating_sub(kMinTicks, 1), kMinTicks);
  // Negating the lowest value gives one more than the highest, so this subtraction overflows
  // upwards.
  EXPECT_EQ(saturating_sub(0, kMinTicks), kMaxTicks);
  EXPECT_EQ(saturating_mul(kMaxTicks, 2), kMaxTicks);
  EXPECT_EQ(saturating_mul(kMaxTicks, -2), kMinTicks);
  EXPECT_EQ(saturating_mul(-3, 4), -12);
}

TEST(Ticks, CheckedFormsReportOverflow) {
  EXPECT_FALSE(checked_add(kMaxTicks, 1));
  EXPECT_EQ(checked_add(kMaxTicks - 1, 1), kMaxTicks);
  EXPECT_FALSE(checked_mul(kMinTicks, -1));
  EXPECT_FALSE(checked_sub(kMinTicks, 1));
  EXPECT_EQ(checked_mul(4004, 29), 116116);
}

TEST(Ticks, RoundingTakesHalvesAwayFromZeroAndClamps) {
  // Halves move away from zero, so -2.5 gives -3, and NaN gives 0. The value 9223372036854775808.0
  // is 2^63, just past the largest signed 64-bit integer, so it must be clamped before any
  // conversion.
  const struct {
    double in;
    Ticks out;
  } rows[] = {
      {0.5, 1},
      {-0.5, -1},
      {2.4999, 2},
      {-2.5, -3},
      {std::nan(""), 0},
      {1e300, kMaxTicks},
      {-1e300, kMinTicks},
      {std::numeric_limits<double>::infinity(), kMaxTicks},
      {-std::numeric_limits<double>::infinity(), kMinTicks},
      {9223372036854775808.0, kMaxTicks},
      {-9223372036854775808.0, kMinTicks},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(round_to_ticks(row.in), row.out);
  }
  EXPECT_EQ(seconds_to_ticks(0.0000025), 3);
  EXPECT_EQ(seconds_to_ticks(-0.0000025), -3);
  EXPECT_EQ(seconds_to_ticks(-0.0000004), 0);
  EXPECT_EQ(seconds_to_ticks(2.5), 2'500'000);
}

}  // namespace
}  // namespace zelvane::timeline_engine
