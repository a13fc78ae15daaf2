/*
 * Checks the shader table, the packing of uniforms with its error texts, and the pixels that
 * effect chains produce. The table and packing checks run on the CPU, apart from one test that
 * compiles every row. The EffectChain tests upload an 8 by 8 picture, record a chain, submit the
 * encoder and only then read the result back. They compare it with the effect's formula worked on
 * the CPU, mostly within one 8-bit step. The fixture's teardown also fails a test that left errors
 * on the shared device.
 */
#include "zelvane/effects/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>

#include "zelvane/gpu/test_support.h"

namespace zelvane::effects {
namespace {

using render_passes::EffectPass;
using render_passes::UniformLayout;
using render_passes::UniformMap;

using gpu::test::Rgba;

// A file that cannot be opened gives an empty list, not an error, so the caller has to check the
// size. Empty lines are dropped and do not count.
std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

TEST(EffectShaderTable, RowsMatchTheCatalogueAndShareLookSources) {
  const auto& table = effect_shader_table();
  ASSERT_EQ(table.size(), 267u);
  std::set<std::string> names, sources;
  for (const auto& row : table) {
    names.insert(row.name);
    sources.insert(row.source);
  }
  // A set drops duplicates, so a size equal to the table's proves that no name occurs twice. For
  // the sources, 184 distinct texts in 267 rows mean that 83 rows repeat the text of another.
  EXPECT_EQ(names.size(), 267u);
  EXPECT_EQ(sources.size(), 184u);
  auto catalogue = read_lines(std::string(ZELVANE_TEST_DATA) + "/effect_catalogue.txt");
  ASSERT_EQ(catalogue.size(), 266u);
  std::set<std::string> expected(catalogue.begin(), catalogue.end());
  // The catalogue file lists 266 names without this one, and adding it gives the table's 267.
  expected.insert("core-matte");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(table[0].name, "gaussian-blur");
  // The name is read from the shader row, so a match shows that the index taken from the effect
  // row landed on the right entry of the table.
  EXPECT_EQ(find_effect_shader("core-matte")->name, "core-matte");
  EXPECT_EQ(find_effect_shader("lift-gamma-gain")->layout, UniformLayout::LiftGammaGain);
  EXPECT_EQ(find_effect_shader("crt")->layout, UniformLayout::Look);
  EXPECT_EQ(find_effect_shader("Glow"), nullptr);
}

TEST(EffectShaderTable, EveryRowCompilesAndLinks) {
  ZELVANE_REQUIRE_GPU(ctx);
  for (const auto& row : effect_shader_table()) {
    // The check does not stop the loop, so one run reports every shader that fails.
    auto p = compile_effect_row(*ctx, row);
    EXPECT_TRUE(p.has_value()) << row.name << ": " << (p ? "" : p.error());
  }
}

// Without a map the pass has no uniforms, so optional slots take their defaults and required ones
// fail.
EffectPass pass(std::string shader, UniformMap u = {}) { return {std::move(shader), std::move(u)}; }

TEST(EffectErrors, LookupsFailWithTheFixedTexts) {
  struct Case {
    EffectPass pass;
    std::string message;
  };
  // Slots are read in order and the first failure is reported. The lift-gamma-gain case lacks both
  // gamma and gain but must name gamma, and core-matte must name its centre although other
  // uniforms are absent too. The curves-rgb table is short: 132 floats are 33 entries of four, and
  // it gets 99.
  const Case cases[] = {
      {pass("brightness"), "Missing uniform 'u_brightness' for shader 'brightness'"},
      {pass("gaussian-blur", {{"u_sigma", 2.0f}, {"u_step", 1.0f}, {"u_direction", 1.0f}}),
       "Uniform 'u_direction' for shader 'gaussian-blur' must be a vector of length 2"},
      {pass("curves-rgb", {{"u_intensity", 1.0f}, {"u_lut", std::vector<float>(99, 0.0f)}}),
       "Uniform 'u_lut' for shader 'curves-rgb' must be a vector of length 132"},
      {pass("sepia", {{"u_intensity", std::vector<float>{1.0f}}}),
       "Uniform 'u_intensity' for shader 'sepia' must be a number"},
      {pass("lift-gamma-gain", {{"u_intensity", 1.0f}, {"u_lift", std::vector<float>{0, 0, 0}}}),
       "Missing uniform 'u_gamma' for shader 'lift-gamma-gain'"},
      {pass("core-matte", {{"u_width", 1.0f}}), "Missing uniform 'u_center_x' for shader 'core-matte'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pass.shader);
    auto r = effect_uniform_bytes(c.pass, 8, 8);
    // Stops here on success, because error() may not be called on an expected that holds a value.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(EffectUniforms, LookLayoutTakesDefaultsAndTimeAsProgress) {
  auto plain = *effect_uniform_bytes(pass("crt"), 16, 9);
  // Copies four bytes into a float, since reading the byte buffer through a float pointer would
  // break the aliasing rules.
  auto f = [&](const std::vector<std::byte>& bytes, std::size_t off) {
    float v;
    std::memcpy(&v, bytes.data() + off, 4);
    return v;
  };
  // The 48 bytes are twelve floats. Width and height fill bytes 0 to 7, and byte 8 holds the
  // progress, 0.5 when no time is given.
  ASSERT_EQ(plain.size(), 48u);
  EXPECT_EQ(f(plain, 0), 16.0f);
  EXPECT_EQ(f(plain, 4), 9.0f);
  EXPECT_EQ(f(plain, 8), 0.5f);
  EXPECT_EQ(f(plain, 16), 1.0f);
  EXPECT_EQ(f(plain, 20), 0.0f);
  EXPECT_EQ(f(plain, 32), 1.0f);
  EXPECT_EQ(f(plain, 44), 1.0f);
  // The time replaces the default progress at byte 8. The intensity is a vector, so its 3 must not
  // reach byte 16.
  auto timed = *effect_uniform_bytes(pass("crt", {{"u_time", 0.25f}, {"u_intensity", std::vector<float>{3}}}), 16, 9);
  EXPECT_EQ(f(timed, 8), 0.25f);
  EXPECT_EQ(f(timed, 16), 1.0f);  // an ill-typed look uniform takes its default
  auto lgg = *effect_uniform_bytes(pass("lift-gamma-gain", {{"u_intensity", 1.0f},
                                                            {"u_lift", std::vector<float>{0.1f, 0.2f, 0.3f}},
                                                            {"u_gamma", std::vector<float>{1, 1, 1}},
                                                            {"u_gain", std::vector<float>{2, 2, 2}}}),
                                   4, 4);
  ASSERT_EQ(lgg.size(), 80u);
  // The lift vector starts at byte 32, so its second element, 0.2, lies at 32 + 4 = 36. The gain
  // vector starts at byte 64.
  EXPECT_FLOAT_EQ(f(lgg, 36), 0.2f);
  EXPECT_EQ(f(lgg, 60), 1.0f);
  EXPECT_EQ(f(lgg, 64), 2.0f);
}

class EffectChain : public ::testing::Test {
 protected:
  static constexpr std::uint32_t W = 8, H = 8;
  // Red rises from 0.1 to 0.8 along x and green falls from 0.8 to 0.45 along y, so a mirrored or
  // transposed result shows. Alpha runs from 0.5 to 0.92, and no channel needs clamping.
  static Rgba input_colour(std::uint32_t x, std::uint32_t y) {
    return {0.1f + 0.1f * float(x), 0.8f - 0.05f * float(y), 0.3f, 0.5f + 0.06f * float(y)};
  }
  std::vector<std::uint8_t> input_pixels() const { return gpu::test::make_pixels(W, H, input_colour); }
  void TearDown() override {
    // The context is null when there is no GPU to test with, and then there is nothing to check.
    if (auto* ctx = gpu::test::shared_test_context()) {
      auto errors = ctx->take_device_errors();
      EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    }
  }
};

// The three weights add up to 1, so a grey pixel keeps its value.
float luma(const Rgba& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

TEST_F(EffectChain, PerPixelShadersMatchTheirFormulas) {
  ZELVANE_REQUIRE_GPU(ctx);
  auto in_px = input_pixels();
  auto src = *ctx->create_texture_rgba8(W, H, in_px, "src");
  // Holds 33 entries of four floats, with entry i standing for the input value i / 32.
  std::vector<float> lut(132);
  for (int i = 0; i <= 32; ++i) {
    float v = float(i) / 32.0f;
    lut[i * 4 + 0] = v * v;     // red squared
    lut[i * 4 + 1] = 1.0f - v;  // green inverted
    lut[i * 4 + 2] = v;         // blue identity
    lut[i * 4 + 3] = 0.0f;
  }
  // (hue shift 0, saturation scale 0, luma scale 1) at every hue: grey.
  std::vector<float> hue_lut(132);
  // The fourth float of each entry keeps the zero the vector was filled with.
  for (int i = 0; i <= 32; ++i) {
    hue_lut[i * 4 + 0] = 0.0f;
    hue_lut[i * 4 + 1] = 0.0f;
    hue_lut[i * 4 + 2] = 1.0f;
  }
  struct Case {
    EffectPass pass;
    // Maps one input pixel to one output pixel, which suffices for effects that read neither
    // neighbours nor the position.
    std::function<Rgba(Rgba)> expected;
  };
  const Case cases[] = {
      {pass("brightness", {{"u_brightness", 1.5f}}),
       [](Rgba c) {
         return Rgba{c.r * 1.5f, c.g * 1.5f, c.b * 1.5f, c.a};
       }},
      {pass("contrast", {{"u_contrast", 2.0f}}),
       [](Rgba c) {
         // Contrast stretches around 0.5: at 2, an input of 0.6 becomes 0.7 and 0.5 stays where it
         // is.
         return Rgba{(c.r - 0.5f) * 2 + 0.5f, (c.g - 0.5f) * 2 + 0.5f, (c.b - 0.5f) * 2 + 0.5f, c.a};
       }},
      {pass("saturation", {{"u_saturation", 0.0f}}),
       [](Rgba c) {
         float l = luma(c);
         return Rgba{l, l, l, c.a};
       }},
      {pass("grayscale", {{"u_intensity", 0.5f}}),
       [](Rgba c) {
         float l = luma(c);
         // Half intensity is the midpoint between the colour and its grey.
         return Rgba{(c.r + l) / 2, (c.g + l) / 2, (c.b + l) / 2, c.a};
       }},
      {pass("invert", {{"u_intensity", 1.0f}}),
       [](Rgba c) {
         return Rgba{1 - c.r, 1 - c.g, 1 - c.b, c.a};
       }},
      {pass("sepia", {{"u_intensity", 1.0f}}),
       [](Rgba c) {
         return Rgba{0.393f * c.r + 0.769f * c.g + 0.189f * c.b, 0.349f * c.r + 0.686f * c.g + 0.168f * c.b,
                     0.272f * c.r + 0.534f * c.g + 0.131f * c.b, c.a};
       }},
      {pass("exposure", {{"u_exposure", 1.0f}}),
       [](Rgba c) {
         // At exposure 1 the curve is 1 - 2^-c, which takes 0.8 to about 0.43.
         return Rgba{1 - std::exp2(-c.r), 1 - std::exp2(-c.g), 1 - std::exp2(-c.b), c.a};
       }},
      {pass("posterize", {{"u_levels", 4.0f}}),
       [](Rgba c) {
         // Rounds to the nearest quarter: 0.3 gives floor(1.2 + 0.5) / 4 = 0.25.
         auto p = [](float v) { return std::floor(v * 4 + 0.5f) / 4; };
         return Rgba{p(c.r), p(c.g), p(c.b), c.a};
       }},
      {pass("curves-rgb", {{"u_intensity", 1.0f}, {"u_lut", lut}}),
       [](Rgba c) {
         // piecewise-linear table of v*v: interpolate between the 33 entries
         auto sq = [](float v) {
           // For v = 0.3, t is 9.6, so the result lies 0.6 of the way from (9/32)^2 to (10/32)^2,
           // about 0.0902 instead of the exact 0.09. The min keeps the upper entry inside the
           // table when v is 1. Green and blue need no such step, because interpolating a straight
           // line is exact.
           float t = v * 32;
           float i0 = std::floor(t);
           float a = i0 / 32, b = std::min(i0 + 1, 32.0f) / 32;
           return a * a + (b * b - a * a) * (t - i0);
         };
         return Rgba{sq(c.r), 1 - c.g, c.b, c.a};
       }},
      {pass("lift-gamma-gain", {{"u_intensity", 1.0f},
                                {"u_lift", std::vector<float>{0.1f, 0.0f, 0.0f}},
                                {"u_gamma", std::vector<float>{1.0f, 2.0f, 1.0f}},
                                {"u_gain", std::vector<float>{1.0f, 1.0f, 0.5f}}}),
       [](Rgba c) {
         // Each parameter acts on a channel of its own, so a mix-up shows. Lift takes red 0.1 to
         // 0.19, gamma 2 is the exponent 1/2 on green, and gain halves blue.
         return Rgba{c.r + 0.1f * (1 - c.r), std::pow(c.g, 0.5f), c.b * 0.5f, c.a};
       }},
      {pass("lut-3d"), [](Rgba c) { return c; }},
      {pass("hsl-secondary", {{"u_intensity", 1.0f},
                              {"u_hue_shift", 0.0f},
                              {"u_sat_scale", 0.0f},
                              {"u_lum_scale", 1.0f},
                              {"u_hue_center", 0.0f},
                              {"u_hue_width", 360.0f},
                              {"u_hue_softness", 0.0f},
                              {"u_range_softness", 0.0f},
                              {"u_sat_min", -1.0f},
                              {"u_sat_max", 2.0f},
                              {"u_lum_min", -1.0f},
                              {"u_lum_max", 2.0f}}),
       [](Rgba c) {
         // With saturation scaled to 0 what remains is the HSL lightness, the mean of the largest
         // and smallest channel, and not luma. The hue width of 360 and the limits of -1 and 2 let
         // every pixel into the selection.
         float l = (std::max({c.r, c.g, c.b}) + std::min({c.r, c.g, c.b})) / 2;
         return Rgba{l, l, l, c.a};
       }},
      {pass("hue-curves", {{"u_intensity", 1.0f}, {"u_lut", hue_lut}}),
       [](Rgba c) {
         float mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b}), l = (mx + mn) / 2, d = mx - mn;
         // The guard on d avoids dividing by zero for black and white, where one of the two
         // divisors is 0.
         float s = d < 0.00001f ? 0 : (l < 0.5f ? d / (mx + mn) : d / (2 - mx - mn));
         // The effect fades in smoothly while saturation goes from 0 to 0.08, which spares nearly
         // grey pixels. This input's saturation is about 0.2 or more, so w is 1 and each pixel
         // turns fully grey.
         float t = std::clamp(s / 0.08f, 0.f, 1.f), w = t * t * (3 - 2 * t);
         return Rgba{c.r + (l - c.r) * w, c.g + (l - c.g) * w, c.b + (l - c.b) * w, c.a};
       }},
      {pass("core-matte",
            {{"u_center_x", 0.5f}, {"u_center_y", 0.5f}, {"u_width", 0.5f}, {"u_height", 0.5f}, {"u_feather", 0.0f}}),
       [](Rgba c) { return c; }},
  };
  auto pipes = create_effects_fullscreen_pipeline(*ctx);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pass.shader);
    // Each case needs a new encoder, because submit takes it by move.
    gpu::CommandEncoder enc;
    auto out = run_effect_chain(pipes, *ctx, enc, {src, {c.pass}, W, H});
    ASSERT_TRUE(out.has_value()) << out.error();
    // The result must be a texture of its own, so that the source stays intact for the next case.
    EXPECT_FALSE(out->same_texture(src));
    EXPECT_EQ(out->label(), "effects-pass-output");
    ctx->submit(std::move(enc));
    auto got = ctx->read_rgba8(*out);
    auto expected = gpu::test::make_pixels(W, H, [&](std::uint32_t x, std::uint32_t y) {
      // Starts from the uploaded 8-bit pixels, not from the exact colours, so rounding at upload
      // is not counted as an error of the shader. For core-matte, a centre of 0.5 and a size of
      // 0.5 span 0.25 to 0.75 of the picture, which is 2 to 6 in pixels of 8.
      Rgba e = c.expected(gpu::test::pixel_at(in_px, W, x, y));
      // core-matte forces the centre rectangle (pixels 2..5) opaque
      if (c.pass.shader == "core-matte" && x >= 2 && x <= 5 && y >= 2 && y <= 5) e.a = 1;
      return e;
    });
    EXPECT_LE(gpu::test::compare_pixels(got, expected, W, H, 1, "effect-" + c.pass.shader).largest, 1);
  }
  EXPECT_TRUE(ctx->take_device_errors().empty());
}

TEST_F(EffectChain, ProgressFadeLooksScaleAlphaAndNoiseLooksKeepIt) {
  ZELVANE_REQUIRE_GPU(ctx);
  auto in_px = input_pixels();
  auto src = *ctx->create_texture_rgba8(W, H, in_px, "src");
  auto pipes = create_effects_fullscreen_pipeline(*ctx);
  // progress fade: alpha a * (1 - t + t^2), colour unchanged; t = 0.5 by default
  gpu::CommandEncoder enc;
  // The three chains share one encoder but each reads src, so none sees another's result. One
  // submit runs them all before the first readback.
  auto fade = *run_effect_chain(pipes, *ctx, enc, {src, {pass("fade-in-text")}, W, H});
  auto grain = *run_effect_chain(pipes, *ctx, enc, {src, {pass("film-grain")}, W, H});
  auto sparks = *run_effect_chain(pipes, *ctx, enc, {src, {pass("blue-particles")}, W, H});
  ctx->submit(std::move(enc));
  auto f = ctx->read_rgba8(fade);
  auto expected = gpu::test::make_pixels(W, H, [&](std::uint32_t x, std::uint32_t y) {
    Rgba c = gpu::test::pixel_at(in_px, W, x, y);
    // At t = 0.5 the factor is 1 - 0.5 + 0.25 = 0.75.
    c.a *= 0.75f;
    return c;
  });
  EXPECT_LE(gpu::test::compare_pixels(f, expected, W, H, 1, "fade-in-text").largest, 1);
  for (const auto& px : {ctx->read_rgba8(grain), ctx->read_rgba8(sparks)}) {
    // Alpha is the fourth byte of each pixel. It is compared exactly, as these looks must pass it
    // through unchanged.
    for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], in_px[i]);
  }
}

TEST_F(EffectChain, ChainsRunInOrderLeaveTheInputAndCacheEachPipelineOnce) {
  ZELVANE_REQUIRE_GPU(ctx);
  auto src = gpu::test::solid_texture(*ctx, W, H, {0.2f, 0.4f, 0.6f, 1.0f});
  auto pipes = create_effects_fullscreen_pipeline(*ctx);
  gpu::CommandEncoder enc;
  // The order changes the result: with the two brightness passes swapped, red would go 0.2, 0.1,
  // 0.9 and end at 1.0 instead of 0.3.
  EffectInput in{src,
                 {pass("brightness", {{"u_brightness", 2.0f}}), pass("invert", {{"u_intensity", 1.0f}}),
                  pass("brightness", {{"u_brightness", 0.5f}})},
                 W,
                 H};
  auto out = run_effect_chain(pipes, *ctx, enc, in);
  ASSERT_TRUE(out.has_value());
  // Three passes need only two pipelines, because both brightness passes share one.
  EXPECT_EQ(pipes.pipelines.size(), 2u);
  ctx->submit(std::move(enc));
  auto px = ctx->read_rgba8(*out);
  // (0.4, 0.8, 1.2 -> 1.0) inverted = (0.6, 0.2, 0.0) halved
  EXPECT_NEAR(px[0], 0.3 * 255, 1.5);
  EXPECT_NEAR(px[1], 0.1 * 255, 1.5);
  EXPECT_NEAR(px[2], 0, 1.5);
  auto untouched = ctx->read_rgba8(src);
  // The input is read after the chain has run and must still hold 0.2, which is 51 of 255.
  EXPECT_NEAR(untouched[0], 0.2 * 255, 1);

  // The first encoder was moved into submit. This one serves two runs that must both fail, so it
  // is not submitted.
  gpu::CommandEncoder enc2;
  auto none = run_effect_chain(pipes, *ctx, enc2, {src, {}, W, H});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "At least one effect pass is required");
  // An unknown name packs as a look with default values, so packing succeeds and the failure comes
  // from the shader lookup.
  auto unknown = run_effect_chain(pipes, *ctx, enc2, {src, {pass("no-such-look")}, W, H});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "Unknown effect shader 'no-such-look'");
}


TEST_F(EffectChain, NeighbourhoodShadersMatchTheirFormulas) {
  ZELVANE_REQUIRE_GPU(ctx);
  auto in_px = input_pixels();
  auto src = *ctx->create_texture_rgba8(W, H, in_px, "src");
  // Coordinates are signed and clamped to the picture, so a neighbour beyond the border repeats
  // the edge pixel: at(-1, y) equals at(0, y).
  auto at = [&](int x, int y) {
    return gpu::test::pixel_at(in_px, W, std::uint32_t(std::clamp(x, 0, int(W) - 1)),
                               std::uint32_t(std::clamp(y, 0, int(H) - 1)));
  };
  struct Case {
    EffectPass pass;
    // Takes a position instead of a colour, because these effects read neighbouring pixels or
    // depend on where the pixel lies.
    std::function<Rgba(int, int)> expected;
  };
  const Case cases[] = {
      {pass("gaussian-blur", {{"u_sigma", 1.5f}, {"u_step", 1.0f}, {"u_direction", std::vector<float>{1, 0}}}),
       [&](int x, int y) {
         Rgba sum;
         float ws = 0;
         // The direction (1, 0) blurs along x only. A radius of 30 is ample for a sigma of 1.5,
         // since the weight at distance 8 is already below one millionth. Dividing by the sum of
         // the weights keeps a flat area unchanged.
         for (int i = -30; i <= 30; ++i) {
           float w = std::exp(-float(i * i) / (2 * 1.5f * 1.5f));
           Rgba c = at(x + i, y);
           sum.r += c.r * w;
           sum.g += c.g * w;
           sum.b += c.b * w;
           sum.a += c.a * w;
           ws += w;
         }
         return Rgba{sum.r / ws, sum.g / ws, sum.b / ws, sum.a / ws};
       }},
      {pass("sharpen", {{"u_strength", 0.5f}}),
       [&](int x, int y) {
         Rgba c = at(x, y), t = at(x, y - 1), b = at(x, y + 1), l = at(x - 1, y), r = at(x + 1, y);
         auto ch = [](float cv, float tv, float bv, float lv, float rv) {
           // Adds half the difference between the centre and its four neighbours, so a flat area
           // stays as it is. Alpha is taken from the centre pixel.
           return std::clamp(cv + (4 * cv - tv - bv - lv - rv) * 0.5f, 0.0f, 1.0f);
         };
         return Rgba{ch(c.r, t.r, b.r, l.r, r.r), ch(c.g, t.g, b.g, l.g, r.g), ch(c.b, t.b, b.b, l.b, r.b), c.a};
       }},
      {pass("vignette", {{"u_intensity", 1.5f}, {"u_spread", 0.4f}}),
       [&](int x, int y) {
         Rgba c = at(x, y);
         // The half pixel moves the position to the pixel's centre, where the shader is evaluated.
         // Pixel (0, 0) gets d of about 0.93, beyond 0.5, and turns black. Pixel (4, 4) gets about
         // 0.13, below 0.3, and keeps its colour.
         float d = std::hypot((x + 0.5f) / W - 0.5f, (y + 0.5f) / H - 0.5f) * 1.5f;
         float t = std::clamp((d - 0.3f) / 0.2f, 0.0f, 1.0f), k = 1 - t * t * (3 - 2 * t);
         return Rgba{c.r * k, c.g * k, c.b * k, c.a};
       }},
      {pass("hue-rotate", {{"u_angle", 2.0f}}),
       [&](int x, int y) {
         Rgba c = at(x, y);
         // The angle is in radians. At angle 0, C would be 1 and S 0, which leaves each channel
         // unchanged.
         float C = std::cos(2.0f), S = std::sin(2.0f);
         return Rgba{c.r * C + c.g * (0.2126f * (1 - C) - 0.0722f * S) + c.b * (0.2126f * (1 - C) + 0.9278f * S),
                     c.r * (0.7152f * (1 - C) + 0.0722f * S) + c.g * C + c.b * (0.7152f * (1 - C) - 0.7152f * S),
                     c.r * (0.0722f * (1 - C) - 0.9278f * S) + c.g * (0.0722f * (1 - C) + 0.7152f * S) + c.b * C, c.a};
       }},
  };
  auto pipes = create_effects_fullscreen_pipeline(*ctx);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pass.shader);
    gpu::CommandEncoder enc;
    auto out = run_effect_chain(pipes, *ctx, enc, {src, {c.pass}, W, H});
    ASSERT_TRUE(out.has_value()) << out.error();
    ctx->submit(std::move(enc));
    auto got = ctx->read_rgba8(*out);
    auto expected =
        gpu::test::make_pixels(W, H, [&](std::uint32_t x, std::uint32_t y) { return c.expected(int(x), int(y)); });
    EXPECT_LE(gpu::test::compare_pixels(got, expected, W, H, 1, "effect-" + c.pass.shader).largest, 1);
  }
}

// A divisor parameter of 0 renders as its smallest meaningful value (one
// cell, one level, one segment) instead of NaN pixels.
TEST_F(EffectChain, ZeroDivisorParametersRenderAsOne) {
  ZELVANE_REQUIRE_GPU(ctx);
  auto in_px = input_pixels();
  auto src = *ctx->create_texture_rgba8(W, H, in_px, "src");
  auto pipes = create_effects_fullscreen_pipeline(*ctx);
  auto render = [&](const EffectPass& p) {
    gpu::CommandEncoder enc;
    auto out = run_effect_chain(pipes, *ctx, enc, {src, {p}, W, H});
    // A fatal assertion returns no value and cannot stand in a lambda that returns pixels, so a
    // failure is noted here and an empty picture returned.
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
    if (!out) return std::vector<std::uint8_t>{};
    ctx->submit(std::move(enc));
    return ctx->read_rgba8(*out);
  };
  struct Case {
    std::string shader;
    std::string divisor;
    // Holds what the shader needs besides the divisor, as the kaleidoscope's intensity.
    UniformMap others;
  };
  const Case cases[] = {
      {"pixelate", "u_pixel_size", {}},
      {"posterize", "u_levels", {}},
      {"kaleidoscope", "u_segments", {{"u_intensity", 1.0f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shader);
    // The two maps differ only in the divisor, so any difference between the pictures comes from
    // it.
    UniformMap zero = c.others, one = c.others;
    zero[c.divisor] = 0.0f;
    one[c.divisor] = 1.0f;
    auto got = render(pass(c.shader, zero));
    // No tolerance is given, because both values must lead to the same picture.
    EXPECT_LE(gpu::test::compare_pixels(got, render(pass(c.shader, one)), W, H, 0, "zero-" + c.shader).largest, 0);
  }
  // One cell: the whole picture takes the colour at the top-left corner.
  auto one_cell =
      gpu::test::make_pixels(W, H, [&](std::uint32_t, std::uint32_t) { return gpu::test::pixel_at(in_px, W, 0, 0); });
  // Agreement between 0 and 1 would also hold if both were wrong in the same way, so this picture
  // and the next are worked out from the input.
  EXPECT_LE(
      gpu::test::compare_pixels(render(pass("pixelate", {{"u_pixel_size", 0.0f}})), one_cell, W, H, 1, "pixelate-0")
          .largest,
      1);
  // One level: every channel rounds to 0 or 1.
  auto one_level = gpu::test::make_pixels(W, H, [&](std::uint32_t x, std::uint32_t y) {
    Rgba c = gpu::test::pixel_at(in_px, W, x, y);
    // A channel of 0.5 or more goes to 1 and a smaller one to 0, so 0.45 becomes 0 and 0.8 becomes
    // 1. Alpha is not rounded.
    auto r = [](float v) { return std::floor(v + 0.5f); };
    return Rgba{r(c.r), r(c.g), r(c.b), c.a};
  });
  EXPECT_LE(
      gpu::test::compare_pixels(render(pass("posterize", {{"u_levels", 0.0f}})), one_level, W, H, 1, "posterize-0")
          .largest,
      1);
}

TEST_F(EffectChain, EveryLookRendersWithTheAlphaItsKindGives) {
  ZELVANE_REQUIRE_GPU(ctx);
  // Colours vary, alpha is a constant 0.6, so shifted or blurred samples keep it.
  auto px = gpu::test::make_pixels(W, H, [](std::uint32_t x, std::uint32_t y) {
    // An alpha of 0.6 is stored as 153, the number the checks below start from.
    return Rgba{0.1f * float(x), 0.9f - 0.1f * float(y), 0.5f, 0.6f};
  });
  auto src = *ctx->create_texture_rgba8(W, H, px, "src");
  // These looks scale alpha by 0.75 at the default progress, so 0.6 becomes 0.45. A new look that
  // fades this way has to be listed here, or it is held to an unchanged alpha.
  const std::set<std::string> progress_fade = {
      "cheek-blush",     "elastic-bounce", "fade-in-text", "fade-out-text",    "flip-text",  "glow-pulse",
      "highlight-sweep", "jawline",        "lip-color",    "mask-reveal-text", "nose-slim",  "outline-reveal",
      "pop-in",          "rainbow-text",   "rotate-in",    "scale-up",         "shake-text", "slide-down-text",
      "slide-up-text",   "split-chars",    "stagger-fade", "type-on-cursor"};
  // These looks may make a pixel fully opaque and must otherwise leave its alpha alone.
  const std::set<std::string> alpha_added = {"boom",        "electric-ripple", "pulse-line",   "slit-lightning",
                                             "superpowers", "thunderbolt",     "thunderbolt-2"};
  auto pipes = create_effects_fullscreen_pipeline(*ctx);
  for (const auto& row : effect_shader_table()) {
    // A look renders from an empty map, while other layouts can require uniforms, as
    // lift-gamma-gain does.
    if (row.layout != UniformLayout::Look) continue;
    const auto& name = row.name;
    SCOPED_TRACE(name);
    gpu::CommandEncoder enc;
    auto out = run_effect_chain(pipes, *ctx, enc, {src, {pass(name)}, W, H});
    ASSERT_TRUE(out.has_value());
    ctx->submit(std::move(enc));
    auto got = ctx->read_rgba8(*out);
    for (std::size_t k = 3; k < got.size(); k += 4) {
      const int a = got[k];
      if (progress_fade.contains(name)) {
        ASSERT_NEAR(a, 0.45 * 255, 1.5);
      } else if (alpha_added.contains(name)) {
        // Either the old alpha or full opacity is accepted, and nothing between them.
        ASSERT_TRUE(std::abs(a - 153) <= 1 || a == 255) << a;
      } else if (name == "crt") {
        // Dropping the channel from the byte index gives the pixel's index, whose remainder by W
        // is x and whose quotient is y.
        const std::size_t t = k / 4;
        const float u = (float(t % W) + 0.5f) / W, v = (float(t / W) + 0.5f) / H;
        const float d = std::hypot(u - 0.5f, v - 0.5f);
        // Every second row is dimmed to 0.85, starting with row 1.
        const float rows = (t / W) % 2 == 1 ? 0.85f : 1.0f;
        // Alpha also falls with the distance from the centre. Pixel 0 has d of about 0.62 and lies
        // in an undimmed row, so 153 * 0.38 gives about 58.
        ASSERT_NEAR(a, 153.0f / 255.0f * (1 - d) * rows * 255, 1.5);
      } else {
        // Every look not named above must keep the input's alpha, so one that changes it has to
        // join a group.
        ASSERT_NEAR(a, 153, 1) << "texel " << k / 4;
      }
    }
  }
}

}  // namespace
}  // namespace zelvane::effects
