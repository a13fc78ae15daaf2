// OpenEXR through its RGBA interface; kept apart so that no other unit pays
// for the library's headers.
#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "image_decoding.h"

namespace zelvane::image_decode::decoding {
namespace {

// Reads from memory it does not own, so the bytes must outlive the stream; in decode_exr both last
// for the whole call. read and seekg share pos_ as the only state.
class MemoryStream final : public Imf::IStream {
 public:
  explicit MemoryStream(Bytes bytes) : Imf::IStream("image"), bytes_(bytes) {}

  bool read(char out[], int count) override {
    // seekg accepts any position, so pos_ is compared with the size before the subtraction, which
    // would otherwise wrap. Comparing the remainder with count also avoids an overflowing sum.
    if (count < 0 || pos_ > bytes_.size() || bytes_.size() - pos_ < static_cast<std::uint64_t>(count)) {
      throw Iex::InputExc("the data is truncated");
    }
    if (count == 0) return pos_ < bytes_.size();
    std::memcpy(out, bytes_.data() + pos_, static_cast<std::size_t>(count));
    pos_ += static_cast<std::uint64_t>(count);
    return pos_ < bytes_.size();
  }
  std::uint64_t tellg() override { return pos_; }
  void seekg(std::uint64_t pos) override { pos_ = pos; }
  void clear() override {}

 private:
  Bytes bytes_;
  std::uint64_t pos_ = 0;
};

std::uint8_t to_byte(float v) {
  // Written as a negation so that NaN gives 0 along with zero and negative values; a NaN must not
  // reach lround. In between, 0.5 becomes 127.5 and rounds to 128.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

}  // namespace

Decoded decode_exr(Bytes bytes) {
  try {
    MemoryStream stream(bytes);
    Imf::RgbaInputFile file(stream, 1);
    const Imath::Box2i window = file.dataWindow();
    // Both corners of the window are inclusive, hence the + 1: x from -2 to 5 is 8 pixels wide.
    // Widening to 64 bits first keeps extreme corners from overflowing.
    const std::int64_t w = std::int64_t{window.max.x} - window.min.x + 1;
    const std::int64_t h = std::int64_t{window.max.y} - window.min.y + 1;
    if (w <= 0 || h <= 0) return std::unexpected(std::string("OpenEXR: the data window is empty"));
    std::uint64_t bits = 0;
    // The limit is measured in the file's own channels, so four HALF channels count as 64 bits per
    // pixel.
    for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it) {
      bits += it.channel().type == Imf::HALF ? 16 : 32;
    }
    if (auto over = exceeds_decode_limit(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), bits)) {
      return std::unexpected("OpenEXR: " + *over);
    }
    // Allocated only after the limit check, since the size comes straight from the header.
    std::vector<Imf::Rgba> rows(static_cast<std::size_t>(w * h));
    // The frame buffer is addressed by data-window coordinates.
    file.setFrameBuffer(rows.data() - window.min.x - window.min.y * w, 1, static_cast<std::size_t>(w));
    file.readPixels(window.min.y, window.max.y);
    std::vector<std::uint8_t> pixels(rows.size() * 4);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      pixels[i * 4] = to_byte(rows[i].r);
      pixels[i * 4 + 1] = to_byte(rows[i].g);
      pixels[i * 4 + 2] = to_byte(rows[i].b);
      pixels[i * 4 + 3] = to_byte(rows[i].a);
    }
    return make_image(std::move(pixels), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  } catch (const std::exception& e) {
    return std::unexpected(std::string("OpenEXR: ") + e.what());
  }
}

}  // namespace zelvane::image_decode::decoding
