#pragma once
// Silence detection over a mono signal.
//
// Vocabulary
//   TimeRange      {start, end} in seconds; lists of them are the answer of
//                  silence detection and of smart autocut.
//   SilenceParams  how quiet a window must be (a fraction of the loudest
//                  window's RMS), how long a reported silence must last, and
//                  how much time pads each silent run on both sides.
//
// The signal is cut into windows of 2048 samples advancing by 1024; a window
// is taken only while its start + 2048 is below the sample count, so 2048 or
// fewer samples give no window and no range. A run of silent windows becomes
// (first silent window's time - padding, first loud window's time + padding),
// clamped to [0, duration]; a run still open at the end ends at `duration`.
// Ranges closer than 0.15 s are merged.
//
// Everything here is pure: any thread, no state.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zelvane::audio_analysis {

struct TimeRange {
  double start = 0.0;
  double end = 0.0;
  friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

struct SilenceParams {
  double threshold_ratio = 0.08;
  double min_silence_seconds = 0.35;
  double padding_seconds = 0.05;
};

// The command's defaults and the values of the "speech_pauses" mode.
inline constexpr SilenceParams kDefaultSilenceParams{0.08, 0.35, 0.05};
inline constexpr SilenceParams kSpeechPausesParams{0.12, 0.55, 0.08};

inline constexpr std::size_t kSilenceWindow = 2048;
inline constexpr std::size_t kSilenceHop = 1024;
inline constexpr double kSilenceMergeGap = 0.15;

// The merged silent ranges. No samples, a sample rate or a duration that is
// not above 0 (NaN included) give the empty list. Never fails.
[[nodiscard]] std::vector<TimeRange> detect_silence(std::span<const float> samples, double sample_rate, double duration,
                                                    const SilenceParams& params);

// One analysis window: the index of its first sample and its RMS level.
struct WindowLevel {
  std::uint64_t start = 0;
  float rms = 0.0F;
};

// The windows of a signal that arrives in pieces of any length: the same
// windows, summed in the same order, as detect_silence forms over the whole
// signal (a window is taken once a sample past its end has arrived). Holds
// only the windows and fewer than 2048 + one piece of samples.
class SilenceMeter {
 public:
  void add(std::span<const float> samples);
  [[nodiscard]] std::uint64_t sample_count() const { return count_; }
  [[nodiscard]] const std::vector<WindowLevel>& windows() const { return windows_; }

 private:
  std::vector<float> tail_;  // samples from the next window's start on
  std::uint64_t tail_start_ = 0;
  std::uint64_t count_ = 0;
  std::vector<WindowLevel> windows_;
};

// detect_silence from measured windows; a window's time is its start divided
// by the sample rate. No windows, a sample rate or a duration not above 0
// give the empty list.
[[nodiscard]] std::vector<TimeRange> detect_silence_in_windows(std::span<const WindowLevel> windows, double sample_rate,
                                                               double duration, const SilenceParams& params);

// Sorted by start (stable; a range moves ahead only when its start is strictly
// smaller, a NaN start counting as after every number), then each range that
// starts at most `gap` after the end of the last kept one is folded into it.
[[nodiscard]] std::vector<TimeRange> merge_ranges(std::vector<TimeRange> ranges, double gap);

// Compact JSON text of a list: [{"start":0.0,"end":1.5},...], floats in the
// system's float form and a non-finite value as null; [] for none.
[[nodiscard]] std::string time_ranges_json(std::span<const TimeRange> ranges);

// A command's answer from its outcome: the list's JSON text, or the message
// unchanged as the rejection.
[[nodiscard]] std::expected<std::string, std::string> serialize_time_ranges(
    const std::expected<std::vector<TimeRange>, std::string>& outcome);

}  // namespace zelvane::audio_analysis
