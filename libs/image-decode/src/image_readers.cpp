// Our own small readers: Netpbm's bitmap, ASCII and PAM forms, Farbfeld,
// run-length BMP, ICO and DDS (uncompressed and BC1 to BC3).
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "image_decoding.h"

namespace zelvane::image_decode::decoding {
namespace {

// These three readers do no bounds checks; the caller must have made sure that the bytes from `at`
// on exist.
std::uint32_t le16(Bytes b, std::size_t at) { return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8; }
std::uint32_t le32(Bytes b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
std::uint32_t be32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

std::unexpected<std::string> fail(std::string_view format, std::string_view cause) {
  return std::unexpected(std::string(format) + ": " + std::string(cause));
}

// A sample of 0..maxval scaled to 0..255, rounded.
std::uint8_t scale_to_byte(std::uint32_t v, std::uint32_t maxval) {
  // Clamps samples above maxval and also catches maxval 0, which would otherwise divide by zero.
  // Below that, 1 of 3 gives (255 + 1) / 3 = 85. The product is 64-bit because channel masks can
  // make v nearly 32 bits wide.
  if (v >= maxval) return 255;
  return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + maxval / 2) / maxval);
}

// ---- Netpbm ----

// Reads the white-space separated header tokens of P1 to P6, skipping "#" comments.
class PnmTokens {
 public:
  explicit PnmTokens(Bytes bytes, std::size_t at) : bytes_(bytes), at_(at) {}

  // Stops on the first byte after the digits without consuming it, which raster_start relies on.
  // No digits, or a value beyond 32 bits, gives nothing.
  std::optional<std::uint32_t> number() {
    skip_space();
    std::uint64_t v = 0;
    std::size_t digits = 0;
    while (at_ < bytes_.size() && bytes_[at_] >= '0' && bytes_[at_] <= '9') {
      v = v * 10 + (bytes_[at_] - '0');
      // Checked after every digit, so v is at most 32 bits wide before the next multiplication and
      // the 64-bit arithmetic cannot wrap.
      if (v > 0xFFFFFFFFu) return std::nullopt;
      ++at_;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }

  // One ASCII bit of P1, which needs no separator.
  std::optional<std::uint32_t> bit() {
    skip_space();
    if (at_ >= bytes_.size() || (bytes_[at_] != '0' && bytes_[at_] != '1')) return std::nullopt;
    // Consumes a single character, so "101" is three bits here, where number() would read one
    // hundred and one.
    return static_cast<std::uint32_t>(bytes_[at_++] - '0');
  }

  // The raster of the binary forms starts after one white-space byte.
  std::size_t raster_start() const { return at_ + 1; }

 private:
  // A comment is skipped up to its line end, and the line end then goes as ordinary white space on
  // the next round. At the end of the data this simply returns; the callers notice that nothing is
  // left.
  void skip_space() {
    while (at_ < bytes_.size()) {
      const std::uint8_t c = bytes_[at_];
      if (c == '#') {
        while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++at_;
      } else {
        return;
      }
    }
  }

  Bytes bytes_;
  std::size_t at_;
};

enum class Tuple { grey, grey_alpha, rgb, rgb_alpha };

// Fills RGBA from samples of `depth` channels; false when the data runs out.
template <class Next>
bool fill_samples(std::vector<std::uint8_t>& out, std::size_t pixels, Tuple tuple, std::uint32_t maxval, Next next) {
  // Calls `next` once per channel of the tuple, in stored order, so the source must hand out
  // samples in that order and keep its own position. On failure the pixels already written stay in
  // `out`, which the caller has to discard.
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint8_t* px = out.data() + i * 4;
    auto sample = [&]() -> std::optional<std::uint8_t> {
      auto v = next();
      if (!v) return std::nullopt;
      return scale_to_byte(*v, maxval);
    };
    // Alpha starts opaque and is replaced only for the tuples that carry it.
    std::optional<std::uint8_t> r, g, b, a = 255;
    if (tuple == Tuple::grey || tuple == Tuple::grey_alpha) {
      r = sample();
      // One sample serves all three colours; calling sample() again would eat the next value in
      // the data.
      g = b = r;
    } else {
      r = sample();
      g = sample();
      b = sample();
    }
    if (tuple == Tuple::grey_alpha || tuple == Tuple::rgb_alpha) a = sample();
    if (!r || !g || !b || !a) return false;
    px[0] = *r;
    px[1] = *g;
    px[2] = *b;
    px[3] = *a;
  }
  return true;
}

// Reads from byte 3, past "P7" and the byte that follows, which decode_netpbm's minimum size
// guarantees to exist. The keys may come in any order, and a repeated key overrides the earlier
// one.
Decoded decode_pam(Bytes bytes) {
  // Header lines "KEY value" up to ENDHDR.
  std::size_t at = 3;
  std::uint32_t width = 0, height = 0, depth = 0, maxval = 0;
  std::string tupltype;
  bool ended = false;
  while (at < bytes.size() && !ended) {
    std::size_t end = at;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    std::string_view line(reinterpret_cast<const char*>(bytes.data()) + at, end - at);
    // Steps over the newline. When the last line has none, `at` ends one past the data, which is
    // why the raster check below compares the size with `at` before it subtracts.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t space = line.find_first_of(" \t");
    const std::string_view key = line.substr(0, space);
    std::string_view value = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // Reads leading digits and ignores what follows. Without digits the result is 0, which the
    // header check rejects for all four numbers; large values stick at the 32-bit maximum instead
    // of wrapping to something plausible.
    auto number = [&]() -> std::uint32_t {
      std::uint64_t v = 0;
      for (char c : value) {
        if (c < '0' || c > '9') break;
        v = std::min<std::uint64_t>(v * 10 + (c - '0'), 0xFFFFFFFFu);
      }
      return static_cast<std::uint32_t>(v);
    };
    if (key == "ENDHDR") ended = true;
    else if (key == "WIDTH") width = number();
    else if (key == "HEIGHT") height = number();
    else if (key == "DEPTH") depth = number();
    else if (key == "MAXVAL") maxval = number();
    else if (key == "TUPLTYPE") tupltype = std::string(value);
  }
  if (!ended || width == 0 || height == 0 || depth == 0 || maxval == 0 || maxval > 65535) {
    return fail("PAM", "the header is malformed");
  }
  Tuple tuple;
  // The longer names are tested before their prefixes: "RGB_ALPHA" also starts with "RGB" and
  // would lose its alpha the other way round. Without a tuple type the depth decides, and whatever
  // is left over is read as grey from the first channel.
  if (tupltype.starts_with("RGB_ALPHA") || (tupltype.empty() && depth == 4)) tuple = Tuple::rgb_alpha;
  else if (tupltype.starts_with("RGB") || (tupltype.empty() && depth == 3)) tuple = Tuple::rgb;
  else if (tupltype.starts_with("GRAYSCALE_ALPHA") || tupltype.starts_with("BLACKANDWHITE_ALPHA") ||
           (tupltype.empty() && depth == 2))
    tuple = Tuple::grey_alpha;
  else tuple = Tuple::grey;
  const std::uint32_t needed = tuple == Tuple::rgb_alpha    ? 4
                               : tuple == Tuple::rgb        ? 3
                               : tuple == Tuple::grey_alpha ? 2
                                                            : 1;
  // The depth may exceed what the tuple needs, since `next` skips the surplus, but a smaller depth
  // would make it read into the following pixel.
  if (depth < needed) return fail("PAM", "the depth does not fit the tuple type");
  const std::uint32_t sample_bytes = maxval > 255 ? 2 : 1;
  // Counts every stored channel, also those that will be skipped: depth 4 with two-byte samples is
  // 64 bits per pixel.
  if (auto over = exceeds_decode_limit(width, height, std::uint64_t{depth} * sample_bytes * 8))
    return fail("PAM", *over);
  const std::uint64_t raster = std::uint64_t{width} * height * depth * sample_bytes;
  if (bytes.size() < at || bytes.size() - at < raster) return fail("PAM", "the data is truncated");
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  std::size_t pos = at;
  std::uint32_t channel = 0;
  // The surplus is skipped when the next pixel begins, not after the current one. With depth 4 and
  // three channels needed, the fourth call first steps over one sample and then reads. There is no
  // bounds check here because the whole raster was measured beforehand.
  auto next = [&]() -> std::optional<std::uint32_t> {
    // Channels beyond the tuple's are skipped.
    if (channel == needed) {
      pos += std::size_t{depth - needed} * sample_bytes;
      channel = 0;
    }
    ++channel;
    std::uint32_t v = bytes[pos];
    if (sample_bytes == 2) v = v << 8 | bytes[pos + 1];
    pos += sample_bytes;
    return v;
  };
  // The result can be ignored: `next` gives a value on every call, so the only cause of failure
  // does not arise.
  fill_samples(out, std::size_t{width} * height, tuple, maxval, next);
  return make_image(std::move(out), width, height);
}

}  // namespace

Decoded decode_netpbm(Bytes bytes) {
  if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '7') {
    return fail("Netpbm", "the data is not a Netpbm image");
  }
  const char kind = static_cast<char>(bytes[1]);
  // stb reads the header itself, so it gets the data from the first byte.
  if (kind == '5' || kind == '6') return with_prefix("Netpbm: ", decode_with_stb(bytes));
  if (kind == '7') return decode_pam(bytes);
  PnmTokens tokens(bytes, 2);
  const auto width = tokens.number();
  const auto height = tokens.number();
  const bool bitmap = kind == '1' || kind == '4';
  // The bitmap forms have no maxval in their header; asking for one would swallow the first pixels
  // of P1 or misread the raster of P4.
  const auto maxval = bitmap ? std::optional<std::uint32_t>(1) : tokens.number();
  if (!width || !height || !maxval || *width == 0 || *height == 0 || *maxval == 0 || *maxval > 65535) {
    return fail("Netpbm", "the header is malformed");
  }
  const std::uint32_t channels = kind == '3' ? 3 : 1;
  if (auto over =
          exceeds_decode_limit(*width, *height, bitmap ? 1 : std::uint64_t{channels} * (*maxval > 255 ? 16 : 8))) {
    return fail("Netpbm", *over);
  }
  const std::size_t pixels = std::size_t{*width} * *height;
  std::vector<std::uint8_t> out(pixels * 4);
  bool complete = true;
  if (kind == '4') {
    // Packed bits, each row padded to a byte; 1 is black.
    const std::size_t row_bytes = (*width + 7) / 8;
    // Valid only while height is the last token read, because the raster position is taken from
    // where the tokens stopped.
    const std::size_t start = tokens.raster_start();
    if (bytes.size() < start || bytes.size() - start < row_bytes * *height)
      return fail("Netpbm", "the data is truncated");
    for (std::size_t y = 0; y < *height; ++y) {
      for (std::size_t x = 0; x < *width; ++x) {
        // The leftmost pixel is the highest bit. For x = 10 this takes byte 1 of the row and
        // shifts by 5.
        const bool black = (bytes[start + y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
        std::uint8_t* px = out.data() + (y * *width + x) * 4;
        px[0] = px[1] = px[2] = black ? 0 : 255;
        px[3] = 255;
      }
    }
  } else if (kind == '1') {
    // The text forms have no fixed size per pixel, so a shortage shows only when a token is
    // missing, and decoding stops there.
    for (std::size_t i = 0; i < pixels && complete; ++i) {
      const auto bit = tokens.bit();
      if (!bit) complete = false;
      else {
        std::uint8_t* px = out.data() + i * 4;
        px[0] = px[1] = px[2] = *bit ? 0 : 255;
        px[3] = 255;
      }
    }
  } else {
    // P2 and P3 pull each sample as a decimal token. A missing token or a stray character gives
    // nothing, which ends the fill with false.
    complete =
        fill_samples(out, pixels, kind == '3' ? Tuple::rgb : Tuple::grey, *maxval, [&] { return tokens.number(); });
  }
  if (!complete) return fail("Netpbm", "the data is truncated or malformed");
  return make_image(std::move(out), *width, *height);
}

// ---- Farbfeld: "farbfeld", width and height (u32 BE), RGBA of u16 BE ----

Decoded decode_farbfeld(Bytes bytes) {
  if (bytes.size() < 16 || std::memcmp(bytes.data(), "farbfeld", 8) != 0) {
    return fail("Farbfeld", "the data is not a Farbfeld image");
  }
  const std::uint32_t width = be32(bytes, 8);
  const std::uint32_t height = be32(bytes, 12);
  if (auto over = exceeds_decode_limit(width, height, 64)) return fail("Farbfeld", *over);
  const std::size_t pixels = std::size_t{width} * height;
  // Divides what is left instead of multiplying the pixel count by 8, so a large count cannot
  // overflow the test.
  if ((bytes.size() - 16) / 8 < pixels) return fail("Farbfeld", "the data is truncated");
  std::vector<std::uint8_t> out(pixels * 4);
  for (std::size_t i = 0; i < pixels * 4; ++i) {
    // `i` counts samples, not pixels, as the channels already lie in RGBA order. A sample of
    // 0x8000 becomes 128.
    out[i] = scale16(std::uint32_t{bytes[16 + i * 2]} << 8 | bytes[16 + i * 2 + 1]);
  }
  return make_image(std::move(out), width, height);
}

// ---- Device-independent bitmaps: BMP's run-length data, ICO's entries ----

namespace {

// The fields of a BITMAPINFOHEADER (or a longer header) at `at`; the caller
// has checked that its 40 bytes are there.
struct DibHeader {
  std::uint32_t size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: rows top first
  std::uint32_t bpp = 0;
  std::uint32_t compression = 0;
  std::uint32_t colours = 0;  // 0: all that the depth allows

  // Widens before negating, because the most negative 32-bit height has no positive counterpart in
  // 32 bits; it gives 2147483648 rows.
  [[nodiscard]] std::uint32_t rows() const {
    return static_cast<std::uint32_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
  }
};

DibHeader read_dib_header(Bytes b, std::size_t at) {
  return {le32(b, at),
          static_cast<std::int32_t>(le32(b, at + 4)),
          static_cast<std::int32_t>(le32(b, at + 8)),
          le16(b, at + 14),
          le32(b, at + 16),
          le32(b, at + 32)};
}

using Palette = std::vector<std::array<std::uint8_t, 3>>;

// `count` entries of blue, green, red and a spare byte from `at`, as RGB; none
// when the data ends first.
std::optional<Palette> read_palette(Bytes b, std::size_t at, std::uint32_t count) {
  // `at` is compared first so that the subtraction cannot wrap, and the division keeps a large
  // count from overflowing.
  if (b.size() < at || (b.size() - at) / 4 < count) return std::nullopt;
  Palette palette;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = at + std::size_t{i} * 4;
    palette.push_back({b[entry + 2], b[entry + 1], b[entry]});
  }
  return palette;
}

}  // namespace

bool is_run_length_bmp(Bytes b) {
  // The compression field is 16 bytes into the header that follows the 14-byte file header, so it
  // occupies bytes 30 to 33 and needs 34 bytes of data.
  if (b.size() < 34 || le32(b, 14) < 40) return false;  // no compression field before BITMAPINFOHEADER
  const std::uint32_t compression = le32(b, 30);
  return compression == 1 || compression == 2;
}

namespace {

// The picture that run-length codes draw, at a position that moves as the
// codes say; rows count in the order stored. Pixels never drawn stay
// transparent.
class RunLengthCanvas {
 public:
  RunLengthCanvas(std::uint32_t width, std::uint32_t height, bool top_down, Palette palette)
      : width_(width),
        height_(height),
        top_down_(top_down),
        palette_(std::move(palette)),
        pixels_(std::size_t{width} * height * 4, 0) {}

  // Moves on even when nothing is drawn, so the position stays true to the codes. An index beyond
  // a shortened palette draws opaque black.
  void put(std::uint32_t index) {
    if (x_ < width_ && y_ < height_) {
      // Rows stored bottom first are turned over here: with 10 rows, y_ = 0 lands in row 9. The
      // test of y_ above keeps the subtraction from wrapping.
      const std::uint64_t row = top_down_ ? y_ : height_ - 1 - y_;
      std::uint8_t* px = pixels_.data() + (row * width_ + x_) * 4;
      const auto colour = index < palette_.size() ? palette_[index] : std::array<std::uint8_t, 3>{0, 0, 0};
      px[0] = colour[0];
      px[1] = colour[1];
      px[2] = colour[2];
      px[3] = 255;
    }
    ++x_;
  }
  // Past the row's end: the rest of a run is not drawn, so need not be walked.
  [[nodiscard]] bool row_full() const { return x_ >= width_; }
  void end_of_line() {
    x_ = 0;
    ++y_;
  }
  // Only ever moves forward and may leave the picture. put() then draws nothing, and
  // past_last_row() ends the decoding loop once y_ is too large.
  void move(std::uint32_t dx, std::uint32_t dy) {
    x_ += dx;
    y_ += dy;
  }
  [[nodiscard]] bool past_last_row() const { return y_ >= height_; }
  // Hands the pixel buffer over, so the canvas must not be drawn on afterwards.
  std::vector<std::uint8_t> take() { return std::move(pixels_); }

 private:
  std::uint64_t width_, height_;
  bool top_down_;
  Palette palette_;
  std::vector<std::uint8_t> pixels_;
  std::uint64_t x_ = 0, y_ = 0;
};

// Index `i` of a run: the byte itself (RLE8), or its high then low nibble (RLE4).
std::uint32_t run_index(std::uint32_t bpp, std::uint8_t byte, std::uint32_t i) {
  // For RLE4 a code byte of 0x12 gives the indices 1, 2, 1, 2 and so on; for RLE8 `i` does not
  // matter.
  return bpp == 8 ? byte : (i % 2 == 0 ? byte >> 4 : byte & 0x0F);
}

}  // namespace

Decoded decode_bmp_run_length(Bytes b) {
  // 14 bytes of file header plus the 40 that read_dib_header expects to be there.
  if (b.size() < 54) return fail("BMP", "the data is truncated");
  const DibHeader dib = read_dib_header(b, 14);
  const std::uint32_t bpp = dib.bpp;
  if (dib.width <= 0 || dib.height == 0) return fail("BMP", "the bitmap header is malformed");
  // Compression 1 goes with 8-bit indices; any other value is taken as RLE4 here and must have 4.
  // run_index depends on one of these two depths.
  if (bpp != (dib.compression == 1 ? 8u : 4u)) {
    return fail("BMP", "the bit depth does not match the run-length coding");
  }
  const auto width = static_cast<std::uint32_t>(dib.width);
  const std::uint32_t height = dib.rows();
  if (auto over = exceeds_decode_limit(width, height, bpp)) return fail("BMP", *over);
  // Zero or an impossible count means the full palette: 256 entries at 8 bits, 16 at 4 bits.
  const std::uint32_t colours = dib.colours == 0 || dib.colours > (1u << bpp) ? 1u << bpp : dib.colours;
  // The palette follows the info header, whose length varies, so its own size field gives the
  // position.
  auto palette = read_palette(b, std::size_t{14} + dib.size, colours);
  if (!palette) return fail("BMP", "the palette is truncated");

  RunLengthCanvas canvas(width, height, dib.height < 0, std::move(*palette));
  // The codes start where the file header says, which need not be directly behind the palette. The
  // offset is not yet checked; the first test in the loop does that.
  std::size_t at = le32(b, 10);
  // Ends at the end-of-bitmap code or once the position is below the last row, so a missing end
  // code does no harm after a complete picture. Data that stops earlier is an error.
  while (!canvas.past_last_row()) {
    if (at > b.size() || b.size() - at < 2) return fail("BMP", "the data is truncated");
    const std::uint8_t count = b[at];
    const std::uint8_t code = b[at + 1];
    at += 2;
    if (count > 0) {  // a run of one index (RLE8) or of two alternating ones (RLE4)
      // A run that passes the row's end is cut off, not continued on the next row; only an
      // end-of-line or delta code changes rows.
      for (std::uint32_t i = 0; i < count && !canvas.row_full(); ++i) canvas.put(run_index(bpp, code, i));
      continue;
    }
    if (code == 0) {
      canvas.end_of_line();
    } else if (code == 1) {
      break;
    } else if (code == 2) {
      if (b.size() - at < 2) return fail("BMP", "the data is truncated");
      // The two bytes are steps to the right and onward in stored row order, which is upwards on
      // screen for a bottom-up bitmap.
      canvas.move(b[at], b[at + 1]);
      at += 2;
    } else {  // `code` indices as they are, padded to an even byte count
      // Five RLE4 indices take 3 bytes and are padded to 4; three RLE8 indices also take 3 and are
      // padded to 4.
      const std::size_t bytes = bpp == 8 ? code : (code + 1u) / 2;
      const std::size_t padded = bytes + bytes % 2;
      if (b.size() - at < padded) return fail("BMP", "the data is truncated");
      for (std::uint32_t i = 0; i < code && !canvas.row_full(); ++i) {
        // Two RLE4 indices share a byte, hence i / 2, and run_index picks the nibble from the
        // parity of `i`.
        canvas.put(run_index(bpp, b[at + (bpp == 8 ? i : i / 2)], i));
      }
      // Skips the whole padded block even if the row filled up early; otherwise leftover indices
      // would be read as codes.
      at += padded;
    }
  }
  return make_image(canvas.take(), width, height);
}

// ---- ICO: the largest entry, PNG or a DIB with its AND mask ----

namespace {

Decoded decode_dib(Bytes dib, std::uint32_t entry_width, std::uint32_t entry_height) {
  if (dib.size() < 40) return fail("ICO", "the bitmap header is truncated");
  const DibHeader fields = read_dib_header(dib, 0);
  const std::uint32_t header = fields.size;
  const std::uint32_t bpp = fields.bpp;
  const std::uint32_t compression = fields.compression;
  std::uint32_t colours = fields.colours;
  if (header < 40 || header > dib.size() || fields.width <= 0 || fields.height == 0)
    return fail("ICO", "the bitmap header is malformed");
  // Compression 3 means that channel masks are stored. It is accepted for 32 bits only, where the
  // masks are skipped and the bytes are read as blue, green, red, alpha.
  if (compression != 0 && !(compression == 3 && bpp == 32)) return fail("ICO", "compressed bitmaps are not supported");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return fail("ICO", "the bit depth is not supported");
  const auto width = static_cast<std::uint32_t>(fields.width);
  // The height counts the colour rows and the mask rows.
  std::uint32_t height = fields.rows() / 2;
  // A stored height of 1 halves to 0; the directory entry's height then steps in.
  if (height == 0) height = entry_height;
  (void)entry_width;
  if (auto over = exceeds_decode_limit(width, height, bpp)) return fail("ICO", *over);
  // A 40-byte header is followed by three 4-byte masks under compression 3, while a longer header
  // has them inside its own size.
  std::size_t at = header + (compression == 3 && header == 40 ? 12 : 0);
  Palette palette;
  if (bpp <= 8) {
    if (colours == 0 || colours > (1u << bpp)) colours = 1u << bpp;
    auto read = read_palette(dib, at, colours);
    if (!read) return fail("ICO", "the palette is truncated");
    palette = std::move(*read);
    at += std::size_t{colours} * 4;
  }
  // Rows are padded to 32 bits: 17 pixels of 24 bits are 408 bits, which round up to 52 bytes. A
  // mask row of 17 single bits takes 4 bytes.
  const std::size_t row_bytes = (std::size_t{width} * bpp + 31) / 32 * 4;
  const std::size_t mask_row = (std::size_t{width} + 31) / 32 * 4;
  if (dib.size() < at || (dib.size() - at) / row_bytes < height) return fail("ICO", "the bitmap is truncated");
  // The check above has shown that the colour rows fit, so this subtraction cannot wrap. A short
  // or absent mask is not an error; the pixels then keep the alpha they were given.
  const bool has_mask = dib.size() - at - row_bytes * height >= mask_row * height;
  const std::size_t mask_at = at + row_bytes * height;
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  bool any_alpha = false;
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::size_t src = at + std::size_t{row} * row_bytes;
    const std::uint32_t y = height - 1 - row;  // bottom-up
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* px = out.data() + (std::size_t{y} * width + x) * 4;
      if (bpp == 32 || bpp == 24) {
        const std::size_t p = src + std::size_t{x} * (bpp / 8);
        px[0] = dib[p + 2];
        px[1] = dib[p + 1];
        px[2] = dib[p];
        px[3] = bpp == 32 ? dib[p + 3] : 255;
        // Records whether a 32-bit image uses its alpha byte at all. If it is zero throughout, it
        // says nothing, and the mask decides instead.
        any_alpha = any_alpha || (bpp == 32 && px[3] != 0);
      } else {
        const std::size_t bit = std::size_t{x} * bpp;
        // Pixels are packed from the high bits down. At 4 bits and x = 3, bit is 12, so this takes
        // byte 1 with a shift of 0: its low nibble.
        const std::uint32_t index = (dib[src + bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        const auto colour = index < palette.size() ? palette[index] : std::array<std::uint8_t, 3>{0, 0, 0};
        px[0] = colour[0];
        px[1] = colour[1];
        px[2] = colour[2];
        px[3] = 255;
      }
    }
  }
  // The AND mask makes pixels transparent unless a 32-bit image carries alpha of its own.
  if (has_mask && !(bpp == 32 && any_alpha)) {
    // Runs after all colours are written, because any_alpha is known only once every pixel has
    // been seen. Mask rows are bottom-up like the colour rows.
    for (std::uint32_t row = 0; row < height; ++row) {
      const std::uint32_t y = height - 1 - row;
      for (std::uint32_t x = 0; x < width; ++x) {
        const bool clear = (dib[mask_at + std::size_t{row} * mask_row + x / 8] >> (7 - x % 8)) & 1;
        std::uint8_t* px = out.data() + (std::size_t{y} * width + x) * 4;
        // Masked pixels lose their colour too. The others are made opaque, which also overrides
        // the zero alpha of a 32-bit image without alpha of its own.
        if (clear) px[0] = px[1] = px[2] = px[3] = 0;
        else px[3] = 255;
      }
    }
  }
  return make_image(std::move(out), width, height);
}

}  // namespace

Decoded decode_ico(Bytes bytes) {
  if (bytes.size() < 6 || le16(bytes, 0) != 0 || (le16(bytes, 2) != 1 && le16(bytes, 2) != 2)) {
    return fail("ICO", "the data is not an icon");
  }
  const std::uint32_t count = le16(bytes, 4);
  if (count == 0 || bytes.size() < 6 + std::size_t{count} * 16) return fail("ICO", "the icon directory is truncated");
  std::size_t best = 0;
  std::uint64_t best_area = 0;
  std::uint32_t best_bpp = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t e = 6 + std::size_t{i} * 16;
    // The directory keeps each side in one byte, so 0 stands for 256.
    const std::uint64_t w = bytes[e] == 0 ? 256 : bytes[e];
    const std::uint64_t h = bytes[e + 1] == 0 ? 256 : bytes[e + 1];
    const std::uint32_t bpp = le16(bytes, e + 6);
    // The larger area wins, then the higher depth, and a full tie keeps the earlier entry. Of
    // 32x32 at 32 bits, 48x48 at 8 and 48x48 at 32, the last is taken.
    if (i == 0 || w * h > best_area || (w * h == best_area && bpp > best_bpp)) {
      best = e;
      best_area = w * h;
      best_bpp = bpp;
    }
  }
  const std::uint32_t size = le32(bytes, best + 8);
  const std::uint32_t offset = le32(bytes, best + 12);
  // The offset is tested first so that the subtraction cannot wrap; subspan does no check of its
  // own.
  if (offset > bytes.size() || bytes.size() - offset < size) return fail("ICO", "the image data is truncated");
  const Bytes data = bytes.subspan(offset, size);
  static constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // An entry may hold a complete PNG file instead of a bitmap, and only its signature tells them
  // apart.
  if (data.size() >= 8 && std::memcmp(data.data(), png_signature, 8) == 0) {
    return with_prefix("ICO: ", decode_png(data));
  }
  return decode_dib(data, bytes[best] == 0 ? 256 : bytes[best], bytes[best + 1] == 0 ? 256 : bytes[best + 1]);
}

// ---- DDS: the first surface, uncompressed by channel masks or BC1 to BC3 ----

namespace {

struct Rgba8 {
  std::uint8_t r, g, b, a;
};

// Repeats the top bits in the gap below so that the full range is reached: 31 becomes 248 | 7 =
// 255 and 0 stays 0, where a plain shift would stop at 248.
Rgba8 from565(std::uint32_t c) {
  const std::uint32_t r = c >> 11 & 31;
  const std::uint32_t g = c >> 5 & 63;
  const std::uint32_t b = c & 31;
  return {static_cast<std::uint8_t>(r << 3 | r >> 2), static_cast<std::uint8_t>(g << 2 | g >> 4),
          static_cast<std::uint8_t>(b << 3 | b >> 2), 255};
}

// The 16 colours of a BC1 colour block; `four_colour` forces the four-colour
// mode of BC2 and BC3.
std::array<Rgba8, 16> bc1_block(const std::uint8_t* block, bool four_colour) {
  const std::uint32_t c0 = block[0] | block[1] << 8;
  const std::uint32_t c1 = block[2] | block[3] << 8;
  std::array<Rgba8, 4> palette{from565(c0), from565(c1), {}, {}};
  auto mix = [](std::uint8_t a, std::uint8_t b, int wa, int wb, int d) {
    return static_cast<std::uint8_t>((a * wa + b * wb) / d);
  };
  const Rgba8 p0 = palette[0];
  const Rgba8 p1 = palette[1];
  // The order of the raw 16-bit endpoints selects the mode. A first endpoint that is not larger,
  // equality included, means one midpoint and a transparent fourth entry, unless the caller rules
  // that mode out.
  if (c0 > c1 || four_colour) {
    // Weights of 2:1 and 1:2, truncated: from 255 and 0 come 170 and 85.
    palette[2] = {mix(p0.r, p1.r, 2, 1, 3), mix(p0.g, p1.g, 2, 1, 3), mix(p0.b, p1.b, 2, 1, 3), 255};
    palette[3] = {mix(p0.r, p1.r, 1, 2, 3), mix(p0.g, p1.g, 1, 2, 3), mix(p0.b, p1.b, 1, 2, 3), 255};
  } else {
    palette[2] = {mix(p0.r, p1.r, 1, 1, 2), mix(p0.g, p1.g, 1, 1, 2), mix(p0.b, p1.b, 1, 1, 2), 255};
    palette[3] = {0, 0, 0, 0};
  }
  const std::uint32_t indices = block[4] | block[5] << 8 | block[6] << 16 | std::uint32_t{block[7]} << 24;
  std::array<Rgba8, 16> out{};
  // Two bits per texel, lowest first and row by row, so texel 5 (second row, second column) uses
  // bits 10 and 11.
  for (int i = 0; i < 16; ++i) out[i] = palette[indices >> (2 * i) & 3];
  return out;
}

std::array<std::uint8_t, 16> bc3_alpha(const std::uint8_t* block) {
  const std::uint32_t a0 = block[0];
  const std::uint32_t a1 = block[1];
  std::array<std::uint32_t, 8> values{a0, a1};
  // As in BC1, the endpoint order picks the mode. The larger first gives six steps between them:
  // 240 and 30 yield 210 for i = 1. Otherwise there are four steps, and the last two entries are
  // fixed at 0 and 255.
  if (a0 > a1) {
    for (std::uint32_t i = 1; i < 7; ++i) values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (std::uint32_t i = 1; i < 5; ++i) values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    values[6] = 0;
    values[7] = 255;
  }
  // Sixteen 3-bit indices fill 48 bits and some cross byte borders, texel 10 even bit 32, so they
  // are gathered in one 64-bit value first.
  std::uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= std::uint64_t{block[2 + i]} << (8 * i);
  std::array<std::uint8_t, 16> out{};
  for (int i = 0; i < 16; ++i) out[i] = static_cast<std::uint8_t>(values[bits >> (3 * i) & 7]);
  return out;
}

enum class Block { bc1, bc2, bc3 };

Decoded decode_blocks(Bytes data, std::uint32_t width, std::uint32_t height, Block kind) {
  const std::size_t block_bytes = kind == Block::bc1 ? 8 : 16;
  // Partly used edge blocks are stored whole, so the counts round up: a width of 5 needs 2 blocks.
  const std::size_t bw = (std::size_t{width} + 3) / 4;
  const std::size_t bh = (std::size_t{height} + 3) / 4;
  // Measures the padded size, which is what the data holds. BC1 spends 8 bytes on 16 texels, or 4
  // bits each; the other two spend 8 bits.
  if (auto over = exceeds_decode_limit(bw * 4, bh * 4, kind == Block::bc1 ? 4 : 8)) return fail("DDS", *over);
  if (data.size() / block_bytes < bw * bh) return fail("DDS", "the data is truncated");
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  for (std::size_t by = 0; by < bh; ++by) {
    for (std::size_t bx = 0; bx < bw; ++bx) {
      const std::uint8_t* block = data.data() + (by * bw + bx) * block_bytes;
      // BC2 and BC3 put 8 bytes of alpha before the colour block. Their colour blocks ignore the
      // endpoint order, since alpha comes from the first half and overwrites the 255 set here.
      std::array<Rgba8, 16> texels = bc1_block(kind == Block::bc1 ? block : block + 8, kind != Block::bc1);
      if (kind == Block::bc2) {
        // Two texels share a byte, the even one in the low nibble. Multiplying by 17 maps 0..15
        // exactly onto 0..255.
        for (int i = 0; i < 16; ++i) texels[i].a = static_cast<std::uint8_t>((block[i / 2] >> (4 * (i % 2)) & 15) * 17);
      } else if (kind == Block::bc3) {
        const auto alpha = bc3_alpha(block);
        for (int i = 0; i < 16; ++i) texels[i].a = alpha[i];
      }
      for (int i = 0; i < 16; ++i) {
        const std::size_t x = bx * 4 + i % 4;
        const std::size_t y = by * 4 + i / 4;
        // Drops the padding of edge blocks: at width 5 the second block contributes only its first
        // column. Without this the writes would spill into the next row or past the buffer.
        if (x >= width || y >= height) continue;
        std::uint8_t* px = out.data() + (y * width + x) * 4;
        px[0] = texels[i].r;
        px[1] = texels[i].g;
        px[2] = texels[i].b;
        px[3] = texels[i].a;
      }
    }
  }
  return make_image(std::move(out), width, height);
}

// One channel by its mask, scaled to 8 bits; `absent` when the mask is empty.
std::uint8_t masked(std::uint32_t pixel, std::uint32_t mask, std::uint8_t absent) {
  // Must come first, because __builtin_ctz is undefined for 0.
  if (mask == 0) return absent;
  const int shift = __builtin_ctz(mask);
  // The mask moved down to bit 0 is also the channel's largest value. For 0xF800 the shift is 11
  // and the maximum 31, so a pixel of 0x8000 gives 16 of 31, or 132.
  const std::uint32_t max = mask >> shift;
  return scale_to_byte((pixel & mask) >> shift, max);
}

Decoded decode_masked(Bytes data, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint32_t rm,
                      std::uint32_t gm, std::uint32_t bm, std::uint32_t am, bool luminance) {
  // Also guarantees a stride of 1 to 4, so the division below has a divisor and a pixel fits in 32
  // bits.
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return fail("DDS", "the bit count is not supported");
  if (auto over = exceeds_decode_limit(width, height, bits)) return fail("DDS", *over);
  const std::size_t stride = bits / 8;
  const std::size_t pixels = std::size_t{width} * height;
  if (data.size() / stride < pixels) return fail("DDS", "the data is truncated");
  std::vector<std::uint8_t> out(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t v = 0;
    // Assembles the pixel with its first byte lowest, the order in which the masks are defined,
    // whatever the host's byte order.
    for (std::size_t k = 0; k < stride; ++k) v |= std::uint32_t{data[i * stride + k]} << (8 * k);
    std::uint8_t* px = out.data() + i * 4;
    px[0] = masked(v, rm, 0);
    // Luminance formats describe their one channel with the red mask, so its value is copied to
    // green and blue. An empty alpha mask makes the pixel opaque.
    px[1] = luminance ? px[0] : masked(v, gm, 0);
    px[2] = luminance ? px[0] : masked(v, bm, 0);
    px[3] = masked(v, am, 255);
  }
  return make_image(std::move(out), width, height);
}

}  // namespace

Decoded decode_dds(Bytes bytes) {
  // 4 bytes of magic and a 124-byte header, so every fixed field read below lies within the 128
  // bytes checked here.
  if (bytes.size() < 128 || std::memcmp(bytes.data(), "DDS ", 4) != 0 || le32(bytes, 4) != 124) {
    return fail("DDS", "the data is not a DDS image");
  }
  const std::uint32_t height = le32(bytes, 12);
  const std::uint32_t width = le32(bytes, 16);
  const std::uint32_t flags = le32(bytes, 80);
  const std::uint32_t four_cc = le32(bytes, 84);
  const std::uint32_t bits = le32(bytes, 88);
  const std::uint32_t rm = le32(bytes, 92), gm = le32(bytes, 96), bm = le32(bytes, 100), am = le32(bytes, 104);
  // Packs a four-letter literal in the order le32 reads it, so the codes compare as plain
  // integers: "DXT1" is 0x31545844. The array of 5 counts the closing zero and rejects literals of
  // another length at compile time.
  auto code = [](const char(&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
  };
  constexpr std::uint32_t alpha_pixels = 0x1, alpha_only = 0x2, has_four_cc = 0x4, rgb = 0x40, luminance = 0x20000;
  // A four-character code takes precedence over the masks: an unknown one fails here and does not
  // fall through to the mask fields.
  if (flags & has_four_cc) {
    if (four_cc == code("DXT1")) return decode_blocks(bytes.subspan(128), width, height, Block::bc1);
    if (four_cc == code("DXT2") || four_cc == code("DXT3"))
      return decode_blocks(bytes.subspan(128), width, height, Block::bc2);
    if (four_cc == code("DXT4") || four_cc == code("DXT5"))
      return decode_blocks(bytes.subspan(128), width, height, Block::bc3);
    if (four_cc == code("DX10")) {
      // "DX10" adds 20 bytes behind the main header, so the format number is at 128 and the pixels
      // start at 148.
      if (bytes.size() < 148) return fail("DDS", "the extended header is truncated");
      const std::uint32_t dxgi = le32(bytes, 128);
      const Bytes data = bytes.subspan(148);
      switch (dxgi) {
        case 71:
        case 72: return decode_blocks(data, width, height, Block::bc1);
        case 74:
        case 75: return decode_blocks(data, width, height, Block::bc2);
        case 77:
        case 78: return decode_blocks(data, width, height, Block::bc3);
        case 28:
        // The masks are given here because the format number alone fixes the layout: red in the
        // lowest byte for this pair, blue in the lowest byte for the next.
        case 29: return decode_masked(data, width, height, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, false);
        case 87:
        case 91: return decode_masked(data, width, height, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false);
        default: return fail("DDS", "the DXGI format " + std::to_string(dxgi) + " is not supported");
      }
    }
    return fail("DDS", "the compression is not supported");
  }
  if (flags & (rgb | luminance | alpha_only)) {
    // The alpha mask counts only if the flags announce alpha; otherwise 0 is passed and the pixels
    // become opaque. For alpha-only data the red mask is dropped in the same way.
    return decode_masked(bytes.subspan(128), width, height, bits, (flags & alpha_only) ? 0 : rm, gm, bm,
                         (flags & (alpha_pixels | alpha_only)) ? am : 0, (flags & luminance) != 0);
  }
  return fail("DDS", "the pixel format is not supported");
}

}  // namespace zelvane::image_decode::decoding
