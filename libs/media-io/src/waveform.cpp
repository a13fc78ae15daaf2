/*
 * Reduces a signal to loudness values by finding the loudest short window in each range of
 * samples. The envelope function only works out equal ranges and leaves the measuring to the peak
 * function, so both follow the same window rules.
 */
#include <algorithm>
#include <cmath>

#include "zelvane/media_io/media_io.h"

namespace zelvane::media_io {

std::vector<float> waveform_peaks(std::span<const float> samples, std::uint32_t sample_rate,
                                  std::span<const SampleRange> ranges) {
  const auto window = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(sample_rate * 0.02)));
  const std::uint64_t n = samples.size();
  std::vector<float> out;
  out.reserve(ranges.size());
  for (const SampleRange& r : ranges) {
    const std::uint64_t end = std::min(r.end, n);
    float best = 0.0f;
    // At 44100 Hz a window is 882 samples. Windows are counted from the range's own start, and a
    // start past the samples skips the loop and leaves 0.
    for (std::uint64_t a = r.start; a < end; a += window) {
      const std::uint64_t b = std::min(end, a + window);
      float sum = 0.0f;
      for (std::uint64_t i = a; i < b; ++i) sum += samples[i] * samples[i];
      // Dividing by the actual length keeps a short last window from looking quieter. The root can
      // wait until the end because it does not change which window is largest.
      best = std::max(best, sum / static_cast<float>(b - a));
    }
    out.push_back(std::sqrt(best));
  }
  return out;
}

Envelope rms_envelope(std::span<const float> samples, std::uint32_t sample_rate, std::uint64_t buckets) {
  const std::uint64_t count = std::max<std::uint64_t>(1, buckets);
  const std::uint64_t n = samples.size();
  std::vector<SampleRange> ranges(static_cast<std::size_t>(count));
  // Each end equals the next start, so the buckets leave no gap and the last ends at n. With n = 3
  // and 6 buckets, bucket 1 is [0, 1) and bucket 2 is [1, 1), which is empty.
  for (std::uint64_t i = 0; i < count; ++i) {
    // 128-bit products: i * n overflows 64 bits for very long signals with many buckets.
    ranges[i].start = static_cast<std::uint64_t>(static_cast<unsigned __int128>(i) * n / count);
    ranges[i].end = static_cast<std::uint64_t>(static_cast<unsigned __int128>(i + 1) * n / count);
  }
  Envelope e;
  e.peaks = waveform_peaks(samples, sample_rate, ranges);
  e.sample_count = n;
  e.bucket_count = count;
  e.sample_rate = sample_rate;
  return e;
}

}  // namespace zelvane::media_io
