/*
 * Turns an element's "blendMode" parameter into a number, its position in one fixed table of
 * names; a missing, non-string or unknown value gives 0, "normal".
 */
#include "zelvane/render_resolve/blend_mode.h"

#include <array>

#include "zelvane/render_resolve/element_params.h"

namespace zelvane::render_resolve {

namespace {
// The position is the result, so reordering or inserting names changes what existing numbers mean;
// "multiply" gives 2.
constexpr std::array<std::string_view, 17> kNames = {
    "normal",       "darken",      "multiply",   "color-burn", "lighten",    "screen",
    "plus-lighter", "color-dodge", "overlay",    "soft-light", "hard-light", "difference",
    "exclusion",    "hue",         "saturation", "color",      "luminosity"};
}  // namespace

std::span<const std::string_view> blend_mode_names() noexcept { return kNames; }

std::uint8_t blend_mode_index(const ParamMap& params) {
  const JsonValue* v = find_param(params, "blendMode");
  if (v == nullptr || !v->is_string()) return 0;
  const auto& name = v->get_ref<const std::string&>();
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<std::uint8_t>(i);
  }
  return 0;
}

}  // namespace zelvane::render_resolve
