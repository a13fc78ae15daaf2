#pragma once
// Hard cuts in a run of sampled video frames.
//
// Vocabulary
//   frame      8-bit RGBA pixels, row by row (width x height x 4 bytes); the
//              alpha byte is never read. The caller owns every buffer.
//   Histogram  4096 shares of the sampled pixels, bin (R/16)*256 + (G/16)*16 +
//              B/16; it sums to 1 for a non-empty buffer, all zeros for none.
//   SSIM       one global structural similarity of the two frames' lumas
//              (not the mean of local windows); 1.0 below 64 whole pixels.
//   SceneChange  a cut before frame k: its time text, seconds, description
//              and score.
//
// A neighbouring pair is a candidate when its histogram distance reaches the
// histogram threshold and its SSIM is at most the SSIM threshold (NaN never
// is); a candidate is reported when it is the first or lies at least the
// minimum gap after the last reported cut. Frames are compared in the order
// given, not sorted by time.
//
// Everything here is pure: any thread, no state, no allocation beyond results.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zelvane::cv_analysis {

inline constexpr std::size_t kHistogramBins = 4096;
using Histogram = std::array<float, kHistogramBins>;

struct SceneChange {
  std::string time;         // "M:SS", minutes not folded into hours
  double seconds = 0.0;     // the time of the frame after the cut
  std::string description;  // "Scene cut (hist=D.DD, ssim=S.SS)"
  double score = 0.0;       // distance x (1 - min(ssim, 1))
};

struct SceneThresholds {
  double histogram = 0.42;
  double ssim = 0.72;
  double min_gap_seconds = 1.2;
};

// Every pixel of a buffer below 96,000 bytes; larger ones by a stride of
// 4 x (length / 48000) bytes (12,000 to 18,000 pixels). A trailing pixel
// with fewer than three bytes is not read.
[[nodiscard]] Histogram color_histogram(std::span<const std::uint8_t> rgba) noexcept;

// Euclidean distance of two histograms, summed in 64 bits.
[[nodiscard]] double histogram_distance(const Histogram& a, const Histogram& b) noexcept;

// Over the whole pixels of the shorter buffer; 1.0 below 256 bytes.
[[nodiscard]] double frame_ssim(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

// "M:SS" of a time in seconds: floor(t / 60) and floor(t mod 60), each
// clamped to 0 ... 4294967295 (a negative or NaN time gives 0:00).
[[nodiscard]] std::string cut_time_text(double seconds);

// The cuts among seconds.size() frames laid end to end in `pixels`, frame k
// being the k-th slice of width x height x 4 bytes. Empty when a size is 0,
// fewer than two frames are given, or the buffer is shorter than all the
// slices (a size that overflows counts as longer than any buffer).
[[nodiscard]] std::vector<SceneChange> detect_scene_changes(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                            std::uint32_t height, std::span<const double> seconds,
                                                            const SceneThresholds& thresholds);

}  // namespace zelvane::cv_analysis
