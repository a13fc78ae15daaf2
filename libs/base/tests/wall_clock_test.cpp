#include "zelvane/base/wall_clock.h"

#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

namespace {

std::int64_t system_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Milliseconds, not seconds or microseconds: the reading falls between two of
// the system clock's own.
TEST(WallClock, ReadsTheSystemClockInMilliseconds) {
  const std::int64_t before = system_millis();
  const std::uint64_t now = zelvane::base::unix_millis_now();
  const std::int64_t after = system_millis();
  ASSERT_GT(before, 0);
  EXPECT_GE(now, static_cast<std::uint64_t>(before));
  EXPECT_LE(now, static_cast<std::uint64_t>(after));
}

// Whole seconds of the same clock: the millisecond readings around it, cut to
// seconds, hold it between them.
TEST(WallClock, ReadsWholeSeconds) {
  const std::uint64_t before = zelvane::base::unix_millis_now() / 1000;
  const std::uint64_t now = zelvane::base::unix_seconds_now();
  const std::uint64_t after = zelvane::base::unix_millis_now() / 1000;
  ASSERT_GT(before, 0u);
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

}  // namespace
