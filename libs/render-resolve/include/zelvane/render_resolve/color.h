#pragma once
// Colours as CSS-like text ("#ff000080", "rgb(255 0 0 / 50%)", "red") turned into
// four f32 channels in 0..1, straight alpha, no gamma conversion. The parser never
// fails: text it cannot read becomes opaque white. Pure; safe from any thread.

#include <optional>
#include <string_view>

#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve {

struct Color {
  float r = 1.0f;
  float g = 1.0f;
  float b = 1.0f;
  float a = 1.0f;
  friend bool operator==(const Color&, const Color&) = default;
};

// Accepted forms, after trimming white space: the names red, green, blue, black,
// white, gray/grey and transparent (any ASCII case); rgb()/rgba() with comma or
// blank separated pieces, percentages and an optional "/ alpha"; hexadecimal with
// 3, 4, 6 or 8 digits and an optional leading "#". A hexadecimal group that does
// not read gives 0 for a colour channel and 1 (opaque) for alpha.
[[nodiscard]] Color parse_css_color(std::string_view text);

// "0.5" or "50%", clamped to [0, 1]; none when the number does not read.
[[nodiscard]] std::optional<float> parse_alpha_component(std::string_view text);

// "color" when it is a JSON string, else opaque white.
[[nodiscard]] Color element_color(const ParamMap& params);

// "backgroundColor" when present, else "color"; a string is parsed, anything else
// (or nothing) gives (0.39, 0.40, 0.95, 0.35). A present non-string
// "backgroundColor" does not fall back to "color".
[[nodiscard]] Color element_background_color(const ParamMap& params);

}  // namespace zelvane::render_resolve
