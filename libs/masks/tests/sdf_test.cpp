#include "zelvane/masks/sdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "zelvane/gpu/test_support.h"

namespace zelvane::masks {
namespace {

using gpu::test::Rgba;

float hermite(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

std::vector<std::uint8_t> feather_of(gpu::GpuContext& ctx, const gpu::GpuTexture& mask, std::uint32_t w,
                                     std::uint32_t h, float feather) {
  auto pipes = build_mask_distance_pipeline(ctx);
  EXPECT_TRUE(pipes.has_value()) << (pipes ? "" : pipes.error());
  gpu::CommandEncoder enc;
  auto out = mask_feather(*pipes, ctx, enc, mask, w, h, feather);
  EXPECT_EQ(out.label(), "masks-feather-output");
  EXPECT_EQ(out.width(), w);
  ctx.submit(std::move(enc));
  return ctx.read_rgba8(out);
}

TEST(MaskFeather, RampIsCentredOnTheEdgeAndFeatherWide) {
  ZELVANE_REQUIRE_GPU(ctx);
  const std::uint32_t w = 24, h = 8;
  auto mask = *ctx->create_texture_rgba8(w, h,
                                         gpu::test::make_pixels(w, h,
                                                                [](std::uint32_t x, std::uint32_t) {
                                                                  return x < 12 ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 0};
                                                                }),
                                         "mask");
  for (float feather : {2.0f, 6.0f}) {
    SCOPED_TRACE(feather);
    auto out = feather_of(*ctx, mask, w, h, feather);
    auto expected = gpu::test::make_pixels(w, h, [&](std::uint32_t x, std::uint32_t) {
      float sd = x < 12 ? float(12 - x) : -float(x - 11);
      float a = hermite(-feather / 2, feather / 2, sd);
      return Rgba{a, a, a, a};
    });
    EXPECT_LE(gpu::test::compare_pixels(out, expected, w, h, 1, "feather-ramp").largest, 1);
  }
}

TEST(MaskFeather, EmptyAndFullMasksGiveZeroAndOne) {
  ZELVANE_REQUIRE_GPU(ctx);
  for (float v : {0.0f, 1.0f}) {
    SCOPED_TRACE(v);
    auto mask = gpu::test::solid_texture(*ctx, 10, 6, {v, v, v, v});
    auto out = feather_of(*ctx, mask, 10, 6, 4.0f);
    for (auto b : out) ASSERT_EQ(b, v > 0 ? 255 : 0);
  }
}

TEST(MaskFeather, OneByOneRunsNoStepAndMaskOfAnotherSizeIsSampledNearest) {
  ZELVANE_REQUIRE_GPU(ctx);
  EXPECT_EQ(jump_flood_step_count(1, 1), 0u);
  EXPECT_EQ(jump_flood_step_count(1920, 1080), 11u);
  EXPECT_EQ(jump_flood_step_count(16, 3), 4u);
  auto mask = gpu::test::solid_texture(*ctx, 4, 4, {1, 1, 1, 1});
  auto out = feather_of(*ctx, mask, 1, 1, 2.0f);
  EXPECT_EQ(out[3], 255);
}

// The flood against exact distances: a ring (an ellipse with a hole, so that
// texels find the other side in every direction) and a notch at the border,
// for feathers whose flood takes fewer steps than the field's size would.
TEST(MaskFeather, MatchesExactDistancesOnCurvedEdges) {
  ZELVANE_REQUIRE_GPU(ctx);
  const std::uint32_t w = 96, h = 64;
  auto inside = [&](std::int64_t x, std::int64_t y) {
    const float u = (float(x) + 0.5f - 40.0f) / 30.0f, v = (float(y) + 0.5f - 30.0f) / 22.0f;
    const float r = u * u + v * v;
    return (r <= 1.0f && r >= 0.2f) || (x >= 80 && y < 10);
  };
  std::vector<std::uint8_t> side(std::size_t(w) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) side[std::size_t(y) * w + x] = inside(x, y) ? 1 : 0;
  }
  auto mask = *ctx->create_texture_rgba8(w, h,
                                         gpu::test::make_pixels(w, h,
                                                                [&](std::uint32_t x, std::uint32_t y) {
                                                                  const float m =
                                                                      side[std::size_t(y) * w + x] ? 1.0f : 0.0f;
                                                                  return Rgba{m, m, m, m};
                                                                }),
                                         "ring");
  for (float feather : {3.0f, 10.0f, 40.0f}) {
    SCOPED_TRACE(feather);
    auto out = feather_of(*ctx, mask, w, h, feather);
    auto expected = gpu::test::make_pixels(w, h, [&](std::uint32_t x, std::uint32_t y) {
      const bool in = side[std::size_t(y) * w + x] != 0;
      float best = 100000.0f;
      for (std::uint32_t j = 0; j < h; ++j) {
        for (std::uint32_t i = 0; i < w; ++i) {
          if ((side[std::size_t(j) * w + i] != 0) == in) continue;
          best = std::min(best, std::hypot(float(i) - float(x), float(j) - float(y)));
        }
      }
      const float a = hermite(-feather / 2, feather / 2, in ? best : -best);
      return Rgba{a, a, a, a};
    });
    EXPECT_LE(gpu::test::compare_pixels(out, expected, w, h, 1, "feather-ring").largest, 1);
  }
  EXPECT_EQ(feather_step_count(1920, 1080, 24.0f), 4u);
  EXPECT_EQ(feather_step_count(1920, 1080, std::numeric_limits<float>::infinity()), 11u);
  EXPECT_EQ(feather_step_count(1920, 1080, std::numeric_limits<float>::quiet_NaN()), 0u);
  EXPECT_EQ(feather_step_count(4, 4, 100.0f), 2u);
}

}  // namespace
}  // namespace zelvane::masks
