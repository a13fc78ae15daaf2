#include "zelvane/audio_analysis/silence_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zelvane::audio_analysis {

void PrintTo(const TimeRange& r, std::ostream* os) { *os << "(" << r.start << ", " << r.end << ")"; }

namespace {

// A signal at 1024 samples a second, so that window k starts at k seconds and
// covers [k, k + 2) s. Each span is (seconds, level).
std::vector<float> signal(std::initializer_list<std::pair<int, float>> spans) {
  std::vector<float> out;
  for (const auto& [seconds, level] : spans) out.insert(out.end(), static_cast<std::size_t>(seconds) * 1024, level);
  return out;
}

TEST(DetectSilence, WindowsAreTakenOnlyWhileTheyEndBeforeTheLastSample) {
  struct Row {
    std::size_t loud;   // leading samples at 0.5
    std::size_t quiet;  // then zeros
    std::vector<TimeRange> want;
  };
  const Row rows[] = {
      {0, 2048, {}},                      // no window at all
      {0, 2049, {{0.0, 5.0}}},            // one window, silent, open to the end
      {1024, 2048, {}},                   // 3072 samples: window 0 only, loud
      {1024, 2049, {{1.0 - 0.05, 5.0}}},  // 3073: window 1 is silent
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.loud + row.quiet);
    std::vector<float> samples(row.loud, 0.5F);
    samples.resize(row.loud + row.quiet, 0.0F);
    EXPECT_EQ(detect_silence(samples, 1024.0, 5.0, kDefaultSilenceParams), row.want);
  }
}

TEST(DetectSilence, PaddedRunsEndAtTheFirstLoudWindowOrAtTheDuration) {
  // Loud [0,3), silent [3,7), loud [7,10), silent [10,14): the first run ends
  // at the first loud window (6 s) plus padding, the last at the duration
  // (not at the last window's 11 s plus padding).
  const auto samples = signal({{3, 0.5F}, {4, 0.0F}, {3, 0.5F}, {4, 0.0F}});
  EXPECT_EQ(detect_silence(samples, 1024.0, 14.0, kDefaultSilenceParams),
            (std::vector<TimeRange>{{2.95, 6.05}, {9.95, 14.0}}));
  // A duration shorter than the signal clamps the padded end.
  EXPECT_EQ(detect_silence(samples, 1024.0, 6.0, kDefaultSilenceParams).front(), (TimeRange{2.95, 6.0}));
  // Runs shorter than the minimum are dropped.
  EXPECT_EQ(detect_silence(samples, 1024.0, 14.0, {0.08, 3.2, 0.05}), (std::vector<TimeRange>{{9.95, 14.0}}));
}

TEST(DetectSilence, ThePeakHasAFloorSoThatNearSilenceIsSilence) {
  // Constant 5e-6: below 0.0001 x 0.08, so every window is silent.
  const std::vector<float> faint(8192, 5e-6F);
  EXPECT_EQ(detect_silence(faint, 1024.0, 8.0, kDefaultSilenceParams), (std::vector<TimeRange>{{0.0, 8.0}}));
  // A constant level at or above the floor has no silent window.
  const std::vector<float> steady(8192, 0.001F);
  EXPECT_TRUE(detect_silence(steady, 1024.0, 8.0, kDefaultSilenceParams).empty());
  // All zeros: silent from 0 when the duration reaches the minimum.
  const std::vector<float> zeros(8192, 0.0F);
  EXPECT_EQ(detect_silence(zeros, 1024.0, 0.35, kDefaultSilenceParams), (std::vector<TimeRange>{{0.0, 0.35}}));
  EXPECT_TRUE(detect_silence(zeros, 1024.0, 0.34, kDefaultSilenceParams).empty());
}

TEST(DetectSilence, RatesAndDurationsThatAreNotPositiveGiveNothing) {
  const std::vector<float> zeros(8192, 0.0F);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [rate, duration] : std::vector<std::pair<double, double>>{
           {0.0, 8.0}, {-1.0, 8.0}, {nan, 8.0}, {1024.0, 0.0}, {1024.0, -1.0}, {1024.0, nan}}) {
    SCOPED_TRACE(testing::Message() << rate << " " << duration);
    EXPECT_TRUE(detect_silence(zeros, rate, duration, kDefaultSilenceParams).empty());
  }
  EXPECT_TRUE(detect_silence({}, 1024.0, 8.0, kDefaultSilenceParams).empty());
}

TEST(SilenceMeter, PiecesOfAnyLengthGiveTheWholeSignalsWindows) {
  // Loud, quiet, loud, with levels that differ from window to window.
  std::vector<float> signal(20000);
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const float level = (i > 6000 && i < 14000) ? 0.001F : 0.5F + 0.3F * std::sin(static_cast<float>(i) * 0.001F);
    signal[i] = (i % 2 ? level : -level);
  }
  const auto whole = detect_silence(signal, 8000, 2.5, kDefaultSilenceParams);
  ASSERT_EQ(whole.size(), 1U);
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{1023}, std::size_t{2049}, std::size_t{5000}, signal.size()}) {
    SCOPED_TRACE(piece);
    SilenceMeter meter;
    for (std::size_t at = 0; at < signal.size(); at += piece) {
      meter.add(std::span<const float>(signal).subspan(at, std::min(piece, signal.size() - at)));
    }
    EXPECT_EQ(meter.sample_count(), signal.size());
    EXPECT_EQ(meter.windows().size(), (signal.size() - 2049) / 1024 + 1);
    EXPECT_EQ(detect_silence_in_windows(meter.windows(), 8000, 2.5, kDefaultSilenceParams), whole);
  }
  SilenceMeter exact;
  exact.add(std::vector<float>(2048, 0.0F));
  EXPECT_TRUE(exact.windows().empty());
  exact.add(std::vector<float>(1, 0.0F));
  EXPECT_EQ(exact.windows().size(), 1U);
}

TEST(MergeRanges, SortsStablyAndFoldsRangesWithinTheGap) {
  struct Row {
    std::vector<TimeRange> in;
    std::vector<TimeRange> want;
  };
  const Row rows[] = {
      {{}, {}},
      {{{0.0, 1.0}, {1.15, 2.0}}, {{0.0, 2.0}}},               // 0.15 apart: one
      {{{0.0, 1.0}, {1.16, 2.0}}, {{0.0, 1.0}, {1.16, 2.0}}},  // 0.16 apart: two
      {{{3.0, 4.0}, {0.0, 1.0}}, {{0.0, 1.0}, {3.0, 4.0}}},    // sorted by start
      {{{0.0, 5.0}, {1.0, 2.0}}, {{0.0, 5.0}}},                // a contained range keeps the longer end
      {{{1.0, 2.0}, {1.0, 1.5}, {0.0, 0.5}}, {{0.0, 0.5}, {1.0, 2.0}}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(merge_ranges(row.in, 0.15), row.want);
  }
  // Equal starts keep their order: the first one's end is extended.
  EXPECT_EQ(merge_ranges({{1.0, 1.2}, {1.0, 3.0}}, -1.0), (std::vector<TimeRange>{{1.0, 1.2}, {1.0, 3.0}}));
}

TEST(SerializeTimeRanges, WritesStartThenEndInTheFloatForm) {
  EXPECT_EQ(serialize_time_ranges(std::vector<TimeRange>{}).value(), "[]");
  EXPECT_EQ(serialize_time_ranges(std::vector<TimeRange>{{0.0, 1.5}, {2.95, 14.0}}).value(),
            R"([{"start":0.0,"end":1.5},{"start":2.95,"end":14.0}])");
  EXPECT_EQ(time_ranges_json(std::vector<TimeRange>{{0.0, std::numeric_limits<double>::infinity()}}),
            R"([{"start":0.0,"end":null}])");
  const std::expected<std::vector<TimeRange>, std::string> failed = std::unexpected("no audio track in x.mp4");
  EXPECT_EQ(serialize_time_ranges(failed).error(), "no audio track in x.mp4");
}

}  // namespace
}  // namespace zelvane::audio_analysis
