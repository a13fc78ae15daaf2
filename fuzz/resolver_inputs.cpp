// What the frame resolver takes from a project as it stands: colour texts,
// keyframed parameters and masks. None of it may fail, so every input must end
// in a value: a colour in 0..1, a number, a mask image of the size asked for.
//
// Input: an 8-byte header, then text.
//   [0] what to read: 0 colour text, 1 params and animations, 2 masks
//   [1] [2] layer width and height, [3] [4] output width and height (1..64 each:
//       the raster size is the caller's to choose; the size a project can ask
//       for through its own records is bounded inside the library)
//   [5] rotation in 1.5-degree steps (or {"placement": {x, y, rotation}}), [6] bits: 1 flip x, 2 flip y, 4 empty the
//       mask caches before drawing again, [7] time seed
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"
#include "zelvane/render_resolve/color.h"
#include "zelvane/render_resolve/element_params.h"
#include "zelvane/render_resolve/masks.h"

namespace pm = zelvane::project_model;
namespace rr = zelvane::render_resolve;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_color(const rr::Color& c) {
  for (const float v : {c.r, c.g, c.b, c.a}) check(v >= 0.0f && v <= 1.0f);
}

void colours(std::string_view text) {
  check_color(rr::parse_css_color(text));
  if (const auto a = rr::parse_alpha_component(text)) check(*a >= 0.0f && *a <= 1.0f);
}

rr::ParamMap param_map(const pm::JsonValue& object) {
  rr::ParamMap params;
  if (!object.is_object()) return params;
  for (const auto& [key, value] : object.items()) params.emplace(key, pm::JsonBox(value));
  return params;
}

// Times worth asking for: the ends of the tick range, each key's time and its
// neighbours, and the middle of every segment.
std::vector<std::int64_t> probe_times(const rr::ElementAnimations& animations, std::uint8_t seed) {
  constexpr auto lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
  std::vector<std::int64_t> times{lo, -1, 0, 1, hi, std::int64_t(seed) * 1'000'003};
  for (const auto& [name, channel] : animations) {
    for (std::size_t i = 0; i < channel.keys.size() && i < 64; ++i) {
      const std::int64_t t = channel.keys[i].time;
      times.push_back(t);
      if (t > lo) times.push_back(t - 1);
      if (t < hi) times.push_back(t + 1);
      if (i + 1 < channel.keys.size()) times.push_back(std::midpoint(t, channel.keys[i + 1].time));
    }
  }
  return times;
}

void params_and_animations(std::string_view text, std::uint8_t seed) {
  const auto value = pm::parse_json_text(text);
  if (!value || !value->is_object()) return;
  const rr::ParamMap params = param_map(value->contains("params") ? (*value)["params"] : *value);
  check_color(rr::element_color(params));
  check_color(rr::element_background_color(params));
  (void)rr::param_f32(params, "opacity", 1.0f);
  (void)rr::param_flag(params, "hidden");
  (void)rr::param_string(params, "color", "");

  rr::ElementAnimations animations;
  if (value->contains("animations")) {
    const auto read = pm::element_animations_from_content(pm::BufferedValue::from_json((*value)["animations"]));
    if (read) animations = *read;
  }
  if (value->contains("keys")) {
    const auto keys = pm::animation_keys_from_content(pm::BufferedValue::from_json((*value)["keys"]));
    if (keys) animations["opacity"].keys = *keys;
  }
  for (const std::int64_t t : probe_times(animations, seed)) {
    for (const auto& [name, channel] : animations) (void)rr::eval_keyframes(&channel, t, 0.5);
    const float opacity = rr::element_opacity(params, &animations, t);
    (void)opacity;
    (void)rr::animated_param(&animations, "transform.positionX", t, 0.0);
    (void)rr::local_time(t, std::int64_t(seed) - 128);
  }
  if (value->contains("ticks")) {
    if (const auto n = rr::json_number(&(*value)["ticks"])) (void)rr::ticks_from_f64(*n);
  }
}

void masks(std::span<const std::uint8_t, 8> head, std::string_view text) {
  const auto value = pm::parse_json_text(text);
  if (!value) return;
  std::vector<rr::ElementMask> list;
  rr::ParamMap params;
  if (value->is_object() && value->contains("params")) params = param_map((*value)["params"]);
  const pm::JsonValue& records = value->is_object() && value->contains("masks") ? (*value)["masks"] : *value;
  if (const auto read = pm::element_masks_from_content(pm::BufferedValue::from_json(records))) list = *read;

  const std::uint32_t lw = head[1] % 64 + 1, lh = head[2] % 64 + 1;
  const std::uint32_t ow = head[3] % 64 + 1, oh = head[4] % 64 + 1;
  zelvane::render_passes::LayerPlacement placement;
  placement.center = {float(ow) / 2.0f + float(head[7] % 16) - 8.0f, float(oh) / 2.0f};
  placement.size = {float(lw), float(lh)};
  placement.rotation_degrees = float(head[5]) * 1.5f;
  placement.flip_x = (head[6] & 1) != 0;
  placement.flip_y = (head[6] & 2) != 0;
  // Any centre and angle (not finite ones included): they move the image, not its size.
  if (value->is_object() && value->contains("placement")) {
    const pm::JsonValue& at = (*value)["placement"];
    const auto number = [&](const char* key, float fallback) {
      if (!at.is_object() || !at.contains(key)) return fallback;
      const auto n = rr::json_number(&at[key]);
      return n ? static_cast<float>(*n) : fallback;
    };
    placement.center = {number("x", placement.center.x), number("y", placement.center.y)};
    placement.rotation_degrees = number("rotation", placement.rotation_degrees);
  }

  for (const auto& mask : list) {
    if (const auto raster = rr::draw_mask_shape(mask.type, mask.params, lw, lh)) {
      check(raster->size() == std::size_t(lw) * lh);
    }
  }
  const auto resolved = rr::resolve_element_masks("layer", list, params, placement, ow, oh);
  if (resolved) {
    check(resolved->width == ow && resolved->height == oh);
    check(resolved->pixels && resolved->pixels->size() == std::size_t(ow) * oh * 4);
  }
  // The caches only save work: from the cache and drawn afresh, the mask is the same.
  const auto cached = rr::resolve_element_masks("layer", list, params, placement, ow, oh);
  if ((head[6] & 4) != 0) rr::clear_mask_caches();
  const auto fresh = rr::resolve_element_masks("layer", list, params, placement, ow, oh);
  for (const auto* again : {&cached, &fresh}) {
    check(resolved.has_value() == again->has_value());
    if (resolved) check(resolved->signature == (*again)->signature && *resolved->pixels == *(*again)->pixels);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const std::span<const std::uint8_t, 8> head(data, 8);
  const std::string_view text(reinterpret_cast<const char*>(data + 8), size - 8);
  switch (head[0] % 3) {
    case 0: colours(text); break;
    case 1: params_and_animations(text, head[7]); break;
    default: masks(head, text); break;
  }
  return 0;
}
