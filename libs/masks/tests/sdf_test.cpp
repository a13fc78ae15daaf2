/*
 * Checks the feathered mask coverage through its rendered pixels and the tile split through plain
 * rectangles. The rendering tests build a mask, pass it to `feather_of`, which records, submits
 * and reads back, and compare the bytes with a ramp computed on the CPU, with constants, or with a
 * second rendering that takes the other path. The FeatherRegions tests call `feather_regions`
 * directly on pixel arrays and need no GPU. Masks with hard 0 or 1 texels are used throughout, so
 * the side of each texel is unambiguous.
 */
#include "zelvane/masks/sdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>

#include "zelvane/gpu/test_support.h"

namespace zelvane::gpu {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// `PixelRect`. With it, a failed comparison of region lists shows x, y, width and height in that
// order.
void PrintTo(const PixelRect& r, std::ostream* os) {
  *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
}  // namespace zelvane::gpu

namespace zelvane::masks {
namespace {

using gpu::test::Rgba;

// The CPU counterpart of GLSL smoothstep, which the last flood pass applies to the signed
// distance. The edges must differ, since their difference is the divisor; every caller passes a
// positive feather. For edges -3 and 3 and a distance of 1, t is 4/6 and the result about 0.74.
float hermite(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Runs one feather from pipelines to pixels. `mask_feather` merely records passes into the
// encoder, so the submit has to come before the read-back. The size given is that of the output; a
// mask of another size is allowed and makes the flood cover the whole field.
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
  // The two widths take different numbers of passes: feather 2 gives ceil(log2(3)) = 2 steps and
  // needs one intermediate texture, feather 6 gives ceil(log2(5)) = 3 and uses both.
  for (float feather : {2.0f, 6.0f}) {
    SCOPED_TRACE(feather);
    auto out = feather_of(*ctx, mask, w, h, feather);
    auto expected = gpu::test::make_pixels(w, h, [&](std::uint32_t x, std::uint32_t) {
      // Distance runs to the nearest texel of the other side, not to the border between them, so
      // it is never 0: x = 11 gets 1 and x = 12 gets -1. With feather 2 these already lie at the
      // ends of the ramp, which leaves a hard edge; with feather 6 they give about 0.74 and 0.26.
      float sd = x < 12 ? float(12 - x) : -float(x - 11);
      float a = hermite(-feather / 2, feather / 2, sd);
      return Rgba{a, a, a, a};
    });
    // One level of difference is allowed for rounding to 8 bits.
    EXPECT_LE(gpu::test::compare_pixels(out, expected, w, h, 1, "feather-ramp").largest, 1);
  }
}

TEST(MaskFeather, EmptyAndFullMasksGiveZeroAndOne) {
  ZELVANE_REQUIRE_GPU(ctx);
  for (float v : {0.0f, 1.0f}) {
    SCOPED_TRACE(v);
    // The mask has the output's size, so once its pixels are read back no tile is near an edge,
    // and the result comes from the clearing pass alone, without a flood.
    auto mask = gpu::test::solid_texture(*ctx, 10, 6, {v, v, v, v});
    auto out = feather_of(*ctx, mask, 10, 6, 4.0f);
    for (auto b : out) ASSERT_EQ(b, v > 0 ? 255 : 0);
  }
}

TEST(MaskFeather, OneByOneRunsNoStepAndMaskOfAnotherSizeIsSampledNearest) {
  ZELVANE_REQUIRE_GPU(ctx);
  // The count is ceil(log2) of the longer side: 1920 gives 10.9, hence 11, while the exact power
  // 16 stays at 4.
  EXPECT_EQ(jump_flood_step_count(1, 1), 0u);
  EXPECT_EQ(jump_flood_step_count(1920, 1080), 11u);
  EXPECT_EQ(jump_flood_step_count(16, 3), 4u);
  // A 4 x 4 mask for a 1 x 1 output rules out the tile split. The single pass has step 0, reads
  // the mask and writes coverage at once; finding no other side, it falls back to distance 100000,
  // which is full coverage inside.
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
  // These take 2, 3 and 5 steps, where the 96 x 64 field would take 7.
  for (float feather : {3.0f, 10.0f, 40.0f}) {
    SCOPED_TRACE(feather);
    auto out = feather_of(*ctx, mask, w, h, feather);
    auto expected = gpu::test::make_pixels(w, h, [&](std::uint32_t x, std::uint32_t y) {
      const bool in = side[std::size_t(y) * w + x] != 0;
      // Brute force over every texel of the other side, starting from the same fallback distance
      // as the shader.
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
  // Half of 24 plus 2 is 14, hence 4 steps. Infinity saturates and is capped by the field's 11,
  // NaN converts to 0, and feather 100 would ask for 6 steps but a 4 x 4 field caps it at 2.
  EXPECT_EQ(feather_step_count(1920, 1080, 24.0f), 4u);
  EXPECT_EQ(feather_step_count(1920, 1080, std::numeric_limits<float>::infinity()), 11u);
  EXPECT_EQ(feather_step_count(1920, 1080, std::numeric_limits<float>::quiet_NaN()), 0u);
  EXPECT_EQ(feather_step_count(4, 4, 100.0f), 2u);
}

// Each texel of the w x h shape becomes a block of `scale` x `scale` equal pixels, so a larger
// mask still describes the same shape.
std::vector<std::uint8_t> side_pixels(std::uint32_t w, std::uint32_t h, std::uint32_t scale,
                                      const std::function<bool(std::uint32_t, std::uint32_t)>& inside) {
  return gpu::test::make_pixels(w * scale, h * scale, [&](std::uint32_t x, std::uint32_t y) {
    const float m = inside(x / scale, y / scale) ? 1.0f : 0.0f;
    return Rgba{m, m, m, m};
  });
}

// Shapes whose edges fall inside tiles, along tile borders, at the field's
// border, and far from most tiles: a disc, a one-texel line, a corner block
// and a lone texel.
bool shapes(std::uint32_t x, std::uint32_t y) {
  const float dx = float(x) - 70.5f, dy = float(y) - 60.0f;
  return dx * dx + dy * dy < 900.0f || (y == 100 && x > 20 && x < 180) || (x >= 176 && y < 16) || (x == 130 && y == 20);
}

// The flood near the edge only gives the very pixels of the flood over the
// whole field: the same mask at twice the size is sampled nearest, which
// floods everywhere.
TEST(MaskFeather, FloodNearTheEdgeGivesThePixelsOfTheWholeFlood) {
  ZELVANE_REQUIRE_GPU(ctx);
  const std::uint32_t w = 200, h = 130;
  // Mostly outside, and inverted: mostly inside.
  for (bool inverted : {false, true}) {
    const auto side = [&](std::uint32_t x, std::uint32_t y) { return shapes(x, y) != inverted; };
    auto mask = *ctx->create_texture_rgba8(w, h, side_pixels(w, h, 1, side), "mask");
    // An output texel centre x + 0.5 lands at 2x + 1 in this mask, on the line between two pixels
    // of one block. Both hold the same value, so nearest sampling reads the right side whichever
    // it picks.
    auto twice = *ctx->create_texture_rgba8(2 * w, 2 * h, side_pixels(w, h, 2, side), "mask-twice");
    for (float feather : {3.0f, 24.0f, 70.0f}) {
      SCOPED_TRACE(testing::Message() << "feather " << feather << (inverted ? " inverted" : ""));
      const auto regions = feather_regions(side_pixels(w, h, 1, side), w, h, feather);
      EXPECT_FALSE(regions.near_edge.empty());
      // Feather 70 takes 6 steps and reaches 63 texels, four tiles each way, which leaves no far
      // tile in this field. The smaller feathers reach one tile and must leave some, or the
      // comparison below would not exercise the split.
      EXPECT_EQ(regions.far_inside.empty() && regions.far_outside.empty(), feather > 50.0f);
      const auto near = feather_of(*ctx, mask, w, h, feather);
      const auto whole = feather_of(*ctx, twice, w, h, feather);
      // No tolerance here: both renderings must agree to the byte.
      EXPECT_EQ(gpu::test::compare_pixels(near, whole, w, h, 0, "feather-near-edge").largest, 0);
    }
  }
}

TEST(FeatherRegions, TilesNearTheEdgeWithinTheFloodsReach) {
  using R = gpu::PixelRect;
  struct Case {
    const char* name;
    std::uint32_t edge;  // texels left of it are inside
    float feather;
    // Compared as ordered lists, so the order in which rectangles are produced matters too.
    std::vector<R> near, inside, outside;
  };
  // A 100 x 50 field has 7 x 4 tiles of 16, the last column 4 texels wide and the last row 2 high.
  // All rows are alike, so their runs join into rectangles of full height. For edge 40 the mixed
  // tile is 32 to 47, and one tile more on each side gives x from 16 to 63.
  const Case cases[] = {
      {"all outside", 0, 24.0f, {}, {}, {R{0, 0, 100, 50}}},
      {"all inside", 100, 24.0f, {}, {R{0, 0, 100, 50}}, {}},
      // Reach 15: the edge's tile and one on each side.
      {"edge within a tile", 40, 24.0f, {R{16, 0, 48, 50}}, {R{0, 0, 16, 50}}, {R{64, 0, 36, 50}}},
      {"edge on a tile border", 48, 24.0f, {R{32, 0, 32, 50}}, {R{0, 0, 32, 50}}, {R{64, 0, 36, 50}}},
      // Reach 31: two tiles on each side; the last, narrow tile counts.
      {"wider feather", 40, 40.0f, {R{0, 0, 80, 50}}, {}, {R{80, 0, 20, 50}}},
      {"edge in the last tile", 99, 24.0f, {R{80, 0, 20, 50}}, {R{0, 0, 80, 50}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto regions = feather_regions(
        side_pixels(100, 50, 1, [&](std::uint32_t x, std::uint32_t) { return x < c.edge; }), 100, 50, c.feather);
    EXPECT_EQ(regions.near_edge, c.near);
    EXPECT_EQ(regions.far_inside, c.inside);
    EXPECT_EQ(regions.far_outside, c.outside);
  }
}

// Whatever the shapes, the two lists together cover every texel once.
TEST(FeatherRegions, CoverTheFieldOnce) {
  const std::uint32_t w = 200, h = 130;
  const auto regions = feather_regions(side_pixels(w, h, 1, shapes), w, h, 10.0f);
  std::vector<int> count(std::size_t{w} * h, 0);
  for (const auto* list : {&regions.near_edge, &regions.far_inside, &regions.far_outside}) {
    for (const gpu::PixelRect& r : *list) {
      // Asserted before counting, because a rectangle past the field would index outside `count`.
      ASSERT_LE(r.x + r.width, w);
      ASSERT_LE(r.y + r.height, h);
      for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
        for (std::uint32_t x = r.x; x < r.x + r.width; ++x) ++count[std::size_t{y} * w + x];
      }
    }
  }
  EXPECT_EQ(std::count(count.begin(), count.end(), 1), std::ptrdiff_t(count.size()));
  // The field has 13 x 9 = 117 tiles, so staying below 40 rectangles shows that runs and rows are
  // really merged.
  EXPECT_LT(regions.near_edge.size() + regions.far_inside.size() + regions.far_outside.size(), 40u);
}

}  // namespace
}  // namespace zelvane::masks
