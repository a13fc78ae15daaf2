// The backdrop fit: scale to cover, then cut the centre.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "zelvane/image_decode/image_source.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace zelvane::image_decode {

std::vector<std::uint8_t> fit_pixels_to_cover(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                              std::uint32_t out_w, std::uint32_t out_h) {
  // A zero side counts as 1, which keeps the ratios below free of division by zero and the result
  // non-empty.
  w = std::max(w, 1u);
  h = std::max(h, 1u);
  out_w = std::max(out_w, 1u);
  out_h = std::max(out_h, 1u);
  const std::size_t out_bytes = std::size_t{out_w} * out_h * 4;
  // Nothing to scale or cut, so the pixels are copied as they are. Input longer than the image is
  // accepted and its tail dropped.
  if (w == out_w && h == out_h && pixels.size() >= out_bytes) {
    return {pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(out_bytes)};
  }
  std::vector<std::uint8_t> out(out_bytes, 0);
  // Too few pixels give a fully transparent image of the requested size, not an error.
  if (pixels.size() < std::size_t{w} * h * 4) return out;
  // The larger ratio makes both sides reach the target. For 400x200 into 100x100 the ratios are
  // 0.25 and 0.5, so 0.5 gives 200x100 and the cut starts at x0 = 50.
  const float s =
      std::max(static_cast<float>(out_w) / static_cast<float>(w), static_cast<float>(out_h) / static_cast<float>(h));
  auto scaled_side = [s](std::uint32_t side) {
    const float v = std::round(static_cast<float>(side) * s);
    return v < 1.0f ? 1u : static_cast<std::uint32_t>(v);
  };
  const std::uint32_t sw = scaled_side(w);
  const std::uint32_t sh = scaled_side(h);
  std::vector<std::uint8_t> scaled(std::size_t{sw} * sh * 4);
  // All four channels filtered alike: the pixels are straight alpha and the
  // walk blurs the result anyway.
  stbir_resize_uint8_generic(pixels.data(), static_cast<int>(w), static_cast<int>(h), 0, scaled.data(),
                             static_cast<int>(sw), static_cast<int>(sh), 0, 4, STBIR_ALPHA_CHANNEL_NONE, 0,
                             STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  // An odd surplus leaves its extra column or row on the right or bottom.
  const std::uint32_t x0 = sw > out_w ? (sw - out_w) / 2 : 0;
  const std::uint32_t y0 = sh > out_h ? (sh - out_h) / 2 : 0;
  // Bounds the copy by both buffers, should float rounding leave a scaled side short of the
  // target; pixels not covered stay zero.
  const std::uint32_t cols = std::min(out_w, sw - x0);
  const std::uint32_t rows = std::min(out_h, sh - y0);
  for (std::uint32_t y = 0; y < rows; ++y) {
    std::memcpy(out.data() + std::size_t{y} * out_w * 4, scaled.data() + (std::size_t{y + y0} * sw + x0) * 4,
                std::size_t{cols} * 4);
  }
  return out;
}

}  // namespace zelvane::image_decode
