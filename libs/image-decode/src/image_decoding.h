#pragma once
// The decoders behind decode_image_bytes, one per format family, and the
// helpers they share. Each checks the decoding limit from the header before
// it decodes pixels and gives straight-alpha RGBA8.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/image_decode/image_source.h"

namespace zelvane::image_decode::decoding {

using Bytes = std::span<const std::uint8_t>;
using Decoded = std::expected<DecodedImage, std::string>;

[[nodiscard]] DecodedImage make_image(std::vector<std::uint8_t>&& rgba, std::uint32_t width, std::uint32_t height);

// The failure when an image of width x height needs more than the decoding
// limit at `bits_per_pixel` in its own sample format; nothing when it fits.
[[nodiscard]] std::optional<std::string> exceeds_decode_limit(std::uint64_t width, std::uint64_t height,
                                                              std::uint64_t bits_per_pixel);

// A decoder's failure with the format's name in front ("BMP: ...").
[[nodiscard]] inline Decoded with_prefix(std::string_view prefix, Decoded decoded) {
  if (!decoded) return std::unexpected(std::string(prefix) + decoded.error());
  return decoded;
}

// A 16-bit sample scaled to 8 bits, rounded.
[[nodiscard]] constexpr std::uint8_t scale16(std::uint32_t v) noexcept {
  return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
}

[[nodiscard]] Decoded decode_png(Bytes bytes);
[[nodiscard]] Decoded decode_jpeg(Bytes bytes);
[[nodiscard]] Decoded decode_gif(Bytes bytes);
[[nodiscard]] Decoded decode_webp(Bytes bytes);
[[nodiscard]] Decoded decode_tiff(Bytes bytes);
[[nodiscard]] Decoded decode_exr(Bytes bytes);
[[nodiscard]] Decoded decode_qoi(Bytes bytes);
// TGA, BMP, Radiance HDR and binary grey and colour Netpbm (P5, P6).
[[nodiscard]] Decoded decode_with_stb(Bytes bytes);
// Own readers.
[[nodiscard]] Decoded decode_netpbm(Bytes bytes);  // P1 to P7; P5 and P6 go to stb
[[nodiscard]] Decoded decode_farbfeld(Bytes bytes);
[[nodiscard]] Decoded decode_ico(Bytes bytes);
[[nodiscard]] Decoded decode_dds(Bytes bytes);
// BMP with RLE8 or RLE4 data, which stb does not read; pixels that the data
// leaves out (a delta, an early end of line or of the bitmap) are transparent.
[[nodiscard]] bool is_run_length_bmp(Bytes bytes);
[[nodiscard]] Decoded decode_bmp_run_length(Bytes bytes);

}  // namespace zelvane::image_decode::decoding
