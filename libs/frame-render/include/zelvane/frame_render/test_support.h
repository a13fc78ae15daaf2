#pragma once
// Small projects for the frame renderer's tests and for those of its users:
// one scene of a given size with a background, main-track elements and
// overlay tracks. No GoogleTest dependency here.

#include <cstdint>
#include <string_view>

#include "zelvane/project_model/json_value.h"

namespace zelvane::frame_render::test {

using project_model::JsonValue;

inline JsonValue color_background(std::string_view color) { return JsonValue{{"type", "color"}, {"color", color}}; }

// One scene "s1" of W x H with the given main-track elements and overlay tracks.
inline JsonValue project_doc(std::string_view id, JsonValue background, JsonValue main_elements = JsonValue::array(),
                             JsonValue overlay = JsonValue::array(), std::uint32_t width = 64,
                             std::uint32_t height = 36) {
  JsonValue main{{"type", "video"}, {"id", "main"}, {"name", "Main"}, {"elements", std::move(main_elements)}};
  JsonValue scene{
      {"id", "s1"},
      {"name", "Scene"},
      {"isMain", true},
      {"createdAt", ""},
      {"updatedAt", ""},
      {"bookmarks", JsonValue::array()},
      {"tracks", {{"main", std::move(main)}, {"overlay", std::move(overlay)}, {"audio", JsonValue::array()}}}};
  return JsonValue{
      {"metadata", {{"id", id}, {"name", "test"}, {"duration", 10'000'000}, {"createdAt", ""}, {"updatedAt", ""}}},
      {"currentSceneId", "s1"},
      {"version", 1},
      {"settings",
       {{"fps", {{"numerator", 30}, {"denominator", 1}}},
        {"canvasSize", {{"width", width}, {"height", height}}},
        {"background", std::move(background)}}},
      {"scenes", JsonValue::array({std::move(scene)})}};
}

inline JsonValue visual_element(std::string_view type, std::string_view id, std::string_view media_id,
                                JsonValue extra = JsonValue::object()) {
  JsonValue e{
      {"type", type},   {"id", id},       {"name", id},   {"mediaId", media_id},          {"duration", 10'000'000},
      {"startTime", 0}, {"trimStart", 0}, {"trimEnd", 0}, {"params", JsonValue::object()}};
  for (auto& [k, v] : extra.items()) e[k] = v;
  return e;
}

}  // namespace zelvane::frame_render::test
