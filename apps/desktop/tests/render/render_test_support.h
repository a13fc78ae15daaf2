#pragma once
// Small projects and a router with a managed state for the frame renderer's tests.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelvane/desktop/app_state.h"
#include "zelvane/desktop/command_router.h"
#include "zelvane/desktop/render/frame_renderer.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop::render::test {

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

struct Reply {
  std::uint32_t width = 0, height = 0, n = 0;
  std::uint64_t hash = 0;
  std::vector<std::uint8_t> pixels;
  std::size_t size = 0;
};

inline Reply parse_reply(const std::vector<std::uint8_t>& body) {
  Reply r;
  r.size = body.size();
  if (body.size() < 20) return r;
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{body[at]} | std::uint32_t{body[at + 1]} << 8 | std::uint32_t{body[at + 2]} << 16 |
           std::uint32_t{body[at + 3]} << 24;
  };
  r.width = u32(0);
  r.height = u32(4);
  r.hash = std::uint64_t{u32(8)} | std::uint64_t{u32(12)} << 32;
  r.n = u32(16);
  r.pixels.assign(body.begin() + 20, body.end());
  return r;
}

// A router with a fresh AppState; render_init run when asked.
struct RenderRoad {
  CommandRouter router;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  RenderRoad() { router.manage(state); }

  CommandAnswer init() { return router.call("render_init", JsonValue::object()); }
  CommandAnswer frame(JsonValue args) { return router.call("render_frame", JsonValue{{"args", std::move(args)}}); }

  // Runs `f` on the preview renderer under the render state lock.
  template <class F>
  void with_renderer(F&& f) {
    auto held = state->render_state.lock();
    ASSERT_TRUE(held.has_value());
    ASSERT_TRUE(**held != nullptr);
    f((**held)->renderer);
  }
};

}  // namespace zelvane::desktop::render::test
