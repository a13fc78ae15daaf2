#pragma once
// The text rasteriser: a text element's params become an RGBA8 raster that
// holds the text and nothing else, sized to the text.
//
// Vocabulary. TextProperties are the params a text element styles itself with
// ("content", "fontSize", "lineHeight", "textAlign", "color", "fontFamily");
// TextColor is the parsed "color". A TextFont is one parsed font file (face 0).
// Layout is our own: lines break only at line feeds, glyphs follow one another
// by their advance widths (no shaping, kerning, ligatures, bidirectional
// reordering or wrapping), and sizes count in ninetieths of the frame height.
// The font scale is u = P / (ascender - descender) with the glyph size P in
// pixels; units-per-em and the line gap play no part.
//
// Fonts come from the system font database (fontconfig, built once per
// process from its default configuration, so FONTCONFIG_FILE chooses another)
// through a process-wide cache of font file bytes keyed by the trimmed family
// name, "__sans-serif__" when none is given. A named family is found only when
// the database lists it; otherwise, and with no family, fontconfig's match for
// "sans-serif" serves.
//
// Threads: every function may be called from several threads at once. The
// font cache's mutex is held only for a look-up or an entry; the database is
// built under a one-time initialisation and then queried under its own lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/project_model/json_fwd.h"
#include "zelvane/text_render/raster_image.h"

namespace zelvane::text_render {

using project_model::ParamMap;

// Four bytes of the text colour, straight (not premultiplied).
struct TextColor {
  std::uint8_t r = 255;
  std::uint8_t g = 255;
  std::uint8_t b = 255;
  std::uint8_t a = 255;
  friend bool operator==(const TextColor&, const TextColor&) = default;
};

enum class TextAlign { left, center, right };

// The params that the rasteriser reads; every other member is ignored and a
// value of the wrong JSON kind takes the default.
struct TextProperties {
  std::string content;                  // "content", else empty
  float font_size = 15.0f;              // "fontSize" (any JSON number, as f32)
  float line_height = 1.2f;             // "lineHeight", a multiple of the font size
  TextAlign align = TextAlign::center;  // only exactly "left" and "right" leave centre
  TextColor color;                      // "color", parsed by parse_text_color
  std::string font_family;              // "fontFamily" with white space trimmed; empty for none
};

[[nodiscard]] TextProperties read_text_properties(const ParamMap& params);

// "color": absent or not a text, or the empty text, gives opaque white;
// exactly "transparent" gives all zero; otherwise one leading "#" is dropped
// and 6 bytes give RGB (A 255), 8 bytes RGBA, any other length opaque white.
// Each byte pair is an unsigned hex number in either case ("+f" reads as f);
// a pair that is not one gives 0 for R, G, B and 255 for A.
[[nodiscard]] TextColor parse_text_color(const project_model::JsonValue* value);
[[nodiscard]] TextColor parse_text_color_text(std::string_view text);

// One parsed font file (face 0). Not copyable; immutable after loading, but
// FreeType faces are not thread-safe, so one TextFont serves one thread.
class TextFont {
 public:
  // Parses font bytes (TrueType or OpenType). Absent when they do not parse
  // or when the font's ascender equals its descender (no finite scale).
  [[nodiscard]] static std::optional<TextFont> load(std::shared_ptr<const std::vector<std::uint8_t>> bytes);

  TextFont(TextFont&&) noexcept;
  TextFont& operator=(TextFont&&) noexcept;
  TextFont(const TextFont&) = delete;
  TextFont& operator=(const TextFont&) = delete;
  ~TextFont();

  // Font units of the horizontal header: ascender positive, descender negative.
  [[nodiscard]] int ascender() const noexcept;
  [[nodiscard]] int descender() const noexcept;

  struct Impl;

 private:
  explicit TextFont(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
  friend struct TextFontAccess;
};

// The width in pixels of one line at glyph size `glyph_px`: the sum over its
// characters of advance * u. A character that no Unicode map holds counts
// glyph 0's advance. Malformed UTF-8 bytes count as U+FFFD.
[[nodiscard]] float measure_text_line(const TextFont& font, float glyph_px, std::string_view line);

// Whether the element's "content" trims to nothing (absent, or not a text,
// counts as empty): then no font draws anything.
[[nodiscard]] bool text_content_is_blank(const ParamMap& params);

// The raster of a text element at a frame `frame_height` pixels high (0
// counts as 1). Absent when the trimmed content is empty, when no font is
// found for the family or for sans-serif, when the font file cannot be read,
// is empty or does not parse, when the font's ascender equals its descender,
// and when the canvas would take 2^32 bytes or more. Never fails otherwise.
[[nodiscard]] std::optional<RasterImage> render_text_element(const ParamMap& params, std::uint32_t frame_height);

// The raster of already-read properties with a given font; what
// render_text_element does once the font is found.
[[nodiscard]] std::optional<RasterImage> render_text_with_font(const TextProperties& props, const TextFont& font,
                                                               std::uint32_t frame_height);

// The number of family keys in the process-wide font cache (for tests).
[[nodiscard]] std::size_t text_font_cache_size();

}  // namespace zelvane::text_render
