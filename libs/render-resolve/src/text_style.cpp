/*
 * Places a text layer on the canvas without measuring a font: the box is estimated from the line
 * count and the longest line. A visible background plate enlarges that box. The box is then
 * scaled, and its centre rotated about the anchor, to give the placement's size, centre and angle.
 */
#include "zelvane/render_resolve/text_style.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "zelvane/base/angles.h"
#include "zelvane/render_resolve/element_params.h"
#include "zelvane/render_resolve/layer_transform.h"

namespace zelvane::render_resolve {

namespace {

// Unicode scalar values in a UTF-8 line (continuation bytes are not counted).
std::size_t scalar_count(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

}  // namespace

// Besides the colour, the presence of a result tells resolve_text_style whether to make room for a
// plate.
std::optional<Color> text_background_color(const ParamMap& params) {
  if (!param_flag(params, "background.enabled")) return std::nullopt;
  const std::string color = param_string(params, "background.color", "#000000");
  if (color == "transparent") return std::nullopt;
  return parse_css_color(color);
}

render_passes::LayerPlacement resolve_text_style(std::uint32_t cw_u, std::uint32_t ch_u, const ParamMap& params) {
  const LayerTransform T = resolve_transform(params, nullptr, 0);
  const std::string content = param_string(params, "content", "Text");
  const float font_size = param_f32(params, "fontSize", 15);
  const float line_height = param_f32(params, "lineHeight", 1.2f);
  const std::string align = param_string(params, "textAlign", "center");

  std::size_t lines = 0, max_chars = 0;
  std::size_t start = 0;
  // A trailing newline counts as a further, empty line, and empty content is one line. "ab\nc"
  // gives 2 lines and a longest line of 2.
  while (true) {
    const std::size_t nl = content.find('\n', start);
    const std::string_view line =
        std::string_view(content).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    ++lines;
    max_chars = std::max(max_chars, scalar_count(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  max_chars = std::max<std::size_t>(max_chars, 1);

  const float cw = static_cast<float>(cw_u), ch = static_cast<float>(ch_u);
  // Font size is relative to canvas height: size 15 on a height of 1080 gives 1080 / 90 * 15 = 180
  // pixels. Ten characters are then 0.55 * 180 * 10 = 990 wide, and a single one is widened to
  // 180.
  const float px = ch / 90.0f * font_size;
  const float width = std::max(0.55f * px * static_cast<float>(max_chars), px);
  const float height = line_height * px * static_cast<float>(lines);
  // The origin is the box's top left corner relative to the anchor, so left-aligned text grows to
  // the right of the anchor and right-aligned text to the left.
  render_passes::Vec2 origin;
  if (align == "left") {
    origin = {0, -height / 2};
  } else if (align == "right") {
    origin = {-width, -height / 2};
  } else {
    origin = {-width / 2, -height / 2};
  }
  render_passes::Vec2 size{width, height};

  if (text_background_color(params)) {
    // Padding is stated for font size 15 and grows with the font: at size 30 a padding of 30
    // becomes 60. The offsets are not scaled.
    const float u = font_size / 15.0f;
    const render_passes::Vec2 pad{param_f32(params, "background.paddingX", 30) * u,
                                  param_f32(params, "background.paddingY", 42) * u};
    const render_passes::Vec2 off{param_f32(params, "background.offsetX", 0),
                                  param_f32(params, "background.offsetY", 0)};
    const render_passes::Vec2 plate_origin{origin.x - pad.x + off.x, origin.y - pad.y + off.y};
    const render_passes::Vec2 plate_size{width + 2 * pad.x, height + 2 * pad.y};
    // The box becomes the union of text and plate, because an offset can push the plate off the
    // text on one side.
    const render_passes::Vec2 lo{std::min(origin.x, plate_origin.x), std::min(origin.y, plate_origin.y)};
    const render_passes::Vec2 hi{std::max(origin.x + size.x, plate_origin.x + plate_size.x),
                                 std::max(origin.y + size.y, plate_origin.y + plate_size.y)};
    origin = lo;
    size = {std::max(hi.x - lo.x, 1.0f), std::max(hi.y - lo.y, 1.0f)};
  }

  const render_passes::Vec2 c{origin.x + size.x / 2, origin.y + size.y / 2};
  const render_passes::Vec2 cs{c.x * T.scale.x, c.y * T.scale.y};
  render_passes::LayerPlacement p;
  // Size stays positive and at least 1; a negative scale is carried by the flip flags instead.
  p.size = {std::max(std::fabs(size.x * T.scale.x), 1.0f), std::max(std::fabs(size.y * T.scale.y), 1.0f)};
  p.flip_x = T.scale.x < 0;
  p.flip_y = T.scale.y < 0;
  const render_passes::Vec2 anchor{cw / 2 + T.position.x, ch / 2 + T.position.y};
  const float theta = T.rotate * base::kDegreesToRadians;
  const float co = std::cos(theta), si = std::sin(theta);
  // The centre turns about the anchor, so text that is not centred swings round it. At 90 degrees
  // an offset of (100, 0) becomes (0, 100).
  p.center = {anchor.x + co * cs.x - si * cs.y, anchor.y + si * cs.x + co * cs.y};
  p.rotation_degrees = T.rotate;
  p.skew_x_degrees = T.skew_x;
  p.skew_y_degrees = T.skew_y;
  p.corner_pin = T.corner_pin;
  return p;
}

}  // namespace zelvane::render_resolve
