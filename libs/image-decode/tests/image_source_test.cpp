/*
 * Builds tiny image files in memory for a range of formats and checks that the decoder under test
 * turns them into RGBA pixels with straight alpha, or refuses them with a message. The fixture
 * functions return plain byte vectors, some written by the format libraries and some assembled
 * field by field, so that tests can cut, alter or wrap them before decoding. A test hands these
 * bytes either straight to decode_image_bytes or, through a temporary folder, to decode_image_file
 * together with a signature. That signature is the key of a process-wide cache of decoded images,
 * so tests calling decode_image_file need signatures that do not collide with a cached entry. The
 * remaining tests cover format choice by path, the signature's make-up, the cache budget and the
 * scaling of pixels to a frame.
 */
#include "zelvane/image_decode/image_source.h"

#include <ImfRgbaFile.h>
#include <fcntl.h>
#include <gtest/gtest.h>
// clang-format off
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "zelvane/base/siphash.h"
#include "zelvane/base/test_support.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace zelvane::image_decode {
namespace {

using base::test::TempDir;
using base::test::write_file;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The member order matters, because at() and the expectation tables build this by position as red,
// green, blue, alpha.
struct Rgba {
  int r, g, b, a;
};

Rgba at(const DecodedImage& image, std::uint32_t x, std::uint32_t y) {
  // Rows are packed without padding at four bytes a pixel, so pixel (1, 2) of a 4-wide image
  // starts at byte (2 * 4 + 1) * 4 = 36. The row product is widened to size_t before it can
  // overflow. Nothing checks x and y against the image, so callers assert the buffer size or rely
  // on known dimensions first.
  const std::uint8_t* p = image.pixels->data() + (std::size_t{y} * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The four checks are EXPECTs rather than ASSERTs, so one failure reports all the channels that
// differ. A tolerance of 0 demands equality.
void expect_near(Rgba got, Rgba want, int tolerance) {
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
  EXPECT_NEAR(got.a, want.a, tolerance);
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file, so a caller may read it straight away. An existing file is truncated, and an empty
  // vector still creates an empty file, which the empty.webp case needs. Write errors are not
  // reported here.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void put_be32(Bytes& b, std::uint32_t v) {
  // The shift runs 24, 16, 8, 0, most significant byte first. The counter has to be signed, since
  // the loop ends when it reaches -8.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
// Takes 32 bits but keeps the low 16, so put_le32 can build on it and callers can pass wider
// values without a cast.
void put_le16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_le32(Bytes& b, std::uint32_t v) {
  put_le16(b, v & 0xFFFF);
  put_le16(b, v >> 16);
}

// The 2 x 1 picture most fixtures hold: red, then half-transparent blue.
constexpr std::uint8_t two_pixels[8] = {255, 0, 0, 255, 0, 0, 255, 128};

// Needs width * height * 4 bytes at `rgba`. It runs the encoder twice: the first call has no
// buffer and just yields the size to allocate, the second writes the file. A row stride of 0 tells
// libpng that the rows are packed.
Bytes png_rgba(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr);
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba, 0, nullptr));
  // The second call stores the number of bytes really written in `size`, so the vector is trimmed
  // to it and no stray zeros follow the PNG.
  out.resize(size);
  return out;
}

// Same two passes as png_rgba, for a single 16-bit grey sample. The table uses 0x8080, which is
// 128 * 257, so taking the high byte and dividing by 257 both give 128, and the expected value
// does not depend on how the decoder rounds.
Bytes png_grey16(std::uint16_t sample) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 1;
  image.height = 1;
  image.format = PNG_FORMAT_LINEAR_Y;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, &sample, 0, nullptr);
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, &sample, 0, nullptr));
  out.resize(size);
  return out;
}

// stb_image_write may hand over a file in several pieces, so this appends to the vector behind
// `context` and never replaces its contents. Callers start with an empty vector.
void stb_to_bytes(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// One flat colour over a single 8 x 8 block leaves no edges for the compression to blur, so the
// decoded colour stays within a few steps of the input. The table allows 4.
Bytes jpeg_solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::uint8_t rgb[8 * 8 * 3];
  for (int i = 0; i < 64; ++i) {
    rgb[i * 3] = r;
    rgb[i * 3 + 1] = g;
    rgb[i * 3 + 2] = b;
  }
  Bytes out;
  stbi_write_jpg_to_func(stb_to_bytes, &out, 8, 8, 3, rgb, 95);
  return out;
}

// An 8 x 8 JPEG whose four-channel samples are all `sample`, stored as CMYK or
// as YCCK made from it, with or without the APP14 "Adobe" segment.
Bytes jpeg_four_channel(const std::array<std::uint8_t, 4>& sample, J_COLOR_SPACE stored, bool adobe) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  // The standard error manager ends the process on a fatal libjpeg error, so the calls below have
  // no results to check. It must be set before jpeg_create_compress.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates this buffer itself and updates `out` and `size` when compression finishes,
  // so they are valid after jpeg_finish_compress and the buffer is released with std::free.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = 8;
  cinfo.image_height = 8;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  // The defaults are derived from in_color_space, which therefore has to be set before this call.
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, stored);
  // jpeg_set_colorspace switches the Adobe marker on for CMYK and YCCK, so this override must come
  // after it. Set earlier, a request for no marker would be lost.
  cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::uint8_t row[8 * 4];
  // The row is eight pixels of four interleaved samples: i % 4 picks the channel, so bytes 0, 4, 8
  // and so on hold sample[0]. The same row is then written eight times.
  for (int i = 0; i < 32; ++i) row[i] = sample[static_cast<std::size_t>(i % 4)];
  JSAMPROW rows[1] = {row};
  while (cinfo.next_scanline < 8) jpeg_write_scanlines(&cinfo, rows, 1);
  jpeg_finish_compress(&cinfo);
  Bytes bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

Bytes webp_two_pixels() {
  std::uint8_t* encoded = nullptr;
  // The stride of 8 is two pixels of four bytes. Lossless coding lets the table compare with
  // tolerance 0. The library owns the allocation, so it is copied into the vector and given back
  // with WebPFree.
  const std::size_t size = WebPEncodeLosslessRGBA(two_pixels, 2, 1, 8, &encoded);
  Bytes out(encoded, encoded + size);
  WebPFree(encoded);
  return out;
}

// Two frames of 2 x 1: the two pixels, then both green.
Bytes webp_animation() {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(2, 1, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  // Lossless frames keep exact colours, so the test can tell the first frame's pixels from the
  // green second frame without any tolerance. The decode test expects the first frame alone.
  config.lossless = 1;
  const std::uint8_t green[8] = {0, 255, 0, 255, 0, 255, 0, 255};
  int timestamp = 0;
  for (const std::uint8_t* rgba : {two_pixels, green}) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    // This has to be set before the import, which then fills the ARGB plane used by lossless
    // coding instead of converting the pixels to YUV.
    picture.use_argb = 1;
    picture.width = 2;
    picture.height = 1;
    WebPPictureImportRGBA(&picture, rgba, 8);
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  // A null frame ends the sequence. The frames start at 0 and 100 ms, and this last timestamp of
  // 200 gives the second one its duration of 100 ms. It must precede the assembly.
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  Bytes out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

// 1 x 1 GIF: a two-colour table (red, blue), pixel index 0, `transparent` index.
Bytes gif_one_pixel(int transparent) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 255, 0, 0, 0, 0, 255};
  // A negative `transparent` clears the flag and writes index 0 as a filler, so the pixel stays
  // opaque red. With 0 the flag is set for the very index the pixel uses, so the decoded pixel is
  // expected to be all zeros, colour included.
  const Bytes control = {0x21,
                         0xF9,
                         4,
                         static_cast<std::uint8_t>(transparent >= 0 ? 1 : 0),
                         0,
                         0,
                         static_cast<std::uint8_t>(transparent >= 0 ? transparent : 0),
                         0};
  b.insert(b.end(), control.begin(), control.end());
  const Bytes image = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
  b.insert(b.end(), image.begin(), image.end());
  return b;
}

Bytes qoi_two_pixels() {
  Bytes b = {'q', 'o', 'i', 'f'};
  // QOI stores its sizes big-endian, width before height. The two bytes after them are the channel
  // count and the colour space.
  put_be32(b, 2);
  put_be32(b, 1);
  b.push_back(4);
  b.push_back(0);
  // Both pixels are written out in full, so this fixture depends neither on QOI's table of recent
  // colours nor on its difference codes. qoi_solid covers the run codes.
  for (int i = 0; i < 2; ++i) {
    b.push_back(0xFF);  // QOI_OP_RGBA
    b.insert(b.end(), two_pixels + i * 4, two_pixels + i * 4 + 4);
  }
  b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  return b;
}

// A QOI of one colour at any size: runs of 62 pixels.
Bytes qoi_solid(std::uint32_t width, std::uint32_t height) {
  Bytes b = {'q', 'o', 'i', 'f'};
  put_be32(b, width);
  put_be32(b, height);
  b.push_back(4);
  b.push_back(0);
  b.insert(b.end(), {0xFF, 10, 20, 30, 255});
  // The first pixel is written in full above and the rest are runs of it. The product is taken in
  // 64 bits so that large sizes do not wrap. Both sides must be at least 1, as an empty picture
  // would take this count below zero to a huge number.
  std::uint64_t left = std::uint64_t{width} * height - 1;
  while (left > 0) {
    const auto run = static_cast<std::uint8_t>(std::min<std::uint64_t>(left, 62));
    // The low six bits hold the run length minus one. For 100 x 1 there are 99 pixels left: a run
    // of 62 gives 0xFD and the remaining 37 give 0xE4. Runs of 63 and 64 would produce 0xFE and
    // 0xFF, which QOI reserves for its full RGB and RGBA codes, hence the cap of 62.
    b.push_back(static_cast<std::uint8_t>(0xC0 | (run - 1)));
    left -= run;
  }
  b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  return b;
}

// Samples are 16-bit and big-endian, four to a pixel. Their count is deliberately not compared
// with width * height * 4: tests pass too few, or none, to get a header that promises more data
// than follows.
Bytes farbfeld(std::uint32_t width, std::uint32_t height, const std::vector<std::uint16_t>& samples) {
  Bytes b = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
  put_be32(b, width);
  put_be32(b, height);
  for (std::uint16_t s : samples) {
    b.push_back(static_cast<std::uint8_t>(s >> 8));
    b.push_back(static_cast<std::uint8_t>(s));
  }
  return b;
}

// The bytes of a literal, embedded zeros included.
template <std::size_t N>
Bytes text_bytes(const char (&text)[N]) {
  // N counts the literal's terminating zero, which is left out. Zeros inside the text survive
  // because the length comes from the array type and not from a search for the end.
  return Bytes(text, text + N - 1);
}

// `a` is taken by value and becomes the result, so the caller's own vector is untouched.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An icon whose one 2 x 1 entry holds `data`.
Bytes ico_with_entry(const Bytes& data) {
  // The directory describes a 2 x 1 picture at 32 bits whatever `data` holds, so a payload of
  // another size would contradict it. The payload may be a DIB or a whole PNG file.
  Bytes b;
  put_le16(b, 0);
  put_le16(b, 1);
  put_le16(b, 1);
  b.insert(b.end(), {2, 1, 0, 0});
  put_le16(b, 1);
  put_le16(b, 32);
  put_le32(b, static_cast<std::uint32_t>(data.size()));
  // The payload starts after the 6-byte header and one 16-byte entry, so its offset is 6 + 16 =
  // 22. A second entry would move it.
  put_le32(b, 22);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A 2 x 1 32-bit DIB (bottom-up BGRA), the AND mask after it.
Bytes ico_two_pixels() {
  Bytes dib;
  put_le32(dib, 40);
  put_le32(dib, 2);
  put_le32(dib, 2);  // colour rows + mask rows
  put_le16(dib, 1);
  put_le16(dib, 32);
  // These 24 zero bytes complete the 40-byte header: 4 + 4 + 4 + 2 + 2 come before them. A
  // different count would shift the pixels that follow.
  for (int i = 0; i < 6; ++i) put_le32(dib, 0);
  dib.insert(dib.end(), {0, 0, 255, 255, 255, 0, 0, 128});  // BGRA
  dib.insert(dib.end(), {0, 0, 0, 0});                      // mask row
  return ico_with_entry(dib);
}

Bytes ico_with_png() { return ico_with_entry(png_rgba(2, 1, two_pixels)); }

// Returns the 4-byte magic plus a 124-byte header, 128 bytes in all, to which the callers append
// pixel data. Pass either a `four_cc` of at least four characters for a compressed format, or null
// together with `bits` and `masks` for plain pixels. Note that height is stored before width.
Bytes dds_header(std::uint32_t width, std::uint32_t height, std::uint32_t flags, const char* four_cc,
                 std::uint32_t bits, std::array<std::uint32_t, 4> masks) {
  Bytes b = {'D', 'D', 'S', ' '};
  put_le32(b, 124);
  put_le32(b, 0x1007);
  put_le32(b, height);
  put_le32(b, width);
  while (b.size() < 76) put_le32(b, 0);
  put_le32(b, 32);
  put_le32(b, flags);
  if (four_cc != nullptr) b.insert(b.end(), four_cc, four_cc + 4);
  else put_le32(b, 0);
  put_le32(b, bits);
  for (std::uint32_t m : masks) put_le32(b, m);
  while (b.size() < 128) put_le32(b, 0);
  return b;
}

Bytes dds_bgra_two_pixels() {
  // The masks apply to little-endian words, so the bytes in the file run blue, green, red, alpha.
  // The first pixel 0, 0, 255, 255 reads as 0xFFFF0000, opaque red, and the second as 0x800000FF,
  // blue with alpha 128.
  Bytes b = dds_header(2, 1, 0x41, nullptr, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000});
  b.insert(b.end(), {0, 0, 255, 255, 255, 0, 0, 128});
  return b;
}

// One 4 x 4 BC1 block: colour 0 pure red (0xF800), colour 1 pure blue
// (0x001F); index rows 0 and 1 pick colour 0, rows 2 and 3 colour 1.
Bytes dds_bc1() {
  Bytes b = dds_header(4, 4, 0x4, "DXT1", 0, {0, 0, 0, 0});
  // The endpoints are little-endian 16-bit values, so 0xF800 appears as 0x00, 0xF8. An index byte
  // covers one row with two bits a pixel: 0x00 is index 0 four times, and 0x55 is index 1 four
  // times.
  b.insert(b.end(), {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55});
  return b;
}

// BC3: alpha endpoints 255 and 0 with every index 1 (alpha 0), then the BC1 block above.
Bytes dds_bc3() {
  Bytes b = dds_header(4, 4, 0x4, "DXT5", 0, {0, 0, 0, 0});
  // The sixteen alpha indices take three bits each, so eight of them fill three bytes. Index 1
  // eight times is 0x249249, stored low byte first as 0x49, 0x92, 0x24, and then repeated. Index 1
  // is the second endpoint, 0. The table still expects red and blue under that zero alpha, so a
  // decoder that clears hidden colours would fail.
  b.insert(b.end(), {255, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24});
  b.insert(b.end(), {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55});
  return b;
}

Bytes tga_two_pixels() {
  Bytes out;
  stbi_write_tga_to_func(stb_to_bytes, &out, 2, 1, 4, two_pixels);
  return out;
}

Bytes bmp_two_pixels() {
  Bytes out;
  stbi_write_bmp_to_func(stb_to_bytes, &out, 2, 1, 4, two_pixels);
  return out;
}

Bytes without_end(Bytes b, std::size_t count) {
  // `count` must not exceed the size, because the unsigned subtraction would wrap and ask for an
  // enormous vector.
  b.resize(b.size() - count);
  return b;
}

Bytes with_byte(Bytes b, std::size_t at, std::uint8_t value) {
  // `at` must be inside the vector, since the index is not checked. The parameter hides the
  // function at() in this scope.
  b[at] = value;
  return b;
}

// A BMP of run-length data (RLE8 at 8 bits, RLE4 at 4) over the palette red,
// green, blue.
Bytes bmp_run_length(std::int32_t width, std::int32_t height, std::uint32_t bpp, const Bytes& data) {
  // File header, info header and three 4-byte palette entries make 66, the position of the
  // run-length data. The layout before it is relied on elsewhere: width is at bytes 18 to 21,
  // height at 22 to 25 and the bit depth at 28, so inserting a field would break the tests that
  // patch or skip those bytes.
  const std::uint32_t offset = 14 + 40 + 3 * 4;
  Bytes b{'B', 'M'};
  put_le32(b, offset + static_cast<std::uint32_t>(data.size()));
  put_le32(b, 0);
  put_le32(b, offset);
  put_le32(b, 40);
  put_le32(b, static_cast<std::uint32_t>(width));
  put_le32(b, static_cast<std::uint32_t>(height));
  put_le16(b, 1);
  put_le16(b, bpp);
  // The compression code has to agree with the bit depth: 1 for RLE8 and 2 for RLE4. The
  // rle4-at-8-bits.bmp failure case patches the depth alone and so gets a mismatch.
  put_le32(b, bpp == 8 ? 1 : 2);
  put_le32(b, static_cast<std::uint32_t>(data.size()));
  put_le32(b, 2835);
  put_le32(b, 2835);
  put_le32(b, 3);
  put_le32(b, 0);
  b.insert(b.end(), {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0});  // B, G, R, 0 each
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// 4 x 3, bottom row first: a run of two red and one of two blue, end of line;
// green, blue, red as they are (padded), a move one row up; one green; end.
Bytes bmp_rle8() { return bmp_run_length(4, 3, 8, {2, 0, 2, 2, 0, 0, 0, 3, 1, 2, 0, 0, 0, 2, 0, 1, 1, 1, 0, 1}); }

// 5 x 2, bottom row first: a run of five alternating green and blue, end of
// line; red, green, blue as they are, a run of two red; end.
Bytes bmp_rle4() { return bmp_run_length(5, 2, 4, {5, 0x12, 0, 0, 0, 3, 0x01, 0x20, 2, 0x00, 0, 1}); }

Bytes hdr_two_pixels() {
  // The second pixel checks the mapping to bytes: 0.5 is expected as 128, which means plain
  // scaling by 255 without a gamma curve, and 2.0 lies above the range and is clamped to 255.
  const float rgb[6] = {1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 2.0f};
  Bytes out;
  stbi_write_hdr_to_func(stb_to_bytes, &out, 2, 1, 3, rgb);
  return out;
}

Bytes tiff_two_pixels(const fs::path& dir) {
  const fs::path path = dir / "fixture.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Declares the fourth sample to be straight alpha. Marked as associated alpha, the same bytes
  // would mean a blue already multiplied by its alpha, and the expected pixels would no longer
  // follow.
  const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  std::uint8_t row[8];
  // TIFFWriteScanline takes a pointer to non-const data, so the constant pixels are copied into a
  // local row first.
  std::memcpy(row, two_pixels, 8);
  TIFFWriteScanline(tif, row, 0, 0);
  // Closing writes the TIFF directory, so it has to happen before the file is read back. The file
  // name is fixed, so a later call with the same folder overwrites it.
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes exr_two_pixels(const fs::path& dir) {
  const fs::path path = dir / "fixture.exr";
  {
    // The inner scope destroys the output file, which completes it on disk, before the stream
    // below reads it. The blue of 4.0 lies beyond the displayable range and is expected as 255,
    // and alpha 0.5 is 127.5 in bytes, which is why the table allows a tolerance of 1.
    Imf::Rgba pixels[2] = {Imf::Rgba(1.0f, 0.0f, 0.0f, 1.0f), Imf::Rgba(0.0f, 0.0f, 4.0f, 0.5f)};
    Imf::RgbaOutputFile file(path.c_str(), 2, 1, Imf::WRITE_RGBA);
    file.setFrameBuffer(pixels, 1, 2);
    file.writePixels(1);
  }
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Photos with an orientation tag ----

// A picture of four quadrants, top-left red, top-right green, bottom-left
// blue, bottom-right white, w x h pixels, RGBA.
Bytes quadrants(std::uint32_t w, std::uint32_t h) {
  // Everything starts as opaque white, and three of the quadrants then have the channels they lack
  // cleared. With 2 x 2 each quadrant is one pixel. The four colours differ, so any turn or
  // mirroring changes at least two corners.
  Bytes rgba(std::size_t{w} * h * 4, 255);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
      const bool right = x >= w / 2, bottom = y >= h / 2;
      if (!right && !bottom) p[1] = p[2] = 0;
      if (right && !bottom) p[0] = p[2] = 0;
      if (!right && bottom) p[0] = p[1] = 0;
    }
  }
  return rgba;
}

// A TIFF structure holding one IFD with the Orientation tag, as an EXIF
// payload carries it.
Bytes exif_tiff(int orientation, bool big_endian) {
  Bytes b;
  auto u16 = [&](std::uint32_t v) {
    big_endian ? (b.push_back(static_cast<std::uint8_t>(v >> 8)), b.push_back(static_cast<std::uint8_t>(v)))
               : put_le16(b, v);
  };
  auto u32 = [&](std::uint32_t v) { big_endian ? put_be32(b, v) : put_le32(b, v); };
  const char* magic = big_endian ? "MM\0*" : "II*\0";
  // The length is given explicitly because both magics contain a zero byte, at which a string copy
  // would stop.
  b.insert(b.end(), magic, magic + 4);
  // The directory starts at byte 8, directly after the magic and this offset.
  u32(8);
  u16(2);  // two entries: ImageDescription's offset pointing nowhere, then Orientation
  u16(0x010E), u16(2), u32(0), u32(0);
  // The tag is a 16-bit value in a 4-byte field and sits in the first two bytes in both byte
  // orders, with two zeros after it. Writing it as one 32-bit number would put it in the wrong
  // half when big-endian.
  u16(0x0112), u16(3), u32(1), u16(static_cast<std::uint32_t>(orientation)), u16(0);
  u32(0);
  return b;
}

Bytes jpeg_with_exif(Bytes jpeg, const Bytes& tiff) {
  Bytes app1 = {0xFF, 0xE1};
  // A JPEG segment length counts its own two bytes but not the marker: 2, plus 6 for the Exif
  // prefix, plus the payload. The 38 bytes of exif_tiff give 46. The length field has two bytes,
  // so the total must stay below 65536.
  const std::size_t length = 2 + 6 + tiff.size();
  app1.push_back(static_cast<std::uint8_t>(length >> 8));
  app1.push_back(static_cast<std::uint8_t>(length));
  app1.insert(app1.end(), {'E', 'x', 'i', 'f', 0, 0});
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  // The segment goes right after the two-byte start-of-image marker. A JPEG that already carries
  // an EXIF segment keeps it, with the new one in front.
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

Bytes jpeg_quadrants(int orientation) {
  // At 32 x 16 the quadrants meet at x = 16 and y = 8, on the borders of 8 x 8 blocks, which keeps
  // compression from mixing the colours much. The unequal sides also make a swap of width and
  // height visible.
  const Bytes rgba = quadrants(32, 16);
  Bytes rgb;
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  Bytes out;
  stbi_write_jpg_to_func(stb_to_bytes, &out, 32, 16, 3, rgb.data(), 100);
  // Even orientations are written big-endian and odd ones little-endian, so the eight JPEG rows
  // exercise both byte orders without doubling the table.
  return jpeg_with_exif(std::move(out), exif_tiff(orientation, orientation % 2 == 0));
}

// libpng calls this with successive pieces of the file. The target vector is the pointer given to
// png_set_write_fn, so it must outlive the writing.
void png_to_bytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

Bytes png_with_exif(std::uint32_t w, std::uint32_t h, const Bytes& rgba, const Bytes& tiff) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_to_bytes, nullptr);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  Bytes exif = tiff;
  // The EXIF block must be attached before png_write_info so that it is written ahead of the pixel
  // rows. The local copy exists because the function takes a non-const pointer.
  png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, rgba.data() + std::size_t{y} * w * 4);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes webp_with_exif(std::uint32_t w, std::uint32_t h, const Bytes& rgba, const Bytes& tiff) {
  std::uint8_t* encoded = nullptr;
  const std::size_t size =
      WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(w), static_cast<int>(h), static_cast<int>(w * 4), &encoded);
  const WebPData image{encoded, size};
  // The 1 here and in WebPMuxSetChunk makes the mux copy its input, so the source buffers remain
  // owned by this function. `encoded` is therefore freed separately from the assembled file.
  WebPMux* mux = WebPMuxCreate(&image, 1);
  const WebPData exif{tiff.data(), tiff.size()};
  WebPMuxSetChunk(mux, "EXIF", &exif, 1);
  WebPData assembled;
  WebPDataInit(&assembled);
  WebPMuxAssemble(mux, &assembled);
  Bytes out(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  WebPFree(encoded);
  return out;
}

Bytes tiff_oriented(const fs::path& dir, std::uint32_t w, std::uint32_t h, const Bytes& rgba, int orientation) {
  const fs::path path = dir / "oriented.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // TIFF carries the orientation as a tag of its own, so no EXIF block is involved. The rows are
  // still written in stored order, and it is left to the decoder to turn them.
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  for (std::uint32_t y = 0; y < h; ++y) {
    Bytes row(rgba.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * w * 4),
              rgba.begin() + static_cast<std::ptrdiff_t>(std::size_t{y + 1} * w * 4));
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ImageFormat, ChosenByTheLastExtensionWithoutRegardToCase) {
  struct Row {
    const char* path;
    std::optional<ImageFormat> format;
  };
  // A leading dot starts a name and not an extension, and a dot in a folder name does not count.
  // avif is recognised as a format although decoding it is refused in a later test, whereas svg
  // and heic have no format at all.
  const Row rows[] = {
      {"a.png", ImageFormat::png},    {"a.APNG", ImageFormat::png},   {"a.JpG", ImageFormat::jpeg},
      {"a.jpeg", ImageFormat::jpeg},  {"a.jfif", ImageFormat::jpeg},  {"a.gif", ImageFormat::gif},
      {"a.webp", ImageFormat::webp},  {"a.tif", ImageFormat::tiff},   {"a.tiff", ImageFormat::tiff},
      {"a.tga", ImageFormat::tga},    {"a.dds", ImageFormat::dds},    {"a.bmp", ImageFormat::bmp},
      {"a.ico", ImageFormat::ico},    {"a.hdr", ImageFormat::hdr},    {"a.exr", ImageFormat::exr},
      {"a.pbm", ImageFormat::netpbm}, {"a.pam", ImageFormat::netpbm}, {"a.ppm", ImageFormat::netpbm},
      {"a.pgm", ImageFormat::netpbm}, {"a.pnm", ImageFormat::netpbm}, {"a.ff", ImageFormat::farbfeld},
      {"a.qoi", ImageFormat::qoi},    {"a.avif", ImageFormat::avif},  {"dir.png/photo.jpg.png", ImageFormat::png},
      {"photo", std::nullopt},        {".png", std::nullopt},         {"/x/.png", std::nullopt},
      {"photo.", std::nullopt},       {"..", std::nullopt},           {"dir.png/photo", std::nullopt},
      {"a.svg", std::nullopt},        {"a.heic", std::nullopt},       {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(image_format_for_path(row.path), row.format);
  }
}

TEST(DecodeImage, EveryFormatDecodesATinyFileToStraightRgba) {
  // Declared ahead of the table because the TIFF and EXR fixtures are written into this folder
  // while the table is being built.
  TempDir dir;
  const Rgba red{255, 0, 0, 255};
  const Rgba green{0, 255, 0, 255};
  const Rgba blue{0, 0, 255, 255};
  const Rgba blue_half{0, 0, 255, 128};
  const Rgba clear{0, 0, 0, 0};
  struct Row {
    std::string name;
    Bytes bytes;
    std::uint32_t width, height;
    // Coordinates paired with the colour expected there. Rows list the pixels that tell something,
    // not necessarily the whole picture.
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, Rgba>> points;
    int tolerance;
  };
  // For CMYK each colour is (255 - ink) * (255 - black) / 255: inks 0, 128, 255 with black 51 give
  // 204, 102 and 0. The Adobe file stores the inverted values 255, 127, 0, 204. In the Netpbm rows
  // a sample of 15 with maximum 15 becomes 255, and a set bit in a bitmap means black, so 0x40 is
  // white then black. Farbfeld's 32896 is 128 * 257. Pixels skipped by BMP run codes are expected
  // to be fully transparent.
  const std::vector<Row> rows = {
      {"a.png", png_rgba(2, 1, two_pixels), 2, 1, {{{0, 0}, red}, {{1, 0}, blue_half}}, 0},
      {"a.jpg", jpeg_solid(200, 40, 90), 8, 8, {{{3, 3}, {200, 40, 90, 255}}}, 4},
      // One colour in both polarities of CMYK: ink amounts 0, 128, 255, 51.
      {"adobe-cmyk.jpg",
       jpeg_four_channel({255, 127, 0, 204}, JCS_CMYK, true),
       8,
       8,
       {{{3, 3}, {204, 102, 0, 255}}},
       2},
      {"plain-cmyk.jpg",
       jpeg_four_channel({0, 128, 255, 51}, JCS_CMYK, false),
       8,
       8,
       {{{3, 3}, {204, 102, 0, 255}}},
       2},
      {"ycck.jpg", jpeg_four_channel({255, 127, 0, 204}, JCS_YCCK, true), 8, 8, {{{3, 3}, {204, 102, 0, 255}}}, 3},
      {"a.gif", gif_one_pixel(-1), 1, 1, {{{0, 0}, red}}, 0},
      {"clear.gif", gif_one_pixel(0), 1, 1, {{{0, 0}, {0, 0, 0, 0}}}, 0},
      {"a.webp", webp_two_pixels(), 2, 1, {{{0, 0}, red}, {{1, 0}, blue_half}}, 0},
      {"animated.webp", webp_animation(), 2, 1, {{{0, 0}, red}, {{1, 0}, blue_half}}, 0},
      {"a.tiff", tiff_two_pixels(dir.path()), 2, 1, {{{0, 0}, red}, {{1, 0}, blue_half}}, 0},
      {"a.exr", exr_two_pixels(dir.path()), 2, 1, {{{0, 0}, red}, {{1, 0}, {0, 0, 255, 128}}}, 1},
      {"a.qoi", qoi_two_pixels(), 2, 1, {{{0, 0}, red}, {{1, 0}, blue_half}}, 0},
      {"a.tga", tga_two_pixels(), 2, 1, {{{0, 0}, red}, {{1, 0}, blue_half}}, 0},
      {"a.bmp", bmp_two_pixels(), 2, 1, {{{0, 0}, red}, {{1, 0}, blue_half}}, 0},
      {"rle8.bmp",
       bmp_rle8(),
       4,
       3,
       {{{0, 0}, clear},
        {{2, 0}, clear},
        {{3, 0}, green},
        {{0, 1}, green},
        {{1, 1}, blue},
        {{2, 1}, red},
        {{3, 1}, clear},
        {{0, 2}, red},
        {{1, 2}, red},
        {{2, 2}, blue},
        {{3, 2}, blue}},
       0},
      {"rle4.bmp",
       bmp_rle4(),
       5,
       2,
       {{{0, 0}, red},
        {{1, 0}, green},
        {{2, 0}, blue},
        {{3, 0}, red},
        {{4, 0}, red},
        {{0, 1}, green},
        {{1, 1}, blue},
        {{3, 1}, blue},
        {{4, 1}, green}},
       0},
      {"a.hdr", hdr_two_pixels(), 2, 1, {{{0, 0}, red}, {{1, 0}, {0, 128, 255, 255}}}, 2},
      {"a.ff", farbfeld(2, 1, {65535, 0, 0, 65535, 0, 0, 65535, 32896}), 2, 1, {{{0, 0}, red}, {{1, 0}, blue_half}}, 0},
      {"a.ico", ico_two_pixels(), 2, 1, {{{0, 0}, red}, {{1, 0}, blue_half}}, 0},
      {"png.ico", ico_with_png(), 2, 1, {{{0, 0}, red}, {{1, 0}, blue_half}}, 0},
      {"a.dds", dds_bgra_two_pixels(), 2, 1, {{{0, 0}, red}, {{1, 0}, blue_half}}, 0},
      {"bc1.dds", dds_bc1(), 4, 4, {{{0, 0}, red}, {{3, 1}, red}, {{0, 2}, {0, 0, 255, 255}}}, 0},
      {"bc3.dds", dds_bc3(), 4, 4, {{{0, 0}, {255, 0, 0, 0}}, {{3, 3}, {0, 0, 255, 0}}}, 0},
      {"a.ppm",
       text_bytes("P6\n2 1\n255\n\xff\x00\x00\x00\x00\xff"),
       2,
       1,
       {{{0, 0}, red}, {{1, 0}, {0, 0, 255, 255}}},
       0},
      {"a.pgm", text_bytes("P5 1 1 255\n\x80"), 1, 1, {{{0, 0}, {128, 128, 128, 255}}}, 0},
      {"ascii.ppm",
       text_bytes("P3\n# comment\n2 1 15\n15 0 0  0 0 15\n"),
       2,
       1,
       {{{0, 0}, red}, {{1, 0}, {0, 0, 255, 255}}},
       0},
      {"ascii.pbm", text_bytes("P1\n2 1\n10\n"), 2, 1, {{{0, 0}, {0, 0, 0, 255}}, {{1, 0}, {255, 255, 255, 255}}}, 0},
      {"a.pbm", text_bytes("P4\n2 1\n\x40"), 2, 1, {{{0, 0}, {255, 255, 255, 255}}, {{1, 0}, {0, 0, 0, 255}}}, 0},
      {"a.pam",
       concat(text_bytes("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"),
              Bytes(two_pixels, two_pixels + 8)),
       2,
       1,
       {{{0, 0}, red}, {{1, 0}, blue_half}},
       0},
      {"grey16.png", png_grey16(0x8080), 1, 1, {{{0, 0}, {128, 128, 128, 255}}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = dir.path() / row.name;
    write_bytes(path, row.bytes);
    const auto signature = file_signature(path.string());
    ASSERT_TRUE(signature);
    const auto image = decode_image_file(path.string(), *signature);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, row.width);
    EXPECT_EQ(image->height, row.height);
    // An ASSERT, because at() below indexes the buffer without a check of its own.
    ASSERT_EQ(image->pixels->size(), std::size_t{row.width} * row.height * 4);
    for (const auto& [point, colour] : row.points) {
      SCOPED_TRACE(std::to_string(point.first) + "," + std::to_string(point.second));
      expect_near(at(*image, point.first, point.second), colour, row.tolerance);
    }
  }
}

// A phone's portrait photo is stored sideways with orientation 6; every
// orientation is shown as the tag says, whatever the format that carries it.
// Corners of the shown picture: top-left, top-right, bottom-left, bottom-right.
TEST(DecodeImage, PhotosAreTurnedAsTheirOrientationTagSays) {
  TempDir dir;
  const Rgba R{255, 0, 0, 255}, G{0, 255, 0, 255}, B{0, 0, 255, 255}, W{255, 255, 255, 255};
  struct Row {
    std::string name;
    Bytes bytes;
    // Orientations 5 to 8 exchange width and height, and the others keep them.
    bool swapped;
    std::array<Rgba, 4> corners;
  };
  const Bytes small = quadrants(2, 2);
  // Orientation 6 turns the stored picture a quarter clockwise: red, green over blue, white
  // becomes blue, red over white, green. In cut.jpg the damaged block points to a directory at
  // byte 200 of an 8-byte payload, and the intact segment behind it says orientation 1, so the
  // stored layout is expected either way.
  const std::vector<Row> rows = {
      {"1.jpg", jpeg_quadrants(1), false, {R, G, B, W}},
      {"2.jpg", jpeg_quadrants(2), false, {G, R, W, B}},
      {"3.jpg", jpeg_quadrants(3), false, {W, B, G, R}},
      {"4.jpg", jpeg_quadrants(4), false, {B, W, R, G}},
      {"5.jpg", jpeg_quadrants(5), true, {R, B, G, W}},
      {"6.jpg", jpeg_quadrants(6), true, {B, R, W, G}},
      {"7.jpg", jpeg_quadrants(7), true, {W, G, B, R}},
      {"8.jpg", jpeg_quadrants(8), true, {G, W, R, B}},
      {"6.png", png_with_exif(2, 2, small, exif_tiff(6, false)), true, {B, R, W, G}},
      {"8.webp", webp_with_exif(2, 2, small, exif_tiff(8, true)), true, {G, W, R, B}},
      {"6.tif", tiff_oriented(dir.path(), 2, 2, small, 6), true, {B, R, W, G}},
      {"3.tif", tiff_oriented(dir.path(), 2, 2, small, 3), false, {W, B, G, R}},
      // A tag outside 1..8, or in a damaged EXIF block, leaves the pixels as stored.
      {"9.jpg", jpeg_quadrants(9), false, {R, G, B, W}},
      {"cut.jpg", jpeg_with_exif(jpeg_quadrants(1), Bytes{'I', 'I', '*', 0, 200, 0, 0, 0}), false, {R, G, B, W}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto format = image_format_for_path(row.name);
    ASSERT_TRUE(format);
    // Decoding from memory goes without a signature, so the rows need no files on disk under their
    // names.
    auto image = decode_image_bytes(*format, row.bytes);
    ASSERT_TRUE(image) << image.error();
    const bool jpeg = *format == ImageFormat::jpeg;
    const std::uint32_t w = jpeg ? 32 : 2, h = jpeg ? 16 : 2;
    EXPECT_EQ(image->width, row.swapped ? h : w);
    EXPECT_EQ(image->height, row.swapped ? w : h);
    // JPEG corners are sampled two pixels inwards, away from edge artefacts, and the far corners
    // are taken from the decoded size. For 6.jpg, 16 x 32 as shown, that is x = 13 and y = 29. The
    // 2 x 2 pictures are read at their exact corners.
    const std::uint32_t in = jpeg ? 2 : 0, right = image->width - 1 - in, bottom = image->height - 1 - in;
    const int tolerance = jpeg ? 24 : 0;
    expect_near(at(*image, in, in), row.corners[0], tolerance);
    expect_near(at(*image, right, in), row.corners[1], tolerance);
    expect_near(at(*image, in, bottom), row.corners[2], tolerance);
    expect_near(at(*image, right, bottom), row.corners[3], tolerance);
  }
}

TEST(DecodeImage, FailuresNameThePathAndTheCause) {
  TempDir dir;
  const Bytes png = png_rgba(2, 1, two_pixels);
  const Bytes bc1 = dds_bc1();
  struct Row {
    std::string name;
    Bytes bytes;
    std::string cause;  // a part of the message after the path
  };
  // The short files each promise more than they hold: short.ff needs 32 bytes of samples and has
  // 6, short.pam needs 12 and has 3, and bc1.dds has half of its 8-byte block. cut.png ends at
  // byte 40, after the 33 bytes of signature and IHDR chunk, so its header is still complete.
  const std::vector<Row> rows = {
      {"photo.jpg", png, "JPEG: "},  // the name chooses the decoder, not the content
      {"photo", png, "could not be determined"},
      {".png", png, "could not be determined"},
      {"photo.avif", png, "avif is not supported"},
      {"cut.png", Bytes(png.begin(), png.begin() + 40), "PNG: "},
      {"png.bmp", png, "BMP: "},
      {"png.tga", bmp_two_pixels(), "TGA: "},
      {"cut-rle8.bmp", without_end(bmp_rle8(), 2), "BMP: the data is truncated"},
      {"rle4-at-8-bits.bmp", with_byte(bmp_rle4(), 28, 8), "BMP: the bit depth does not match"},
      {"empty.webp", {}, "WebP: "},
      {"junk.gif", text_bytes("GIF89a"), "GIF: "},
      {"junk.tif", text_bytes("II*\0junk"), "TIFF: "},
      {"junk.exr", text_bytes("not an exr"), "OpenEXR: "},
      {"junk.qoi", text_bytes("qoif"), "QOI: "},
      {"short.ff", farbfeld(2, 2, {1, 2, 3}), "Farbfeld: the data is truncated"},
      {"junk.ico", text_bytes("\0\0\1\0\0\0"), "ICO: "},
      {"bc1.dds", Bytes(bc1.begin(), bc1.end() - 4), "DDS: the data is truncated"},
      {"bc7.dds", dds_header(4, 4, 0x4, "BC7U", 0, {0, 0, 0, 0}), "DDS: "},
      {"short.pam", text_bytes("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nENDHDR\nabc"),
       "PAM: the data is truncated"},
      {"short.pbm", text_bytes("P1 3 1 1 0"), "Netpbm: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = dir.path() / row.name;
    write_bytes(path, row.bytes);
    // Names of equal length get the same signature, such as cut.png and png.bmp. A failure
    // remembered under its signature would thus come back with another file's path, and the check
    // of the message prefix below would catch it.
    const auto image = decode_image_file(path.string(), 0x5EED0000u + row.name.size());
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().starts_with("failed to load image " + path.string() + ": ")) << image.error();
    EXPECT_NE(image.error().find(row.cause), std::string::npos) << image.error();
  }
  // A missing file and a folder with an image's name fail alike (reading a
  // folder through a stream threw).
  for (const char* name : {"missing.png", "folder.png"}) {
    SCOPED_TRACE(name);
    const fs::path path = dir.path() / name;
    if (path.filename() == "folder.png") fs::create_directory(path);
    const auto failed = decode_image_file(path.string(), 1);
    ASSERT_FALSE(failed);
    // The whole message is compared here, unlike the table above, so both cases must fail at
    // opening and with the same words.
    EXPECT_EQ(failed.error(), "failed to load image " + path.string() + ": the file cannot be opened");
  }
  // The upper-case extension chooses PNG.
  write_bytes(dir.path() / "photo.PNG", png);
  EXPECT_TRUE(decode_image_file((dir.path() / "photo.PNG").string(), 2));
}

// Every cut of each fixture, and single-byte changes of the headers that our
// own code reads, either decode to a consistent image or fail with a message
// (the sanitizer build watches the reads).
TEST(DecodeImage, DamagedFilesFailCleanly) {
  TempDir dir;
  struct Fixture {
    ImageFormat format;
    Bytes bytes;
    bool ours = false;  // read by our own code rather than a library's decoder alone
  };
  const std::vector<Fixture> fixtures = {
      {ImageFormat::png, png_rgba(2, 1, two_pixels)},
      {ImageFormat::jpeg, jpeg_solid(1, 2, 3)},
      {ImageFormat::gif, gif_one_pixel(0), true},
      {ImageFormat::webp, webp_two_pixels()},
      {ImageFormat::tiff, tiff_two_pixels(dir.path())},
      {ImageFormat::exr, exr_two_pixels(dir.path())},
      {ImageFormat::qoi, qoi_two_pixels(), true},
      {ImageFormat::tga, tga_two_pixels(), true},
      {ImageFormat::bmp, bmp_two_pixels(), true},
      {ImageFormat::jpeg, jpeg_four_channel({255, 127, 0, 204}, JCS_YCCK, true), true},
      {ImageFormat::hdr, hdr_two_pixels()},
      {ImageFormat::farbfeld, farbfeld(1, 1, {1, 2, 3, 4}), true},
      {ImageFormat::ico, ico_two_pixels(), true},
      {ImageFormat::ico, ico_with_png(), true},
      {ImageFormat::dds, dds_bgra_two_pixels(), true},
      {ImageFormat::dds, dds_bc1(), true},
      {ImageFormat::dds, dds_bc3(), true},
      {ImageFormat::netpbm, text_bytes("P3\n2 1 15\n15 0 0  0 0 15\n"), true},
      {ImageFormat::netpbm, text_bytes("P4\n9 2\n\x40\x00\xff\x80"), true},
      {ImageFormat::netpbm, concat(text_bytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nENDHDR\n"), {1, 2, 3, 4}),
       true},
  };
  // An ASSERT in this void lambda leaves just the one call, so the loops go on to the remaining
  // damaged inputs.
  auto check = [](ImageFormat format, const Bytes& bytes) {
    const auto image = decode_image_bytes(format, bytes);
    if (image) {
      ASSERT_TRUE(image->pixels);
      ASSERT_EQ(image->pixels->size(), std::size_t{image->width} * image->height * 4);
    } else {
      ASSERT_FALSE(image.error().empty());
    }
  };
  for (std::size_t f = 0; f < fixtures.size(); ++f) {
    SCOPED_TRACE(f);
    const auto& [format, bytes, ours] = fixtures[f];
    // The cuts run from the empty file to one byte short of the whole, so the intact file is not
    // among them.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) check(format, Bytes(bytes.begin(), bytes.begin() + cut));
    if (!ours) continue;
    // 160 bytes is enough to reach the whole of the DDS fixtures, which have a 128-byte header and
    // at most 16 bytes of data. Each position is tried with all bits clear, all bits set and one
    // bit flipped, the last giving a value near the original.
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 160); ++i) {
      for (std::uint8_t value : {std::uint8_t{0}, std::uint8_t{0xFF}, std::uint8_t(bytes[i] ^ 0x10)}) {
        Bytes changed = bytes;
        changed[i] = value;
        check(format, changed);
      }
    }
  }
}

// Every cut of the run-length fixtures, and every value of each of their
// bytes but the picture size (whose large values only cost memory), decodes
// to a consistent picture or fails with a message; the sanitizer build
// watches the reads and writes.
TEST(DecodeImage, RunLengthCodesStayInsideTheDataAndThePicture) {
  for (const Bytes& fixture : {bmp_rle8(), bmp_rle4()}) {
    // Counts successes per fixture. Without it a decoder that refused all input would satisfy
    // every check in this test.
    std::size_t decoded = 0;
    auto check = [&](const Bytes& bytes) {
      const auto image = decode_image_bytes(ImageFormat::bmp, bytes);
      if (!image) {
        EXPECT_FALSE(image.error().empty());
        return;
      }
      EXPECT_EQ(image->pixels->size(), std::size_t{image->width} * image->height * 4);
      ++decoded;
    };
    for (std::size_t cut = 0; cut < fixture.size(); ++cut) check(Bytes(fixture.begin(), fixture.begin() + cut));
    for (std::size_t i = 0; i < fixture.size(); ++i) {
      // Bytes 18 to 25 are the width and height fields that bmp_run_length writes.
      if (i >= 18 && i < 26) continue;
      for (int value = 0; value < 256; ++value) check(with_byte(fixture, i, static_cast<std::uint8_t>(value)));
    }
    // The changed bytes give 78 * 256 = 19968 inputs for the first fixture and 70 * 256 = 17920
    // for the second, so 1000 is a low floor.
    EXPECT_GT(decoded, 1000u);  // most changed codes still draw a picture
  }
}

TEST(DecodeImage, TheLimitIsCheckedFromTheHeaderBeforeDecoding) {
  // Farbfeld needs 8 bytes a pixel: 8192 x 8192 is exactly the limit.
  const Bytes at_limit = farbfeld(8192, 8192, {});
  // One more row passes the limit: 8192 * 8192 * 8 is 536870912. Neither file has any samples, so
  // the message shows the order of the checks: at the limit the complaint is about missing data,
  // above it about the limit.
  const Bytes over_limit = farbfeld(8192, 8193, {});
  const auto fits = decode_image_bytes(ImageFormat::farbfeld, at_limit);
  ASSERT_FALSE(fits);
  EXPECT_NE(fits.error().find("truncated"), std::string::npos) << fits.error();
  const auto over = decode_image_bytes(ImageFormat::farbfeld, over_limit);
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().find("limit of 536870912 bytes"), std::string::npos) << over.error();
  // Headers of other formats that claim too much fail the same way.
  Bytes qoi = qoi_solid(1, 1);
  // Byte 4 is the top byte of the big-endian width, so the 1 x 1 header now claims 0x7F000001
  // pixels in a row.
  qoi[4] = 0x7F;  // width 2^30 + 1
  const auto big_qoi = decode_image_bytes(ImageFormat::qoi, qoi);
  ASSERT_FALSE(big_qoi);
  EXPECT_NE(big_qoi.error().find("limit"), std::string::npos) << big_qoi.error();
  // The RGBA size is 65536 * 16385 * 4 = 4295229440 bytes. In 32 bits that would wrap to 262144
  // and slip under the limit, so this case needs the size to be computed in a wider type.
  const auto big_rle = decode_image_bytes(ImageFormat::bmp, bmp_run_length(65536, 16385, 4, {0, 1}));
  ASSERT_FALSE(big_rle);
  EXPECT_NE(big_rle.error().find("limit"), std::string::npos) << big_rle.error();
  const auto big_pam = decode_image_bytes(ImageFormat::netpbm,
                                          text_bytes("P7\nWIDTH 20000\nHEIGHT 20000\nDEPTH 4\nMAXVAL 65535\nENDHDR\n"));
  ASSERT_FALSE(big_pam);
  EXPECT_NE(big_pam.error().find("limit"), std::string::npos) << big_pam.error();
}

TEST(DecodedImageCache, OneDecodePerSignatureAndTheBudgetAtItsEdge) {
  // The cache is shared by the whole process, and earlier tests may have filled it. The entry
  // counts and byte totals below hold only from an empty start.
  clear_decoded_image_cache();
  TempDir dir;
  const fs::path small = dir.path() / "small.qoi";
  write_bytes(small, qoi_two_pixels());
  const auto first = decode_image_file(small.string(), 11);
  ASSERT_TRUE(first);
  // The file is gone but the signature still hits: the same shared pixels.
  fs::remove(small);
  const auto second = decode_image_file(small.string(), 11);
  ASSERT_TRUE(second);
  // Comparing addresses, not contents, proves that the pixels were shared and not decoded or
  // copied again.
  EXPECT_EQ(first->pixels.get(), second->pixels.get());

  // 8192 x 8192 RGBA is exactly the budget: entered, and everything else
  // leaves. Entered as decode_image_file enters what it decoded.
  auto pixels_of = [](std::uint32_t width, std::uint32_t height) {
    // The zeroed buffer has the exact size that the dimensions imply, so the cache's byte count
    // can be checked without decoding a file of that size.
    return DecodedImage{std::make_shared<const Bytes>(std::size_t{width} * height * 4), width, height};
  };
  decoded_image_cache_insert(12, pixels_of(8192, 8192));
  EXPECT_TRUE(decoded_image_cache_contains(12));
  EXPECT_FALSE(decoded_image_cache_contains(11));
  EXPECT_EQ(decoded_image_cache_stats().entries, 1u);
  EXPECT_EQ(decoded_image_cache_stats().bytes, decoded_image_cache_budget);

  // One row more is never entered, and evicts nothing.
  decoded_image_cache_insert(13, pixels_of(8192, 8193));
  EXPECT_FALSE(decoded_image_cache_contains(13));
  EXPECT_TRUE(decoded_image_cache_contains(12));

  // A small decoded entry now evicts the big one from the front.
  write_bytes(small, qoi_two_pixels());
  // A fresh signature forces a real decode, so the file removed earlier had to be written again.
  // Its 8 bytes no longer fit beside an entry that fills the budget exactly.
  ASSERT_TRUE(decode_image_file(small.string(), 14));
  EXPECT_FALSE(decoded_image_cache_contains(12));
  EXPECT_EQ(decoded_image_cache_stats().entries, 1u);
  EXPECT_EQ(decoded_image_cache_stats().bytes, 8u);
  clear_decoded_image_cache();
}

// Rebuilds the signature independently of the code under test. The order, the widths and the
// little-endian form of the fields are all part of the value, as is the 0xFF byte that separates
// the path from the numbers. The path is hashed as text, without being resolved.
std::uint64_t expected_signature(std::string_view path, std::uint64_t seconds, std::uint32_t nanos,
                                 std::uint64_t size) {
  base::SipHasher13 h;
  h.write(path);
  h.write_u8(0xFF);
  h.write_u64_le(seconds);
  h.write_u32_le(nanos);
  h.write_u64_le(size);
  return h.finish();
}

TEST(FileSignature, PathTimeAndSize) {
  TempDir dir;
  const fs::path file = dir.path() / "a.png";
  write_file(file, "12345");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const auto sig = file_signature(file.string());
  ASSERT_TRUE(sig);
  EXPECT_EQ(*sig, expected_signature(file.string(), static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                                     static_cast<std::uint32_t>(st.st_mtim.tv_nsec), 5));
  // Another path text for the same file signs differently.
  const std::string other = (dir.path() / "." / "a.png").string();
  ASSERT_TRUE(file_signature(other));
  EXPECT_NE(*file_signature(other), *sig);
  // A link counts as its target's time and size under its own path text.
  const fs::path link = dir.path() / "link.png";
  fs::create_symlink(file, link);
  EXPECT_EQ(file_signature(link.string()),
            expected_signature(link.string(), static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                               static_cast<std::uint32_t>(st.st_mtim.tv_nsec), 5));
  // A new size, and a new modification time, change it.
  write_file(file, "123456");
  // The first entry is the access time and the second the modification time. Setting it explicitly
  // gives known seconds and nanoseconds, independent of the clock and of how finely the file
  // system records it.
  timespec times[2] = {{1'000'000, 5}, {1'000'000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(file_signature(file.string()), expected_signature(file.string(), 1'000'000, 5, 6));
  // The size stays at 6 here, so the changed signature comes from the one extra second alone.
  times[1] = {1'000'001, 5};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(file_signature(file.string()), expected_signature(file.string(), 1'000'001, 5, 6));
  // Before 1970: zero seconds and nanoseconds.
  times[1] = {-86'400, 123};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(file_signature(file.string()), expected_signature(file.string(), 0, 0, 6));
  // Folders, missing paths and dangling links have none.
  EXPECT_FALSE(file_signature(dir.path().string()));
  EXPECT_FALSE(file_signature((dir.path() / "missing.png").string()));
  fs::create_symlink(dir.path() / "missing.png", dir.path() / "dangling.png");
  EXPECT_FALSE(file_signature((dir.path() / "dangling.png").string()));
}

TEST(FitPixelsToCover, ScalesToCoverAndCutsTheCentre) {
  // Same size: the pixels as they are.
  EXPECT_EQ(fit_pixels_to_cover(two_pixels, 2, 1, 2, 1), Bytes(two_pixels, two_pixels + 8));
  // A buffer shorter than its size says: transparent.
  EXPECT_EQ(fit_pixels_to_cover(std::span(two_pixels, 4), 2, 1, 3, 3), Bytes(36, 0));
  // 4 x 2 of red, red, blue, blue columns into 2 x 2: scale 1, the middle two columns.
  Bytes columns;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x)
      columns.insert(columns.end(), {std::uint8_t(x < 2 ? 255 : 0), 0, std::uint8_t(x < 2 ? 0 : 255), 255});
  }
  // Covering takes the larger of the ratios 2 / 4 and 2 / 2, which is 1. Two columns are then
  // spare and one is cut from each side, leaving columns 1 and 2, red and blue.
  const Bytes centre = fit_pixels_to_cover(columns, 4, 2, 2, 2);
  ASSERT_EQ(centre.size(), 16u);
  EXPECT_EQ(Bytes(centre.begin(), centre.begin() + 4), (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(Bytes(centre.begin() + 4, centre.begin() + 8), (Bytes{0, 0, 255, 255}));
  // One pixel covers any frame; zero sides count as one.
  const Bytes grown = fit_pixels_to_cover(std::span(two_pixels, 4), 1, 1, 3, 2);
  // Asserted first because the loop below forms iterators from the size: 3 * 2 pixels of 4 bytes.
  ASSERT_EQ(grown.size(), 24u);
  for (std::size_t i = 0; i < grown.size(); i += 4)
    EXPECT_EQ(Bytes(grown.begin() + i, grown.begin() + i + 4), (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(fit_pixels_to_cover(std::span(two_pixels, 4), 0, 0, 0, 0), (Bytes{255, 0, 0, 255}));
  // A reduction averages: a 4 x 4 black and white checker becomes grey.
  Bytes checker;
  for (int i = 0; i < 16; ++i) {
    // The parity of column plus row gives the checker, so each 2 x 2 block holds two black and two
    // white pixels with a mean of 127.5. Picking single pixels instead of averaging would yield 0
    // or 255 and fail.
    const std::uint8_t v = ((i % 4) + (i / 4)) % 2 ? 255 : 0;
    checker.insert(checker.end(), {v, v, v, 255});
  }
  const Bytes grey = fit_pixels_to_cover(checker, 4, 4, 2, 2);
  for (std::size_t i = 0; i < grey.size(); i += 4) {
    EXPECT_NEAR(grey[i], 128, 8);
    EXPECT_EQ(grey[i + 3], 255);
  }
}
}  // namespace
}  // namespace zelvane::image_decode
