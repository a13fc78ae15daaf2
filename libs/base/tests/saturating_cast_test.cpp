/*
 * Checks conversion from float and double to integers of 8 to 64 bits, including inputs for which
 * static_cast is undefined. Values beyond an end of the target type take that end, NaN gives 0 or
 * a value passed by the caller, and the rest are truncated toward zero.
 */
#include "zelvane/base/saturating_cast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace zelvane::base {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SaturatingCast, NonFiniteAndOutOfRangeValuesHaveDefinedAnswers) {
  struct Case {
    double in;
    std::uint8_t byte;
    std::int32_t i32;
    std::uint32_t u32;
  };
  constexpr auto i32max = std::numeric_limits<std::int32_t>::max();
  constexpr auto i32min = std::numeric_limits<std::int32_t>::min();
  constexpr auto u32max = std::numeric_limits<std::uint32_t>::max();
  // Each input goes to three targets with their own limits: 2147483648.0 is one too many for int32
  // and saturates there, yet converts exactly to uint32.
  const Case cases[] = {
      {kNaN, 0, 0, 0},
      {kInf, 255, i32max, u32max},
      {-kInf, 0, i32min, 0},
      {3.3e70, 255, i32max, u32max},
      {255.9, 255, 255, 255},
      {256.0, 255, 256, 256},
      {-0.9, 0, 0, 0},  // truncated toward zero, as static_cast does
      {-1.0, 0, -1, 0},
      {2147483647.0, 255, i32max, 2147483647u},
      {2147483648.0, 255, i32max, 2147483648u},
      {-2147483648.0, 0, i32min, 0},
      {-2147483649.0, 0, i32min, 0},
      {4294967295.0, 255, i32max, u32max},
      {4294967296.0, 255, i32max, u32max},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(saturating_cast<std::uint8_t>(c.in), c.byte);
    EXPECT_EQ(saturating_cast<std::int32_t>(c.in), c.i32);
    EXPECT_EQ(saturating_cast<std::uint32_t>(c.in), c.u32);
  }
}

TEST(SaturatingCast, NaNTakesTheCallersValueAndSixtyFourBitEndsHold) {
  EXPECT_EQ(saturating_cast<std::uint8_t>(kNaN, std::uint8_t{128}), 128);
  EXPECT_EQ(saturating_cast<std::uint8_t>(std::numeric_limits<float>::quiet_NaN(), std::uint8_t{7}), 7);
  // float just below 2^63 and 2^64 convert; 2^63 and 2^64 themselves saturate.
  EXPECT_EQ(saturating_cast<std::int64_t>(9223372036854775807.0), std::numeric_limits<std::int64_t>::max());
  // This end is exact, since -2^63 is a double. 2^63 - 1 is not, so the literal above rounds up to
  // 2^63.
  EXPECT_EQ(saturating_cast<std::int64_t>(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_cast<std::int64_t>(9223371487098961920.0f), 9223371487098961920);
  // As a double the uint64 maximum rounds up to 2^64, so a test for "greater than the maximum"
  // would miss this value.
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709551616.0), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446742974197923840.0f), 18446742974197923840u);
  // Undefined conversions are not allowed in constant expressions, so this compiles only if the
  // range is checked before the cast.
  static_assert(saturating_cast<std::uint16_t>(-kInf) == 0);
}

}  // namespace
}  // namespace zelvane::base
