#pragma once
// The box a text element occupies (with its optional background plate), placed
// on the output. The text itself is drawn by the frame renderer. Sizes given in
// "fontSize" are in units of 1/90 of the canvas height. Only static transform
// values apply to text, and its box is anchored by "textAlign", not by the
// anchor parameters. Pure.

#include <cstdint>
#include <optional>

#include "zelvane/render_passes/pass_records.h"
#include "zelvane/render_resolve/color.h"
#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve {

// The colour of the background plate: "background.color" (default "#000000")
// when "background.enabled" is set and that text is not "transparent"; none
// when the text has no plate.
[[nodiscard]] std::optional<Color> text_background_color(const ParamMap& params);

[[nodiscard]] render_passes::LayerPlacement resolve_text_style(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                                               const ParamMap& params);

}  // namespace zelvane::render_resolve
