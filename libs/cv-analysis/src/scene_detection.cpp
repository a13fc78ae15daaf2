/*
 * Finds cuts by comparing each frame with the one before it in two ways, by colour distribution
 * and by luma structure. detect_scene_changes checks the sizes, slices the pixel run without
 * copying, builds one histogram per frame and then walks the pairs in order. A pair must pass both
 * thresholds and then the gap rule, whose state is the time of the last reported cut.
 */
#include "zelvane/cv_analysis/scene_detection.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "zelvane/base/saturating_cast.h"
#include "zelvane/cv_analysis/frame_bytes.h"

namespace zelvane::cv_analysis {

Histogram color_histogram(std::span<const std::uint8_t> rgba) noexcept {
  Histogram bins{};
  if (rgba.empty()) return bins;
  // The stride is a multiple of 4, so a sample starts on a red byte. A 3840 x 2160 frame has
  // 33,177,600 bytes: the quotient is 691, the stride 2764, and 12,004 samples are taken.
  const std::size_t step = 4 * std::max<std::size_t>(1, rgba.size() / 48000);
  const std::size_t samples = (rgba.size() - 1) / step + 1;
  std::array<std::uint32_t, kHistogramBins> counts{};
  std::uint32_t taken = 0;
  for (std::size_t k = 0; k < samples; ++k) {
    const std::size_t at = k * step;
    if (at + 3 > rgba.size()) break;  // only the last sample can fall short
    const std::uint8_t* px = rgba.data() + at;
    ++counts[(px[0] >> 4) * 256 + (px[1] >> 4) * 16 + (px[2] >> 4)];
    ++taken;
  }
  if (taken == 0) return bins;
  const float n = static_cast<float>(taken);
  for (std::size_t i = 0; i < kHistogramBins; ++i) bins[i] = static_cast<float>(counts[i]) / n;
  return bins;
}

double histogram_distance(const Histogram& a, const Histogram& b) noexcept {
  double sum = 0.0;
  for (std::size_t i = 0; i < kHistogramBins; ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  return std::sqrt(sum);
}

double frame_ssim(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
  const std::size_t m = std::min(a.size(), b.size());
  if (m < 256) return 1.0;
  const std::size_t n = m / 4;
  double sum_a = 0.0;
  double sum_b = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sum_a += luma(a.data() + 4 * i);
    sum_b += luma(b.data() + 4 * i);
  }
  const double count = static_cast<double>(n);
  const double mean_a = sum_a / count;
  const double mean_b = sum_b / count;
  double var_a = 0.0;
  double var_b = 0.0;
  double cov = 0.0;
  // The deviations need the finished means, hence a second pass over the same pixels.
  for (std::size_t i = 0; i < n; ++i) {
    const double da = luma(a.data() + 4 * i) - mean_a;
    const double db = luma(b.data() + 4 * i) - mean_b;
    var_a += da * da;
    var_b += db * db;
    cov += da * db;
  }
  var_a /= count;
  var_b /= count;
  cov /= count;
  constexpr double c1 = 6.5025;   // (0.01 x 255)^2
  constexpr double c2 = 58.5225;  // (0.03 x 255)^2
  // The constants keep the divisor above zero for black or flat frames. Opposed lumas make cov
  // negative, so the result can fall below 0.
  return ((2 * mean_a * mean_b + c1) * (2 * cov + c2)) /
         ((mean_a * mean_a + mean_b * mean_b + c1) * (var_a + var_b + c2));
}

std::string cut_time_text(double seconds) {
  // 3725.5 s gives floor(62.09) = 62 and a remainder of 5.5, so "62:05".
  const auto minutes = base::saturating_cast<std::uint32_t>(std::floor(seconds / 60.0));
  const auto secs = base::saturating_cast<std::uint32_t>(std::floor(std::fmod(seconds, 60.0)));
  return fmt::format("{}:{:02}", minutes, secs);
}

std::vector<SceneChange> detect_scene_changes(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                              std::uint32_t height, std::span<const double> seconds,
                                              const SceneThresholds& thresholds) {
  const std::size_t count = seconds.size();
  if (width == 0 || height == 0 || count < 2 || !holds_frames(pixels.size(), width, height, count)) return {};
  // Has a value here, since holds_frames fitted the same product times count.
  const std::size_t frame = *rgba_bytes(width, height);
  auto slice = [&](std::size_t k) { return pixels.subspan(k * frame, frame); };

  std::vector<Histogram> histograms(count);
  for (std::size_t k = 0; k < count; ++k) histograms[k] = color_histogram(slice(k));

  std::vector<SceneChange> cuts;
  bool any = false;
  double last_cut = 0.0;
  for (std::size_t k = 1; k < count; ++k) {
    const double dist = histogram_distance(histograms[k - 1], histograms[k]);
    const double ssim = frame_ssim(slice(k - 1), slice(k));
    // Written as a negation so that a NaN in either measure skips the pair.
    if (!(dist >= thresholds.histogram && ssim <= thresholds.ssim)) continue;
    const double t = seconds[k];
    if (any && !(t - last_cut >= thresholds.min_gap_seconds)) continue;
    any = true;
    // Moves only on a reported cut: with candidates at 0.5, 1.0 and 1.8 s, 1.0 is dropped and 1.8
    // is measured from 0.5, a gap of 1.3.
    last_cut = t;
    cuts.push_back({cut_time_text(t), t, fmt::format("Scene cut (hist={:.2f}, ssim={:.2f})", dist, ssim),
                    dist * (1.0 - std::min(ssim, 1.0))});
  }
  return cuts;
}

}  // namespace zelvane::cv_analysis
