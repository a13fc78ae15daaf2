/*
 * Reads a text element's params into typed properties, replacing missing or unusable values with
 * defaults instead of reporting errors. Colours pass from the JSON value to the text parser and
 * then pair by pair to the hex helpers, so one bad pair spoils just its own channel. The blank
 * tests trim white space, but the content itself is kept untrimmed.
 */
#include "zelvane/text_render/text_render.h"

#include <nlohmann/json.hpp>

#include "text_internal.h"
#include "zelvane/base/utf8.h"
#include "zelvane/render_resolve/element_params.h"

namespace zelvane::text_render {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unsigned hexadecimal byte of two characters; "+d" reads as the one digit d.
std::optional<std::uint8_t> hex_pair(char a, char b) {
  // The sign counts in the first place only: "+f" gives 15, while "f+" and "++" are invalid.
  if (a == '+') {
    const int d = hex_digit(b);
    if (d < 0) return std::nullopt;
    return static_cast<std::uint8_t>(d);
  }
  const int hi = hex_digit(a);
  const int lo = hex_digit(b);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<std::uint8_t>(hi * 16 + lo);
}

}  // namespace

bool is_blank_text(std::string_view text) { return base::trim_white_space(text).empty(); }

bool text_content_is_blank(const ParamMap& params) {
  return is_blank_text(render_resolve::param_string(params, "content", ""));
}

TextColor parse_text_color_text(std::string_view text) {
  if (text.empty()) return {};
  if (text == "transparent") return {0, 0, 0, 0};
  // Only one is dropped: "##12345" leaves "#12345", whose first pair is invalid, giving 0, 35, 69.
  if (text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return {};
  // The length test above keeps both indexes in range: channel 3 reads bytes 6 and 7. For example
  // "#12zz56" gives 18, 0, 86 and alpha 255.
  auto channel = [&](std::size_t index, std::uint8_t invalid) {
    return hex_pair(text[index * 2], text[index * 2 + 1]).value_or(invalid);
  };
  TextColor c;
  c.r = channel(0, 0);
  c.g = channel(1, 0);
  c.b = channel(2, 0);
  c.a = text.size() == 8 ? channel(3, 255) : 255;
  return c;
}

TextColor parse_text_color(const project_model::JsonValue* value) {
  if (value == nullptr || !value->is_string()) return {};
  return parse_text_color_text(value->get_ref<const std::string&>());
}

TextProperties read_text_properties(const ParamMap& params) {
  TextProperties props;
  props.content = render_resolve::param_string(params, "content", "");
  props.font_size = render_resolve::param_f32(params, "fontSize", 15.0f);
  props.line_height = render_resolve::param_f32(params, "lineHeight", 1.2f);
  const std::string align = render_resolve::param_string(params, "textAlign", "center");
  props.align = align == "right" ? TextAlign::right : align == "left" ? TextAlign::left : TextAlign::center;
  props.color = parse_text_color(render_resolve::find_param(params, "color"));
  // Trimming here lets padded spellings of a family share one cache key.
  props.font_family = std::string(base::trim_white_space(render_resolve::param_string(params, "fontFamily", "")));
  return props;
}

}  // namespace zelvane::text_render
