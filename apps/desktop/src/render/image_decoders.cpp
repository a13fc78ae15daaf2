/*
 * Answers decode requests with an error text and cover-fit requests with a zero-filled buffer of
 * the output size.
 */
#include "zelvane/desktop/render/image_source.h"

namespace zelvane::desktop::render {

std::expected<DecodedImage, std::string> decode_image_bytes(ImageFormat, std::span<const std::uint8_t>) {
  return std::unexpected(std::string("no decoder is built for this format yet"));
}

std::vector<std::uint8_t> fit_pixels_to_cover(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t,
                                              std::uint32_t out_w, std::uint32_t out_h) {
  // Each side is raised to at least 1, so 0 by 5 gives 1 * 5 * 4 = 20 bytes.
  return std::vector<std::uint8_t>(std::size_t{std::max(out_w, 1u)} * std::max(out_h, 1u) * 4, 0);
}

}  // namespace zelvane::desktop::render
