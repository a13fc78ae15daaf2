#pragma once
// The compositor's GPU test fixture: the shared headless context, a fresh
// compositor per test, and readers of what it draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zelvane/compositor/compositor.h"
#include "zelvane/gpu/test_support.h"

namespace zelvane::compositor {

class CompositorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ctx_ = gpu::test::shared_test_context(&why);
    if (ctx_ == nullptr) GTEST_SKIP() << why;
    auto c = create_compositor(*ctx_);
    ASSERT_TRUE(c.has_value()) << (c ? "" : c.error());
    comp_ = std::make_unique<Compositor>(std::move(*c));
  }
  void TearDown() override {
    if (ctx_ != nullptr) {
      auto errors = ctx_->take_device_errors();
      EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    }
  }
  void put(const std::string& key, std::uint32_t w, std::uint32_t h, gpu::test::Rgba c) {
    comp_->insert_texture(key, gpu::test::solid_texture(*ctx_, w, h, c));
  }
  template <class F>
  void put(const std::string& key, std::uint32_t w, std::uint32_t h, F f) {
    comp_->insert_texture(key, *ctx_->create_texture_rgba8(w, h, gpu::test::make_pixels(w, h, f), key));
  }
  // Full-frame layer of the texture under `key`.
  static render_passes::CompositorLayer full(const std::string& key, std::uint32_t w, std::uint32_t h) {
    render_passes::CompositorLayer l;
    l.texture_key = key;
    l.placement.center = {w / 2.0f, h / 2.0f};
    l.placement.size = {float(w), float(h)};
    return l;
  }
  // A w x h frame over its full-frame "bg" layer.
  static CompositorFrame over_background(std::uint32_t w, std::uint32_t h) {
    CompositorFrame f;
    f.width = w;
    f.height = h;
    f.layers.emplace_back(full("bg", w, h));
    return f;
  }
  // The "src" texture as an upright w x h layer centred at (20, 14).
  static render_passes::CompositorLayer src_layer(float w, float h) {
    render_passes::CompositorLayer l;
    l.texture_key = "src";
    l.placement.center = {20, 14};
    l.placement.size = {w, h};
    return l;
  }
  std::vector<std::uint8_t> frame(CompositorFrame f) {
    auto out = composite_frame(*comp_, *ctx_, f);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
    if (!out) return {};
    return ctx_->read_rgba8(*out);
  }
  std::vector<std::uint8_t> layer_alone(const render_passes::CompositorLayer& l, std::uint32_t w, std::uint32_t h) {
    comp_->pool.recycle();
    gpu::CommandEncoder enc;
    auto t = composite_layer(*comp_, *ctx_, enc, w, h, l);
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error());
    if (!t) return {};
    ctx_->submit(std::move(enc));
    return ctx_->read_rgba8(*t);
  }
  static void expect_pixel(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x, std::uint32_t y,
                           gpu::test::Rgba e, int tol = 1) {
    const auto* p = &px[(std::size_t{y} * w + x) * 4];
    const float v[4] = {e.r, e.g, e.b, e.a};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(p[i], gpu::test::to_byte(v[i]), tol) << "pixel (" << x << ", " << y << ") channel " << i;
    }
  }
  // The frame's planes read back (Y, then U and V at half size); empty when
  // it could not be drawn.
  std::vector<std::uint8_t> planes_of(const CompositorFrame& f) {
    auto drawn = composite_frame_planes(*comp_, *ctx_, f);
    EXPECT_TRUE(drawn.has_value()) << (drawn ? "" : drawn.error());
    if (!drawn) return {};
    const std::size_t luma = std::size_t{f.width} * f.height;
    std::vector<std::uint8_t> out(luma + luma / 2);
    const std::span<std::uint8_t> all(out);
    EXPECT_TRUE(ctx_->read_plane(drawn->y, all.first(luma)));
    EXPECT_TRUE(ctx_->read_plane(drawn->u, all.subspan(luma, luma / 4)));
    EXPECT_TRUE(ctx_->read_plane(drawn->v, all.subspan(luma + luma / 4)));
    return out;
  }

  gpu::GpuContext* ctx_ = nullptr;
  std::unique_ptr<Compositor> comp_;
};


}  // namespace zelvane::compositor
