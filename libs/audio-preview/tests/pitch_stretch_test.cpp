/*
 * Exercises the block-wise pitch stretcher with generated sine tones: which rates and inputs it
 * refuses, when a block continues the running stream, when its state is dropped or evicted, and
 * whether the pitch survives a speed change. The restart and state counts outlive a single test,
 * so the tests compare them with a starting value or the limit. Each test uses its own clip names,
 * which keeps its streams apart from those of the others.
 */
#include "zelvane/audio_preview/pitch_stretch.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace zelvane::audio_preview {
namespace {

// The length is truncated to whole samples, and each phase comes from the index itself, so no
// rounding error builds up along the tone.
std::vector<float> tone(double hz, double seconds, double rate = 44100) {
  std::vector<float> s(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
  return s;
}

TEST(PitchStretch, RateAndInputChecks) {
  const auto src = tone(440, 1);
  struct Case {
    double rate;
    // Empty means that the call must succeed.
    std::optional<StretchError> error;
  };
  // Both ends, 0.25 and 4.0, are accepted. A rate within 0.0000005 of 1 already counts as unity,
  // while zero, negative and non-finite rates are invalid input rather than out of range.
  const Case cases[] = {{1.0000005, StretchError::RateApproxUnity},
                        {1.0, StretchError::RateApproxUnity},
                        {0.25, std::nullopt},
                        {4.0, std::nullopt},
                        {4.0001, StretchError::TempoOutOfRange},
                        {0.2, StretchError::TempoOutOfRange},
                        {0.0, StretchError::InvalidInput},
                        {-1.0, StretchError::InvalidInput},
                        {std::numeric_limits<double>::quiet_NaN(), StretchError::InvalidInput},
                        {std::numeric_limits<double>::infinity(), StretchError::InvalidInput}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto got = pitch_stretch_block("checks.wav", src, 44100, 0, 0, c.rate, 0, 512);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error);
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->size(), 512u);
    }
  }
  // Each of these calls spoils one argument (frame count, samples, name, source rate) and keeps
  // the valid rate 1.5, so the rate cannot cause the error.
  EXPECT_EQ(pitch_stretch_block("checks.wav", src, 44100, 0, 0, 1.5, 0, 0).error(), StretchError::InvalidInput);
  EXPECT_EQ(pitch_stretch_block("checks.wav", {}, 44100, 0, 0, 1.5, 0, 64).error(), StretchError::InvalidInput);
  EXPECT_EQ(pitch_stretch_block("", src, 44100, 0, 0, 1.5, 0, 64).error(), StretchError::InvalidInput);
  EXPECT_EQ(pitch_stretch_block("checks.wav", src, 0, 0, 0, 1.5, 0, 64).error(), StretchError::InvalidInput);
}

TEST(PitchStretch, ExactBlockTimesContinueAnyOtherRestarts) {
  const auto src = tone(300, 3);
  const std::int64_t t = 1'000'000;
  // The expected count advances only where a restart is due, so restarts from earlier tests do not
  // matter.
  auto restarts = stretch_restart_count();
  ASSERT_TRUE(pitch_stretch_block("continue.wav", src, 44100, 0, 0, 1.5, t, 1024));
  EXPECT_EQ(stretch_restart_count(), ++restarts);
  // Times are in microseconds: 1024 frames at 44,100 Hz last 23,219.95, rounded to 23,220; two
  // blocks give 46,440 and three 69,660.
  ASSERT_TRUE(pitch_stretch_block("continue.wav", src, 44100, 0, 0, 1.5, t + 23220, 1024));
  ASSERT_TRUE(pitch_stretch_block("continue.wav", src, 44100, 0, 0, 1.5, t + 46440, 1024));
  EXPECT_EQ(stretch_restart_count(), restarts);
  ASSERT_TRUE(pitch_stretch_block("continue.wav", src, 44100, 0, 0, 1.5, t + 69659, 1024));  // one tick early
  EXPECT_EQ(stretch_restart_count(), ++restarts);
  // Another rate of the same clip is another stream.
  ASSERT_TRUE(pitch_stretch_block("continue.wav", src, 44100, 0, 0, 0.75, t + 69659 + 23220, 1024));
  // The time was exactly one block after the previous call, so only the changed rate can have
  // caused this restart.
  EXPECT_EQ(stretch_restart_count(), ++restarts);
}

TEST(PitchStretch, SourceRunningOutDropsTheState) {
  const auto src = tone(300, 0.5);
  const auto before = stretch_state_count();
  // 0.49 s into a 0.5 s source at rate 2: not enough left for 4096 frames.
  const auto got = pitch_stretch_block("short.wav", src, 44100, 0, 0, 2.0, 245'000, 4096);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), StretchError::Unavailable);
  // At most, not equal: states of earlier tests may still be held, and the failed call must not
  // add one.
  EXPECT_LE(stretch_state_count(), before);
  // The next block starts a new state at its own position.
  EXPECT_TRUE(pitch_stretch_block("short.wav", src, 44100, 0, 0, 2.0, 0, 1024));
}

TEST(PitchStretch, ThirtyThirdKeyEvictsOne) {
  const auto src = tone(200, 0.5);
  for (int i = 0; i < 33; ++i) {
    ASSERT_TRUE(pitch_stretch_block("evict-" + std::to_string(i) + ".wav", src, 44100, 0, 0, 1.25, 0, 256));
    EXPECT_LE(stretch_state_count(), kStretchStateLimit);
  }
  // The 33 distinct names can fill the limit by themselves, whatever earlier tests left behind.
  EXPECT_EQ(stretch_state_count(), kStretchStateLimit);
}

// Frequency from rising zero crossings over the samples.
double measured_hz(const std::vector<float>& s, double rate) {
  std::size_t first = 0, last = 0, count = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    // Strict on one side only, so a sample of exactly zero counts once: -0.1, 0, 0.1 is one
    // crossing.
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (count == 0) first = i;
      last = i;
      ++count;
    }
  }
  if (count < 2) return 0;
  // N crossings span N - 1 periods: crossings at 100, 200 and 300 give 2 * 44100 / 200 = 441 Hz.
  // With fewer than two, the divisor would be zero.
  return static_cast<double>(count - 1) * rate / static_cast<double>(last - first);
}

TEST(PitchStretch, ToneKeepsItsPitchAtOneAndAHalf) {
  for (double speed : {1.5, 0.75}) {
    SCOPED_TRACE(speed);
    const auto src = tone(440, 4, 48000);  // another source rate: read at 44,100 on the way in
    const std::string key = "tone-" + std::to_string(speed) + ".wav";
    std::vector<float> out;
    std::int64_t t = 0;
    for (int b = 0; b < 40; ++b, t += 23220) {
      auto block = pitch_stretch_block(key, src, 48000, 0, 0, speed, t, 1024);
      ASSERT_TRUE(block) << b;
      out.insert(out.end(), block->begin(), block->end());
    }
    // Past the processor's start-up latency.
    const std::vector<float> steady(out.begin() + 8192, out.end());
    // Of 40,960 samples 32,768 remain, some 327 periods. Plain resampling would give 660 or 330
    // Hz, and ignoring the 48,000 Hz source rate about 404 Hz, all outside the 1% tolerance.
    EXPECT_NEAR(measured_hz(steady, 44100), 440.0, 440.0 * 0.01);
  }
}

}  // namespace
}  // namespace zelvane::audio_preview
