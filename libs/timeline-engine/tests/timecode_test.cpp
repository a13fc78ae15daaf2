/*
 * Runs one table of timecode texts through the parser and compares the ticks, or the absence of a
 * value, with what each row expects. One second is 120,000 ticks in these rows.
 */
#include "zelvane/timeline_engine/timecode.h"

#include <gtest/gtest.h>

namespace zelvane::timeline_engine {
namespace {

using F = TimecodeFormat;

// An empty expected value means that the text must be rejected.
struct Row {
  const char* text;
  std::optional<F> format;
  std::optional<TimecodeFrameRate> fps;
  std::optional<std::int64_t> expected;
};

TEST(Timecode, FourFormsAndTheirLimits) {
  const TimecodeFrameRate fps24{24, 1};
  const TimecodeFrameRate ntsc{30000, 1001};
  // "1:30" is 90 * 120,000 = 10,800,000. Without a format, a fourth field is read as hundredths.
  // At 30000/1001 a frame lasts 4,004 ticks, so frame 29 gives 116,116. Frame 24 at 24 fps is
  // rejected, since numbering starts at 0. The leading field may exceed 59 but stops at
  // 4294967295.
  const Row rows[] = {
      {"1:30", F::minutes_seconds, {}, 10'800'000},
      {"90:00", F::minutes_seconds, {}, 648'000'000},
      {"1:60", F::minutes_seconds, {}, std::nullopt},
      {"1:02:03", F::hours_minutes_seconds, {}, 446'760'000},
      {"1:02:03", F::minutes_seconds, {}, std::nullopt},
      {"0:00:01:50", std::nullopt, {}, 180'000},
      {"0:00:01:50", F::centiseconds, {}, 180'000},
      {"0:00:01:100", std::nullopt, {}, std::nullopt},
      {"0:00:01:12", F::frames, fps24, 180'000},
      {"0:00:00:24", F::frames, fps24, std::nullopt},
      {"0:00:00:29", F::frames, ntsc, 116'116},
      {"0:00:00:01", F::frames, std::nullopt, std::nullopt},
      {"0:00:00:01", F::frames, TimecodeFrameRate{0, 1}, std::nullopt},
      {"0:00:00:01", F::frames, TimecodeFrameRate{30, 0}, std::nullopt},
      {"0:00:00:01", F::frames, TimecodeFrameRate{7, 1}, std::nullopt},
      {"  1:30 \t", F::minutes_seconds, {}, 10'800'000},
      {"\u30001:30\u00a0", F::minutes_seconds, {}, 10'800'000},
      {"+1:+05", F::minutes_seconds, {}, 7'800'000},
      {"-1:05", F::minutes_seconds, {}, std::nullopt},
      {"1: 05", F::minutes_seconds, {}, std::nullopt},
      {"1.5:00", F::minutes_seconds, {}, std::nullopt},
      {"1::30", F::hours_minutes_seconds, {}, std::nullopt},
      {"1:30:", F::hours_minutes_seconds, {}, std::nullopt},
      {"", F::minutes_seconds, {}, std::nullopt},
      {"   ", F::minutes_seconds, {}, std::nullopt},
      {"1:02:03.45", F::hours_minutes_seconds, {}, std::nullopt},
      {"+:30", F::minutes_seconds, {}, std::nullopt},
      {"4294967295:59", F::minutes_seconds, {}, (4294967295LL * 60 + 59) * 120'000},
      {"4294967296:00", F::minutes_seconds, {}, std::nullopt},
      {"4294967295:59:59:99", F::centiseconds, {}, (4294967295LL * 3600 + 59 * 60 + 59) * 120'000 + 99 * 1'200},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // The rate is passed before the format, the reverse of their order in the row.
    EXPECT_EQ(parse_timecode(row.text, row.fps, row.format), row.expected);
  }
}

}  // namespace
}  // namespace zelvane::timeline_engine
