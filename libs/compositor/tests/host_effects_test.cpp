/*
 * Checks effects worked out on the host, on plain byte vectors, against what the compositor
 * renders for the same layer with its effect passes. The fixture-based tests draw a picture,
 * compute the host's answer and compare the bytes within small tolerances. The host path runs in
 * order: host_effects turns chains into a plan or refuses them, effect_canvas sizes the result,
 * effected_rgba fills it, and effected_layer gives a layer without effects to draw it with. A
 * shorter path works directly on yuv420p planes. The remaining tests need no compositor and pin
 * down refusals, kernels, edge clamping and threaded bands.
 */
#include "zelvane/compositor/host_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "compositor_fixture.h"
#include "zelvane/compositor/compositor.h"
#include "zelvane/gpu/test_support.h"

namespace zelvane::compositor {
namespace {

using gpu::test::Rgba;
using render_passes::CompositorLayer;
using render_passes::EffectChain;
using render_passes::EffectPass;

// One axis of a separable Gaussian: the direction is (1, 0) for a horizontal pass and (0, 1) for a
// vertical one. The step is the spacing of the taps, so a fractional one such as 1.35 lands
// between texels.
EffectPass blur(float sigma, float step, bool vertical) {
  EffectPass p;
  p.shader = "gaussian-blur";
  p.uniforms.emplace("u_sigma", sigma);
  p.uniforms.emplace("u_step", step);
  p.uniforms.emplace("u_direction", std::vector<float>{vertical ? 0.0f : 1.0f, vertical ? 1.0f : 0.0f});
  return p;
}
// A full two-dimensional blur is the horizontal pass followed by the vertical one, both in a
// single chain.
EffectChain blurs(float sigma, float step) { return {blur(sigma, step, false), blur(sigma, step, true)}; }
// A factor of 0 turns each colour black, which is how the shadow cases below begin.
EffectPass brightness(float k) {
  EffectPass p;
  p.shader = "brightness";
  p.uniforms.emplace("u_brightness", k);
  return p;
}
// Gamma and gain stay at one and the intensity is full, so the cases differ only in their lift.
EffectPass lift(float r, float g, float b) {
  EffectPass p;
  p.shader = "lift-gamma-gain";
  p.uniforms.emplace("u_intensity", 1.0f);
  p.uniforms.emplace("u_lift", std::vector<float>{r, g, b});
  p.uniforms.emplace("u_gamma", std::vector<float>{1, 1, 1});
  p.uniforms.emplace("u_gain", std::vector<float>{1, 1, 1});
  return p;
}

// A picture with edges in colour and alpha: a blur of it tests every channel.
Rgba busy(std::uint32_t x, std::uint32_t y) {
  // Integer division makes cells of 5 x 3 pixels, and those whose indices sum to a multiple of
  // four are fully transparent. Pixel (0, 0) is in a hole; (5, 0) has sum 1 and alpha 128/255.
  const bool hole = (x / 5 + y / 3) % 4 == 0;
  return {float((x * 37 + y * 11) % 256) / 255.0f, float((x * 7 + y * 53) % 256) / 255.0f,
          ((x + y) % 2 != 0) ? 1.0f : 0.25f, hole ? 0.0f : float(128 + (x * y) % 128) / 255.0f};
}

class HostEffectsTest : public CompositorTest {
 protected:
  // Both are even, so a frame splits into whole 2 x 2 chroma blocks: 32 x 20 of them.
  static constexpr std::uint32_t W = 64, H = 40;

  // The layer over an opaque colour.
  std::vector<std::uint8_t> over_colour(const CompositorLayer& layer) {
    // The passes and the host's picture both go through here, so they meet the same background. As
    // it is opaque and coloured, an error in the alpha of either shows up as an error in colour.
    CompositorFrame f;
    f.width = W, f.height = H;
    f.background = {0.2f, 0.4f, 0.6f, 1.0f};
    f.layers.emplace_back(layer);
    return frame(std::move(f));
  }
};

TEST_F(HostEffectsTest, EffectedPicturesCompositeAsTheEffectPasses) {
  // The picture is a function of texel coordinates, sized pw x ph apart from its size on the
  // frame, so a case can stretch it. The place callback fills in the layer's placement.
  struct Case {
    const char* name;
    std::uint32_t pw, ph;
    std::function<Rgba(std::uint32_t, std::uint32_t)> picture;
    std::function<void(render_passes::LayerPlacement&)> place;
    float opacity;
    std::vector<EffectChain> effects;
  };
  // Takes the top left corner, while a placement holds the centre: at(20, 12, 24, 16) gives centre
  // (32, 20), the middle of the frame.
  const auto at = [](float x, float y, float w, float h) {
    return [=](render_passes::LayerPlacement& p) { p.center = {x + w / 2, y + h / 2}, p.size = {w, h}; };
  };
  // Unlike at, this takes the centre itself. The scale is applied to the size: 24 x 16 at 1.3
  // becomes 31.2 x 20.8. The flip makes a mirrored result differ from a correct one.
  const auto turned = [](float x, float y, float w, float h, float degrees, float scale) {
    return [=](render_passes::LayerPlacement& p) {
      p.center = {x, y}, p.size = {w * scale, h * scale}, p.rotation_degrees = degrees, p.flip_x = true;
    };
  };
  // The divisors are the last column and row of the frame, so red and green each run from 0 to
  // exactly 1.
  const auto opaque = [](std::uint32_t x, std::uint32_t y) {
    return Rgba{float(x) / 63.0f, float(y) / 39.0f, float((x * y) % 7) / 6.0f, 1.0f};
  };
  // Each entry of effects is one chain, and chains run in order. The cases cover clamping at the
  // frame's edge, fractional taps, scaling, rotation, and flat colours made by brightness 0 with
  // or without a lift.
  const Case cases[] = {
      {"upright blur", 24, 16, busy, at(20, 12, 24, 16), 1.0f, {blurs(3, 1)}},
      {"off the frame's corner, clamped", 24, 16, busy, at(-6, -4, 24, 16), 1.0f, {blurs(2.5f, 1)}},
      {"wide blur between texels", 24, 16, busy, at(16, 10, 24, 16), 1.0f, {blurs(9, 1.35f)}},
      {"two horizontal passes", 24, 16, busy, at(20, 12, 24, 16), 0.7f, {{blur(2, 1, false), blur(1.5f, 1, false)}}},
      {"covering the frame", W, H, opaque, at(0, 0, W, H), 1.0f, {blurs(3, 1)}},
      {"stretched, opacity", 12, 8, busy, at(10, 6, 36, 22), 0.8f, {blurs(2, 1)}},
      {"turned, scaled and flipped", 24, 16, busy, turned(32, 20, 24, 16, 15, 1.3f), 0.8f, {blurs(3, 1)}},
      {"black hard shadow", 24, 16, busy, at(23, 15, 24, 16), 0.8f, {{brightness(0)}}},
      {"red soft shadow",
       24,
       16,
       busy,
       at(23, 15, 24, 16),
       0.6f,
       {{brightness(0)}, {lift(0.9f, 0.1f, 0.2f)}, blurs(2, 1)}},
      {"graded, then blurred",
       24,
       16,
       busy,
       at(20, 12, 24, 16),
       1.0f,
       {{brightness(0), lift(0.5f, 0.5f, 0)}, blurs(1, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pixels = gpu::test::make_pixels(c.pw, c.ph, c.picture);
    comp_->insert_texture("picture", *ctx_->create_texture_rgba8(c.pw, c.ph, pixels, "picture"));
    CompositorLayer layer;
    layer.texture_key = "picture";
    c.place(layer.placement);
    layer.opacity = c.opacity;
    layer.effects = c.effects;
    // The reference: the layer still carries its effects, so the compositor runs them as passes.
    const auto passes = over_colour(layer);

    const auto effects = host_effects(layer.effects);
    ASSERT_TRUE(effects.has_value());
    const auto canvas = effect_canvas(layer, *effects, W, H);
    ASSERT_TRUE(canvas.has_value());
    const auto effected = effected_rgba(pixels, c.pw, c.ph, layer, *effects, *canvas, W, H);
    // The upload below takes its dimensions from the canvas, so the buffer must hold exactly four
    // bytes for each of its pixels.
    ASSERT_EQ(effected.size(), std::size_t{canvas->width} * canvas->height * 4);
    comp_->insert_texture("effected", *ctx_->create_texture_rgba8(canvas->width, canvas->height, effected, "effected"));
    // The effects are already in the pixels, so this layer must carry none, or they would be
    // applied twice. It must also count as texel aligned, in the turned and stretched cases too.
    const CompositorLayer drawn = effected_layer(layer, "effected", *canvas, 1.0f);
    EXPECT_TRUE(drawn.effects.empty());
    EXPECT_TRUE(texel_aligned(drawn, canvas->width, canvas->height));
    const auto host = over_colour(drawn);
    ASSERT_EQ(host.size(), passes.size());

    // The passes quantise their linear sampling's weights; the host weighs
    // the blur's in floats.
    int worst = 0;
    double total = 0;
    for (std::size_t i = 0; i < host.size(); ++i) {
      const int d = std::abs(int(host[i]) - int(passes[i]));
      worst = std::max(worst, d);
      total += d;
    }
    // The two bounds catch different faults: the first a single bad pixel, the second a slight
    // shift over the whole frame. If all differences were of one step, fewer than one byte in five
    // could have one.
    EXPECT_LE(worst, 2) << "at most two steps apart";
    EXPECT_LT(total / double(host.size()), 0.2) << "and mostly alike";
  }
}

// Compares blurring the planes themselves with blurring the RGBA picture and then converting it to
// planes.
TEST_F(HostEffectsTest, BlurredPlanesAreTheBlurredPictureInPlanes) {
  // Smooth colours, so the chroma taken once per 2 x 2 pixels is nearly the
  // same whether it is taken before the blur or after.
  const auto smooth = [](std::uint32_t x, std::uint32_t y) {
    return Rgba{0.1f + 0.8f * float(x) / float(W), 0.2f + 0.6f * float(y) / float(H),
                0.5f + 0.3f * std::sin(float(x + y) / 9.0f), 1.0f};
  };
  const auto pixels = gpu::test::make_pixels(W, H, smooth);
  // Laid out as yuv420p: 2560 bytes of luma, then 640 of U from 2560 and 640 of V from 3200.
  std::vector<std::uint8_t> planes(W * H + W * H / 2);
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      // Reads the bytes rather than calling smooth again, so that both paths start from the same
      // rounded colours.
      const std::uint8_t* p = &pixels[(y * W + x) * 4];
      const auto yuv = bt709_video_yuv({p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f});
      planes[y * W + x] = gpu::test::to_byte(yuv[0]);
      // The block's top left pixel writes its chroma. With even W and H, x + 1 and y + 1 stay
      // inside the picture. Pixel (2, 4) gives i = 2 * 32 + 1 = 65, so U goes to 2625 and V to
      // 3265.
      if (x % 2 == 0 && y % 2 == 0) {
        // The chroma of the block's mean colour, as the passes sample it.
        std::array<float, 3> mean{};
        for (const std::uint32_t at : {y * W + x, y * W + x + 1, (y + 1) * W + x, (y + 1) * W + x + 1}) {
          for (int i = 0; i < 3; ++i) mean[i] += pixels[at * 4 + i] / 255.0f / 4.0f;
        }
        const auto c = bt709_video_yuv(mean);
        const std::size_t i = (y / 2) * (W / 2) + x / 2;
        planes[W * H + i] = gpu::test::to_byte(c[1]);
        planes[W * H + W * H / 4 + i] = gpu::test::to_byte(c[2]);
      }
    }
  }
  comp_->insert_texture("picture", *ctx_->create_texture_rgba8(W, H, pixels, "picture"));
  CompositorLayer layer;
  layer.texture_key = "picture";
  layer.placement.center = {W / 2.0f, H / 2.0f};
  layer.placement.size = {float(W), float(H)};
  for (const float sigma : {1.5f, 3.0f, 7.0f}) {
    SCOPED_TRACE(sigma);
    layer.effects = {blurs(sigma, 1)};
    CompositorFrame f;
    f.width = W, f.height = H;
    f.layers.emplace_back(layer);
    const auto y = planes_of(f);

    const auto effects = host_effects(layer.effects);
    ASSERT_TRUE(effects.has_value());
    // The direct route through planes must be accepted here: the layer is upright and fills a
    // frame of the picture's own size.
    ASSERT_TRUE(effects_in_planes(layer, *effects, W, H, W, H));
    const auto host = effected_planes(planes, W, H, layer, *effects, W, H);
    ASSERT_EQ(host.size(), y.size());
    int worst = 0;
    // One bound covers luma and both chroma planes, since the buffers are compared from end to
    // end.
    for (std::size_t i = 0; i < host.size(); ++i) worst = std::max(worst, std::abs(int(host[i]) - int(y[i])));
    EXPECT_LE(worst, 2);
  }
}

// Planes back to RGBA: the picture the planes were drawn from, for smooth
// colours, whose chroma once per 2 x 2 pixels loses nothing that matters
// (at the edges a steep one cannot be told from its neighbour's).
TEST_F(HostEffectsTest, PlanesComeBackAsTheirPicture) {
  const auto smooth = [](std::uint32_t x, std::uint32_t y) {
    return Rgba{0.1f + 0.8f * float(x) / float(W), 0.2f + 0.6f * float(y) / float(H),
                0.5f + 0.2f * std::sin(float(x + y) / 20.0f), 1.0f};
  };
  const auto pixels = gpu::test::make_pixels(W, H, smooth);
  comp_->insert_texture("picture", *ctx_->create_texture_rgba8(W, H, pixels, "picture"));
  CompositorLayer layer;
  layer.texture_key = "picture";
  layer.placement.center = {W / 2.0f, H / 2.0f};
  layer.placement.size = {float(W), float(H)};
  CompositorFrame f;
  f.width = W, f.height = H;
  f.layers.emplace_back(layer);
  const auto planes = planes_of(f);
  ASSERT_EQ(planes.size(), std::size_t{W} * H * 3 / 2);
  const auto rgba = rgba_from_planes(planes, W, H);
  ASSERT_EQ(rgba.size(), pixels.size());
  // Border pixels get their own, looser bound, so that they don't hide an error inside.
  int inside = 0, edge = 0;
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    const std::size_t x = i / 4 % W, y = i / 4 / W;
    // A reference, so the next line raises whichever maximum this pixel belongs to. Byte 1000 is
    // pixel 250, at x = 58, y = 3, and counts as inside.
    int& worst = (x == 0 || y == 0 || x == W - 1 || y == H - 1) ? edge : inside;
    worst = std::max(worst, std::abs(int(rgba[i]) - int(pixels[i])));
  }
  EXPECT_LE(inside, 2);
  EXPECT_LE(edge, 6);
  // A buffer that doesn't fit the dimensions yields an empty result, not a partial picture. One
  // byte short is enough, and so is a width of 63 for planes made at 64.
  EXPECT_TRUE(rgba_from_planes(std::span(planes).first(planes.size() - 1), W, H).empty());
  EXPECT_TRUE(rgba_from_planes(planes, W - 1, H).empty());
}

TEST(HostEffects, ChainsTheHostCannotDrawAreRefused) {
  EffectPass diagonal = blur(2, 1, false);
  // Assigned through the index because blur() has already set this uniform; emplacing would keep
  // the old direction.
  diagonal.uniforms["u_direction"] = std::vector<float>{0.7f, 0.7f};
  EffectPass vignette;
  vignette.shader = "vignette";
  EffectPass no_sigma = blur(2, 1, false);
  no_sigma.uniforms.erase("u_sigma");
  const std::vector<std::vector<EffectChain>> refused = {
      {{diagonal}},
      {{vignette}},
      {{no_sigma}},
      {{brightness(0.5f)}},               // the picture's own colours, scaled
      {{lift(0.2f, 0.2f, 0.2f)}},         // a grade of the picture's colours
      {blurs(2, 1), {brightness(0.5f)}},  // scaled colours, blurred or not
      {{blur(2, 400, false)}},            // reaching beyond any frame
  };
  for (const auto& chains : refused) EXPECT_FALSE(host_effects(chains).has_value());

  // Brightness 0.5 is refused on its own above but accepted here: after brightness 0 the colour is
  // flat, so later grades can be folded into one value.
  const auto shadow = host_effects({{brightness(0)}, {lift(1, 0, 0)}, {brightness(0.5f)}, blurs(2, 1)});
  ASSERT_TRUE(shadow.has_value());
  ASSERT_TRUE(shadow->flat.has_value());
  // The folded colour is rounded to eight bits as the passes would store it: red 1 halved is
  // 127.5, which becomes 128. A plain 0.5 would miss by about 0.002 and fail.
  EXPECT_NEAR((*shadow->flat)[0], 128 / 255.0f, 1e-6);
  EXPECT_EQ((*shadow->flat)[1], 0.0f);
  EXPECT_EQ(shadow->blurs.size(), 2u);

  // A perspective has no canvas the host draws.
  CompositorLayer pinned;
  // The plan used here is a valid one, so the refusal comes from the corner pin alone.
  pinned.texture_key = "p";
  pinned.placement.center = {32, 20};
  pinned.placement.size = {20, 10};
  pinned.placement.corner_pin = render_passes::CornerPin{{{0.1f, 0.1f}, {0.9f, 0.2f}, {0.0f, 0.9f}, {1.0f, 1.0f}}};
  EXPECT_FALSE(effect_canvas(pinned, *shadow, 64, 40).has_value());
}

// A kernel is a run of weights for whole texels, with first as the offset of its first weight from
// the centre.
TEST(HostEffects, KernelsSumToOneAndKeepTheirWeightedTaps) {
  struct Case {
    HostBlur blur;
    float scale;
    std::int32_t reach_at_least, reach_at_most;
  };
  const Case cases[] = {
      {{3, 1, false}, 1.0f, 12, 15},      // 4 sigma and more: the weights that matter
      {{3, 1, false}, 0.5f, 6, 8},        // half size, half the reach
      {{30, 3, true}, 1.0f, 89, 90},      // the 61 taps reach 90 pixels
      {{0.0001f, 1, false}, 1.0f, 0, 0},  // a zero blur copies
      {{5, 1.5f, false}, 1.0f, 21, 25},   // taps between texels
  };
  for (const Case& c : cases) {
    const BlurKernel k = blur_kernel(c.blur, c.scale);
    float sum = 0;
    for (const float w : k.weights) sum += w;
    EXPECT_NEAR(sum, 1.0f, 1e-5);
    const std::int32_t reach = -k.first;
    EXPECT_GE(reach, c.reach_at_least) << c.blur.sigma;
    EXPECT_LE(reach, c.reach_at_most) << c.blur.sigma;
    // With first = -12, 25 weights end at -12 + 25 - 1 = 12, as far to the right as to the left.
    EXPECT_EQ(k.first + std::int32_t(k.weights.size()) - 1, reach) << "symmetric";
  }

  // Rows and columns of one sample clamp to it: a constant stays constant,
  // and a step is blurred the same way along either axis.
  const BlurKernel k = blur_kernel({2, 1, false}, 1.0f);
  // The same 20 samples serve as a picture 20 wide and 1 high, then 1 wide and 20 high. The
  // kernel's own vertical flag is false for both: the function called decides the axis.
  std::vector<std::uint8_t> row(20), along(20), down(20);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = i < 10 ? 10 : 200;
  blur_rows(row, along, 20, 1, 1, k);
  blur_columns(row, down, 1, 20, 1, k);
  EXPECT_EQ(along, down);
  // The ends keep their exact values only if samples beyond the edge repeat the last one; taking
  // them as zero would darken both.
  EXPECT_EQ(along.front(), 10);
  EXPECT_EQ(along.back(), 200);
  EXPECT_TRUE(std::is_sorted(along.begin(), along.end()));
  // On either side of the step the two values mix 10 and 200 in mirrored shares, so they add up to
  // 210, give or take rounding.
  EXPECT_NEAR(along[9] + along[10], 210, 1);
}

// Large pictures are drawn in bands of rows on a few threads: the rows on
// either side of a band's seam are those of a small picture (one band) cut
// from around it.
TEST(HostEffects, BandsOfThreadsGiveTheOneBandPicture) {
  constexpr std::uint32_t BW = 1000, BH = 600;  // two bands, their seam at row 300
  std::vector<std::uint8_t> big(BW * BH);
  // Repeatable noise: neighbouring samples and rows differ, so a row read from the wrong place
  // doesn't pass by chance.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  const BlurKernel k = blur_kernel({3, 1, true}, 1.0f);
  const std::uint32_t from = 280, rows = 40;  // the cut: rows 280..320
  const std::span<const std::uint8_t> cut(big.data() + from * BW, rows * BW);
  std::vector<std::uint8_t> out(big.size()), small(cut.size());
  blur_columns(big, out, BW, BH, 1, k);
  blur_columns(cut, small, BW, rows, 1, k);
  const std::uint32_t reach = std::uint32_t(-k.first);
  // Rows within reach of the cut's top or bottom clamp to its edge, where the big picture has real
  // rows, so they are skipped. A reach of 12 leaves rows 292 to 307 of the big picture, on both
  // sides of the seam.
  for (std::uint32_t y = reach; y < rows - reach; ++y) {
    ASSERT_TRUE(std::equal(small.begin() + y * BW, small.begin() + (y + 1) * BW, out.begin() + (from + y) * BW))
        << "column pass, row " << from + y;
  }
  // A row pass reads nothing from other rows, so all 40 rows of the cut must match, with no
  // margin.
  blur_rows(big, out, BW, BH, 1, k);
  blur_rows(cut, small, BW, rows, 1, k);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), out.begin() + from * BW)) << "row pass";

  // yuv420p to RGBA in four bands of 60 chroma rows: luma rows 236..244 cut
  // with their chroma rows 118..122.
  constexpr std::uint32_t PW = 640, PH = 480;
  std::vector<std::uint8_t> planes(PW * PH * 3 / 2);
  // The values run from 40 to 209, which keeps luma and chroma within video range.
  for (std::size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<std::uint8_t>(40 + (i * 40503u >> 10) % 170);
  const auto rgba = rgba_from_planes(planes, PW, PH);
  ASSERT_EQ(rgba.size(), std::size_t{PW} * PH * 4);
  // Eight luma rows around the seam at row 240, followed by four rows of 320 bytes from each
  // chroma plane: 5120 + 2 * 1280 = 7680 bytes, a complete 640 x 8 picture.
  std::vector<std::uint8_t> piece(planes.begin() + 236 * PW, planes.begin() + 244 * PW);
  for (const std::size_t plane : {std::size_t{PW} * PH, std::size_t{PW} * PH * 5 / 4}) {
    const auto at = planes.begin() + static_cast<std::ptrdiff_t>(plane + 118 * PW / 2);
    piece.insert(piece.end(), at, at + 4 * PW / 2);
  }
  const auto piece_rgba = rgba_from_planes(piece, PW, 8);
  ASSERT_EQ(piece_rgba.size(), std::size_t{PW} * 8 * 4);
  // Compares rows 2 to 5 of the piece with rows 238 to 241 of the whole, two on each side of the
  // seam. The outer two rows at each end are left out, as their chroma may depend on rows beyond
  // the cut.
  EXPECT_TRUE(
      std::equal(piece_rgba.begin() + 2 * PW * 4, piece_rgba.begin() + 6 * PW * 4, rgba.begin() + 238 * PW * 4));
}

}  // namespace
}  // namespace zelvane::compositor
