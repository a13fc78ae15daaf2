#pragma once
// A subject-centred crop from a few sampled frames.
//
// Vocabulary
//   CropRect  x, y (top-left), w, h as fractions (0 to 1) of the frame's width
//             and height, never pixels; the subject box of one frame and the
//             fitted crop alike.
//   detail    |luma - mean luma of the four neighbours| at thinned sample
//             points, weighted 1.35 on skin-like colours; the box (0.42 wide,
//             0.42 x 16 / 9 tall, whatever the frame's shape) centres on the
//             detail-weighted mean position and stays inside the frame.
//
// The boxes of all frames are joined; the crop's width is 1.2 x the joined
// width clamped to 0.35 ... 1, its height follows the ratio (a ratio of
// fractions, not of pixels), and it is centred on the joined box, inside the
// frame.
//
// Everything here is pure: any thread, no state.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zelvane::cv_analysis {

struct CropRect {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  friend bool operator==(const CropRect&, const CropRect&) = default;
};

inline constexpr double kSubjectBoxWidth = 0.42;
inline constexpr double kSubjectBoxHeight = 0.42 * 16.0 / 9.0;
inline constexpr double kDefaultAspectRatio = 0.5625;  // 9:16

// None for a frame under 3 pixels in either direction, a buffer shorter than
// width x height x 4, or a flat frame (total detail below 0.000001).
[[nodiscard]] std::optional<CropRect> detect_subject_box(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                         std::uint32_t height) noexcept;

// `count` frames laid end to end, frame k the k-th slice of width x height x 4
// bytes. None when a size or the count is 0, the buffer is shorter than all
// the slices (an overflowing size is longer than any buffer), or no frame has
// a subject box.
[[nodiscard]] std::optional<CropRect> infer_subject_crop(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                         std::uint32_t height, std::size_t count,
                                                         std::string_view target_aspect);

// Width over height from "W:H": the text split at every ":", pieces that do not
// read whole as decimal numbers (sign, digits, fraction, exponent, or the
// words for infinity and not-a-number) skipped, the first two numbers taken.
// 0.5625 when fewer than two numbers read, and whenever the quotient is not a
// finite number above 0 ("16:0", "-16:9", "inf:1", "nan:1"), so that a crop
// always fits the frame.
[[nodiscard]] double parse_aspect_ratio(std::string_view text) noexcept;

// The crop of `ratio` (finite, above 0) around the joined subject box.
[[nodiscard]] CropRect fit_crop_to_aspect(const CropRect& joined, double ratio) noexcept;

}  // namespace zelvane::cv_analysis
