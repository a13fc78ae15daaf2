/*
 * Parses colour text into four floats from 0 to 1. The trimmed text is tried as a name, then as
 * rgb() or rgba(), then as hex digits, and the first form that reads wins; the hex step comes last
 * because it has an answer for whatever it is given. The element lookups pass their parameter
 * through the same parser and differ in the default used when no string is found.
 */
#include "zelvane/render_resolve/color.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "text_util.h"
#include "zelvane/base/utf8.h"
#include "zelvane/render_resolve/element_params.h"

namespace zelvane::render_resolve {

using base::split_white_space;
using base::trim_white_space;

namespace {

constexpr Color kWhite{1, 1, 1, 1};

std::optional<Color> named_color(std::string_view k) {
  constexpr float g128 = 128.0f / 255.0f;
  if (k == "red") return Color{1, 0, 0, 1};
  if (k == "green") return Color{0, g128, 0, 1};
  if (k == "blue") return Color{0, 0, 1, 1};
  if (k == "black") return Color{0, 0, 0, 1};
  if (k == "white") return Color{1, 1, 1, 1};
  if (k == "gray" || k == "grey") return Color{g128, g128, g128, 1};
  if (k == "transparent") return Color{0, 0, 0, 0};
  return std::nullopt;
}

// One colour component: "50%" (of 1) or a number of 255.
std::optional<float> parse_channel(std::string_view piece) {
  // Both notations meet on one scale: "50%" and "127.5" each give 0.5. Out-of-range values are
  // clamped, not refused.
  if (!piece.empty() && piece.back() == '%') {
    auto v = parse_decimal_f32(trim_white_space(piece.substr(0, piece.size() - 1)));
    if (!v) return std::nullopt;
    return std::clamp(*v / 100.0f, 0.0f, 1.0f);
  }
  auto v = parse_decimal_f32(piece);
  if (!v) return std::nullopt;
  return std::clamp(*v / 255.0f, 0.0f, 1.0f);
}

// Matches lower-case text only, so the caller folds case first. The two prefixes are
// interchangeable: either takes three components with or without an alpha.
std::optional<Color> parse_functional(std::string_view k) {
  std::size_t prefix = 0;
  if (k.starts_with("rgba(")) {
    prefix = 5;
  } else if (k.starts_with("rgb(")) {
    prefix = 4;
  } else {
    return std::nullopt;
  }
  if (k.size() <= prefix || k.back() != ')') return std::nullopt;
  std::string_view body = trim_white_space(k.substr(prefix, k.size() - 1 - prefix));
  std::string_view main = body;
  std::optional<std::string_view> alpha_text;
  // The alpha is cut off before the components are split, so "255 0 0 / 50%" leaves exactly three
  // pieces.
  if (auto slash = body.find('/'); slash != std::string_view::npos) {
    main = trim_white_space(body.substr(0, slash));
    alpha_text = trim_white_space(body.substr(slash + 1));
  }
  std::vector<std::string_view> pieces;
  // One comma is enough to select comma splitting. Empty pieces are dropped, so "255,,0,0" still
  // counts as three.
  if (main.find(',') != std::string_view::npos) {
    std::size_t start = 0;
    while (true) {
      std::size_t comma = main.find(',', start);
      std::string_view p =
          trim_white_space(main.substr(start, comma == std::string_view::npos ? main.npos : comma - start));
      if (!p.empty()) pieces.push_back(p);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  } else {
    pieces = split_white_space(main);
  }
  // A fourth piece is the alpha only when no slash supplied one: "255, 0, 0, 0.5" has alpha 0.5,
  // while four pieces plus a slash are refused by the size test below.
  if (pieces.size() == 4 && !alpha_text) {
    alpha_text = pieces[3];
  } else if (pieces.size() != 3) {
    return std::nullopt;
  }
  auto r = parse_channel(pieces[0]);
  auto g = parse_channel(pieces[1]);
  auto b = parse_channel(pieces[2]);
  if (!r || !g || !b) return std::nullopt;
  float a = 1.0f;
  if (alpha_text) {
    auto av = parse_alpha_component(*alpha_text);
    if (!av) return std::nullopt;
    a = *av;
  }
  return Color{*r, *g, *b, a};
}

// An unsigned base-16 group; a leading "+" is accepted as a sign.
std::optional<unsigned> hex_group(std::string_view g) {
  if (!g.empty() && g.front() == '+') g.remove_prefix(1);
  if (g.empty()) return std::nullopt;
  // parse_hex passes groups of one or two characters, so the value stays at or below 255 and
  // cannot overflow.
  unsigned v = 0;
  for (char c : g) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = unsigned(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = unsigned(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = unsigned(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    v = v * 16 + d;
  }
  return v;
}

// The "#" is optional and the length alone picks the layout, so words that are no known colour are
// judged by length too: "pink" has four characters, none of them a hex digit, and gives opaque
// black, while a seven-letter word gives white.
Color parse_hex(std::string_view s) {
  std::string_view h = s;
  if (h.starts_with('#')) h.remove_prefix(1);
  std::size_t width;
  float scale;
  switch (h.size()) {
    case 3:
    case 4:
      width = 1;
      // A single digit stands for itself doubled, which is the digit times 17: "f80" becomes 255,
      // 136, 0.
      scale = 17.0f;
      break;
    case 6:
    case 8:
      width = 2;
      scale = 1.0f;
      break;
    default: return kWhite;
  }
  const std::size_t groups = h.size() / width;
  float ch[4] = {0, 0, 0, 1};
  for (std::size_t i = 0; i < groups; ++i) {
    auto v = hex_group(h.substr(i * width, width));
    if (v) {
      ch[i] = static_cast<float>(*v) * scale / 255.0f;
    } else {
      // A bad group falls back alone and the others are kept: "#ff00zz" is opaque red.
      ch[i] = i == 3 ? 1.0f : 0.0f;
    }
  }
  return Color{ch[0], ch[1], ch[2], ch[3]};
}

}  // namespace

// A plain number here is already on the 0 to 1 scale, unlike a colour component: "0.5" and "50%"
// agree, and "128" clamps to 1.
std::optional<float> parse_alpha_component(std::string_view text) {
  std::string_view t = trim_white_space(text);
  std::optional<float> v;
  if (!t.empty() && t.back() == '%') {
    v = parse_decimal_f32(trim_white_space(t.substr(0, t.size() - 1)));
    if (v) *v /= 100.0f;
  } else {
    v = parse_decimal_f32(t);
  }
  if (!v) return std::nullopt;
  return std::clamp(*v, 0.0f, 1.0f);
}

Color parse_css_color(std::string_view text) {
  std::string_view s = trim_white_space(text);
  if (s.empty()) return kWhite;
  // The folded copy serves names and function prefixes; parse_hex can take the original text
  // because hex_group reads both cases.
  std::string k(s);
  for (char& c : k) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  if (auto named = named_color(k)) return *named;
  if (auto functional = parse_functional(k)) return *functional;
  return parse_hex(s);
}

Color element_color(const ParamMap& params) {
  const JsonValue* v = find_param(params, "color");
  if (v != nullptr && v->is_string()) return parse_css_color(v->get_ref<const std::string&>());
  return kWhite;
}

Color element_background_color(const ParamMap& params) {
  const JsonValue* v = find_param(params, "backgroundColor");
  // "color" stands in only when "backgroundColor" is absent. A "backgroundColor" that is not a
  // string goes straight to the default below.
  if (v == nullptr) v = find_param(params, "color");
  if (v != nullptr && v->is_string()) return parse_css_color(v->get_ref<const std::string&>());
  return Color{0.39f, 0.40f, 0.95f, 0.35f};
}

}  // namespace zelvane::render_resolve
