#pragma once
// The preview reply read back and a router with a managed state for the
// preview's tests; the small projects come from the frame renderer's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelvane/desktop/render/render_state.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/frame_render/test_support.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop::test {

using frame_render::test::color_background;
using frame_render::test::project_doc;
using frame_render::test::visual_element;
using project_model::JsonValue;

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

}  // namespace zelvane::desktop::test
