/*
 * Shrinks RGBA frames to at most 320 pixels on the longer side, so that comparing them costs less.
 * Frames that are small already, or whose byte count does not match their size, come back as plain
 * copies. The implementation macro makes this file the one that compiles the stb resizer, hence
 * the silenced warnings around its header.
 */
#include <algorithm>
#include <climits>
#include <cmath>

#include "zelvane/base/saturating_cast.h"
#include "zelvane/cv_analysis/frame_bytes.h"
#include "zelvane/smart_autocut/smart_autocut.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb_image_resize.h>
#pragma GCC diagnostic pop

namespace zelvane::smart_autocut {
namespace {

// A very thin frame must not lose a side: 1000 x 1 scales by 0.32, and the height rounds to 0 and
// is raised to 1.
std::uint32_t reduced_side(std::uint32_t side, double scale) {
  const auto n = base::saturating_cast<std::uint32_t>(std::round(static_cast<double>(side) * scale));
  return n == 0 ? 1 : n;
}

}  // namespace

ReducedFrame reduce_for_comparison(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const auto need = cv_analysis::rgba_bytes(width, height);
  const std::uint32_t longer = std::max(width, height);
  // stb takes int sizes and strides; no real frame comes near them.
  const bool fits_int = std::uint64_t{width} * 4 <= INT_MAX && height <= INT_MAX;
  // The test for a missing byte count must precede the comparison that reads it.
  if (width == 0 || height == 0 || longer <= kComparisonSide || !need || rgba.size() != *need || !fits_int) {
    return {std::vector<std::uint8_t>(rgba.begin(), rgba.end()), width, height};
  }
  // 1920 x 1080 gives 320 / 1920, hence 320 x 180.
  const double scale = static_cast<double>(kComparisonSide) / static_cast<double>(longer);
  ReducedFrame out;
  out.width = reduced_side(width, scale);
  out.height = reduced_side(height, scale);
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  const int ok = stbir_resize_uint8_generic(
      rgba.data(), static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 4), out.rgba.data(),
      static_cast<int>(out.width), static_cast<int>(out.height), static_cast<int>(out.width * 4), 4,
      STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  // stb returns 0 on failure; the caller then gets the full-size frame, with its own width and
  // height.
  if (ok == 0) return {std::vector<std::uint8_t>(rgba.begin(), rgba.end()), width, height};
  return out;
}

}  // namespace zelvane::smart_autocut
