#pragma once
// An owned raster in premultiplied form: what the text and HTML/CSS
// rasterisers hand to the frame renderer, which converts it to straight alpha
// when it uploads the texture.

#include <cstdint>
#include <vector>

namespace zelvane::text_render {

// RGBA8, rows top first, each row directly after the previous one;
// pixels.size() == width * height * 4. Colour channels are multiplied by alpha.
struct RasterImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace zelvane::text_render
