/*
 * Draws small textures through the compositor on a GPU context, reads the result back and compares
 * its bytes with values worked out on the CPU. The base fixture makes a compositor for the test
 * and has helpers that store textures by key, build layers and read frames; the placement and
 * plane fixtures extend it. Work is recorded into a command encoder and takes effect once that
 * encoder is submitted, so a failed layer can be dropped before it draws. Several tests also
 * compare the context's counters before and after a frame, which fixes how many passes or textures
 * it may cost. The last tests repeat the comparison for Y, U and V planes, drawn by the GPU and by
 * the host.
 */
#include "zelvane/compositor/compositor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "zelvane/gpu/test_support.h"

namespace zelvane::compositor {
namespace {

using render_passes::CompositorLayer;
using render_passes::CornerPin;
using render_passes::EffectChain;
using render_passes::EffectPass;
using render_passes::LayerDifferenceKey;
using render_passes::LayerMask;
using render_passes::LayerMatte;
using render_passes::MatteMode;
using render_passes::TransitionPass;

using gpu::test::Rgba;

// Base fixture. Googletest builds a new object for each test, so stored textures, pooled targets
// and cached masks do not carry over through comp_. The context is a borrowed pointer, and its
// counters are compared as differences, not as absolute values.
class CompositorTest : public ::testing::Test {
 protected:
  // GTEST_SKIP and ASSERT return from this function only. With no context the test is skipped and
  // ctx_ stays null, which TearDown and the derived SetUp have to allow for.
  void SetUp() override {
    std::string why;
    ctx_ = gpu::test::shared_test_context(&why);
    if (ctx_ == nullptr) GTEST_SKIP() << why;
    auto c = create_compositor(*ctx_);
    ASSERT_TRUE(c.has_value()) << (c ? "" : c.error());
    comp_ = std::make_unique<Compositor>(std::move(*c));
  }
  // Googletest calls this even when SetUp skipped, hence the null check. Errors the device
  // collected during the test fail it here, even if the pixels it compared were right.
  void TearDown() override {
    if (ctx_ != nullptr) {
      auto errors = ctx_->take_device_errors();
      EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    }
  }
  // Solid-colour overload. A braced colour such as {1, 0, 0, 1} can only land here, because a
  // template parameter cannot be deduced from a braced list.
  void put(const std::string& key, std::uint32_t w, std::uint32_t h, Rgba c) {
    comp_->insert_texture(key, gpu::test::solid_texture(*ctx_, w, h, c));
  }
  // Overload for pictures that vary: f(x, y) returns the colour of one texel, and the key doubles
  // as the texture's label.
  template <class F>
  void put(const std::string& key, std::uint32_t w, std::uint32_t h, F f) {
    comp_->insert_texture(key, *ctx_->create_texture_rgba8(w, h, gpu::test::make_pixels(w, h, f), key));
  }
  // Full-frame layer of the texture under `key`.
  static CompositorLayer full(const std::string& key, std::uint32_t w, std::uint32_t h) {
    // Placement is in frame pixels and anchored at the centre: a 6 x 4 texture gets centre (3, 2)
    // and size 6 x 4, so it covers x 0..6 and y 0..4.
    CompositorLayer l;
    l.texture_key = key;
    l.placement.center = {w / 2.0f, h / 2.0f};
    l.placement.size = {float(w), float(h)};
    return l;
  }
  // A frame that fails is reported with its own error text and gives an empty vector. The
  // expectation here does not stop the calling test.
  std::vector<std::uint8_t> frame(CompositorFrame f) {
    auto out = composite_frame(*comp_, *ctx_, f);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
    if (!out) return {};
    return ctx_->read_rgba8(*out);
  }
  // Runs one layer without the frame around it, so the result keeps the layer's own alpha and has
  // no background mixed in. Recycling first lets this call reuse targets of earlier calls; their
  // pixels have already been copied out as bytes by then.
  std::vector<std::uint8_t> layer_alone(const CompositorLayer& l, std::uint32_t w, std::uint32_t h) {
    comp_->pool.recycle();
    gpu::CommandEncoder enc;
    auto t = composite_layer(*comp_, *ctx_, enc, w, h, l);
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error());
    if (!t) return {};
    // Recording alone draws nothing. The submit has to come before the read, and it consumes the
    // encoder.
    ctx_->submit(std::move(enc));
    return ctx_->read_rgba8(*t);
  }
  // Compares one RGBA pixel, with the tolerance counted in 8-bit steps. The width must be the one
  // the pixels were read with, since it is used as the row stride.
  static void expect_pixel(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x, std::uint32_t y,
                           Rgba e, int tol = 1) {
    // Rows are tightly packed, four bytes to a pixel: at w = 8, pixel (7, 3) starts at byte (3 * 8
    // + 7) * 4 = 124.
    const auto* p = &px[(std::size_t{y} * w + x) * 4];
    const float v[4] = {e.r, e.g, e.b, e.a};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(p[i], gpu::test::to_byte(v[i]), tol) << "pixel (" << x << ", " << y << ") channel " << i;
    }
  }
  // Borrowed, not owned; null means that the test was skipped.
  gpu::GpuContext* ctx_ = nullptr;
  std::unique_ptr<Compositor> comp_;
};

// ---------------------------------------------------------------- pool, store

TEST_F(CompositorTest, PoolHandsOutDistinctTargetsAndReusesThemLastInFirstOut) {
  auto& pool = comp_->pool;
  // Hands back whatever is still in use, so that the counts below start from a known state.
  pool.recycle();
  auto a = pool.acquire(*ctx_, 5, 3, "first");
  auto b = pool.acquire(*ctx_, 5, 3, "second");
  EXPECT_FALSE(a.same_texture(b));
  EXPECT_EQ(a.label(), "first");
  pool.recycle();
  // Free targets are counted by size. Recycling pushed a and then b, so b is on top of the 5 x 3
  // stack.
  EXPECT_EQ(pool.free_count(5, 3), 2u);
  auto c = pool.acquire(*ctx_, 5, 3, "third");
  auto d = pool.acquire(*ctx_, 5, 3, "fourth");
  EXPECT_TRUE(c.same_texture(b));  // last pushed comes out first
  EXPECT_TRUE(d.same_texture(a));
  EXPECT_EQ(c.label(), "second");  // reuse does not rename
  pool.recycle();
  pool.recycle();  // an empty in-use list changes nothing
  EXPECT_EQ(pool.free_count(5, 3), 2u);
  EXPECT_EQ(pool.in_use_count(), 0u);
  // Drops the targets that wait in the free lists. Both 5 x 3 targets are idle at this point, so
  // the count falls from 2 to 0.
  pool.release_idle();
  EXPECT_EQ(pool.free_count(5, 3), 0u);
}

// Pass counts and labels can be read from the encoder as soon as they are recorded, so this test
// never submits it.
TEST_F(CompositorTest, PlainLayerIsOneLayerPassAndAFrameSizedMaskIsBoundAsItIs) {
  put("img", 6, 4, {1, 0, 0, 1});
  put("mask", 6, 4, {1, 1, 1, 1});
  put("small", 3, 2, {1, 1, 1, 1});
  gpu::CommandEncoder enc;
  auto t = composite_layer(*comp_, *ctx_, enc, 6, 4, full("img", 6, 4));
  ASSERT_TRUE(t.has_value());
  // A layer without mask, matte, effects or transitions must not pay for passes that would only
  // copy it.
  ASSERT_EQ(enc.passes().size(), 1u);
  EXPECT_EQ(enc.passes()[0].label, "compositor-layer-pass");
  EXPECT_EQ(t->label(), "compositor-layer");
  // The values are key, feather and inverted. With no feather, no inversion and a matching size
  // there is nothing to compute, so the stored texture itself comes back and not a copy.
  auto same = apply_layer_masks(*comp_, *ctx_, enc, 6, 4, {"mask", 0, false});
  EXPECT_TRUE(same->same_texture(*comp_->store.find("mask")));
  // A 3 x 2 mask does not fit the 6 x 4 frame, so it is first stretched into a pooled target,
  // which the label of the copy step shows.
  auto stretched = apply_layer_masks(*comp_, *ctx_, enc, 6, 4, {"small", 0, false});
  EXPECT_EQ(stretched->width(), 6u);
  EXPECT_EQ(stretched->label(), "compositor-copy-texture");
}

TEST_F(CompositorTest, StoreReplacesByKeyAndEvictsEntriesNoFrameUses) {
  auto& store = comp_->store;
  auto t1 = gpu::test::solid_texture(*ctx_, 2, 2, {1, 0, 0, 1});
  auto t2 = gpu::test::solid_texture(*ctx_, 2, 2, {0, 1, 0, 1});
  store.insert_texture("k", t1);
  store.insert_texture("k", t2);
  EXPECT_EQ(store.size(), 1u);
  // The one handle left is the local t1. A higher count would mean that the store still keeps the
  // replaced texture alive.
  EXPECT_EQ(t1.handle_count(), 1);  // the store dropped its clone of the old texture
  EXPECT_TRUE(store.find("k")->same_texture(t2));
  store.insert_texture("stale", t1);
  // Both entries were inserted before this frame began. The lookup of "k" on the next line is a
  // use as well as a check: it is what saves "k" from the eviction, while "stale" is not looked up
  // and goes.
  store.begin_frame();
  ASSERT_NE(store.find("k"), nullptr);
  EXPECT_EQ(store.evict_unused(1), 1u);
  EXPECT_EQ(store.find("stale"), nullptr);
  // The result tells whether the key was present, so a second removal is harmless and returns
  // false.
  EXPECT_TRUE(store.remove_texture("k"));
  EXPECT_FALSE(store.remove_texture("k"));
  EXPECT_EQ(store.size(), 0u);
}

TEST_F(CompositorTest, CopyTextureStretchesIntoAPooledTargetAndLeavesTheSource) {
  // The colour changes at x = 8 of 16, which becomes x = 4 of 8 after the copy. The probes sit in
  // the outer columns, far from that edge, so filtering cannot blur them.
  put("src", 16, 8, [](std::uint32_t x, std::uint32_t) { return x < 8 ? Rgba{1, 0, 0, 1} : Rgba{0, 0, 1, 1}; });
  CompositorTexture src = *comp_->store.find("src");
  gpu::CommandEncoder enc;
  auto out = copy_texture(*comp_, *ctx_, enc, src, 8, 4);
  EXPECT_EQ(out.width(), 8u);
  EXPECT_EQ(out.label(), "compositor-copy-texture");
  ctx_->submit(std::move(enc));
  auto px = ctx_->read_rgba8(out);
  expect_pixel(px, 8, 0, 0, {1, 0, 0, 1});
  expect_pixel(px, 8, 7, 3, {0, 0, 1, 1});
  // The source must still be 16 wide with blue in its last column, which shows that the copy wrote
  // to another texture.
  expect_pixel(ctx_->read_rgba8(src), 16, 15, 0, {0, 0, 1, 1});
}

// ---------------------------------------------------------------- blend

double lum(const double c[3]) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
// Pulls a colour back into 0..1 by moving its channels towards their luminance, which stays the
// same. For (1.2, 0.5, 0.5) the luminance is 0.71 and the factor 0.29 / 0.49, giving about (1,
// 0.586, 0.586), again with luminance 0.71.
void clip_color(double c[3]) {
  // All three are measured before the loops change c. Measuring again inside a loop would scale
  // later channels by a different factor.
  double l = lum(c), n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  // The luminance has to lie in 0..1, as it does when set_lum calls with the luminance of a real
  // colour. A minimum below 0 is then below l, and a maximum above 1 is above l, so neither
  // divisor is zero.
  if (n < 0)
    for (int i = 0; i < 3; ++i) c[i] = l + (c[i] - l) * l / (l - n);
  if (x > 1)
    for (int i = 0; i < 3; ++i) c[i] = l + (c[i] - l) * (1 - l) / (x - l);
}
// The luminance weights 0.3, 0.59 and 0.11 add up to 1, so adding d to each channel raises the
// luminance by exactly d. The shift can leave 0..1, which is why the clip follows.
void set_lum(double c[3], double l) {
  double d = l - lum(c);
  for (int i = 0; i < 3; ++i) c[i] += d;
  clip_color(c);
}
// Stretches the channels so that the smallest becomes 0 and the largest s: (0.2, 0.5, 0.8) with s
// = 0.3 gives (0, 0.15, 0.3). A grey has no spread to scale and becomes black instead of dividing
// by zero; set_lum then restores its brightness.
void set_sat(double c[3], double s) {
  double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  for (int i = 0; i < 3; ++i) c[i] = mx <= mn ? 0 : (c[i] - mn) * s / (mx - mn);
}
double sat(const double c[3]) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// CPU reference for the blend result before opacity, with b the scene below and l the layer. Modes
// 1 to 12 work channel by channel; 13 to 16 need the three channels together and overwrite out
// after the loop. A mode without a case leaves the layer's colour.
void blend_rgb(const double b[3], const double l[3], int mode, double out[3]) {
  for (int i = 0; i < 3; ++i) {
    double x = b[i], y = l[i], r = y;
    switch (mode) {
      case 1: r = std::min(x, y); break;
      case 2: r = x * y; break;
      // At x = 0.9, y = 0.5 this is 1 - 0.1 / 0.5 = 0.8. A layer channel of 0 gives 0 even over a
      // full base, and the floor of 0.0001 limits the quotient for tiny values.
      case 3: r = y <= 0 ? 0 : 1 - std::min(1.0, (1 - x) / std::max(0.0001, y)); break;
      case 4: r = std::max(x, y); break;
      case 5: r = 1 - (1 - x) * (1 - y); break;
      case 6: r = std::min(1.0, x + y); break;
      // The counterpart of mode 3: x = 0.3, y = 0.5 gives 0.3 / 0.5 = 0.6. A full layer channel
      // gives 1 even over a base of 0.
      case 7: r = y >= 1 ? 1 : std::min(1.0, x / std::max(0.0001, 1 - y)); break;
      // The base picks the branch here. Mode 10 has the same two formulas but lets the layer pick,
      // so a shader that swapped the inputs would fail both.
      case 8: r = x >= 0.5 ? 1 - 2 * (1 - x) * (1 - y) : 2 * x * y; break;
      case 9: {
        if (y <= 0.5) {
          r = x - (1 - 2 * y) * x * (1 - x);
        } else {
          // The two curves meet at x = 0.25, where the square root and the polynomial both give
          // 0.5, so the result has no step there.
          double d = x > 0.25 ? std::sqrt(x) : ((16 * x - 12) * x + 4) * x;
          r = x + (2 * y - 1) * (d - x);
        }
        break;
      }
      case 10: r = y >= 0.5 ? 1 - 2 * (1 - x) * (1 - y) : 2 * x * y; break;
      case 11: r = std::fabs(x - y); break;
      case 12: r = x + y - 2 * x * y; break;
      default: break;
    }
    out[i] = r;
  }
  double t[3];
  // In these modes the saturation must be set before the luminance: set_sat moves the smallest
  // channel to 0 and so changes the brightness that set_lum then fixes.
  switch (mode) {
    case 13:
      // Hue of the layer with the saturation and luminance of the base. The size has to come from
      // t, because l and b are pointers here and not arrays.
      std::memcpy(t, l, sizeof t);
      set_sat(t, sat(b));
      set_lum(t, lum(b));
      std::memcpy(out, t, sizeof t);
      break;
    case 14:
      // Hue and luminance of the base with the saturation of the layer.
      std::memcpy(t, b, sizeof t);
      set_sat(t, sat(l));
      set_lum(t, lum(b));
      std::memcpy(out, t, sizeof t);
      break;
    case 15:
      // Hue and saturation of the layer with the luminance of the base.
      std::memcpy(t, l, sizeof t);
      set_lum(t, lum(b));
      std::memcpy(out, t, sizeof t);
      break;
    case 16:
      // The reverse of mode 15: the base's colour takes the layer's luminance.
      std::memcpy(t, b, sizeof t);
      set_lum(t, lum(l));
      std::memcpy(out, t, sizeof t);
      break;
    default: break;
  }
}

TEST_F(CompositorTest, AllSeventeenBlendModesFollowTheirFormulas) {
  const std::uint32_t W = 8, H = 8;
  // Base: a ramp over x in red and over y in green; layer: the reverse ramps.
  auto base_colour = [](std::uint32_t x, std::uint32_t y) { return Rgba{x / 7.0f, y / 7.0f, 0.5f, 1}; };
  // Blue is exactly 0 in the first column and 1 in the last, so the special cases of modes 3 and 7
  // are reached. The alpha of 0.75 makes the mix with the scene count as well.
  auto layer_colour = [](std::uint32_t x, std::uint32_t y) {
    return Rgba{1 - y / 7.0f, (x + y) / 14.0f, x == 0 ? 0.0f : (x == 7 ? 1.0f : 0.3f), 0.75f};
  };
  put("base", W, H, base_colour);
  put("layer", W, H, layer_colour);
  // The reference starts from the stored 8-bit values. Starting from the float colours would add
  // the rounding of the upload to the one step of tolerance.
  auto base_px = ctx_->read_rgba8(*comp_->store.find("base"));
  auto layer_px = ctx_->read_rgba8(*comp_->store.find("layer"));
  // 17 and 18 lie beyond the last formula and are expected to look like mode 0.
  for (int mode = 0; mode <= 18; ++mode) {
    SCOPED_TRACE(mode);
    CompositorFrame f;
    f.width = W;
    f.height = H;
    // The opaque base layer covers the transparent background completely, so the scene under the
    // tested layer has alpha 1 and the short mixing formula below holds.
    f.background = {0, 0, 0, 0};
    f.layers.emplace_back(full("base", W, H));
    auto l = full("layer", W, H);
    l.blend_mode = static_cast<std::uint8_t>(mode);
    f.layers.emplace_back(std::move(l));
    auto got = frame(std::move(f));
    auto expected = gpu::test::make_pixels(W, H, [&](std::uint32_t x, std::uint32_t y) {
      Rgba bb = gpu::test::pixel_at(base_px, W, x, y), ll = gpu::test::pixel_at(layer_px, W, x, y);
      double b[3] = {bb.r, bb.g, bb.b}, lc[3] = {ll.r, ll.g, ll.b}, B[3];
      blend_rgb(b, lc, mode > 16 ? 0 : mode, B);
      Rgba o;
      double la = ll.a;
      // Over an opaque scene the blended colour is weighted by the layer's alpha: with la = 0.75,
      // a base of 0 and a blend result of 1 the channel becomes 0.75, and the alpha stays 1.
      o.r = float((1 - la) * b[0] + la * B[0]);
      o.g = float((1 - la) * b[1] + la * B[1]);
      o.b = float((1 - la) * b[2] + la * B[2]);
      o.a = 1;
      return o;
    });
    EXPECT_LE(gpu::test::compare_pixels(got, expected, W, H, 1, "blend-" + std::to_string(mode)).largest, 1);
  }
}

TEST_F(CompositorTest, BlendOverTransparentSceneKeepsStraightColour) {
  // A half-transparent red layer over a transparent background stays red with
  // alpha 0.5 (not the darkened (0.5, 0, 0, 0.5)); a fully transparent layer
  // pixel leaves the scene as it was.
  put("red", 4, 4, [](std::uint32_t x, std::uint32_t) { return x < 2 ? Rgba{1, 0, 0, 0.5f} : Rgba{0, 1, 0, 0}; });
  CompositorFrame f;
  f.width = 4;
  f.height = 4;
  // Colour without alpha: none of it may tint the half-transparent red, yet it must come through
  // unchanged where the layer is clear.
  f.background = {0.2f, 0.4f, 0.6f, 0};
  f.layers.emplace_back(full("red", 4, 4));
  auto px = frame(std::move(f));
  expect_pixel(px, 4, 0, 0, {1, 0, 0, 0.5f});
  expect_pixel(px, 4, 3, 3, {0.2f, 0.4f, 0.6f, 0});
}

// ---------------------------------------------------------------- the other passes

// The mask pass reads the texel under each pixel of both inputs, not a blend
// of neighbours: on noise, every byte follows from the same texels.
TEST_F(CompositorTest, MaskPassReadsTheTexelUnderEachPixel) {
  // With sides of 67 and 45, texel centres such as 0.5 / 67 have no exact binary value. A filtered
  // read would mix in a little of a neighbour there, and on noise that shows up against a
  // tolerance of 0.
  const std::uint32_t W = 67, H = 45;
  // The fixed seed makes a failure repeatable. The generator is captured by reference, so the
  // second call continues the sequence and the mask differs from the layer.
  std::uint32_t state = 12345;
  auto noise = [&] {
    std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
    for (auto& b : px) {
      state = state * 1664525u + 1013904223u;
      // The top byte is used because the low bits of such a generator repeat after short periods.
      b = static_cast<std::uint8_t>(state >> 24);
    }
    return px;
  };
  const auto layer_px = noise(), mask_px = noise();
  auto layer = *ctx_->create_texture_rgba8(W, H, layer_px, "noise-layer");
  auto mask = *ctx_->create_texture_rgba8(W, H, mask_px, "noise-mask");
  // Both modes read the mask's alpha, plain in 0 and inverted in 2, so the expected byte needs no
  // luminance and can be exact.
  for (std::uint32_t mode : {0u, 2u}) {
    SCOPED_TRACE(mode);
    comp_->pool.recycle();
    gpu::CommandEncoder enc;
    auto out = mask_pass(*comp_, *ctx_, enc, layer, mask, mode, W, H);
    ctx_->submit(std::move(enc));
    std::vector<std::uint8_t> expected = layer_px;
    // Starts at the first alpha byte and steps by pixel; the colour bytes must pass through
    // untouched. A mask byte of 51 is 0.2, so a layer alpha of 200 becomes 40 in mode 0 and 160 in
    // mode 2.
    for (std::size_t i = 3; i < expected.size(); i += 4) {
      const double m = mask_px[i] / 255.0;
      const double coverage = mode == 0 ? m : 1.0 - m;
      expected[i] = static_cast<std::uint8_t>(std::lround(layer_px[i] * coverage));
    }
    EXPECT_EQ(gpu::test::compare_pixels(ctx_->read_rgba8(out), expected, W, H, 0, "mask-pass-noise").largest, 0);
  }
}

TEST_F(CompositorTest, MaskModesDifferenceKeyCompositeAndSceneMix) {
  const std::uint32_t W = 4, H = 4;
  auto layer = gpu::test::solid_texture(*ctx_, W, H, {0.9f, 0.5f, 0.1f, 0.8f});
  auto mask = gpu::test::solid_texture(*ctx_, W, H, {0.5f, 0.2f, 1.0f, 0.6f});
  // 0.1063 + 0.1430 + 0.0722 gives about 0.322. The mask's own alpha of 0.6 does not enter the
  // luma modes.
  const float luma = 0.2126f * 0.5f + 0.7152f * 0.2f + 0.0722f * 1.0f;
  // Indexed by mode: alpha, luma, inverted alpha, inverted luma. Mode 4 has no rule of its own and
  // is expected to act like mode 0.
  const float alpha_for_mode[] = {0.6f, luma, 0.4f, 1 - luma, 0.6f};
  for (std::uint32_t mode = 0; mode < 5; ++mode) {
    SCOPED_TRACE(mode);
    comp_->pool.recycle();
    gpu::CommandEncoder enc;
    auto out = mask_pass(*comp_, *ctx_, enc, layer, mask, mode, W, H);
    EXPECT_EQ(out.label(), "compositor-masked-texture");
    ctx_->submit(std::move(enc));
    expect_pixel(ctx_->read_rgba8(out), W, 1, 1, {0.9f, 0.5f, 0.1f, 0.8f * alpha_for_mode[mode]});
  }
  // Difference key: a change of 0.3 in one channel against threshold 0.1 and
  // smoothness 0.4 gives smoothstep(0.1, 0.5, 0.3) = 0.5; identical pixels 0.
  auto ref = *ctx_->create_texture_rgba8(
      W, H,
      gpu::test::make_pixels(W, H,
                             [](std::uint32_t x, std::uint32_t) {
                               // The left half has the layer's colour and the right half differs
                               // by 0.3 in green. The alpha differs from the layer's 0.8 on both
                               // sides, so the zero expected on the left also shows that alpha is
                               // not compared.
                               return x < 2 ? Rgba{0.9f, 0.5f, 0.1f, 1} : Rgba{0.9f, 0.2f, 0.1f, 1};
                             }),
      "ref");
  struct Key {
    float threshold, smoothness, right;
  };
  // The second key has a threshold below 0 and no smoothness. Identical pixels must still vanish,
  // so the threshold cannot be used as it stands: against -1 even a difference of 0 would count as
  // a change.
  for (Key k : {Key{0.1f, 0.4f, 0.5f}, Key{-1.0f, 0.0f, 1.0f}}) {
    comp_->pool.recycle();
    gpu::CommandEncoder enc;
    auto out = difference_key_pass(*comp_, *ctx_, enc, layer, ref, k.threshold, k.smoothness, W, H);
    ctx_->submit(std::move(enc));
    auto px = ctx_->read_rgba8(out);
    expect_pixel(px, W, 0, 0, {0.9f, 0.5f, 0.1f, 0});
    expect_pixel(px, W, 3, 0, {0.9f, 0.5f, 0.1f, 0.8f * k.right});
  }
  // Transition composite: the element's alpha picks transitioned over scene.
  auto scene = gpu::test::solid_texture(*ctx_, W, H, {0, 0, 1, 1});
  auto tr = gpu::test::solid_texture(*ctx_, W, H, {1, 1, 0, 0.5f});
  auto el =
      *ctx_->create_texture_rgba8(W, H,
                                  gpu::test::make_pixels(W, H,
                                                         [](std::uint32_t x, std::uint32_t) {
                                                           // Coverage 0, 1 and 0.5 from the left. The element's
                                                           // black colour must not appear in the result,
                                                           // because only its alpha is used.
                                                           return Rgba{0, 0, 0, x == 0 ? 0.0f : (x == 1 ? 1.0f : 0.5f)};
                                                         }),
                                  "el");
  {
    comp_->pool.recycle();
    gpu::CommandEncoder enc;
    auto out = transition_composite_pass(*comp_, *ctx_, enc, scene, tr, el, W, H);
    ctx_->submit(std::move(enc));
    auto px = ctx_->read_rgba8(out);
    expect_pixel(px, W, 0, 0, {0, 0, 1, 1});
    expect_pixel(px, W, 1, 0, {1, 1, 0, 0.5f});
    // Halfway, each channel is the plain average, alpha included: blue (0, 0, 1, 1) and yellow (1,
    // 1, 0, 0.5) give (0.5, 0.5, 0.5, 0.75). Weighting by alpha would have given about 0.33 in
    // red.
    expect_pixel(px, W, 2, 0, {0.5f, 0.5f, 0.5f, 0.75f});
  }
  // Scene mix: weight = clamp(opacity x coverage); modes 3+ use the opacity alone.
  auto eff = gpu::test::solid_texture(*ctx_, W, H, {1, 0, 0, 1});
  auto m = gpu::test::solid_texture(*ctx_, W, H, {0, 0, 0, 0.25f});
  struct Mix {
    float opacity;
    std::uint32_t mode;
    float weight;
  };
  // The mask's alpha is 0.25. Mode 0 ignores it, since 0.5 stays 0.5 and does not become 0.125;
  // mode 1 uses 0.25 and mode 2 the inverse, 0.75.
  for (Mix mx : {Mix{0.5f, 0, 0.5f}, Mix{1, 1, 0.25f}, Mix{1, 2, 0.75f}, Mix{0.5f, 3, 0.5f}}) {
    SCOPED_TRACE(mx.mode);
    comp_->pool.recycle();
    gpu::CommandEncoder enc;
    auto out = scene_mix_pass(*comp_, *ctx_, enc, scene, eff, m, mx.opacity, mx.mode, W, H);
    ctx_->submit(std::move(enc));
    expect_pixel(ctx_->read_rgba8(out), W, 2, 2, {mx.weight, 0, 1 - mx.weight, 1});
  }
}

// ---------------------------------------------------------------- layer placement

class PlacementTest : public CompositorTest {
 protected:
  static constexpr Rgba kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kWhite{1, 1, 1, 1};
  static constexpr Rgba kNone{0, 0, 0, 0};
  // The skip in the base SetUp ends only that function, so this one must test for it before it
  // uploads through a null context.
  void SetUp() override {
    CompositorTest::SetUp();
    if (IsSkipped()) return;
    put("quad", 2, 2,
        [](std::uint32_t x, std::uint32_t y) { return y == 0 ? (x == 0 ? kRed : kGreen) : (x == 0 ? kBlue : kWhite); });
  }
  // A 16 x 16 layer centred in a 32 x 32 frame.
  static CompositorLayer centred() {
    // Covers x and y 8..24, which leaves a clear border of 8 pixels for the probe outside the
    // quad.
    CompositorLayer l;
    l.texture_key = "quad";
    l.placement.center = {16, 16};
    l.placement.size = {16, 16};
    return l;
  }
  // The four probes one pixel inside the corners of the quad, TL, TR, BL, BR.
  void expect_corners(const std::vector<std::uint8_t>& px, Rgba tl, Rgba tr, Rgba bl, Rgba br) {
    // Pixel 9 has its centre at 9.5, which is 1.5 / 16 of the quad or 0.19 texels in. That is
    // before the first texel centre at 0.5, so the probe sees one pure colour even with linear
    // filtering.
    expect_pixel(px, 32, 9, 9, tl);
    expect_pixel(px, 32, 22, 9, tr);
    expect_pixel(px, 32, 9, 22, bl);
    expect_pixel(px, 32, 22, 22, br);
    expect_pixel(px, 32, 3, 3, kNone);
  }
};

TEST_F(PlacementTest, PlainRotatedAndFlippedLayers) {
  {
    SCOPED_TRACE("plain");
    expect_corners(layer_alone(centred(), 32, 32), kRed, kGreen, kBlue, kWhite);
  }
  {
    SCOPED_TRACE("rotate 90 clockwise");
    auto l = centred();
    // Rows count downwards, so a positive angle turns clockwise on screen: the blue bottom-left
    // corner arrives at the top left and red moves to the top right.
    l.placement.rotation_degrees = 90;
    expect_corners(layer_alone(l, 32, 32), kBlue, kRed, kWhite, kGreen);
  }
  {
    SCOPED_TRACE("flip x");
    auto l = centred();
    l.placement.flip_x = true;
    expect_corners(layer_alone(l, 32, 32), kGreen, kRed, kWhite, kBlue);
  }
  {
    SCOPED_TRACE("flip y");
    auto l = centred();
    l.placement.flip_y = true;
    expect_corners(layer_alone(l, 32, 32), kBlue, kWhite, kRed, kGreen);
  }
  {
    SCOPED_TRACE("opacity scales alpha only");
    auto l = centred();
    // The colours stay at full strength and only the alpha halves, because layers are kept with
    // straight and not premultiplied alpha.
    l.opacity = 0.5f;
    expect_corners(layer_alone(l, 32, 32), {1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}, {0, 0, 1, 0.5f}, {1, 1, 1, 0.5f});
  }
}

TEST_F(PlacementTest, SkewShearsTheQuadEdges) {
  auto l = centred();
  l.placement.skew_x_degrees = 10;
  auto px = layer_alone(l, 32, 32);
  // Top row (local y = -7.5) moves left by tan(10 deg) x 7.5 = 1.32 px, the
  // bottom row right by as much.
  EXPECT_EQ(px[(8 * 32 + 7) * 4 + 3], 255);
  // In row 8 the left edge moves from 8 to 8 - 1.32 = 6.68. The centre of pixel 6 at 6.5 lies
  // outside and that of pixel 7 at 7.5 inside.
  EXPECT_EQ(px[(8 * 32 + 6) * 4 + 3], 0);
  // In row 23 the edges move to 9.32 and 25.32, so pixel 8 is empty while pixels 9 and 24 are
  // covered.
  EXPECT_EQ(px[(23 * 32 + 8) * 4 + 3], 0);
  EXPECT_EQ(px[(23 * 32 + 9) * 4 + 3], 255);
  EXPECT_EQ(px[(23 * 32 + 24) * 4 + 3], 255);
}

TEST_F(PlacementTest, ParallelogramCornerPinMatchesThePlainPath) {
  auto pinned = centred();
  // Pins are fractions of the frame in the order top left, top right, bottom left, bottom right.
  // 0.25 * 32 = 8 and 0.75 * 32 = 24, the square the plain layer covers, so both paths must draw
  // the same picture.
  pinned.placement.corner_pin = CornerPin{{{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}}};
  auto bytes = layer_uniform_bytes(pinned, 32, 32);
  float use;
  // The float at byte 40 of the uniform block tells whether the pin is used. It is copied out
  // because the block is handled as raw bytes.
  std::memcpy(&use, bytes.data() + 40, 4);
  EXPECT_EQ(use, 1.0f);
  auto a = layer_alone(pinned, 32, 32);
  auto b = layer_alone(centred(), 32, 32);
  EXPECT_LE(gpu::test::compare_pixels(a, b, 32, 32, 1, "corner-pin-affine").largest, 1);
}

TEST_F(PlacementTest, PerspectiveCornerPinMapsTheCornersAndCollapsedPinFallsBack) {
  auto l = centred();
  // A trapezoid: narrow at the top, full width at the bottom.
  l.placement.corner_pin = CornerPin{{{0.375f, 0.125f}, {0.625f, 0.125f}, {0.0f, 0.875f}, {1.0f, 0.875f}}};
  // The pinned corners are (12, 4), (20, 4), (0, 28) and (32, 28) in pixels. The layer's centre
  // and size have no part in this picture.
  auto px = layer_alone(l, 32, 32);
  expect_pixel(px, 32, 12, 4, kRed);  // just inside the narrow top-left
  expect_pixel(px, 32, 19, 4, kGreen);
  expect_pixel(px, 32, 1, 27, kBlue);
  expect_pixel(px, 32, 30, 27, kWhite);
  // At y = 6.5 the left edge, which runs from (12, 4) to (0, 28), stands at x = 10.75, so pixel 2
  // is well outside.
  expect_pixel(px, 32, 2, 6, kNone);    // beside the slanted left edge
  expect_pixel(px, 32, 16, 30, kNone);  // below the quad

  auto collapsed = centred();
  // Four equal corners enclose no area and have no inverse mapping. The flag must then be 0, and
  // the layer appears at its ordinary centre and size.
  collapsed.placement.corner_pin = CornerPin{{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}};
  auto bytes = layer_uniform_bytes(collapsed, 32, 32);
  float use;
  std::memcpy(&use, bytes.data() + 40, 4);
  EXPECT_EQ(use, 0.0f);
  expect_corners(layer_alone(collapsed, 32, 32), kRed, kGreen, kBlue, kWhite);
}

TEST(Homography, InverseUndoesTheForwardMap) {
  // The same trapezoid as in the perspective test above, in pixels of a 32 x 32 frame.
  const std::array<float, 2> p0{12, 4}, p1{20, 4}, p2{0, 28}, p3{32, 28};
  auto hm = solve_inverse_homography(p0, p1, p2, p3);
  ASSERT_TRUE(hm.valid);
  // Applies the matrix to (x, y, 1) and divides by the third component. Without the division the
  // corners of a perspective quad would not land on the unit square.
  auto apply = [&](float x, float y) {
    float u = hm.rows[0][0] * x + hm.rows[0][1] * y + hm.rows[0][2];
    float v = hm.rows[1][0] * x + hm.rows[1][1] * y + hm.rows[1][2];
    float w = hm.rows[2][0] * x + hm.rows[2][1] * y + hm.rows[2][2];
    return std::array<float, 2>{u / w, v / w};
  };
  // The order of the arguments fixes the texture corners: p0 to p3 go to (0, 0), (1, 0), (0, 1)
  // and (1, 1).
  const std::pair<std::array<float, 2>, std::array<float, 2>> cases[] = {
      {p0, {0, 0}}, {p1, {1, 0}}, {p2, {0, 1}}, {p3, {1, 1}}};
  for (auto [pt, uv] : cases) {
    auto got = apply(pt[0], pt[1]);
    EXPECT_NEAR(got[0], uv[0], 1e-4);
    EXPECT_NEAR(got[1], uv[1], 1e-4);
  }
  EXPECT_FALSE(solve_inverse_homography({3, 3}, {3, 3}, {3, 3}, {3, 3}).valid);
}

// ---------------------------------------------------------------- layers

TEST_F(CompositorTest, MissingTexturesAnywhereFailTheLayerWithTheKey) {
  // The one texture that exists. Each case starts from a valid layer using it and breaks a single
  // input, so the message can come from nowhere else.
  put("here", 4, 4, {1, 1, 1, 1});
  struct Case {
    std::function<void(CompositorLayer&)> change;
    std::string message;
  };
  const Case cases[] = {
      {[](CompositorLayer& l) { l.texture_key = "gone"; }, "Texture 'gone' is not available"},
      {[](CompositorLayer& l) {
         l.difference_key = LayerDifferenceKey{"plate", 0.1f, 0.1f};
       },
       "Texture 'plate' is not available"},
      {[](CompositorLayer& l) {
         l.mask = LayerMask{"mask-raster", 0, false};
       },
       "Texture 'mask-raster' is not available"},
      {[](CompositorLayer& l) {
         // The missing texture sits two mattes deep. The error has to come up through both levels
         // and still name the innermost key.
         auto inner = std::make_unique<CompositorLayer>(full("here", 4, 4));
         inner->matte = LayerMatte{std::make_unique<CompositorLayer>(full("deep", 4, 4)), MatteMode::Luma};
         l.matte = LayerMatte{std::move(inner), MatteMode::Alpha};
       },
       "Texture 'deep' is not available"},
      {[](CompositorLayer& l) {
         l.effects = {{EffectPass{"brightness", {}}}};
       },
       "Failed to apply effects: Missing uniform 'u_brightness' for shader 'brightness'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto l = full("here", 4, 4);
    c.change(l);
    // The encoder goes out of scope without a submit, so whatever was recorded before the error is
    // never run.
    gpu::CommandEncoder enc;
    auto r = composite_layer(*comp_, *ctx_, enc, 4, 4, l);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST_F(CompositorTest, MaskAndRecursiveMatteCutTheLayer) {
  const std::uint32_t W = 8, H = 4;
  put("img", W, H, {0.2f, 0.6f, 0.4f, 1});
  put("half", W, H, [](std::uint32_t x, std::uint32_t) { return x < 4 ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 0}; });
  put("small-half", 2, 1, [](std::uint32_t x, std::uint32_t) { return x < 1 ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 0}; });
  put("top", W, H, [](std::uint32_t, std::uint32_t y) { return Rgba{1, 1, 1, y < 2 ? 1.0f : 0.0f}; });
  {
    SCOPED_TRACE("inverted mask of another size is stretched");
    auto l = full("img", W, H);
    // The 2 x 1 mask becomes 8 x 4 with its covered half on the left. Inverting it removes that
    // half and keeps the right one.
    l.mask = LayerMask{"small-half", 0, true};
    auto px = layer_alone(l, W, H);
    expect_pixel(px, W, 0, 0, {0.2f, 0.6f, 0.4f, 0});
    expect_pixel(px, W, 7, 0, {0.2f, 0.6f, 0.4f, 1});
  }
  {
    SCOPED_TRACE("alpha matte whose source has its own luma matte");
    // The inner matte cuts the matte source first, and what is left of its alpha then cuts the
    // image. "top" keeps the upper two rows and "half" the left four columns, so only the upper
    // left quarter survives.
    auto src = std::make_unique<CompositorLayer>(full("top", W, H));
    src->matte = LayerMatte{std::make_unique<CompositorLayer>(full("half", W, H)), MatteMode::Luma};
    auto l = full("img", W, H);
    l.matte = LayerMatte{std::move(src), MatteMode::Alpha};
    auto px = layer_alone(l, W, H);
    expect_pixel(px, W, 0, 0, {0.2f, 0.6f, 0.4f, 1});  // top-left: kept
    expect_pixel(px, W, 0, 3, {0.2f, 0.6f, 0.4f, 0});  // bottom: matte source transparent
    expect_pixel(px, W, 6, 0, {0.2f, 0.6f, 0.4f, 0});  // right: cut by the inner luma matte
  }
}

TEST_F(CompositorTest, FeatheredMaskGivesASoftEdgeOfTheFeatherWidth) {
  const std::uint32_t W = 24, H = 4;
  put("img", W, H, {1, 1, 1, 1});
  put("hard", W, H, [](std::uint32_t x, std::uint32_t) { return x < 12 ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 0}; });
  auto l = full("img", W, H);
  l.mask = LayerMask{"hard", 8, false};
  auto px = layer_alone(l, W, H);
  // signed distance 12 - x inside, -(x - 11) outside; ramp from -4 to 4
  auto ramp = [](float d) {
    float t = std::clamp((d + 4) / 8, 0.f, 1.f);
    return t * t * (3 - 2 * t);
  };
  // The distance jumps from 1 to -1 at the edge. At x = 11, t = 5/8 gives about 0.684 or 174, at x
  // = 12 about 0.316 or 81; the ramp is full at x = 8 and zero from x = 15 on.
  for (std::uint32_t x = 0; x < W; ++x) {
    float sd = x < 12 ? float(12 - x) : -float(x - 11);
    EXPECT_NEAR(px[x * 4 + 3], ramp(sd) * 255, 1.5) << x;
  }
}

// The feathered coverage is kept in the store: an unchanged mask costs no
// flood, and every change of its inputs (new pixels, another feather, a
// failed frame that never ran its passes) is computed again.
TEST_F(CompositorTest, FeatheredMaskIsComputedOnceAndAgainOnlyWhenItChanges) {
  const std::uint32_t W = 24, H = 4;
  put("img", W, H, {1, 1, 1, 1});
  // Uploads a mask that is white left of column e, again and again under one key. Without a
  // signature, each upload counts as new content, even if the pixels are the same.
  auto edge_at = [&](std::uint32_t e, std::optional<std::uint64_t> signature = std::nullopt) {
    comp_->insert_texture(
        "m",
        *ctx_->create_texture_rgba8(W, H,
                                    gpu::test::make_pixels(W, H,
                                                           [e](std::uint32_t x, std::uint32_t) {
                                                             return x < e ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 0};
                                                           }),
                                    "m"),
        signature);
  };
  // The broken variant puts its missing texture after the masked layer, so the frame fails when
  // the passes for the mask have already been recorded.
  auto make = [&](float feather, bool broken = false) {
    CompositorFrame f;
    f.width = W;
    f.height = H;
    auto l = full("img", W, H);
    l.mask = LayerMask{"m", feather, false};
    f.layers.emplace_back(std::move(l));
    if (broken) f.layers.emplace_back(full("missing", W, H));
    return f;
  };
  auto ramp = [](float sd, float feather) {
    float t = std::clamp((sd + feather / 2) / feather, 0.f, 1.f);
    return t * t * (3 - 2 * t);
  };
  auto expect_edge = [&](const std::vector<std::uint8_t>& px, std::uint32_t e, float feather) {
    // A frame that failed gives an empty vector; the size check ends the lambda before it is
    // indexed.
    ASSERT_EQ(px.size(), W * H * 4u);
    for (std::uint32_t x = 0; x < W; ++x) {
      const float sd = x < e ? float(e - x) : -float(x - e + 1);
      // White through the mask over the black background.
      EXPECT_NEAR(px[x * 4], ramp(sd, feather) * 255, 1.5) << "edge " << e << " feather " << feather << " x " << x;
    }
  };
  // Counts the passes of a single frame as a difference, since the counter goes on rising for the
  // whole life of the context.
  auto passes_of = [&](const CompositorFrame& f) {
    const auto before = ctx_->stats().passes_run;
    auto px = frame(f);
    return std::pair{ctx_->stats().passes_run - before, px};
  };

  edge_at(12);
  auto [first, px1] = passes_of(make(8));
  expect_edge(px1, 12, 8);
  auto [again, px2] = passes_of(make(8));
  // The second frame finds the feathered coverage in the store and saves the passes that built it,
  // yet its bytes must be identical.
  EXPECT_LT(again, first);
  EXPECT_EQ(px2, px1);
  EXPECT_EQ(comp_->store.derived_count(), 1u);

  edge_at(8);  // new pixels under the same key
  auto [moved, px3] = passes_of(make(8));
  // The full cost returns because the pixels under the key are new. Reusing the kept coverage
  // would draw the old edge at 12 instead of 8.
  EXPECT_EQ(moved, first);
  expect_edge(px3, 8, 8);
  expect_edge(frame(make(4)), 8, 4);  // another feather: kept beside the first
  EXPECT_EQ(comp_->store.derived_count(), 2u);

  // A frame that fails drops its encoder: what it would have computed must not count.
  edge_at(16);
  // Had the coverage for edge 16 been marked as ready while it was only recorded, the next frame
  // would reuse a texture that was never drawn.
  ASSERT_FALSE(composite_frame(*comp_, *ctx_, make(8, true)).has_value());
  expect_edge(frame(make(8)), 16, 8);

  // Uploads that carry the frame renderer's signature: the same signature is the same content.
  edge_at(12, 77);
  expect_edge(frame(make(8)), 12, 8);
  edge_at(12, 77);
  // The texture was uploaded again, but signature 77 is unchanged, so the frame costs no more than
  // one served from the store.
  EXPECT_EQ(passes_of(make(8)).first, again);
  edge_at(10, 78);
  expect_edge(frame(make(8)), 10, 8);

  // Coverage derived from a texture goes with it, here for both feather widths.
  EXPECT_TRUE(comp_->store.remove_texture("m"));
  EXPECT_EQ(comp_->store.derived_count(), 0u);
}

// ---------------------------------------------------------------- frames

TEST_F(CompositorTest, EmptyFrameIsTheBackground) {
  CompositorFrame f;
  f.width = 6;
  f.height = 3;
  // The background is written as given: its colour stays although the alpha is 0.
  f.background = {0.25f, 0.5f, 0.75f, 0};
  auto px = frame(std::move(f));
  for (std::uint32_t i = 0; i < 18; ++i) expect_pixel(px, 6, i % 6, i / 6, {0.25f, 0.5f, 0.75f, 0});
}

TEST_F(CompositorTest, AdjustmentLayersMixTheirEffectsIntoTheScene) {
  const std::uint32_t W = 4, H = 4;
  put("grey", W, H, {0.2f, 0.4f, 0.6f, 1});
  put("left", W, H, [](std::uint32_t x, std::uint32_t) { return Rgba{0, 0, 0, x < 2 ? 1.0f : 0.0f}; });
  // With full intensity 0.2 becomes 0.8. Opacity and mask are then applied when the result is
  // mixed into the scene, not inside the effect.
  const EffectChain invert{EffectPass{"invert", {{"u_intensity", 1.0f}}}};
  struct Case {
    float opacity;
    std::optional<LayerMask> mask;
    Rgba left, right;
  };
  // The half value is the same in each channel, since the average of v and 1 - v is 0.5.
  const Rgba plain{0.2f, 0.4f, 0.6f, 1}, inverted{0.8f, 0.6f, 0.4f, 1}, half{0.5f, 0.5f, 0.5f, 1};
  // Opacities outside 0..1 are limited: -1 leaves the scene as it was and 3 acts as 1 where the
  // mask covers. Where the mask is 0 the product stays 0, so the right side remains plain.
  const Case cases[] = {
      {1.0f, std::nullopt, inverted, inverted},
      {0.5f, std::nullopt, half, half},
      {-1.0f, std::nullopt, plain, plain},
      {3.0f, LayerMask{"left", 0, false}, inverted, plain},
      {1.0f, LayerMask{"left", 0, true}, plain, inverted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opacity);
    CompositorFrame f;
    f.width = W;
    f.height = H;
    f.layers.emplace_back(full("grey", W, H));
    f.layers.emplace_back(AdjustmentLayer{{invert}, c.mask, c.opacity});
    auto px = frame(std::move(f));
    expect_pixel(px, W, 0, 1, c.left);
    expect_pixel(px, W, 3, 1, c.right);
  }
}

TEST_F(CompositorTest, TransitionLayerShowsTheTransitionInsideItsAlphaOnly) {
  const std::uint32_t W = 8, H = 4;
  put("scene", W, H, {0, 0, 1, 1});
  put("el", W, H, [](std::uint32_t x, std::uint32_t) { return x < 4 ? Rgba{1, 0, 0, 1} : Rgba{0, 0, 0, 0}; });
  CompositorFrame f;
  f.width = W;
  f.height = H;
  f.layers.emplace_back(full("scene", W, H));
  auto l = full("el", W, H);
  l.blend_mode = 11;  // ignored while transitions run
  // At progress 0.25 the covered half is a quarter red and three quarters blue. On the right the
  // element is clear, so the scene must stay pure blue.
  l.transitions = {{TransitionPass{"cross-dissolve", {{"u_progress", 0.25f}}}}};
  f.layers.emplace_back(std::move(l));
  auto px = frame(std::move(f));
  expect_pixel(px, W, 1, 1, {0.25f, 0, 0.75f, 1});
  expect_pixel(px, W, 6, 1, {0, 0, 1, 1});

  CompositorFrame bad;
  bad.width = W;
  bad.height = H;
  auto unknown = full("el", W, H);
  // An unknown shader name fails the whole frame with a message; the transition is not silently
  // left out.
  unknown.transitions = {{TransitionPass{"crossfade", {}}}};
  bad.layers.emplace_back(std::move(unknown));
  auto r = composite_frame(*comp_, *ctx_, bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Failed to apply transitions: Unknown transition shader 'crossfade'");
}

// Over an opaque scene a plain normal layer is one blended draw inside its
// bounds; mode 17 (normal through the blend pass) gives the pixels of the
// layer-plus-blend pair it replaces.
TEST_F(CompositorTest, StraightDrawsGiveThePixelsOfTheLayerAndBlendPair) {
  const std::uint32_t W = 48, H = 32;
  put("bg", W, H, [](std::uint32_t x, std::uint32_t y) { return Rgba{x / 48.0f, y / 32.0f, 0.5f, 1}; });
  // Mixes alpha 0.4 and 1 within the small source, so filtering and blending both have partly
  // transparent texels to handle.
  put("src", 12, 8, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{1.0f - x / 12.0f, 0.3f, y / 8.0f, (x + y) % 3 == 0 ? 0.4f : 1.0f};
  });
  struct Row {
    const char* name;
    std::function<void(CompositorLayer&)> place;
  };
  const Row rows[] = {
      {"plain", [](CompositorLayer&) {}},
      {"texel-aligned (nearest sampling)",
       [](CompositorLayer& l) {
         // Centre (10, 8) and size 12 x 8 cover x 4..16 and y 4..12, one texel to a pixel on whole
         // pixels.
         l.placement.center = {10, 8};
         l.placement.size = {12, 8};
         l.placement.flip_y = true;
       }},
      {"partly-off-frame",
       [](CompositorLayer& l) {
         // At 24 x 16 the layer now covers x 32..56 and y -10..6, so it crosses the right and the
         // top border of the frame.
         l.placement.center = {44, -2};
       }},
      {"rotated-flipped-faded",
       [](CompositorLayer& l) {
         l.placement.rotation_degrees = 33;
         l.placement.flip_x = true;
         l.opacity = 0.45f;
       }},
      {"skewed", [](CompositorLayer& l) { l.placement.skew_x_degrees = 20; }},
      {"perspective-pin",
       [](CompositorLayer& l) {
         l.placement.corner_pin = CornerPin{{{0.1f, 0.2f}, {0.9f, 0.05f}, {0.2f, 0.8f}, {0.7f, 0.95f}}};
       }},
      {"bow-tie-pin",
       [](CompositorLayer& l) {
         // The right corners are swapped, so the top and bottom edges cross. Both ways of drawing
         // must agree on this shape as well.
         l.placement.corner_pin = CornerPin{{{0.1f, 0.1f}, {0.9f, 0.9f}, {0.1f, 0.9f}, {0.9f, 0.1f}}};
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto drawn = [&](std::uint8_t mode) {
      CompositorFrame f;
      f.width = W;
      f.height = H;
      f.layers.emplace_back(full("bg", W, H));
      CompositorLayer l;
      l.texture_key = "src";
      l.placement.center = {20, 14};
      l.placement.size = {24, 16};
      row.place(l);
      // Set after place() has run, so a row cannot change which of the two paths is measured.
      l.blend_mode = mode;
      f.layers.emplace_back(std::move(l));
      const auto passes = ctx_->stats().passes_run;
      auto px = frame(std::move(f));
      return std::pair{px, ctx_->stats().passes_run - passes};
    };
    const auto [straight, straight_passes] = drawn(0);
    const auto [pair, pair_passes] = drawn(17);
    EXPECT_EQ(straight_passes, 3u);  // clear, background over, layer over
    EXPECT_EQ(pair_passes, 4u);      // clear, background over, layer pass, blend pass
    EXPECT_LE(gpu::test::compare_pixels(straight, pair, W, H, 1, std::string("straight-") + row.name).largest, 1);
  }
}

TEST_F(CompositorTest, StraightDrawsStayOffTransparentScenesAndBoundsCoverTheQuad) {
  const std::uint32_t W = 8, H = 4;
  put("el", W, H, {1, 0, 0, 0.5f});
  CompositorFrame f;
  f.width = W;
  f.height = H;
  f.background = {0, 0, 1, 0};  // transparent: the blend pass's straight-alpha formula is kept
  f.layers.emplace_back(full("el", W, H));
  auto px = frame(std::move(f));
  expect_pixel(px, W, 3, 2, {1, 0, 0, 0.5f});

  CompositorLayer l = full("el", 40, 20);
  // The margin is cut at the frame, so a layer that fills it gives the frame itself and nothing
  // beyond.
  EXPECT_EQ(layer_pixel_bounds(l, 40, 20), (gpu::PixelRect{0, 0, 40, 20}));
  l.placement.center = {10, 10};
  l.placement.size = {4, 2};
  l.placement.rotation_degrees = 90;  // 2 wide, 4 high: x 9..11, y 8..12, one pixel of margin
  // The values are x, y, width and height. With the margin x 9..11 grows to 8..12 and y 8..12 to
  // 7..13, hence 4 x 6.
  EXPECT_EQ(layer_pixel_bounds(l, 40, 20), (gpu::PixelRect{8, 7, 4, 6}));
  l.placement.center = {std::nanf(""), 0};
  // A position that is not a number gives no usable bounds, so the whole frame is taken.
  EXPECT_EQ(layer_pixel_bounds(l, 40, 20), (gpu::PixelRect{0, 0, 40, 20}));
}

TEST_F(CompositorTest, FrameBaseIsUploadedInPlaceOfTheClear) {
  const std::uint32_t W = 4, H = 2;
  auto pixels =
      std::make_shared<std::vector<std::uint8_t>>(gpu::test::make_pixels(W, H, [](std::uint32_t x, std::uint32_t) {
        return Rgba{x / 4.0f, 0.5f, 0.25f, 1};
      }));
  put("half", W, H, {1, 1, 1, 0.5f});
  CompositorFrame f;
  f.width = W;
  f.height = H;
  f.background = {1, 0, 0, 1};  // not drawn
  f.base = FrameBase{pixels, 7};
  f.layers.emplace_back(full("half", W, H));
  const auto passes = ctx_->stats().passes_run;
  auto px = frame(std::move(f));
  // The single pass is the layer. The upload of the base is not a pass, and a clear would have
  // made it two.
  EXPECT_EQ(ctx_->stats().passes_run - passes, 1u);
  // The base at (2, 1) is (0.5, 0.5, 0.25), and half white over it gives (0.75, 0.75, 0.625). Red
  // from the background would show up as a wrong first channel.
  expect_pixel(px, W, 2, 1, {0.75f, 0.75f, 0.625f, 1});
}

TEST_F(CompositorTest, FailedFrameRunsNothingAndTheNextFrameWorks) {
  put("a", 4, 4, {1, 0, 0, 1});
  auto make = [&](bool broken) {
    CompositorFrame f;
    f.width = 4;
    f.height = 4;
    f.layers.emplace_back(full("a", 4, 4));
    f.layers.emplace_back(full("a", 4, 4));
    // Two valid layers come first, so passes have been recorded by the time the missing key is
    // found.
    f.layers.emplace_back(full(broken ? "missing" : "a", 4, 4));
    return f;
  };
  const auto passes_before = ctx_->stats().passes_run;
  auto r = composite_frame(*comp_, *ctx_, make(true));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Texture 'missing' is not available");
  // The counter must not move: the recorded passes are dropped together with the failed frame.
  EXPECT_EQ(ctx_->stats().passes_run, passes_before);
  auto px = frame(make(false));
  expect_pixel(px, 4, 0, 0, {1, 0, 0, 1});
}

TEST_F(CompositorTest, SteadyStateFramesCreateNoTextures) {
  const std::uint32_t W = 16, H = 8;
  put("bg", W, H, {0.1f, 0.2f, 0.3f, 1});
  put("fg", W, H, {0.9f, 0.8f, 0.1f, 1});
  put("m", W, H, [](std::uint32_t x, std::uint32_t) { return Rgba{1, 1, 1, x < 8 ? 1.0f : 0.0f}; });
  // One frame that goes through a feathered mask, an effect, a transition and an adjustment layer,
  // so the pooled targets of all these steps are covered.
  auto make = [&] {
    CompositorFrame f;
    f.width = W;
    f.height = H;
    f.layers.emplace_back(full("bg", W, H));
    auto l = full("fg", W, H);
    l.mask = LayerMask{"m", 4, false};
    l.effects = {{EffectPass{"brightness", {{"u_brightness", 0.5f}}}}};
    l.transitions = {{TransitionPass{"wipe-left", {{"u_progress", 0.5f}}}}};
    f.layers.emplace_back(std::move(l));
    f.layers.emplace_back(AdjustmentLayer{{{EffectPass{"film-grain", {}}}}, std::nullopt, 0.5f});
    return f;
  };
  // The first frame may create the targets and the cached coverage. Only the frames after it have
  // to manage with what is already there.
  ASSERT_TRUE(composite_frame(*comp_, *ctx_, make()).has_value());
  const auto created = ctx_->stats().textures_created;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(composite_frame(*comp_, *ctx_, make()).has_value());
  EXPECT_EQ(ctx_->stats().textures_created, created);
  EXPECT_TRUE(ctx_->take_device_errors().empty());
}

}  // namespace
}  // namespace zelvane::compositor

namespace zelvane::compositor {
namespace {

// Frames in yuv420p planes: composited plane by plane where the layers allow
// it, else the RGBA composite converted; both give the RGBA composite's BT.709
// video-range values.
class PlanesTest : public CompositorTest {
 protected:
  // Both sides must be even, because U and V hold one sample for each 2 x 2 block.
  static constexpr std::uint32_t W = 16, H = 8;

  struct Planes {
    std::vector<std::uint8_t> y, u, v;
    // Pixel (9, 5) reads luma 5 * 16 + 9 = 89 and chroma 2 * 8 + 4 = 20. The four pixels of a
    // block share their chroma sample.
    [[nodiscard]] std::array<int, 3> at(std::uint32_t x, std::uint32_t py) const {
      return {y[py * W + x], u[(py / 2) * (W / 2) + x / 2], v[(py / 2) * (W / 2) + x / 2]};
    }
  };

  Planes planes(CompositorFrame f) {
    Planes out;
    auto drawn = composite_frame_planes(*comp_, *ctx_, f);
    EXPECT_TRUE(drawn.has_value()) << (drawn ? "" : drawn.error());
    if (!drawn) return out;
    // The buffers are sized before reading: 128 luma bytes and 32 for each chroma plane. After a
    // failed frame they stay empty, which callers detect by the size of y.
    out.y.resize(W * H);
    out.u.resize(W * H / 4);
    out.v.resize(W * H / 4);
    EXPECT_TRUE(ctx_->read_plane(drawn->y, out.y));
    EXPECT_TRUE(ctx_->read_plane(drawn->u, out.u));
    EXPECT_TRUE(ctx_->read_plane(drawn->v, out.v));
    return out;
  }

  // A planar picture of one colour under `key` (Y, then ":u" and ":v").
  void put_planes(const std::string& key, std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> yuv) {
    const std::pair<std::string, std::uint32_t> parts[] = {{key, 0}, {key + ":u", 1}, {key + ":v", 2}};
    for (const auto& [name, plane] : parts) {
      // Chroma planes have half the width and height, so w and h have to be even.
      const std::uint32_t pw = plane == 0 ? w : w / 2, ph = plane == 0 ? h : h / 2;
      auto t = ctx_->create_plane_texture(pw, ph, name);
      ASSERT_TRUE(ctx_->upload_plane(t, std::vector<std::uint8_t>(std::size_t{pw} * ph, yuv[plane])));
      comp_->insert_texture(name, t);
    }
  }

  static std::array<int, 3> codes(std::array<float, 3> rgb) {
    const auto yuv = bt709_video_yuv(rgb);
    return {gpu::test::to_byte(yuv[0]), gpu::test::to_byte(yuv[1]), gpu::test::to_byte(yuv[2])};
  }
  static void expect_codes(std::array<int, 3> have, std::array<int, 3> want, int tol = 1) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(have[i], want[i], tol) << "plane " << i;
  }
  // Takes the top-left corner and converts it to the centre a layer needs: x = 8 and w = 4 give a
  // centre of 10.
  static CompositorLayer placed(const std::string& key, float x, float y, float w, float h, float opacity) {
    CompositorLayer l;
    l.texture_key = key;
    l.placement.center = {x + w / 2, y + h / 2};
    l.placement.size = {w, h};
    l.opacity = opacity;
    return l;
  }
};

// Luma runs from 16 to 235 and chroma is 128 for greys. Red checks the weight: 16 + 219 * 0.2126 =
// 62.6, which rounds to 63.
TEST(Bt709VideoYuv, CodesOfKnownColours) {
  const std::pair<std::array<float, 3>, std::array<int, 3>> cases[] = {{{0, 0, 0}, {16, 128, 128}},
                                                                       {{1, 1, 1}, {235, 128, 128}},
                                                                       {{1, 0, 0}, {63, 102, 240}},
                                                                       {{0, 1, 0}, {173, 42, 26}},
                                                                       {{0, 0, 1}, {32, 240, 118}}};
  for (const auto& [rgb, want] : cases) {
    const auto yuv = bt709_video_yuv(rgb);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gpu::test::to_byte(yuv[i]), want[i]) << rgb[0] << rgb[1] << rgb[2];
  }
}

TEST_F(PlanesTest, StraightLayersAreBlendedInEachPlane) {
  put("red", 4, 4, {1, 0, 0, 1});
  put_planes("clip", 4, 4, {100, 90, 200});
  CompositorFrame f;
  f.width = W;
  f.height = H;
  f.background = {0, 0, 1, 1};
  // Both layers start on even pixels and have even sides, so the probed chroma blocks lie fully
  // inside or outside them.
  f.layers.emplace_back(placed("red", 0, 0, 4, 4, 0.5f));
  f.layers.emplace_back(placed("clip", 8, 4, 4, 4, 0.5f));
  ASSERT_TRUE(composites_in_planes(f));
  const Planes p = planes(f);
  ASSERT_EQ(p.y.size(), W * H);
  const auto blue = codes({0, 0, 1});
  expect_codes(p.at(14, 1), blue);
  expect_codes(p.at(1, 1), codes({0.5f, 0, 0.5f}));  // blending commutes with the conversion
  // The clip is already in planes and is averaged with the blue code for code: (100 + 32) / 2 =
  // 66, (90 + 240) / 2 = 165 and (200 + 118) / 2 = 159.
  expect_codes(p.at(9, 5), {(100 + blue[0]) / 2, (90 + blue[1]) / 2, (200 + blue[2]) / 2});

  // A lone cross-dissolve is the layer at its progress; a planar base replaces the clear.
  std::vector<std::uint8_t> base(W * H * 3 / 2, 60);
  // Luma stays 60 and both chroma planes become 128, so the base is a neutral dark grey.
  std::fill(base.begin() + W * H, base.end(), 128);
  f.base = FrameBase{std::make_shared<std::vector<std::uint8_t>>(base), 1, true};
  // Keeps the red layer and drops the clip, so that the dissolve is the only thing above the base.
  f.layers.resize(1);
  auto& dissolving = std::get<CompositorLayer>(f.layers[0]);
  dissolving.opacity = 1.0f;
  dissolving.transitions = {{TransitionPass{"cross-dissolve", {{"u_progress", 0.25f}}}}};
  ASSERT_TRUE(composites_in_planes(f));
  const auto red = codes({1, 0, 0});
  const Planes q = planes(f);
  expect_codes(q.at(12, 6), {60, 128, 128});
  // A quarter red over three quarters base: luma is (63 + 3 * 60) / 4, cut to 60. The tolerance of
  // one step absorbs the integer division.
  expect_codes(q.at(2, 2), {(red[0] + 3 * 60) / 4, (red[1] + 3 * 128) / 4, (red[2] + 3 * 128) / 4});
}

// The host draws the frames the plane passes draw, sample for sample within
// one 8-bit step: pictures at their size on whole or odd pixels, scaled,
// flipped, partly off the frame, stretched from one texel, dissolving.
TEST_F(PlanesTest, HostPlanesMatchThePlanePasses) {
  constexpr std::uint32_t FW = 64, FH = 36;
  // An RGBA picture of varied colour and alpha (some texels clear).
  constexpr std::uint32_t GW = 20, GH = 12;
  // Every seventh diagonal is fully clear with zero colour, and the other alphas lie in 40..255.
  // Scaling therefore has to filter across transparent texels.
  std::vector<std::uint8_t> grad(GW * GH * 4);
  for (std::uint32_t y = 0; y < GH; ++y) {
    for (std::uint32_t x = 0; x < GW; ++x) {
      std::uint8_t* p = &grad[(y * GW + x) * 4];
      const std::uint8_t a = (x + y) % 7 == 0 ? 0 : static_cast<std::uint8_t>(40 + (x * 37 + y * 11) % 216);
      p[0] = a == 0 ? 0 : static_cast<std::uint8_t>(x * 12);
      p[1] = a == 0 ? 0 : static_cast<std::uint8_t>(255 - y * 20);
      p[2] = a == 0 ? 0 : static_cast<std::uint8_t>((x * y * 5) % 256);
      p[3] = a;
    }
  }
  comp_->insert_texture("grad", *ctx_->create_texture_rgba8(GW, GH, grad, "grad"));
  const std::vector<std::uint8_t> dot{250, 40, 90, 255};
  comp_->insert_texture("dot", *ctx_->create_texture_rgba8(1, 1, dot, "dot"));
  // A planar picture: ramps in each plane.
  constexpr std::uint32_t CW = 24, CH = 16;
  auto clip = std::make_shared<std::vector<std::uint8_t>>(CW * CH * 3 / 2);
  for (std::size_t i = 0; i < clip->size(); ++i) (*clip)[i] = static_cast<std::uint8_t>(16 + (i * 29) % 220);
  const std::size_t luma = CW * CH;
  // Offset and shift of each plane in the one buffer: 384 luma bytes, then 96 for U from 384 and
  // 96 for V from 480, 576 in all.
  const std::pair<std::string, std::pair<std::size_t, std::uint32_t>> parts[] = {
      {"clip", {0, 0}}, {"clip:u", {luma, 1}}, {"clip:v", {luma + luma / 4, 1}}};
  for (const auto& [name, at] : parts) {
    const std::uint32_t pw = CW >> at.second, ph = CH >> at.second;
    auto t = ctx_->create_plane_texture(pw, ph, name);
    ASSERT_TRUE(ctx_->upload_plane(t, std::span<const std::uint8_t>(clip->data() + at.first, std::size_t{pw} * ph)));
    comp_->insert_texture(name, t);
  }
  const HostPicture grad_host = host_picture_from_rgba(grad, GW, GH);
  const HostPicture dot_host = host_picture_from_rgba(dot, 1, 1);
  const HostPicture clip_host{clip, CW, CH, true, true};
  // The flag has to follow from the alpha bytes: the gradient has clear texels and the dot's only
  // alpha is 255.
  ASSERT_FALSE(grad_host.opaque);
  ASSERT_TRUE(dot_host.opaque);
  auto base = std::make_shared<std::vector<std::uint8_t>>(FW * FH * 3 / 2);
  for (std::size_t i = 0; i < base->size(); ++i) (*base)[i] = static_cast<std::uint8_t>(30 + (i * 7) % 190);

  const auto layer = [](const std::string& key, float x, float y, float w, float h, float opacity) {
    return placed(key, x, y, w, h, opacity);
  };
  CompositorLayer flipped = layer("grad", 7.3f, 2.6f, 40, 30, 0.9f);
  flipped.placement.flip_x = true;
  // Covers x -8..22 and y -4..14, so the picture is cut at the left and top while it is also
  // flipped.
  CompositorLayer off = layer("grad", -8, -4, 30, 18, 1.0f);
  off.placement.flip_y = true;
  CompositorLayer dissolving = layer("clip", 0, 0, FW, FH, 1.0f);
  dissolving.transitions = {{TransitionPass{"cross-dissolve", {{"u_progress", 0.3f}}}}};
  struct Case {
    const char* name;
    std::vector<std::pair<CompositorLayer, const HostPicture*>> layers;
    bool based;
  };
  const Case cases[] = {
      {"rgba at its size on odd pixels", {{layer("grad", 3, 5, GW, GH, 0.8f), &grad_host}}, false},
      {"rgba scaled and flipped", {{flipped, &grad_host}}, true},
      {"rgba off the frame", {{off, &grad_host}}, false},
      {"planes at their size on even pixels", {{layer("clip", 4, 6, CW, CH, 0.5f), &clip_host}}, false},
      {"planes at their size on odd pixels", {{layer("clip", 5, 3, CW, CH, 0.7f), &clip_host}}, true},
      {"planes dissolving over the frame", {{dissolving, &clip_host}}, true},
      {"one texel stretched", {{layer("dot", 0, 20, FW, 8, 0.5f), &dot_host}}, false},
      {"stacked",
       {{layer("clip", 0, 0, FW, FH, 1.0f), &clip_host},
        {layer("dot", 0, 20, FW, 8, 0.5f), &dot_host},
        {layer("grad", 11, 9, GW, GH, 1.0f), &grad_host}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompositorFrame f;
    f.width = FW;
    f.height = FH;
    f.background = {0.2f, 0.6f, 0.9f, 1};
    if (c.based) f.base = FrameBase{base, 7, true};
    std::vector<HostPicture> pictures;
    for (const auto& [l, picture] : c.layers) {
      f.layers.emplace_back(l);
      // The host finds its pictures by position, so they are added in the order of the layers, one
      // for each.
      pictures.push_back(*picture);
      ASSERT_TRUE(draws_on_host(l));
    }
    auto drawn = composite_frame_planes(*comp_, *ctx_, f);
    ASSERT_TRUE(drawn.has_value()) << drawn.error();
    std::vector<std::uint8_t> gpu_planes(FW * FH), u(FW * FH / 4), v(FW * FH / 4);
    ASSERT_TRUE(ctx_->read_plane(drawn->y, gpu_planes));
    ASSERT_TRUE(ctx_->read_plane(drawn->u, u));
    ASSERT_TRUE(ctx_->read_plane(drawn->v, v));
    // Appends U and V behind the luma, so that one index means the same sample in both outputs.
    gpu_planes.insert(gpu_planes.end(), u.begin(), u.end());
    gpu_planes.insert(gpu_planes.end(), v.begin(), v.end());
    // Set only after the GPU has drawn the frame, so the reference comes from the stored textures
    // and not from these pictures.
    f.host = std::move(pictures);
    std::vector<std::uint8_t> host_planes;
    auto hosted = composite_planes_on_host(f, host_planes);
    ASSERT_TRUE(hosted.has_value()) << hosted.error();
    ASSERT_EQ(host_planes.size(), gpu_planes.size());
    // A chroma sample centred exactly on a picture's edge may go either way.
    const auto on_edge = [&](std::size_t i) {
      // Luma samples get no such allowance and have to match everywhere.
      if (i < FW * FH) return false;
      const std::size_t j = (i - FW * FH) % (FW * FH / 4);
      // The centre of a chroma sample in frame pixels: column 1 gives 1 * 2 + 1 = 3, exactly the
      // left edge of the picture placed at x = 3.
      const float px = static_cast<float>(j % (FW / 2)) * 2 + 1, py = static_cast<float>(j / (FW / 2)) * 2 + 1;
      for (const auto& [l, picture] : c.layers) {
        const auto& pl = l.placement;
        const float x0 = pl.center.x - pl.size.x / 2, x1 = pl.center.x + pl.size.x / 2;
        const float y0 = pl.center.y - pl.size.y / 2, y1 = pl.center.y + pl.size.y / 2;
        if (((px == x0 || px == x1) && py >= y0 && py <= y1) || ((py == y0 || py == y1) && px >= x0 && px <= x1)) {
          return true;
        }
      }
      return false;
    };
    int worst = 0;
    std::size_t worst_at = 0, changed = 0;
    for (std::size_t i = 0; i < gpu_planes.size(); ++i) {
      if (on_edge(i)) continue;
      const int d = std::abs(int{host_planes[i]} - int{gpu_planes[i]});
      if (d > worst) worst = d, worst_at = i;
      // Counts the bytes that differ from the base. If it stayed 0, the host would have returned
      // the base with no layer on it.
      if (c.based && host_planes[i] != (*base)[i]) ++changed;
    }
    EXPECT_LE(worst, 1) << "at byte " << worst_at << ": host " << int{host_planes[worst_at]} << ", passes "
                        << int{gpu_planes[worst_at]};
    if (c.based) {
      EXPECT_GT(changed, 0u);
    }
  }

  // What the host does not draw, and pictures that do not fit their layers.
  CompositorLayer turned = layer("grad", 3, 5, GW, GH, 1.0f);
  turned.placement.rotation_degrees = 10;
  EXPECT_FALSE(draws_on_host(turned));
  // Starts from the turned layer but clears the rotation, so the skew alone is the reason for the
  // refusal.
  CompositorLayer skewed = turned;
  skewed.placement.rotation_degrees = 0;
  skewed.placement.skew_x_degrees = 5;
  EXPECT_FALSE(draws_on_host(skewed));
  CompositorLayer multiplied = layer("grad", 3, 5, GW, GH, 1.0f);
  multiplied.blend_mode = 2;
  EXPECT_FALSE(draws_on_host(multiplied));
  CompositorFrame f;
  f.width = FW;
  f.height = FH;
  f.layers.emplace_back(layer("grad", 3, 5, GW, GH, 1.0f));
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(composite_planes_on_host(f, out).has_value());  // no pictures
  f.host = std::vector<HostPicture>{clip_host};
  // Changes the frame's own copy of the picture; clip_host keeps its width.
  f.host->front().width = CW + 2;
  EXPECT_FALSE(composite_planes_on_host(f, out).has_value());  // the wrong size
  f.layers = {turned};
  f.host = std::vector<HostPicture>{grad_host};
  // The picture fits this time, so the refusal comes from the rotation: the host function checks
  // its layers itself.
  EXPECT_FALSE(composite_planes_on_host(f, out).has_value());
}

TEST_F(PlanesTest, OtherFramesAreTheRgbaCompositeConverted) {
  put("grey", 4, 4, {0.5f, 0.5f, 0.5f, 1});
  put("green", W, H, {0.2f, 0.8f, 0.4f, 1});
  CompositorFrame f;
  f.width = W;
  f.height = H;
  f.background = {1, 0.5f, 0.25f, 1};
  f.layers.emplace_back(placed("grey", 4, 2, 4, 4, 1.0f));
  std::get<CompositorLayer>(f.layers[0]).blend_mode = 2;  // multiply
  ASSERT_FALSE(composites_in_planes(f));
  const Planes p = planes(f);
  ASSERT_EQ(p.y.size(), W * H);
  // Grey 0.5 multiplied with the background (1, 0.5, 0.25) gives (0.5, 0.25, 0.125), and the
  // conversion to video codes comes after the blend.
  expect_codes(p.at(5, 3), codes({0.5f, 0.25f, 0.125f}));
  expect_codes(p.at(12, 6), codes({1, 0.5f, 0.25f}));

  // What keeps a frame off the planes: a mask, an adjustment layer, a scene
  // that is not opaque, an odd side.
  CompositorFrame masked = f;
  auto& l = std::get<CompositorLayer>(masked.layers[0]);
  l.blend_mode = 0;
  // Confirms that the multiply mode was all that kept this frame off the planes, so the next
  // refusal can only come from the mask.
  EXPECT_TRUE(composites_in_planes(masked));
  l.mask = LayerMask{"green", 0, false};
  EXPECT_FALSE(composites_in_planes(masked));
  CompositorFrame adjusted = f;
  adjusted.layers = {AdjustmentLayer{}};
  EXPECT_FALSE(composites_in_planes(adjusted));
  CompositorFrame clear = f;
  clear.layers.clear();
  clear.background[3] = 0.5f;
  EXPECT_FALSE(composites_in_planes(clear));
  // The scene is made opaque again first, which leaves the odd width as the sole reason.
  clear.background[3] = 1;
  clear.width = 15;
  EXPECT_FALSE(composites_in_planes(clear));
  // An odd side cannot be halved for chroma, so here there is no RGBA fallback and the call itself
  // fails.
  EXPECT_FALSE(composite_frame_planes(*comp_, *ctx_, clear).has_value());

  // An opaque RGBA base (a frame-sized video the planes cannot hold, with or
  // without alpha in its format) shows in the planes, not the clear colour.
  CompositorFrame based;
  based.width = W;
  based.height = H;
  based.background = {0, 0, 0, 1};
  based.base = FrameBase{
      std::make_shared<const std::vector<std::uint8_t>>(gpu::test::make_pixels(W, H,
                                                                               [](std::uint32_t, std::uint32_t) {
                                                                                 return Rgba{0.2f, 0.8f, 0.4f, 1};
                                                                               })),
      3};
  // This base is RGBA and not planar, so the frame takes the converted path although it has no
  // layers at all.
  EXPECT_FALSE(composites_in_planes(based));
  expect_codes(planes(based).at(5, 3), codes({0.2f, 0.8f, 0.4f}));
}

}  // namespace
}  // namespace zelvane::compositor
