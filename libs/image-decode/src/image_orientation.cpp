/*
 * Finds the orientation number in photo metadata and rearranges decoded RGBA pixels to suit it.
 * The JPEG path walks the marker segments and hands the payload behind the Exif header to the TIFF
 * path, which picks the byte order and then reads through bounds-checked accessors. Absent or
 * malformed metadata ends in an empty optional, not an error. Turning the pixels is a separate
 * step that takes a plain number and fills a new buffer.
 */
#include "image_orientation.h"

#include <cstring>
#include <vector>

#include "image_decoding.h"

namespace zelvane::image_decode::decoding {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;

struct Reader {
  std::span<const std::uint8_t> bytes;
  bool little = true;
  [[nodiscard]] std::optional<std::uint32_t> u16(std::size_t at) const {
    if (at + 2 > bytes.size()) return std::nullopt;
    return little ? std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8
                  : std::uint32_t{bytes[at]} << 8 | std::uint32_t{bytes[at + 1]};
  }
  [[nodiscard]] std::optional<std::uint32_t> u32(std::size_t at) const {
    const auto a = u16(at), b = u16(at + 2);
    if (!a || !b) return std::nullopt;
    return little ? *a | *b << 16 : *a << 16 | *b;
  }
};

}  // namespace

std::optional<int> tiff_orientation(std::span<const std::uint8_t> tiff) {
  if (tiff.size() < 8) return std::nullopt;
  Reader r{tiff};
  if (std::memcmp(tiff.data(), "II*\0", 4) == 0) {
    r.little = true;
  } else if (std::memcmp(tiff.data(), "MM\0*", 4) == 0) {
    r.little = false;
  } else {
    return std::nullopt;
  }
  const auto ifd = r.u32(4);
  if (!ifd) return std::nullopt;
  const auto count = r.u16(*ifd);
  if (!count) return std::nullopt;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::size_t entry = std::size_t{*ifd} + 2 + std::size_t{i} * 12;
    // A SHORT sits in the first two bytes of the four-byte value field in either byte order, so a
    // 16-bit read at offset 8 suits both.
    const auto tag = r.u16(entry), type = r.u16(entry + 2), n = r.u32(entry + 4), value = r.u16(entry + 8);
    if (!tag || !type || !n || !value) return std::nullopt;
    if (*tag != kOrientationTag) continue;
    if (*type != kShort || *n != 1 || *value < 1 || *value > 8) return std::nullopt;
    return static_cast<int>(*value);
  }
  return std::nullopt;
}

std::optional<int> jpeg_orientation(std::span<const std::uint8_t> jpeg) {
  std::size_t at = 2;  // after the start-of-image marker
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = jpeg[at + 1];
    if (marker == 0xFF) {  // a fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // start of scan, end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;  // no length
      continue;
    }
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    // The length counts its own two bytes, so less than 2 is malformed and would keep the walk
    // from moving on properly.
    if (length < 2 || at + 2 + length > jpeg.size()) return std::nullopt;
    if (marker == 0xE1 && length >= 8 && std::memcmp(&jpeg[at + 4], "Exif\0\0", 6) == 0) {
      // Skips marker (2), length (2) and Exif header (6). The length covers the last two of these,
      // so a length of 40 leaves 32 bytes of TIFF data.
      return tiff_orientation(jpeg.subspan(at + 10, length - 8));
    }
    at += 2 + length;
  }
  return std::nullopt;
}

DecodedImage oriented(DecodedImage image, int orientation) {
  if (orientation < 2 || orientation > 8 || !image.pixels) return image;
  const std::uint32_t w = image.width, h = image.height;
  // The loop below indexes by width and height, so a buffer of another size is returned untouched.
  if (image.pixels->size() != std::size_t{w} * h * 4) return image;
  const bool swap = orientation >= 5;
  const std::uint32_t out_w = swap ? h : w, out_h = swap ? w : h;
  std::vector<std::uint8_t> out(image.pixels->size());
  const std::uint8_t* in = image.pixels->data();
  for (std::uint32_t y = 0; y < out_h; ++y) {
    for (std::uint32_t x = 0; x < out_w; ++x) {
      // Maps each output pixel back to its source. With orientation 6 and a 3x2 image, output (0,
      // 0) reads source (0, 1): the bottom left corner moves to the top left.
      std::uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
        default: break;
      }
      std::memcpy(&out[(std::size_t{y} * out_w + x) * 4], in + (std::size_t{sy} * w + sx) * 4, 4);
    }
  }
  return make_image(std::move(out), out_w, out_h);
}

}  // namespace zelvane::image_decode::decoding
