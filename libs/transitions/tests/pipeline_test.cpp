/*
 * Tests the transition table, the uniform packing, the error texts and the pixels that the shaders
 * draw. The first tests need only the table and the packed bytes, while the later ones render
 * small pictures on a GPU context and read them back. Most of those go through the fixture's
 * run(), which records, submits and reads in that order. Expected pixels come from formulas
 * evaluated on the CPU at texel centres. The last two tests sweep the whole table, so a newly
 * added row is covered without further code.
 */
#include "zelvane/transitions/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <set>

#include "zelvane/gpu/test_support.h"

namespace zelvane::transitions {
namespace {

using render_passes::TransitionPass;
using render_passes::UniformMap;

using gpu::test::Rgba;

float f32_at(const std::vector<std::byte>& b, std::size_t off) {
  float v;
  // Copying the bytes avoids reading a float through a pointer to std::byte. The caller must keep
  // off + 4 within the block.
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

TransitionPass pass(std::string shader, UniformMap u = {}) { return {std::move(shader), std::move(u)}; }

TEST(TransitionShaderTable, RowNamesAreTheCatalogue) {
  const auto& table = transition_shader_table();
  // The table size and the set comparison work together: 249 rows whose name set equals 249
  // catalogue names leave no room for a duplicate.
  ASSERT_EQ(table.size(), 249u);
  std::set<std::string> names, sources;
  for (const auto& r : table) {
    names.insert(r.name);
    sources.insert(r.source);
  }
  std::ifstream in(std::string(ZELVANE_TEST_DATA) + "/transition_catalogue.txt");
  std::set<std::string> catalogue;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) catalogue.insert(line);
  }
  // A catalogue file that cannot be opened yields no lines and stops the test here.
  ASSERT_EQ(catalogue.size(), 249u);
  EXPECT_EQ(names, catalogue);
  // Rows may share a look and therefore their source text, so there are fewer distinct sources
  // than names.
  EXPECT_GE(sources.size(), 150u);
  EXPECT_EQ(find_transition_shader("crossfade"), nullptr);
}

TEST(TransitionShaderTable, EveryRowCompilesAndLinks) {
  ZELVANE_REQUIRE_GPU(ctx);
  for (const auto& row : transition_shader_table()) {
    auto p = compile_transition_row(*ctx, row);
    EXPECT_TRUE(p.has_value()) << row.name << ": " << (p ? "" : p.error());
  }
  auto all = build_all_transition_pipelines(*ctx);
  ASSERT_TRUE(all.has_value());
  // The record is keyed by row name, so a repeated name would make this count fall short.
  EXPECT_EQ(all->pipelines.size(), 249u);
}

TEST(TransitionUniforms, FillingFollowsTheTableWithDefaults) {
  // The block starts with width, height and progress at bytes 0, 4 and 8. Row scalars are read
  // from byte 16 and the colour from byte 32.
  auto b = transition_uniform_bytes(pass("cross-dissolve", {{"u_progress", 0.25f}}), 32, 18);
  ASSERT_EQ(b.size(), 48u);
  EXPECT_EQ(f32_at(b, 0), 32.0f);
  EXPECT_EQ(f32_at(b, 4), 18.0f);
  EXPECT_EQ(f32_at(b, 8), 0.25f);
  for (std::size_t off = 12; off < 48; off += 4) EXPECT_EQ(f32_at(b, off), 0.0f) << off;

  auto missing = transition_uniform_bytes(pass("cut"), 4, 4);
  EXPECT_EQ(f32_at(missing, 8), 0.5f);
  // A vector of one float is not a number, so 0.1 is ignored and the default 0.5 is packed, just
  // as when the uniform is absent.
  auto vec = transition_uniform_bytes(pass("cut", {{"u_progress", std::vector<float>{0.1f}}}), 4, 4);
  EXPECT_EQ(f32_at(vec, 8), 0.5f);

  // The green component is given as a vector, so it falls back like the components that were not
  // given, and all four colour floats read 1.
  auto flash =
      transition_uniform_bytes(pass("flash", {{"u_progress", 0.1f}, {"u_color_g", std::vector<float>{0}}}), 4, 4);
  EXPECT_EQ(f32_at(flash, 16), 1.0f);
  for (std::size_t off : {32u, 36u, 40u, 44u}) EXPECT_EQ(f32_at(flash, off), 1.0f);

  auto dip = transition_uniform_bytes(pass("dip-to-color"), 4, 4);
  EXPECT_EQ(f32_at(dip, 32), 0.0f);
  EXPECT_EQ(f32_at(dip, 44), 1.0f);

  // Setting one uniform leaves its neighbour alone: byte 16 keeps the default 8 while the
  // direction is written at byte 20.
  auto stripes = transition_uniform_bytes(pass("stripes", {{"u_direction", 1.0f}}), 4, 4);
  EXPECT_EQ(f32_at(stripes, 16), 8.0f);
  EXPECT_EQ(f32_at(stripes, 20), 1.0f);
}

TEST(TransitionErrors, TextsAreExact) {
  auto m = transition_uniform(pass("wipe-left"), "u_softness");
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error(), "Missing uniform 'u_softness' for shader 'wipe-left'");
  auto n = transition_uniform(pass("wipe-left", {{"u_softness", std::vector<float>{1}}}), "u_softness");
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error(), "Uniform 'u_softness' for shader 'wipe-left' must be a number");
}

class TransitionRun : public ::testing::Test {
 protected:
  // The two colours differ in alpha as well, so mixing the inputs up changes every channel.
  static constexpr Rgba kA{0.8f, 0.2f, 0.1f, 1.0f};
  static constexpr Rgba kB{0.1f, 0.3f, 0.9f, 0.6f};

  std::vector<std::uint8_t> run(gpu::GpuContext& ctx, const gpu::GpuTexture& a, const gpu::GpuTexture& b,
                                std::vector<TransitionPass> passes, std::uint32_t w, std::uint32_t h) {
    gpu::CommandEncoder enc;
    auto out = run_transition_passes(pipes_, ctx, enc, {a, b, std::move(passes), w, h});
    // An ASSERT macro needs a function returning void, so the failure is recorded here and an
    // empty picture is returned below.
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
    if (!out) return {};
    EXPECT_EQ(out->width(), w);
    EXPECT_EQ(out->height(), h);
    EXPECT_EQ(out->label(), "transitions-pass-output");
    // The passes are only recorded until this point. They must be submitted before the read, or
    // the output would not hold their result.
    ctx.submit(std::move(enc));
    return ctx.read_rgba8(*out);
  }
  // Device errors are collected after each test, so a faulty call fails the test that made it even
  // when the pixels look right.
  void TearDown() override {
    if (auto* ctx = gpu::test::shared_test_context()) {
      auto errors = ctx->take_device_errors();
      EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    }
  }
  // GoogleTest builds a new fixture for each test, so this record starts empty every time and is
  // filled as rows are used.
  TransitionPipelines pipes_;
};

TEST_F(TransitionRun, ErrorsOfTheChain) {
  ZELVANE_REQUIRE_GPU(ctx);
  auto a = gpu::test::solid_texture(*ctx, 4, 4, kA);
  gpu::CommandEncoder enc;
  auto none = run_transition_passes(pipes_, *ctx, enc, {a, a, {}, 4, 4});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "At least one transition pass is required");
  // "crossfade" is not a row name, so the lookup returns null and the run reports it by name.
  auto unknown = run_transition_passes(pipes_, *ctx, enc, {a, a, {pass("crossfade")}, 4, 4});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "Unknown transition shader 'crossfade'");
}

// Golden pixels: pictures whose expected output follows from the formula.
TEST_F(TransitionRun, DeterministicRowsMatchGoldenPixels) {
  ZELVANE_REQUIRE_GPU(ctx);
  const std::uint32_t W = 20, H = 16;
  // a: a horizontal ramp in red, b: a vertical ramp in green, so shifted
  // samples show.
  auto apx = gpu::test::make_pixels(W, H, [](std::uint32_t x, std::uint32_t) {
    return Rgba{(x + 0.5f) / W, 0, 0.2f, 1};
  });
  auto bpx = gpu::test::make_pixels(W, H, [](std::uint32_t, std::uint32_t y) {
    return Rgba{0, (y + 0.5f) / H, 0.7f, 1};
  });
  auto a = *ctx->create_texture_rgba8(W, H, apx, "a");
  auto b = *ctx->create_texture_rgba8(W, H, bpx, "b");
  auto A = [&](float u, float v) {
    // Coordinates are held between the first and last texel centres, 0.025 and 0.975 for a width
    // of 20, so a shifted lookup cannot leave the range of the ramp.
    u = std::clamp(u, 0.5f / W, 1 - 0.5f / W);
    (void)v;
    return Rgba{u, 0, 0.2f, 1};
  };
  auto B = [&](float, float v) {
    v = std::clamp(v, 0.5f / H, 1 - 0.5f / H);
    return Rgba{0, v, 0.7f, 1};
  };
  auto mix = [](Rgba x, Rgba y, float t) {
    return Rgba{x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
  };
  // A smooth step from 0 at e0 to 1 at e1: with edges 0.2 and 0.4, x = 0.3 gives t = 0.5 and a
  // result of 0.5.
  auto hermite = [](float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
    return t * t * (3 - 2 * t);
  };
  struct Case {
    TransitionPass pass;
    std::function<Rgba(float, float)> expected;
  };
  // The progress values avoid ties. A wipe at 0.3 falls between the texel centres 0.275 and 0.325,
  // and a push by 0.25 moves the picture by exactly 5 of 20 texels. With softness 0.2 the wipe
  // blends from 0.2 to 0.4, centred on the progress.
  const Case cases[] = {
      {pass("cross-dissolve", {{"u_progress", 0.25f}}), [&](float u, float v) { return mix(A(u, v), B(u, v), 0.25f); }},
      {pass("cut", {{"u_progress", 0.1f}}), [&](float u, float v) { return B(u, v); }},
      {pass("wipe-left", {{"u_progress", 0.3f}}), [&](float u, float v) { return u < 0.3f ? B(u, v) : A(u, v); }},
      {pass("wipe-left", {{"u_progress", 0.3f}, {"u_softness", 0.2f}}),
       [&](float u, float v) { return mix(A(u, v), B(u, v), 1 - hermite(0.2f, 0.4f, u)); }},
      {pass("push-left", {{"u_progress", 0.25f}}),
       [&](float u, float v) { return u < 0.25f ? B(u + 0.75f, v) : A(u - 0.25f, v); }},
      {pass("push-down", {{"u_progress", 0.5f}}),
       [&](float u, float v) { return v > 0.5f ? B(u, v - 0.5f) : A(u, v + 0.5f); }},
      {pass("stripes", {{"u_progress", 0.5f}}),
       [&](float u, float v) {
         // Eight stripes of two texel rows each. At progress 0.5 stripes 0 to 3 show b and stripe
         // 4 is half done: row 8 gives v * 8 = 4.25 and shows b, row 9 gives 4.75 and still shows
         // a.
         float i = std::floor(v * 8), f = v * 8 - i;
         return (i < 3.5f || (i < 4.5f && f < 0.5f)) ? B(u, v) : A(u, v);
       }},
      {pass("fade-to-black", {{"u_progress", 0.25f}}),
       [&](float u, float v) {
         Rgba x = A(u, v);
         // At progress 0.25 the fade is halfway to black, hence the factor 0.5.
         return Rgba{x.r * 0.5f, x.g * 0.5f, x.b * 0.5f, 1};
       }},
      {pass("dip-to-white", {{"u_progress", 0.75f}}),
       [&](float u, float v) {
         // The second half of the dip runs from white to b, so progress 0.75 is its midpoint.
         return mix(Rgba{1, 1, 1, 1}, B(u, v), 0.5f);
       }},
      {pass("additive-dissolve", {{"u_progress", 0.5f}}),
       [&](float u, float v) {
         Rgba x = A(u, v), y = B(u, v);
         return Rgba{(x.r + y.r) / 2, (x.g + y.g) / 2, (x.b + y.b) / 2, 1};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pass.shader);
    auto got = run(*ctx, a, b, {c.pass}, W, H);
    auto expected = gpu::test::make_pixels(
        W, H, [&](std::uint32_t x, std::uint32_t y) { return c.expected((x + 0.5f) / W, (y + 0.5f) / H); });
    // One byte step of difference is allowed for rounding in the 8-bit output.
    EXPECT_LE(gpu::test::compare_pixels(got, expected, W, H, 1, "transition-" + c.pass.shader).largest, 1);
  }
}

TEST_F(TransitionRun, PixelateCellsNeverShrinkBelowOneTexel) {
  ZELVANE_REQUIRE_GPU(ctx);
  const std::uint32_t W = 8, H = 8;
  auto ramp = [&](float g) {
    // Colour changes along both axes, so a cell larger than one texel would show as a flat block.
    return gpu::test::make_pixels(W, H, [&](std::uint32_t x, std::uint32_t y) {
      return Rgba{(x + 0.5f) / W, (y + 0.5f) / H, g, 1};
    });
  };
  auto a = *ctx->create_texture_rgba8(W, H, ramp(0.1f), "a");
  auto b = *ctx->create_texture_rgba8(W, H, ramp(0.9f), "b");
  // At p = 0.5 a size parameter of -1 makes the raw cell size exactly 0.
  auto at = [&](float size) {
    return run(*ctx, a, b, {pass("pixelate-transition", {{"u_progress", 0.5f}, {"u_max_pixel_size", size}})}, W, H);
  };
  // Size 0 serves as the reference; the collapsed cell must give the same picture to within one
  // byte step.
  auto unit = at(0.0f);
  auto collapsed = at(-1.0f);
  EXPECT_LE(gpu::test::compare_pixels(collapsed, unit, W, H, 1, "pixelate-collapsed").largest, 1);
}

TEST_F(TransitionRun, CheckerCellsFlipFromTheCentreOutwards) {
  ZELVANE_REQUIRE_GPU(ctx);
  auto a = gpu::test::solid_texture(*ctx, 8, 8, kA);
  auto b = gpu::test::solid_texture(*ctx, 8, 8, kB);
  // 4 x 4 grid of 2 x 2 texel cells; middle cell (1,1) flips at 0.5625, corner (0,0) at 0.6875.
  auto at = [&](float p, std::uint32_t x, std::uint32_t y) {
    auto px = run(*ctx, a, b, {pass("checker", {{"u_progress", p}})}, 8, 8);
    // Four bytes per texel, with blue at offset 2: texel (2, 2) is read from (2 * 8 + 2) * 4 + 2 =
    // 74. Blue is 0.1 in a and 0.9 in b, so the two cannot be confused.
    return px[(y * 8 + x) * 4 + 2];
  };
  const auto bb = gpu::test::to_byte(kB.b), ab = gpu::test::to_byte(kA.b);
  // Texel (2, 2) is the first of cell (1, 1). Each pair of samples brackets the flip closely, 0.55
  // and 0.57 around 0.5625, then 0.68 and 0.70 around 0.6875.
  EXPECT_EQ(at(0.55f, 2, 2), ab);
  EXPECT_EQ(at(0.57f, 2, 2), bb);
  EXPECT_EQ(at(0.68f, 0, 0), ab);
  EXPECT_EQ(at(0.70f, 0, 0), bb);
}

TEST_F(TransitionRun, SecondPassReadsTheFirstOutputAsBothInputs) {
  ZELVANE_REQUIRE_GPU(ctx);
  auto a = gpu::test::solid_texture(*ctx, 4, 4, kA);
  auto b = gpu::test::solid_texture(*ctx, 4, 4, kB);
  auto px = run(*ctx, a, b, {pass("cross-dissolve", {{"u_progress", 0.5f}}), pass("cut")}, 4, 4);
  // The dissolve leaves red at (0.8 + 0.1) / 2 = 0.45 and blue at (0.1 + 0.9) / 2 = 0.5. The cut
  // then shows its b input at the default progress. Had it read the original b, red would be 0.1.
  EXPECT_NEAR(px[0], 0.45 * 255, 1.5);
  EXPECT_NEAR(px[2], 0.5 * 255, 1.5);
}

// Every row starts on exactly a at progress 0 and ends on exactly b at
// progress 1. The pictures are ramps with alpha below 1, so a shifted,
// pixelated or noisy sample and an alpha forced to 1 all show.
TEST_F(TransitionRun, EveryRowStartsOnAAndEndsOnB) {
  ZELVANE_REQUIRE_GPU(ctx);
  // Looks that keep part of a at p = 1 on purpose.
  const std::set<std::string> stated_looks = {"iris-diamond", "wedge-wipe"};
  const std::uint32_t W = 16, H = 12;
  auto apx = gpu::test::make_pixels(W, H, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{(x + 0.5f) / W, 0.2f + 0.5f * (y + 0.5f) / H, 0.1f, 0.85f};
  });
  auto bpx = gpu::test::make_pixels(W, H, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{0.1f, (y + 0.5f) / H, 0.9f - 0.5f * (x + 0.5f) / W, 0.6f};
  });
  auto a = *ctx->create_texture_rgba8(W, H, apx, "a");
  auto b = *ctx->create_texture_rgba8(W, H, bpx, "b");
  std::vector<std::string> wrong;
  for (const auto& row : transition_shader_table()) {
    auto p0 = run(*ctx, a, b, {pass(row.name, {{"u_progress", 0.0f}})}, W, H);
    auto p1 = run(*ctx, a, b, {pass(row.name, {{"u_progress", 1.0f}})}, W, H);
    // A cut is exempt at the start, and the rows in stated_looks are exempt at the end. For the
    // rest each end may differ from its input by at most two byte steps.
    const bool ok0 = row.name == "cut" || gpu::test::compare_pixels(p0, apx, W, H, 2, "start-" + row.name).largest <= 2;
    const bool ok1 =
        stated_looks.contains(row.name) || gpu::test::compare_pixels(p1, bpx, W, H, 2, "end-" + row.name).largest <= 2;
    // Rows are gathered instead of failing at once, so one run lists every wrong row and which end
    // is off.
    if (!ok0 || !ok1) wrong.push_back(row.name + (ok0 ? "" : " (start)") + (ok1 ? "" : " (end)"));
  }
  std::string listed;
  for (const auto& w : wrong) listed += "\n  " + w;
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " rows:" << listed;
}

// Between the ends: opaque inputs give an opaque frame (no holes), and fully
// transparent inputs stay transparent except under a colour that the look
// draws itself (a dip, a bar, a stamp).
TEST_F(TransitionRun, NoRowPunchesHolesOrMakesTransparencyOpaque) {
  ZELVANE_REQUIRE_GPU(ctx);
  // These rows may raise alpha over transparent inputs. They are still checked for holes with
  // opaque inputs.
  const std::set<std::string> own_colour = {"fade-to-white", "dip-to-black",       "dip-to-white",    "dip-to-color",
                                            "black-fade",    "flash-black",        "flash-white",     "white-fade",
                                            "white-flash",   "redaction-bar-wipe", "stamp-impact-cut"};
  const std::uint32_t W = 16, H = 12;
  auto ramp = [](float alpha) {
    return [alpha](std::uint32_t x, std::uint32_t y) { return Rgba{(x + 0.5f) / W, (y + 0.5f) / H, 0.5f, alpha}; };
  };
  auto oa = *ctx->create_texture_rgba8(W, H, gpu::test::make_pixels(W, H, ramp(1)), "oa");
  // kB has an alpha of 0.6, so its colour is reused here with alpha 1 and below with alpha 0.
  auto ob = gpu::test::solid_texture(*ctx, W, H, {kB.r, kB.g, kB.b, 1});
  auto ta = *ctx->create_texture_rgba8(W, H, gpu::test::make_pixels(W, H, ramp(0)), "ta");
  auto tb = gpu::test::solid_texture(*ctx, W, H, {kB.r, kB.g, kB.b, 0});
  std::vector<std::string> wrong;
  for (const auto& row : transition_shader_table()) {
    // Five progress values with two renders each make 2,490 renders for 249 rows, which is why the
    // pictures are only 16 x 12.
    for (float p : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
      auto opaque = run(*ctx, oa, ob, {pass(row.name, {{"u_progress", p}})}, W, H);
      auto clear = run(*ctx, ta, tb, {pass(row.name, {{"u_progress", p}})}, W, H);
      int least = 255, most = 0;
      // Starting at 3 in steps of 4 visits only the alpha bytes. The lowest counts for opaque
      // inputs and the highest for transparent ones, so a single bad texel is enough to report the
      // row.
      for (std::size_t i = 3; i < opaque.size(); i += 4) least = std::min<int>(least, opaque[i]);
      for (std::size_t i = 3; i < clear.size(); i += 4) most = std::max<int>(most, clear[i]);
      // The limits 254 and 1 leave one byte step for rounding.
      if (least < 254) wrong.push_back(row.name + " holes at " + std::to_string(p));
      if (most > 1 && !own_colour.contains(row.name)) {
        wrong.push_back(row.name + " opaque over transparency at " + std::to_string(p));
      }
    }
  }
  std::string listed;
  for (const auto& w : wrong) listed += "\n  " + w;
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " cases:" << listed;
}

}  // namespace
}  // namespace zelvane::transitions
