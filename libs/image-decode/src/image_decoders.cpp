// The library decoders: libpng, libjpeg-turbo, giflib, libwebp, libtiff, QOI
// and stb_image (TGA, BMP, Radiance HDR, binary Netpbm).
#include "image_decoding.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "image_orientation.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#define STBI_ONLY_HDR
#define STBI_ONLY_PNM
#define STBI_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#define QOI_NO_STDIO
#define QOI_IMPLEMENTATION
#include <qoi.h>
#pragma GCC diagnostic pop

namespace zelvane::image_decode {
namespace decoding {

// Moves the buffer into shared, read-only storage without copying the pixels. The caller must
// already have width * height * 4 bytes in it; the size is not checked here.
DecodedImage make_image(std::vector<std::uint8_t>&& rgba, std::uint32_t width, std::uint32_t height) {
  return {std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba)), width, height};
}

// Returns the error text when the stored samples need more than the limit, and nothing when they
// fit. The limit itself is allowed: 16384 x 8192 at 32 bits is exactly 536870912 bytes and passes.
// The count uses the file's own sample format, not the RGBA8 result, and callers ask before they
// allocate pixels.
std::optional<std::string> exceeds_decode_limit(std::uint64_t width, std::uint64_t height,
                                                std::uint64_t bits_per_pixel) {
  // Computed in long double: width x height x bits can pass 2^64.
  const long double bytes = static_cast<long double>(width) * static_cast<long double>(height) *
                            static_cast<long double>(bits_per_pixel) / 8.0L;
  if (bytes <= static_cast<long double>(image_decode_limit)) return std::nullopt;
  return "the image of " + std::to_string(width) + "x" + std::to_string(height) + " needs more than the limit of " +
         std::to_string(image_decode_limit) + " bytes to decode";
}

// ---- PNG ----

namespace {

// Everything with a destructor that run_png needs lives here, in the caller's frame, so that a
// longjmp out of libpng skips no destructor of these members and they can still be read
// afterwards.
struct PngReader {
  Bytes bytes;
  std::size_t at = 0;
  std::string error;
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  int orientation = 1;  // of an eXIf chunk before the image data
};

void png_read_bytes(png_structp png, png_bytep out, png_size_t count) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  // at does not pass the end of the bytes, so the subtraction cannot wrap. png_error does not
  // return; it reaches png_fail, which jumps back into run_png.
  if (reader->bytes.size() - reader->at < count) png_error(png, "the data is truncated");
  if (count == 0) return;
  std::memcpy(out, reader->bytes.data() + reader->at, count);
  reader->at += count;
}

// libpng requires that its error handler does not return. The message is copied into the reader
// first, because the jump abandons the libpng frames in between.
void png_fail(png_structp png, png_const_charp message) {
  static_cast<PngReader*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

// Runs libpng over reader.bytes into reader.pixels; false with reader.error
// set on failure. Nothing with a destructor lives in this frame across the
// setjmp.
bool run_png(PngReader& reader, std::uint32_t& width, std::uint32_t& height) {
  // The reader is passed as the error pointer here and as the read pointer below, which is how
  // both callbacks find it.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, png_fail, png_ignore_warning);
  if (png == nullptr) {
    reader.error = "libpng could not start";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // A null info short-circuits the test, so setjmp runs only when info exists. Any later libpng
  // error comes back to this line with a non-zero value and takes the same clean-up branch.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    if (reader.error.empty()) reader.error = "libpng could not start";
    return false;
  }
  // Lifts libpng's own width and height limits to the largest it accepts, leaving the size
  // decision to exceeds_decode_limit below.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_read_fn(png, &reader, png_read_bytes);
  png_read_info(png, info);
  png_uint_32 exif_size = 0;
  png_bytep exif = nullptr;
  // Only chunks ahead of the image data have been read by now. An orientation that cannot be
  // parsed counts as 1, which means no turn.
  if (png_get_eXIf_1(png, info, &exif_size, &exif) != 0 && exif != nullptr) {
    reader.orientation = tiff_orientation(std::span<const std::uint8_t>(exif, exif_size)).value_or(1);
  }
  png_uint_32 w = 0;
  png_uint_32 h = 0;
  int depth = 0;
  int color = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &color, nullptr, nullptr, nullptr);
  // Channels and depth are those stored in the file, before the conversions below: a 16-bit RGBA
  // image counts 64 bits per pixel and an 8-bit palette image 8. This has to precede the resize of
  // the pixel buffer.
  if (auto over = exceeds_decode_limit(w, h, std::uint64_t{png_get_channels(png, info)} * depth)) {
    reader.error = *over;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // The next steps bring every PNG colour type to four 8-bit channels, which the row size of w * 4
  // depends on. A 2-bit grey image without transparency, for instance, is widened to 8 bits,
  // spread to RGB and then given a filler byte.
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // An opaque alpha byte is added only where neither the colour type nor a tRNS chunk supplies
  // alpha; otherwise the alpha is already the fourth channel.
  if (!(color & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Must come before png_read_update_info, which fixes the conversions. It lets png_read_image run
  // all passes of an interlaced file itself.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  reader.pixels.resize(std::size_t{w} * h * 4);
  reader.rows.resize(h);
  // Each pointer leads into the one contiguous buffer, so libpng writes tightly packed rows, top
  // first. The buffer must not be resized after this.
  for (png_uint_32 y = 0; y < h; ++y) reader.rows[y] = reader.pixels.data() + std::size_t{y} * w * 4;
  png_read_image(png, reader.rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  width = w;
  height = h;
  return true;
}

}  // namespace

Decoded decode_png(Bytes bytes) {
  PngReader reader;
  reader.bytes = bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // On success the pixels are moved out of the reader and turned by the orientation found; on
  // failure the partly filled buffer is dropped with the reader.
  if (!run_png(reader, width, height)) return std::unexpected("PNG: " + reader.error);
  return oriented(make_image(std::move(reader.pixels), width, height), reader.orientation);
}

// ---- JPEG ----

namespace {

// Whether an APP14 "Adobe" segment comes before the first scan. Adobe's
// applications write CMYK inverted (0 is full ink) and mark it so; a file
// without the segment holds ink amounts.
bool has_adobe_segment(Bytes bytes) {
  std::size_t at = 2;  // after the start-of-image marker
  // A marker and its length take four bytes; when fewer are left the scan ends and the file counts
  // as unmarked.
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0xFF) return false;
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // a fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return false;  // start of scan, end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;  // no length
      continue;
    }
    // The big-endian length counts its own two bytes but not the marker. A segment of length 14
    // therefore ends 16 bytes after its marker starts, and a length below 2 is malformed and would
    // make the scan lose its place.
    const std::size_t length = std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
    if (length < 2) return false;
    // The name occupies offsets 4 to 8 from the marker, so nine bytes must be present before it is
    // compared.
    if (marker == 0xEE && length >= 14 && at + 9 <= bytes.size() && std::memcmp(&bytes[at + 4], "Adobe", 5) == 0) {
      return true;
    }
    at += 2 + length;
  }
  return false;
}

// CMYK samples to RGBA in place, without a colour profile: each of red, green
// and blue is the white left by its ink times the white left by black.
void cmyk_to_rgba(std::vector<std::uint8_t>& pixels, bool inverted) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    std::uint32_t white[4];
    // All four samples are copied before any is written, because the loop below overwrites them in
    // place. Plain ink amounts 0, 255, 255, 0 leave white 255, 0, 0, 255 and so give pure red.
    for (int c = 0; c < 4; ++c) white[c] = inverted ? pixels[i + c] : 255u - pixels[i + c];
    // Adding 127 rounds to the nearest value: 128 * 128 = 16384 becomes 16511 / 255 = 64.
    for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<std::uint8_t>((white[c] * white[3] + 127) / 255);
    pixels[i + 3] = 255;
  }
}

}  // namespace

Decoded decode_jpeg(Bytes bytes) {
  tjhandle tj = tjInitDecompress();
  if (tj == nullptr) return std::unexpected(std::string("JPEG: the decoder could not start"));
  // Destroys the handle on every return below. The error texts are copied into strings before that
  // happens.
  struct Closer {
    tjhandle handle;
    ~Closer() { tjDestroy(handle); }
  } closer{tj};
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  auto* data = const_cast<unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  if (tjDecompressHeader3(tj, data, size, &width, &height, &subsampling, &colorspace) != 0) {
    return std::unexpected(std::string("JPEG: ") + tjGetErrorStr2(tj));
  }
  // The count serves the size limit and also picks the output format: YCCK is stored as four
  // components just like CMYK, while the remaining colour spaces have three.
  const int components = colorspace == TJCS_GRAY ? 1 : (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) ? 4 : 3;
  if (auto over = exceeds_decode_limit(width, height, components * 8)) return std::unexpected("JPEG: " + *over);
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
  // libjpeg-turbo gives CMYK (from YCCK too) but no RGB of it.
  const bool cmyk = components == 4;
  // The call reports warnings as failures too. A warning means that decoding went on despite
  // damaged data, so the pixels are kept; only a fatal error rejects the file. A pitch of 0 stands
  // for tightly packed rows.
  if (tjDecompress2(tj, data, size, pixels.data(), width, 0, height, cmyk ? TJPF_CMYK : TJPF_RGBA, 0) != 0 &&
      tjGetErrorCode(tj) != TJERR_WARNING) {
    return std::unexpected(std::string("JPEG: ") + tjGetErrorStr2(tj));
  }
  // The file is scanned for the marker segment only for CMYK, since the inverted convention
  // concerns ink samples alone.
  if (cmyk) cmyk_to_rgba(pixels, has_adobe_segment(bytes));
  return oriented(make_image(std::move(pixels), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)),
                  jpeg_orientation(bytes).value_or(1));
}

// ---- GIF (first frame on the logical screen) ----

namespace {

struct GifReader {
  Bytes bytes;
  std::size_t at = 0;
};

// Hands giflib at most what is left and returns the number of bytes given. At the end of the data
// that is less than requested, which giflib treats as a read error, so truncated files fail in the
// calls below.
int gif_read_bytes(GifFileType* gif, GifByteType* out, int count) {
  auto* reader = static_cast<GifReader*>(gif->UserData);
  if (count <= 0) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), reader->bytes.size() - reader->at);
  if (n == 0) return 0;
  std::memcpy(out, reader->bytes.data() + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

}  // namespace

Decoded decode_gif(Bytes bytes) {
  GifReader reader{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, gif_read_bytes, &error);
  if (gif == nullptr) return std::unexpected(std::string("GIF: ") + GifErrorString(error));
  struct Closer {
    GifFileType* gif;
    ~Closer() {
      int ignored = 0;
      DGifCloseFile(gif, &ignored);
    }
  } closer{gif};
  // Builds the message while the file is still open, since Closer frees gif on the way out. giflib
  // has no text for some codes, hence the fallback.
  auto gif_error = [&] {
    const char* text = GifErrorString(gif->Error);
    return std::unexpected(std::string("GIF: ") + (text != nullptr ? text : "the data is malformed"));
  };
  const auto width = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
  const auto height = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
  // GIF samples are palette indices of one byte, so 8 bits per pixel are counted although the
  // canvas takes four.
  if (auto over = exceeds_decode_limit(width, height, 8)) return std::unexpected("GIF: " + *over);
  // The canvas starts fully transparent, so the parts that the frame does not cover or marks as
  // transparent stay so.
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 0);
  // NO_TRANSPARENT_COLOR is negative and so matches no index until a graphics control block names
  // one.
  int transparent = NO_TRANSPARENT_COLOR;
  // Walks the records up to the first image and returns from inside the loop once it is drawn.
  // Extensions met on the way can set the transparent index; later frames are not read.
  while (true) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gif_error();
    if (type == TERMINATE_RECORD_TYPE) return std::unexpected(std::string("GIF: the file holds no image"));
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gif_error();
      // The first byte of an extension block is its length. The control data is four bytes long,
      // so a shorter block is not parsed.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
      }
      // The remaining sub-blocks must be consumed, or the next record type would be read from the
      // middle of this extension.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gif_error();
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_error();
    const GifImageDesc& desc = gif->Image;
    // A frame's own colour table takes precedence over the one shared by the file.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr) return std::unexpected(std::string("GIF: the image has no colour table"));
    const int fw = std::max(desc.Width, 0);
    const int fh = std::max(desc.Height, 0);
    if (auto over = exceeds_decode_limit(static_cast<std::uint64_t>(fw), static_cast<std::uint64_t>(fh), 8)) {
      return std::unexpected("GIF: " + *over);
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(fw));
    // Draws the decoded line at the frame's offset and clips it to the screen. Frames may reach
    // outside the screen, and indices past the colour table leave the pixel as it was.
    auto put_row = [&](int row) {
      const long y = desc.Top + row;
      if (y < 0 || y >= static_cast<long>(height)) return;
      for (int col = 0; col < fw; ++col) {
        const long x = desc.Left + col;
        const int index = line[static_cast<std::size_t>(col)];
        if (x < 0 || x >= static_cast<long>(width) || index == transparent || index >= map->ColorCount) continue;
        std::uint8_t* px = pixels.data() + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
        px[0] = map->Colors[index].Red;
        px[1] = map->Colors[index].Green;
        px[2] = map->Colors[index].Blue;
        px[3] = 255;
      }
    };
    // Interlaced rows arrive in four passes. With 10 rows the order is 0, 8, then 4, then 2, 6,
    // then 1, 3, 5, 7, 9. Each line has to be read even when it falls off the screen, because the
    // data is sequential.
    if (desc.Interlace) {
      constexpr int offsets[] = {0, 4, 2, 1};
      constexpr int steps[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int row = offsets[pass]; row < fh; row += steps[pass]) {
          if (DGifGetLine(gif, line.data(), fw) == GIF_ERROR) return gif_error();
          put_row(row);
        }
      }
    } else {
      for (int row = 0; row < fh; ++row) {
        if (DGifGetLine(gif, line.data(), fw) == GIF_ERROR) return gif_error();
        put_row(row);
      }
    }
    return make_image(std::move(pixels), width, height);
  }
}

// ---- WebP ----

namespace {

// The first frame of an animation, composed on its canvas.
Decoded decode_animated_webp(Bytes bytes) {
  const WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return std::unexpected(std::string("WebP: the decoder could not start"));
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  // Opened only to learn the canvas size, so that the limit is checked before the animation
  // decoder allocates its canvases.
  WebPDemuxer* demux = WebPDemux(&data);
  if (demux == nullptr) return std::unexpected(std::string("WebP: the data is malformed or truncated"));
  const std::uint32_t width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
  WebPDemuxDelete(demux);
  if (auto over = exceeds_decode_limit(width, height, 32)) return std::unexpected("WebP: " + *over);
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) return std::unexpected(std::string("WebP: the data is malformed or truncated"));
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  // Stays the result if the decoder yields no frame; it is replaced below on success, so that both
  // cases pass through the one delete.
  Decoded result = std::unexpected(std::string("WebP: the animation has no frame"));
  if (WebPAnimDecoderGetNext(decoder, &frame, &timestamp) && frame != nullptr) {
    // The frame buffer belongs to the decoder, so the pixels are copied before the decoder is
    // deleted.
    result = make_image(std::vector<std::uint8_t>(frame, frame + std::size_t{width} * height * 4), width, height);
  }
  WebPAnimDecoderDelete(decoder);
  return result;
}

}  // namespace

namespace {

// The orientation of a WebP's "EXIF" chunk (a TIFF structure, which some
// writers put after an "Exif\0\0" header).
int webp_orientation(Bytes bytes) {
  const WebPData data{bytes.data(), bytes.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  // Data that cannot be demuxed, a missing chunk and an unreadable orientation all give 1, so
  // orientation problems do not fail the decode.
  if (demux == nullptr) return 1;
  int orientation = 1;
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk) != 0) {
    // This view points into the chunk, so it must be parsed before the iterator and the demuxer
    // are released.
    Bytes exif(chunk.chunk.bytes, chunk.chunk.size);
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
    orientation = tiff_orientation(exif).value_or(1);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  WebPDemuxDelete(demux);
  return orientation;
}

}  // namespace

Decoded decode_webp(Bytes bytes) {
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    return std::unexpected(std::string("WebP: the data is malformed or truncated"));
  }
  // The plain decoding call further down does not handle animations, so they go through the
  // animation decoder, which does its own limit check.
  if (features.has_animation) {
    auto first = decode_animated_webp(bytes);
    if (!first) return first;
    return oriented(std::move(*first), webp_orientation(bytes));
  }
  if (auto over = exceeds_decode_limit(static_cast<std::uint64_t>(features.width),
                                       static_cast<std::uint64_t>(features.height), features.has_alpha ? 32 : 24)) {
    return std::unexpected("WebP: " + *over);
  }
  const auto width = static_cast<std::uint32_t>(features.width);
  const auto height = static_cast<std::uint32_t>(features.height);
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  // The decoder is told the buffer's size and a row stride of width * 4, matching the allocation
  // just above. A null return means failure, and the buffer is then discarded.
  if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), pixels.data(), pixels.size(), static_cast<int>(width) * 4) ==
      nullptr) {
    return std::unexpected(std::string("WebP: the data is malformed or truncated"));
  }
  return oriented(make_image(std::move(pixels), width, height), webp_orientation(bytes));
}

// ---- TIFF ----

namespace {

// A read position over the file's bytes, which the callbacks below present to libtiff as an open
// file.
struct TiffSource {
  Bytes bytes;
  toff_t at = 0;
};

// libtiff's error handler is shared by the process and receives no decoder state, so the text is
// kept per thread to stop simultaneous decodes from mixing their messages.
thread_local std::string tiff_last_error;

void tiff_error(const char*, const char* format, va_list args) {
  char text[512];
  // Long messages are cut to the 511 characters that fit before the terminating zero.
  std::vsnprintf(text, sizeof text, format, args);
  tiff_last_error = text;
}

tsize_t tiff_read(thandle_t handle, tdata_t out, tsize_t count) {
  auto* source = static_cast<TiffSource*>(handle);
  // tiff_seek does not clamp, so the position may lie past the end. Checking it first keeps the
  // subtraction below from wrapping; such a read returns 0 bytes.
  if (source->at >= source->bytes.size() || count <= 0) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), source->bytes.size() - source->at);
  std::memcpy(out, source->bytes.data() + source->at, n);
  source->at += n;
  return static_cast<tsize_t>(n);
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  // Any whence other than SEEK_CUR and SEEK_END counts from the start. The new position is
  // returned, as libtiff expects.
  const toff_t base = whence == SEEK_CUR ? source->at : whence == SEEK_END ? source->bytes.size() : 0;
  source->at = base + offset;
  return source->at;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }
// Returning 0 says that the file cannot be mapped, so libtiff fetches its data through tiff_read.
int tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

}  // namespace

Decoded decode_tiff(Bytes bytes) {
  static std::once_flag handlers;
  // The handlers are global to libtiff, so they are installed once even when several threads
  // decode at the same time. Warnings are silenced.
  std::call_once(handlers, [] {
    TIFFSetErrorHandler(tiff_error);
    TIFFSetWarningHandler(nullptr);
  });
  // Without this, a message left by an earlier file on the same thread would be reported for this
  // one.
  tiff_last_error.clear();
  // Prefers libtiff's own message and uses the given text only when none was recorded.
  auto fail = [](std::string fallback) {
    return std::unexpected("TIFF: " + (tiff_last_error.empty() ? std::move(fallback) : tiff_last_error));
  };
  TiffSource source{bytes};
  TIFF* tif = TIFFClientOpen("image", "rm", &source, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                             tiff_unmap);
  if (tif == nullptr) return fail("the data is malformed");
  // Declared after source, so it is destroyed first and libtiff closes while its callbacks still
  // have bytes to refer to.
  struct Closer {
    TIFF* tif;
    ~Closer() { TIFFClose(tif); }
  } closer{tif};
  // The initial values remain for tags that are absent, so a file without a size keeps 0 x 0.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 1;
  std::uint16_t samples = 1;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  // Bits per sample times samples gives the stored pixel size: four 16-bit samples count as 64
  // bits.
  if (auto over = exceeds_decode_limit(width, height, std::uint64_t{bits} * samples))
    return std::unexpected("TIFF: " + *over);
  char message[1024] = {};
  // Asks whether libtiff can convert this layout to RGBA at all; if not, the reason is written
  // into message.
  if (TIFFRGBAImageOK(tif, message) == 0) return std::unexpected(std::string("TIFF: ") + message);
  std::uint16_t extra_count = 0;
  std::uint16_t* extra_types = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  // Asking for the file's own orientation keeps the rows in stored order;
  // the turn the tag asks for is applied below, as for every photo.
  if (TIFFReadRGBAImageOriented(tif, width, height, raster.data(), orientation, 1) == 0) {
    return fail("the data is malformed or truncated");
  }
  std::vector<std::uint8_t> pixels(raster.size() * 4);
  const bool has_alpha = extra_count > 0;
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const std::uint32_t v = raster[i];
    std::uint32_t r = TIFFGetR(v);
    std::uint32_t g = TIFFGetG(v);
    std::uint32_t b = TIFFGetB(v);
    const std::uint32_t a = TIFFGetA(v);
    // libtiff's RGBA reading gives associated (premultiplied) alpha.
    if (has_alpha && a < 255) {
      // Fully transparent pixels have no colour to recover, and dividing by their alpha would be a
      // division by zero.
      if (a == 0) {
        r = g = b = 0;
      } else {
        // Undoes the premultiplication, rounding to nearest: red 64 at alpha 128 gives (16320 +
        // 64) / 128 = 128. The cap at 255 handles colours greater than their alpha, which would
        // overflow a byte.
        r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
        g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
        b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
      }
    }
    pixels[i * 4] = static_cast<std::uint8_t>(r);
    pixels[i * 4 + 1] = static_cast<std::uint8_t>(g);
    pixels[i * 4 + 2] = static_cast<std::uint8_t>(b);
    pixels[i * 4 + 3] = static_cast<std::uint8_t>(a);
  }
  return oriented(make_image(std::move(pixels), width, height), orientation);
}

// ---- QOI ----

Decoded decode_qoi(Bytes bytes) {
  // The header is 14 bytes long, which makes the fixed offsets read below valid.
  if (bytes.size() < 14 || std::memcmp(bytes.data(), "qoif", 4) != 0) {
    return std::unexpected(std::string("QOI: the data is not a QOI image"));
  }
  auto be32 = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
  };
  const std::uint32_t width = be32(4);
  const std::uint32_t height = be32(8);
  if (auto over = exceeds_decode_limit(width, height, std::uint64_t{bytes[12]} * 8))
    return std::unexpected("QOI: " + *over);
  // The decoder repeats the last pixel past the end of the data; one byte
  // codes at most a run of 62 pixels, so a shorter stream is truncated.
  if (std::uint64_t{width} * height > (std::uint64_t{bytes.size()} - std::min<std::size_t>(bytes.size(), 22)) * 62) {
    return std::unexpected(std::string("QOI: the data is truncated"));
  }
  qoi_desc desc{};
  // The final 4 requests RGBA whatever the file's channel count. The size is capped because the
  // parameter is an int.
  void* decoded = qoi_decode(bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7fffffff)), &desc, 4);
  if (decoded == nullptr) return std::unexpected(std::string("QOI: the data is malformed"));
  const auto* first = static_cast<const std::uint8_t*>(decoded);
  // The decoder returns malloc'ed memory, so the pixels are copied into a vector and the original
  // is released with free.
  std::vector<std::uint8_t> pixels(first, first + std::size_t{desc.width} * desc.height * 4);
  std::free(decoded);
  return make_image(std::move(pixels), desc.width, desc.height);
}

// ---- stb_image: TGA, BMP, Radiance HDR, binary Netpbm ----

Decoded decode_with_stb(Bytes bytes) {
  // These stb settings are global, so they are set once, before the first decode, and not by each
  // thread.
  static std::once_flag linear;
  // Floating-point samples scale straight to 8 bits, without a gamma curve.
  std::call_once(linear, [] {
    stbi_hdr_to_ldr_gamma(1.0f);
    stbi_hdr_to_ldr_scale(1.0f);
  });
  const auto* data = bytes.data();
  const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7fffffff));
  int width = 0;
  int height = 0;
  int channels = 0;
  // Reads only the header, so that the size can be checked before stb allocates the picture.
  // Errors from this function carry no format name; decode_image_bytes puts it in front.
  if (stbi_info_from_memory(data, size, &width, &height, &channels) == 0) {
    return std::unexpected(
        std::string(stbi_failure_reason() != nullptr ? stbi_failure_reason() : "the data is malformed"));
  }
  // The sample width in the file: HDR counts as 32-bit, so a three-channel HDR image is checked at
  // 96 bits per pixel even though the result is 8-bit.
  const int bits = stbi_is_hdr_from_memory(data, size) ? 32 : stbi_is_16_bit_from_memory(data, size) ? 16 : 8;
  if (auto over = exceeds_decode_limit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                                       std::uint64_t(channels) * bits)) {
    return std::unexpected(*over);
  }
  // The last argument asks for four channels, while channels still reports what the file has. The
  // copy below therefore uses 4 and not channels.
  stbi_uc* decoded = stbi_load_from_memory(data, size, &width, &height, &channels, 4);
  if (decoded == nullptr) {
    return std::unexpected(
        std::string(stbi_failure_reason() != nullptr ? stbi_failure_reason() : "the data is malformed"));
  }
  std::vector<std::uint8_t> pixels(decoded, decoded + std::size_t(width) * height * 4);
  stbi_image_free(decoded);
  return make_image(std::move(pixels), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

namespace {

// Little-endian reads without a bounds check; callers compare the file size with the offsets
// first.
std::uint64_t le16_at(Bytes b, std::size_t at) { return std::uint64_t{b[at]} | std::uint64_t{b[at + 1]} << 8; }
std::uint64_t le32_at(Bytes b, std::size_t at) { return le16_at(b, at) | le16_at(b, at + 2) << 16; }

// stb reads zeros past the end of the data, so uncompressed BMP and TGA
// rasters are checked against the file size first.
bool bmp_truncated(Bytes b) {
  // Enough for the fields up to offset 29. The compression field of the longer headers ends at 33,
  // hence the second check below.
  if (b.size() < 30) return true;
  const std::uint64_t offset = le32_at(b, 10);
  const std::uint64_t header = le32_at(b, 14);
  std::uint64_t width = 0, height = 0, bpp = 0, compression = 0;
  // The 12-byte header stores 16-bit dimensions at other offsets and has no compression field, so
  // compression stays 0.
  if (header == 12) {
    width = le16_at(b, 18);
    height = le16_at(b, 20);
    bpp = le16_at(b, 24);
  } else {
    if (b.size() < 34) return true;
    width = le32_at(b, 18);
    const auto h = static_cast<std::int32_t>(le32_at(b, 22));
    // A negative height marks rows stored top first, and only its size matters here. Widening
    // before the negation keeps the smallest 32-bit value from overflowing.
    height = static_cast<std::uint64_t>(h < 0 ? -static_cast<std::int64_t>(h) : h);
    bpp = le16_at(b, 28);
    compression = le32_at(b, 30);
  }
  if (compression != 0 && compression != 3 && compression != 6) return false;  // run-length data: stb's own checks
  // BMP rows are padded to a multiple of four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31)
  // / 32 = 4 words, so 16 bytes.
  const std::uint64_t stride = (width * bpp + 31) / 32 * 4;
  // Summed in long double because the stride times a 32-bit height can exceed 64 bits.
  return static_cast<long double>(b.size()) <
         static_cast<long double>(offset) + static_cast<long double>(stride) * height;
}

bool tga_truncated(Bytes b) {
  // The fixed TGA header has 18 bytes, and the offsets read below stay inside it.
  if (b.size() < 18) return true;
  const std::uint64_t type = b[2];
  if (type != 1 && type != 2 && type != 3) return false;  // run-length data: stb's own checks
  // Bits per palette entry are rounded up to whole bytes, so a 15-bit entry takes 2. Without a
  // colour map nothing is added, whatever the length field says.
  const std::uint64_t map_bytes = b[1] != 0 ? le16_at(b, 5) * ((b[7] + 7) / 8) : 0;
  const std::uint64_t pixel_bytes = le16_at(b, 12) * le16_at(b, 14) * ((b[16] + 7) / 8);
  // Header, identification field of b[0] bytes, palette and pixels must all fit. A 10x10 image at
  // 24 bits with neither of the optional parts needs 18 + 300 = 318 bytes.
  return b.size() < 18 + b[0] + map_bytes + pixel_bytes;
}

}  // namespace

}  // namespace decoding

// Hands the bytes to the decoder for the given format without trying another when it fails. The
// three formats that go through stb are checked here first, and their errors get the format's name
// added.
std::expected<DecodedImage, std::string> decode_image_bytes(ImageFormat format, std::span<const std::uint8_t> bytes) {
  using namespace decoding;
  auto starts_with = [&](std::string_view magic) {
    // The length is compared first, so short or empty input is simply no match.
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
  };
  switch (format) {
    case ImageFormat::png: return decode_png(bytes);
    case ImageFormat::jpeg: return decode_jpeg(bytes);
    case ImageFormat::gif: return decode_gif(bytes);
    case ImageFormat::webp: return decode_webp(bytes);
    case ImageFormat::tiff: return decode_tiff(bytes);
    case ImageFormat::exr: return decode_exr(bytes);
    case ImageFormat::qoi: return decode_qoi(bytes);
    case ImageFormat::farbfeld: return decode_farbfeld(bytes);
    case ImageFormat::ico: return decode_ico(bytes);
    case ImageFormat::dds: return decode_dds(bytes);
    case ImageFormat::netpbm: return decode_netpbm(bytes);
    // stb guesses the format from the content; each is held to its own signature
    // so that a file is read only by the decoder its name chooses.
    case ImageFormat::bmp:
      if (!starts_with("BM")) return std::unexpected(std::string("BMP: the data is not a BMP image"));
      // Run-length files leave here, before the size check, because the size of their data cannot
      // be worked out from the dimensions.
      if (is_run_length_bmp(bytes)) return decode_bmp_run_length(bytes);
      if (bmp_truncated(bytes)) return std::unexpected(std::string("BMP: the data is truncated"));
      return with_prefix("BMP: ", decode_with_stb(bytes));
    case ImageFormat::hdr:
      if (!starts_with("#?RADIANCE") && !starts_with("#?RGBE")) {
        return std::unexpected(std::string("HDR: the data is not a Radiance HDR image"));
      }
      return with_prefix("HDR: ", decode_with_stb(bytes));
    case ImageFormat::tga:
      // TGA has no signature at its start, so the test is turned round: data that opens like one
      // of the other formats stb is built to read is refused.
      if (starts_with("BM") || starts_with("#?") || starts_with("P5") || starts_with("P6")) {
        return std::unexpected(std::string("TGA: the data is not a TGA image"));
      }
      if (tga_truncated(bytes)) return std::unexpected(std::string("TGA: the data is truncated"));
      return with_prefix("TGA: ", decode_with_stb(bytes));
    // Leaves the switch for the error below; every other format returns from its own case.
    case ImageFormat::avif: break;
  }
  return std::unexpected(std::string("the image format avif is not supported"));
}

}  // namespace zelvane::image_decode
