/*
 * Turns samples into RMS windows, windows into padded silent ranges, and ranges into a merged list
 * or its JSON text. A whole signal and one arriving in pieces share the same window loop, and the
 * silence decision works on window levels alone. That decision needs the complete window list,
 * because its threshold depends on the loudest window.
 */
#include "zelvane/audio_analysis/silence_detection.h"

#include <algorithm>
#include <cmath>

#include "zelvane/base/number_text.h"

namespace zelvane::audio_analysis {
namespace {

// Windows over a run of samples whose first has index `first`, taken while
// their start + 2048 is below the run's length; returns the start of the next
// window, relative to the run.
std::size_t measure_windows(std::span<const float> samples, std::uint64_t first, std::vector<WindowLevel>& out) {
  // 2048 is a power of two, so multiplying by the inverse is exactly a division.
  constexpr float kInverseWindow = 1.0F / static_cast<float>(kSilenceWindow);
  std::size_t start = 0;
  for (; start + kSilenceWindow < samples.size(); start += kSilenceHop) {
    float sum = 0.0F;
    // Summed afresh in sample order for each window; a running sum would round differently.
    for (std::size_t i = start; i < start + kSilenceWindow; ++i) sum += samples[i] * samples[i];
    out.push_back({first + start, std::sqrt(sum * kInverseWindow)});
  }
  return start;
}

// NaN sorts after every number, so the comparison stays a strict weak order.
bool starts_before(const TimeRange& a, const TimeRange& b) {
  if (std::isnan(a.start)) return false;
  if (std::isnan(b.start)) return true;
  return a.start < b.start;
}

}  // namespace

std::vector<TimeRange> detect_silence(std::span<const float> samples, double sample_rate, double duration,
                                      const SilenceParams& params) {
  if (samples.empty() || !(sample_rate > 0.0) || !(duration > 0.0)) return {};
  std::vector<WindowLevel> windows;
  // The guard keeps the unsigned subtraction from wrapping. The count may be one too high: 3072
  // samples reserve 2 windows but yield 1.
  if (samples.size() > kSilenceWindow) windows.reserve((samples.size() - kSilenceWindow) / kSilenceHop + 1);
  measure_windows(samples, 0, windows);
  return detect_silence_in_windows(windows, sample_rate, duration, params);
}

void SilenceMeter::add(std::span<const float> samples) {
  count_ += samples.size();
  tail_.insert(tail_.end(), samples.begin(), samples.end());
  const std::size_t next = measure_windows(tail_, tail_start_, windows_);
  // Half of the last window stays, since the next one overlaps it: 2049 samples give one window,
  // drop 1024 and keep 1025. tail_start_ must advance by the same amount to keep window starts
  // absolute.
  tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(next));
  tail_start_ += next;
}

std::vector<TimeRange> detect_silence_in_windows(std::span<const WindowLevel> windows, double sample_rate,
                                                 double duration, const SilenceParams& params) {
  if (windows.empty() || !(sample_rate > 0.0) || !(duration > 0.0)) return {};

  float peak = 0.0F;
  for (const auto& w : windows) peak = std::max(peak, w.rms);
  // With the floor, a ratio of 0.08 never gives a threshold below 0.000008. A NaN level leaves the
  // peak unchanged and later compares as loud.
  const double threshold = static_cast<double>(std::max(peak, 0.0001F)) * params.threshold_ratio;

  std::vector<TimeRange> ranges;
  bool in_run = false;
  double run_start = 0.0;
  for (const auto& w : windows) {
    const bool silent = static_cast<double>(w.rms) <= threshold;
    const double time = static_cast<double>(w.start) / sample_rate;
    if (silent && !in_run) {
      run_start = std::max(time - params.padding_seconds, 0.0);
      in_run = true;
    } else if (!silent && in_run) {
      const double run_end = std::min(time + params.padding_seconds, duration);
      // The length tested includes the padding: silence from 3 s to a loud window at 6 s counts as
      // 2.95 to 6.05, or 3.1 s.
      if (run_end - run_start >= params.min_silence_seconds) ranges.push_back({run_start, run_end});
      in_run = false;
    }
  }
  // No loud window closed this run, so it ends at the duration without end padding.
  if (in_run && duration - run_start >= params.min_silence_seconds) ranges.push_back({run_start, duration});
  return merge_ranges(std::move(ranges), kSilenceMergeGap);
}

std::vector<TimeRange> merge_ranges(std::vector<TimeRange> ranges, double gap) {
  if (ranges.empty()) return ranges;
  // The loop below compares each range with the last kept one only, which is enough once starts
  // ascend.
  std::stable_sort(ranges.begin(), ranges.end(), starts_before);
  std::vector<TimeRange> out;
  out.reserve(ranges.size());
  out.push_back(ranges.front());
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    auto& last = out.back();
    // Overlap makes the difference negative, so it folds under a gap of 0 or more; the maximum
    // then keeps 5 when {1, 2} meets {0, 5}. A NaN start fails the test and stays separate.
    if (ranges[i].start - last.end <= gap) {
      last.end = std::max(last.end, ranges[i].end);
    } else {
      out.push_back(ranges[i]);
    }
  }
  return out;
}

std::string time_ranges_json(std::span<const TimeRange> ranges) {
  std::string out;
  out.reserve(2 + ranges.size() * 40);
  out.push_back('[');
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i != 0) out.push_back(',');
    out += "{\"start\":";
    base::append_json_float(out, ranges[i].start);
    out += ",\"end\":";
    base::append_json_float(out, ranges[i].end);
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

std::expected<std::string, std::string> serialize_time_ranges(
    const std::expected<std::vector<TimeRange>, std::string>& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return time_ranges_json(*outcome);
}

}  // namespace zelvane::audio_analysis
