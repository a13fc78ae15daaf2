#pragma once
// The still image source: the pixels of image, sticker and graphic layers, of
// blurred image backdrops and of image mattes.
//
// Vocabulary. A file signature (file_signature) is a 64-bit digest of a path
// text, its last-write time and its size; it changes whenever any of them
// does and keys both the texture cache's content signatures and the
// process-wide cache of decoded images. decode_image_file turns a file into a
// DecodedImage (straight-alpha RGBA8) through that cache, choosing the
// decoder by the file name's extension alone.
//
// Ownership: a DecodedImage's pixels are shared, read-only bytes; the cache
// and every caller hold the same buffer, nobody writes it after decoding, and
// a caller may go on using pixels that the cache has evicted meanwhile.
//
// Threads: both calls may run on several threads at once. The cache's mutex is
// held only for a look-up or an entry, never while a file is read or decoded;
// two threads missing on one signature both decode and the later entry
// replaces the earlier.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::image_decode {

using SharedPixels = std::shared_ptr<const std::vector<std::uint8_t>>;

// RGBA8, rows top first, width * height * 4 bytes, straight alpha, at the
// stored size (no downscaling) turned as the photo's orientation tag asks
// (EXIF in JPEG, PNG and WebP, the TIFF tag): width and height as shown.
struct DecodedImage {
  SharedPixels pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Formats chosen by extension. avif is recognised but has no decoder.
enum class ImageFormat { png, jpeg, gif, webp, tiff, tga, dds, bmp, ico, hdr, exr, netpbm, farbfeld, qoi, avif };

// The extension of the last path component (after its last "."), compared
// without regard to ASCII case. Absent for a name without a dot, a name whose
// only dot is its first character, a name ending in a dot, "..", and for any
// extension that names no format.
[[nodiscard]] std::optional<ImageFormat> image_format_for_path(std::string_view path);

// SipHash-1-3 (zero keys) over the path bytes as given, 0xFF, the last-write
// time's whole seconds since 1970 (u64 LE; 0 before 1970), its nanoseconds
// (u32 LE; 0 before 1970) and the size (u64 LE). Links are followed. Absent
// when the metadata cannot be read or the path is not a regular file.
[[nodiscard]] std::optional<std::uint64_t> file_signature(std::string_view path);

// The decoded pixels of the file at `path`, from the cache under `signature`
// when present (the signature is not recomputed or checked). Failures read
// "failed to load image " + path + ": " + the cause (cannot open, no format
// recognised, unsupported format, the 512 MiB decoding limit, malformed or
// truncated data); nothing is then cached.
[[nodiscard]] std::expected<DecodedImage, std::string> decode_image_file(std::string_view path,
                                                                         std::uint64_t signature);

// Decoding without the cache and without the "failed to load image" prefix:
// the bytes of a file of the given format. CMYK and YCCK JPEGs are converted
// without a colour profile, as inverted (Adobe) CMYK when the file has an
// APP14 "Adobe" segment and as ink amounts otherwise; in run-length BMPs
// (RLE8, RLE4) the pixels that the data skips are transparent.
[[nodiscard]] std::expected<DecodedImage, std::string> decode_image_bytes(ImageFormat format,
                                                                          std::span<const std::uint8_t> bytes);

// The decoded image cache's budget of pixel bytes (256 MiB), and the largest
// byte count an image may need in its own sample format before decoding (512 MiB).
inline constexpr std::uint64_t decoded_image_cache_budget = 268'435'456;
inline constexpr std::uint64_t image_decode_limit = 536'870'912;

struct DecodedImageCacheStats {
  std::size_t entries = 0;
  std::uint64_t bytes = 0;
};
[[nodiscard]] DecodedImageCacheStats decoded_image_cache_stats();
[[nodiscard]] bool decoded_image_cache_contains(std::uint64_t signature);
// Enters an image as decode_image_file does after decoding (tests and callers
// that decoded by other means).
void decoded_image_cache_insert(std::uint64_t signature, const DecodedImage& image);
void clear_decoded_image_cache();

// Fits RGBA8 pixels of w x h so that they cover W x H (0 taken as 1): the same
// size is returned as it is; a buffer shorter than w * h * 4 gives a fully
// transparent W x H; otherwise the pixels are scaled by max(W / w, H / h) with a
// separable triangle filter whose support widens with the reduction, then the
// centre W x H window is cut into a transparent W x H buffer.
[[nodiscard]] std::vector<std::uint8_t> fit_pixels_to_cover(std::span<const std::uint8_t> pixels, std::uint32_t w,
                                                            std::uint32_t h, std::uint32_t out_w, std::uint32_t out_h);

}  // namespace zelvane::image_decode
