#include "zelvane/masks/sdf.h"

#include <gtest/gtest.h>

#include <cmath>

#include "zelvane/gpu/test_support.h"

namespace zelvane::masks {
namespace {

using gpu::test::Rgba;

float hermite(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

std::vector<std::uint8_t> feather_of(gpu::GpuContext& ctx, const gpu::GpuTexture& mask,
                                     std::uint32_t w, std::uint32_t h, float feather) {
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
  auto mask = *ctx->create_texture_rgba8(
      w, h, gpu::test::make_pixels(w, h, [](std::uint32_t x, std::uint32_t) {
        return x < 12 ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 0};
      }), "mask");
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

}  // namespace
}  // namespace zelvane::masks
