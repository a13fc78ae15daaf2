/*
 * Lays out text line by line and draws it with FreeType into a premultiplied raster. The widest
 * line and the line count fix the canvas size first; a second walk over the same characters then
 * draws each glyph at a moving pen. Both walks choose glyphs and advances through the same
 * helpers, so measured and drawn positions agree. Outlines are loaded in font units and scaled
 * here, and FreeType hands back coverage spans that are blended straight into the canvas. Looking
 * up and loading glyphs changes the face's current map and glyph slot, even through a const
 * TextFont.
 */
#include "zelvane/text_render/text_render.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <limits>

#include "font_database.h"
#include "text_internal.h"
#include "zelvane/base/utf8.h"

namespace zelvane::text_render {

// Owns everything a face depends on. The face must go before its library, and the bytes, as a
// member, are released only after the destructor body has closed the face.
struct TextFont::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FontBytes bytes;                       // FreeType reads the face from these bytes
  std::vector<FT_CharMap> unicode_maps;  // in font order

  ~Impl() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

struct TextFontAccess {
  static TextFont::Impl& impl(const TextFont& font) { return *font.impl_; }
};

namespace {

// Maps of the Unicode platform, of Windows with encoding 1 (BMP), and of
// Windows with encoding 10 (full repertoire) in format 12 or 13.
bool is_unicode_map(FT_CharMap map) {
  if (map->platform_id == 0) return true;
  if (map->platform_id != 3) return false;
  if (map->encoding_id == 1) return true;
  if (map->encoding_id == 10) {
    const FT_Long format = FT_Get_CMap_Format(map);
    return format == 12 || format == 13;
  }
  return false;
}

// The first map with a non-zero glyph wins, and the map must be made current before the look-up.
// Glyph 0, the font's missing-glyph shape, is returned when none has the character, and callers
// measure and draw it like any other.
FT_UInt glyph_for(TextFont::Impl& font, char32_t c) {
  for (FT_CharMap map : font.unicode_maps) {
    if (FT_Set_Charmap(font.face, map) != 0) continue;
    if (const FT_UInt glyph = FT_Get_Char_Index(font.face, c); glyph != 0) return glyph;
  }
  return 0;
}

float advance_units(TextFont::Impl& font, FT_UInt glyph) {
  FT_Fixed advance = 0;
  // The advance comes in font units, so callers multiply by u. On failure it is 0 and the next
  // glyph starts at the same pen position.
  if (FT_Get_Advance(font.face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0.0f;
  return static_cast<float>(advance);
}

// Calls f(code point) for each scalar of a line; malformed bytes give U+FFFD.
template <class F>
void for_each_scalar(std::string_view line, F&& f) {
  for (std::size_t at = 0; at < line.size();) {
    const base::Utf8Scalar s = base::decode_utf8(line, at);
    if (s.length == 0) {
      f(U'\uFFFD');
      ++at;
    } else {
      f(s.value);
      at += s.length;
    }
  }
}

// A float size as a u32 canvas side: at least 1, saturating.
std::uint32_t canvas_side(float v) {
  const float c = std::ceil(v);
  // Written as a negation so that NaN also gives 1.
  if (!(c >= 1.0f)) return 1;
  // The constant rounds to 2^32 as a float, so any value that passes fits the cast below.
  if (c >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(c);
}

struct Canvas {
  std::vector<std::uint8_t>& pixels;
  // Signed and wide, so that glyph positions left of or above the canvas can be compared without
  // wrapping.
  std::int64_t width;
  std::int64_t height;
  TextColor color;
};

struct SpanTarget {
  Canvas* canvas;
  std::int64_t left;
  std::int64_t top;
  std::int64_t rows;  // glyph raster height; FreeType counts rows bottom up
};

// Blends the straight colour over a premultiplied pixel, with v as coverage times alpha. On an
// empty pixel, v = 128 and a red of 200 store 200 * 128 / 255 = 100 with alpha 128. A v of 0
// leaves the pixel alone, and 255 replaces it.
void composite(std::uint8_t* px, const TextColor& color, float coverage) {
  const float scaled = std::abs(coverage) * static_cast<float>(color.a);
  const int v = static_cast<int>(std::clamp(scaled, 0.0f, 255.0f));
  if (v == 0) return;
  if (v == 255) {
    px[0] = color.r;
    px[1] = color.g;
    px[2] = color.b;
    px[3] = 255;
    return;
  }
  const std::uint8_t channels[3] = {color.r, color.g, color.b};
  for (int k = 0; k < 3; ++k) px[k] = static_cast<std::uint8_t>((v * channels[k] + px[k] * (255 - v)) / 255);
  px[3] = static_cast<std::uint8_t>(std::min(px[3] + v, 255));
}

void gray_spans(int y, int count, const FT_Span* spans, void* user) {
  const auto& target = *static_cast<SpanTarget*>(user);
  Canvas& canvas = *target.canvas;
  // Flips the row: with top 5 and 10 rows, y = 0 lands on canvas row 14 and y = 9 on row 5.
  const std::int64_t cy = target.top + (target.rows - 1 - y);
  if (cy < 0 || cy >= canvas.height) return;
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < spans[i].len; ++k) {
      const std::int64_t cx = target.left + spans[i].x + k;
      if (cx < 0 || cx >= canvas.width) continue;
      std::uint8_t* px = canvas.pixels.data() + (cy * canvas.width + cx) * 4;
      composite(px, canvas.color, static_cast<float>(spans[i].coverage) / 255.0f);
    }
  }
}

// Glyph rasters wider or taller than this are not drawn: FreeType's
// coordinates would overflow, and no canvas under 4 GiB shows such a glyph
// whole.
constexpr std::int64_t max_glyph_side = std::int64_t{1} << 24;

// Draws one glyph with its origin at pen x and baseline y, both in canvas pixels with y down. A
// glyph that cannot be loaded or drawn is skipped, and the caller still advances the pen.
void draw_glyph(TextFont::Impl& font, FT_UInt glyph, float u, float x, float y, Canvas& canvas) {
  if (FT_Load_Glyph(font.face, glyph, FT_LOAD_NO_SCALE) != 0) return;
  FT_GlyphSlot slot = font.face->glyph;
  // Glyphs without contours, such as a space, end here.
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0 || slot->outline.n_points <= 0) return;
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  // Whole and fractional parts are split so that rounding works on small numbers. With x = 10.25
  // and a scaled xMin of -0.5, floor(-0.25) + 10 gives left = 9.
  const float xi = std::trunc(x);
  const float xf = x - xi;
  const float yi = std::trunc(y);
  const float yf = y - yi;
  const float leftf = std::floor(static_cast<float>(box.xMin) * u + xf) + xi;
  const float rightf = std::ceil(static_cast<float>(box.xMax) * u + xf) + xi;
  const float topf = std::floor(yf - static_cast<float>(box.yMax) * u) + yi;
  const float bottomf = std::ceil(yf - static_cast<float>(box.yMin) * u) + yi;
  // The negated tests reject NaN as well as empty boxes.
  if (!(rightf - leftf >= 1.0f) || !(bottomf - topf >= 1.0f)) return;
  if (rightf - leftf > static_cast<float>(max_glyph_side) || bottomf - topf > static_cast<float>(max_glyph_side))
    return;
  // Keeps the casts below within the range of a 64-bit integer.
  if (std::abs(leftf) > 9e18f || std::abs(topf) > 9e18f) return;
  const auto left = static_cast<std::int64_t>(leftf);
  const auto top = static_cast<std::int64_t>(topf);
  const auto cols = static_cast<std::int64_t>(rightf) - left;
  const auto rows = static_cast<std::int64_t>(bottomf) - top;
  // Nothing of the glyph lies on the canvas.
  if (left >= canvas.width || top >= canvas.height || left + cols <= 0 || top + rows <= 0) return;

  FT_Outline outline;
  if (FT_Outline_New(font.library, static_cast<FT_UInt>(slot->outline.n_points), slot->outline.n_contours, &outline) !=
      0) {
    return;
  }
  // The points are written to a copy because the loop still reads the slot's outline in font
  // units.
  FT_Outline_Copy(&slot->outline, &outline);
  const float dx = x - leftf;
  const float dy = y - topf;
  for (int i = 0; i < outline.n_points; ++i) {
    // Positions are relative to the glyph raster's top left corner. Continuing the example, dx =
    // 10.25 - 9 = 1.25, so the leftmost point lies at 0.75, stored as 48 in FreeType's 64ths of a
    // pixel.
    const float gx = static_cast<float>(slot->outline.points[i].x) * u + dx;
    const float gy = dy - static_cast<float>(slot->outline.points[i].y) * u;
    // FreeType's raster is y up with row 0 at the bottom.
    outline.points[i].x = static_cast<FT_Pos>(std::lround(gx * 64.0f));
    outline.points[i].y = static_cast<FT_Pos>(std::lround((static_cast<float>(rows) - gy) * 64.0f));
  }
  SpanTarget target{&canvas, left, top, rows};
  FT_Raster_Params params{};
  // Direct mode sends spans to the callback instead of filling a bitmap, and the clip flag is what
  // makes clip_box count.
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = gray_spans;
  params.user = &target;
  // Only the part of the glyph raster that lies on the canvas.
  params.clip_box.xMin = static_cast<FT_Pos>(std::max<std::int64_t>(0, -left));
  // With left = -3, 10 columns and a canvas 5 wide, the clip runs from 3 up to 8, which are canvas
  // columns 0 to 4.
  params.clip_box.xMax = static_cast<FT_Pos>(std::min<std::int64_t>(cols, canvas.width - left));
  // Rows count from the bottom here: 10 rows at top 5 on a canvas 12 high lose their lowest 3, so
  // yMin is 3. With top = -2, yMax becomes 8.
  params.clip_box.yMin = static_cast<FT_Pos>(std::max<std::int64_t>(0, rows - (canvas.height - top)));
  params.clip_box.yMax = static_cast<FT_Pos>(std::min<std::int64_t>(rows, rows + top));
  FT_Outline_Render(font.library, &outline, &params);
  FT_Outline_Done(font.library, &outline);
}

// The result has at least one line, even for empty content, and a trailing line feed adds an empty
// last line. The views point into content, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view content) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(content.substr(start));
      return lines;
    }
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }
}

// An ascender of 800 and descender of -200 at 20 pixels give 0.02, so an advance of 500 units is
// 10 pixels. The divisor is not zero because load refuses such fonts.
float font_scale(const TextFont::Impl& font, float glyph_px) {
  return glyph_px / static_cast<float>(font.face->ascender - font.face->descender);
}

}  // namespace

TextFont::TextFont(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
TextFont::TextFont(TextFont&&) noexcept = default;
TextFont& TextFont::operator=(TextFont&&) noexcept = default;
TextFont::~TextFont() = default;

int TextFont::ascender() const noexcept { return impl_->face->ascender; }
int TextFont::descender() const noexcept { return impl_->face->descender; }

// Every early return after Impl is made relies on its destructor to release what was opened so
// far. The bytes move into Impl first because FreeType does not copy them and the face keeps
// reading them.
std::optional<TextFont> TextFont::load(FontBytes bytes) {
  if (!bytes || bytes->empty()) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  if (FT_Init_FreeType(&impl->library) != 0) return std::nullopt;
  impl->bytes = std::move(bytes);
  if (FT_New_Memory_Face(impl->library, impl->bytes->data(), static_cast<FT_Long>(impl->bytes->size()), 0,
                         &impl->face) != 0) {
    impl->face = nullptr;
    return std::nullopt;
  }
  if (impl->face->ascender == impl->face->descender) return std::nullopt;
  // The stored maps belong to the face, and moving a TextFont leaves them valid since Impl stays
  // where it is. A font with no Unicode map still loads and shows glyph 0 for each character.
  for (FT_Int i = 0; i < impl->face->num_charmaps; ++i) {
    if (is_unicode_map(impl->face->charmaps[i])) impl->unicode_maps.push_back(impl->face->charmaps[i]);
  }
  return TextFont(std::move(impl));
}

float measure_text_line(const TextFont& font, float glyph_px, std::string_view line) {
  TextFont::Impl& impl = TextFontAccess::impl(font);
  const float u = font_scale(impl, glyph_px);
  float width = 0.0f;
  for_each_scalar(line, [&](char32_t c) { width += advance_units(impl, glyph_for(impl, c)) * u; });
  return width;
}

std::optional<RasterImage> render_text_with_font(const TextProperties& props, const TextFont& font,
                                                 std::uint32_t frame_height) {
  if (is_blank_text(props.content)) return std::nullopt;
  TextFont::Impl& impl = TextFontAccess::impl(font);
  // A frame height of 1080 and font size 15 give 1080 / 90 * 15 = 180 pixels, and a line height of
  // 1.2 then gives a pitch of 216.
  const float nominal = static_cast<float>(std::max<std::uint32_t>(frame_height, 1)) / 90.0f * props.font_size;
  // Only the glyph size is raised to 1 pixel; the pitch follows the unraised size.
  const float glyph_px = std::max(nominal, 1.0f);
  const float pitch = nominal * props.line_height;
  const float u = font_scale(impl, glyph_px);

  const std::vector<std::string_view> lines = split_lines(props.content);
  std::vector<float> widths;
  widths.reserve(lines.size());
  float widest = 0.0f;
  for (std::string_view line : lines) {
    widths.push_back(measure_text_line(font, glyph_px, line));
    if (widths.back() > widest) widest = widths.back();  // a NaN width never wins
  }
  const std::uint32_t width = canvas_side(widest);
  // Height comes from the pitch and not from the glyphs, so parts reaching past the canvas are
  // clipped. Two lines at a pitch of 216 give 432 rows.
  const std::uint32_t height = canvas_side(static_cast<float>(lines.size()) * pitch);
  // The canvas must take fewer than 2^32 bytes.
  constexpr std::uint64_t max_pixels = std::uint64_t{1} << 30;
  // The product is taken in 64 bits, where two 32-bit sides cannot overflow, and before anything
  // is allocated. A canvas of 32768 by 32768 is exactly 2^30 pixels and is refused.
  if (width >= max_pixels || height >= max_pixels || std::uint64_t{width} * std::uint64_t{height} >= max_pixels) {
    return std::nullopt;
  }

  RasterImage raster;
  raster.width = width;
  raster.height = height;
  // All zero is transparent black, the starting point that blending into premultiplied pixels
  // needs.
  raster.pixels.assign(std::size_t{width} * height * 4, 0);
  Canvas canvas{raster.pixels, width, height, props.color};

  // Puts the top of the ascent at row 0: with an ascender of 800 and u = 0.18 the first baseline
  // is at 144.
  float baseline = static_cast<float>(impl.face->ascender) * u;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    float pen = 0.0f;
    // The widest line starts at 0 in every case. If it is 100 wide, a line of 60 starts at 40 for
    // right and 20 for centre.
    switch (props.align) {
      case TextAlign::right: pen = widest - widths[i]; break;
      case TextAlign::left: pen = 0.0f; break;
      case TextAlign::center: pen = (widest - widths[i]) * 0.5f; break;
    }
    for_each_scalar(lines[i], [&](char32_t c) {
      const FT_UInt glyph = glyph_for(impl, c);
      draw_glyph(impl, glyph, u, pen, baseline, canvas);
      pen += advance_units(impl, glyph) * u;
    });
    baseline += pitch;
  }
  return raster;
}

std::optional<RasterImage> render_text_element(const ParamMap& params, std::uint32_t frame_height) {
  const TextProperties props = read_text_properties(params);
  // Tested before the font search, so blank text costs no query or file read;
  // render_text_with_font repeats the test for callers that reach it directly.
  if (is_blank_text(props.content)) return std::nullopt;
  FontBytes bytes = find_font_bytes(props.font_family);
  if (!bytes) return std::nullopt;
  // The face is parsed anew for each call, so concurrent calls share the cached bytes but no
  // FreeType state.
  std::optional<TextFont> font = TextFont::load(std::move(bytes));
  if (!font) return std::nullopt;
  return render_text_with_font(props, *font, frame_height);
}

}  // namespace zelvane::text_render
