/*
 * Locates the busiest part of each frame by local luma contrast and fits one crop of a wanted
 * ratio around all of them. infer_subject_crop checks the whole buffer, runs detect_subject_box on
 * each slice, and joins the boxes by their outer edges. The aspect text is parsed only once a box
 * exists, and its ratio goes to fit_crop_to_aspect. That function divides by the ratio, so it
 * relies on the parser's finite, positive result.
 */
#include "zelvane/cv_analysis/subject_detection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "zelvane/cv_analysis/frame_bytes.h"

namespace zelvane::cv_analysis {
namespace {

// Defined for every input: the low bound wins when the bounds cross.
double clamp_to(double v, double lo, double hi) noexcept { return std::max(std::min(v, hi), lo); }

bool skin_like(const std::uint8_t* px) noexcept {
  const int r = px[0];
  const int g = px[1];
  const int b = px[2];
  return r >= 61 && g >= 41 && b >= 21 && b < r && r > 0.9 * g;
}

// One ":"-separated piece as a number, when the whole piece reads.
std::optional<double> read_number(std::string_view piece) noexcept {
  // from_chars takes no leading "+"; the sign is optional in our texts.
  if (!piece.empty() && piece.front() == '+') {
    piece.remove_prefix(1);
    // Without this test "+-4" would lose its plus and read as -4.
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) return std::nullopt;
  }
  if (piece.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // An out-of-range exponent still names a number: its sign decides between
  // zero and infinity, which from_chars leaves to us.
  if (ec == std::errc::result_out_of_range && end == piece.data() + piece.size()) {
    const bool negative = piece.front() == '-';
    const auto e = piece.find_first_of("eE");
    // The exponent's sign picks the limit: "1e-400" becomes 0 and "1e400" infinity, which
    // parse_aspect_ratio then turns into its default.
    const bool tiny = e != std::string_view::npos && e + 1 < piece.size() && piece[e + 1] == '-';
    return tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
  }
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<CropRect> detect_subject_box(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                           std::uint32_t height) noexcept {
  if (width < 3 || height < 3 || !holds_frames(rgba.size(), width, height)) return std::nullopt;
  // One step serves both axes. Below 16,000 pixels it is 1; 1920 x 1080 gives 259, so 8 columns by
  // 5 rows are sampled.
  const std::uint64_t step = std::max<std::uint64_t>(1, std::uint64_t{width} * height / 8000);
  const std::size_t row = std::size_t{width} * 4;
  const double w = width;
  const double h = height;
  double total = 0.0;
  double sum_x = 0.0;
  double sum_y = 0.0;
  // The border is left out so that the four neighbours of each sample lie inside the frame; the
  // minimum of 3 pixels leaves at least one sample.
  for (std::uint64_t y = 1; y < height - 1; y += step) {
    for (std::uint64_t x = 1; x < width - 1; x += step) {
      const std::uint8_t* c = rgba.data() + y * row + x * 4;
      const double around = (luma(c - row) + luma(c + row) + luma(c - 4) + luma(c + 4)) / 4.0;
      const double s = std::abs(luma(c) - around) * (skin_like(c) ? 1.35 : 1.0);
      total += s;
      sum_x += s * static_cast<double>(x) / w;
      sum_y += s * static_cast<double>(y) / h;
    }
  }
  // Stops a flat frame before the divisions below, where its total would be zero or mere rounding.
  if (total < 0.000001) return std::nullopt;
  const double cx = sum_x / total;
  const double cy = sum_y / total;
  return CropRect{clamp_to(cx - kSubjectBoxWidth / 2, 0.0, 1.0 - kSubjectBoxWidth),
                  clamp_to(cy - kSubjectBoxHeight / 2, 0.0, 1.0 - kSubjectBoxHeight), kSubjectBoxWidth,
                  kSubjectBoxHeight};
}

std::optional<CropRect> infer_subject_crop(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                           std::uint32_t height, std::size_t count, std::string_view target_aspect) {
  if (width == 0 || height == 0 || count == 0 || !holds_frames(pixels.size(), width, height, count)) {
    return std::nullopt;
  }
  const std::size_t frame = *rgba_bytes(width, height);
  bool any = false;
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    const auto box = detect_subject_box(pixels.subspan(k * frame, frame), width, height);
    if (!box) continue;
    // The first box sets the bounds; starting from the zeros would stretch the union to the
    // top-left corner.
    if (!any) {
      x0 = box->x;
      y0 = box->y;
      x1 = box->x + box->w;
      y1 = box->y + box->h;
      any = true;
      continue;
    }
    x0 = std::min(x0, box->x);
    y0 = std::min(y0, box->y);
    x1 = std::max(x1, box->x + box->w);
    y1 = std::max(y1, box->y + box->h);
  }
  if (!any) return std::nullopt;
  return fit_crop_to_aspect({x0, y0, x1 - x0, y1 - y0}, parse_aspect_ratio(target_aspect));
}

double parse_aspect_ratio(std::string_view text) noexcept {
  double numbers[2] = {0.0, 0.0};
  int found = 0;
  std::size_t begin = 0;
  while (found < 2) {
    const std::size_t colon = text.find(':', begin);
    const std::string_view piece =
        text.substr(begin, colon == std::string_view::npos ? std::string_view::npos : colon - begin);
    if (const auto n = read_number(piece)) numbers[found++] = *n;
    if (colon == std::string_view::npos) break;
    begin = colon + 1;
  }
  // Catches "16:0" before the division. Infinity over infinity is NaN and "0:9" is 0, so both fall
  // to the test below.
  if (found < 2 || numbers[1] == 0.0) return kDefaultAspectRatio;
  const double ratio = numbers[0] / numbers[1];
  return std::isfinite(ratio) && ratio > 0.0 ? ratio : kDefaultAspectRatio;
}

CropRect fit_crop_to_aspect(const CropRect& joined, double ratio) noexcept {
  const double d = clamp_to(1.2 * joined.w, 0.35, 1.0);
  double w = d;
  double h = d / ratio;
  // A height above 1 means d exceeds the ratio, so the width becomes the ratio itself and stays
  // below 1. It may then drop under 0.35: d = 0.35 at ratio 0.2 gives a height of 1.75, hence 0.2
  // x 1.
  if (h > 1.0) {
    w = ratio;
    h = 1.0;
  }
  return {clamp_to(joined.x + joined.w / 2 - w / 2, 0.0, 1.0 - w),
          clamp_to(joined.y + joined.h / 2 - h / 2, 0.0, 1.0 - h), w, h};
}

}  // namespace zelvane::cv_analysis
