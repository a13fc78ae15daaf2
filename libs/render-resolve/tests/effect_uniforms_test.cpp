/*
 * Checks the step from an effect type and its parameters to shader passes with named uniforms.
 * effect_uniforms resolves the type, fills missing parameters with defaults and returns one pass
 * named after the resolved id; gaussian blur is the exception and expands into horizontal and
 * vertical pairs scaled to the output size. An empty chain means that there is nothing to run, as
 * for an unknown type or a blur of zero. A uniform holds either a float or a vector of floats, and
 * two helpers unpack these for the tests.
 */
#include "zelvane/render_resolve/effect_uniforms.h"

#include <gtest/gtest.h>

#include <cmath>

#include "test_util.h"
#include "zelvane/render_resolve/blur_passes.h"
#include "zelvane/render_resolve/effect_catalogue.h"

namespace zelvane::render_resolve {
namespace {

using render_passes::EffectPass;

using testing::params_of;

// Reports a missing or mistyped uniform by name, where std::get would throw. The NaN it then
// returns equals nothing, so the caller's comparison fails as well.
float scalar(const EffectPass& p, const std::string& name) {
  auto it = p.uniforms.find(name);
  if (it == p.uniforms.end() || !std::holds_alternative<float>(it->second)) {
    ADD_FAILURE() << "no scalar " << name << " in " << p.shader;
    return NAN;
  }
  return std::get<float>(it->second);
}

// The reference points into the pass, so the chain must stay alive while the result is used.
const std::vector<float>& vec(const EffectPass& p, const std::string& name) {
  // Static, because the fallback is returned by reference and must outlive the call.
  static const std::vector<float> empty;
  auto it = p.uniforms.find(name);
  if (it == p.uniforms.end() || !std::holds_alternative<std::vector<float>>(it->second)) {
    ADD_FAILURE() << "no vector " << name << " in " << p.shader;
    return empty;
  }
  return std::get<std::vector<float>>(it->second);
}

TEST(GaussianBlurPasses, CountsSigmasAndSteps) {
  auto p = gaussian_blur_passes(15, 1920, 1080);
  ASSERT_EQ(p.size(), 2u);
  // At 1920 by 1080 sigma is a fifth of the intensity: 15 / 5 = 3.
  EXPECT_FLOAT_EQ(scalar(p[0], "u_sigma"), 3);
  EXPECT_FLOAT_EQ(scalar(p[0], "u_step"), 1);
  EXPECT_EQ(vec(p[0], "u_direction"), (std::vector<float>{1, 0}));
  EXPECT_EQ(vec(p[1], "u_direction"), (std::vector<float>{0, 1}));
  EXPECT_EQ(p[0].shader, "gaussian-blur");

  p = gaussian_blur_passes(500, 1920, 1080);
  ASSERT_EQ(p.size(), 14u);
  for (std::size_t i = 0; i < p.size(); ++i) {
    // Intensity 500 asks for a sigma of 100, which is split over 7 pairs. Variances add up when
    // blurs are chained, so each pair takes 100 / sqrt(7), about 37.8, and together they give 100
    // again.
    EXPECT_NEAR(scalar(p[i], "u_sigma"), 100 / std::sqrt(7.0f), 1e-4);
    // The step is a tenth of the pass's sigma here, about 3.78. For the sigma of 3 above it is 1
    // and not 0.3.
    EXPECT_NEAR(scalar(p[i], "u_step"), 10 / std::sqrt(7.0f), 1e-5);
    EXPECT_EQ(vec(p[i], "u_direction")[0], i % 2 == 0 ? 1.0f : 0.0f);
  }
  // Per-axis scaling: a half-width output halves the horizontal sigma only.
  p = gaussian_blur_passes(15, 960, 1080);
  EXPECT_FLOAT_EQ(scalar(p[0], "u_sigma"), 1.5f);
  EXPECT_FLOAT_EQ(scalar(p[1], "u_sigma"), 3);
  EXPECT_EQ(gaussian_blur_passes(10000, 1920, 1080).size(), 16u);  // at most 8 pairs
  // A blur too small to see gives no passes at all: 0.001 / 5 is a sigma of 0.0002.
  EXPECT_TRUE(gaussian_blur_passes(0.001f, 1920, 1080).empty());
  EXPECT_TRUE(gaussian_blur_passes(0, 1920, 1080).empty());
  EXPECT_TRUE(gaussian_blur_passes(-5, 1920, 1080).empty());
  EXPECT_TRUE(gaussian_blur_passes(NAN, 1920, 1080).empty());
  // An output of zero size scales both sigmas down to 0.
  EXPECT_TRUE(gaussian_blur_passes(15, 0, 0).empty());
}

TEST(BlurPasses, NonPositiveAmountUsesTen) {
  // Unlike gaussian_blur_passes, blur_passes replaces an amount that is not positive and finite
  // with 10, hence a sigma of 10 / 5 = 2.
  for (double amount : {0.0, -3.0, double(NAN), double(INFINITY)}) {
    auto chains = blur_passes(amount, 1920, 1080);
    ASSERT_EQ(chains.size(), 1u) << amount;
    EXPECT_FLOAT_EQ(scalar(chains[0][0], "u_sigma"), 2) << amount;
  }
  // The list itself is empty here; it does not hold an empty chain.
  EXPECT_TRUE(blur_passes(5, 0, 0).empty());
}

TEST(EffectUniforms, GaussianBlurAtZeroIsNoPass) {
  EXPECT_EQ(effect_uniforms("blur", {}, 1920, 1080), gaussian_blur_passes(15, 1920, 1080));
  // An explicit 0 has to survive as 0. Treating it as missing would bring back the default of 15
  // and blur the picture.
  EXPECT_TRUE(effect_uniforms("gaussian-blur", params_of(R"({"intensity":0})"), 1920, 1080).empty());
  EXPECT_TRUE(effect_uniforms("gaussian_blur", params_of(R"({"intensity":-1})"), 1920, 1080).empty());
}

TEST(EffectUniforms, RepresentativeMappings) {
  struct Case {
    const char* type;
    const char* params;
    const char* shader;
    std::vector<std::pair<std::string, float>> uniforms;  // exactly these scalars
  };
  // A string does not count as a number: intensity "0.4" gives the default 1, and pixelSize "8"
  // gives way to pixel_size 16. With numbers under both names, pixelSize wins. A parameter that
  // the effect does not use, such as the amount of glow, adds no uniform.
  const Case cases[] = {
      {"vantor-flash", R"({"intensity":0.4})", "vantor-flash", {{"u_intensity", 0.4f}, {"u_amount", 0}}},
      {"vantor_flash", R"({"intensity":"0.4"})", "vantor-flash", {{"u_intensity", 1}, {"u_amount", 0}}},
      {"pixelate", R"({"pixelSize":8,"pixel_size":16})", "pixelate", {{"u_pixel_size", 8}}},
      {"pixelate", R"({"pixelSize":"8","pixel_size":16})", "pixelate", {{"u_pixel_size", 16}}},
      {"pixelate", "{}", "pixelate", {{"u_pixel_size", 50}}},
      {"levels", "{}", "levels", {{"u_shadows", 0}, {"u_midtones", 0}, {"u_highlights", 0}}},
      {"posterize", R"({"levels":3})", "posterize", {{"u_levels", 3}}},
      {"glow", R"({"amount":9})", "glow", {{"u_intensity", 0.5f}}},
      {"brightness", "{}", "brightness", {{"u_brightness", 1}}},
      {"chromatic_aberration", "{}", "chromatic-aberration", {{"u_intensity", 3}}},
      {"noise", R"({"seed":7})", "noise", {{"u_intensity", 0.3f}, {"u_seed", 7}}},
      {"glitch", "{}", "glitch", {{"u_intensity", 0.5f}, {"u_amount", 5}}},
      {"vignette", "{}", "vignette", {{"u_intensity", 1.5f}, {"u_spread", 0.5f}}},
      {"kaleidoscope", "{}", "kaleidoscope", {{"u_intensity", 1}, {"u_segments", 6}}},
      {"scanlines", R"({"line_width":120})", "scanlines", {{"u_intensity", 0.3f}, {"u_line_width", 120}}},
      {"edge-detect", "{}", "edge-detect", {{"u_strength", 1}}},
      {"hue-rotate", R"({"angle":90})", "hue-rotate", {{"u_angle", 90}}},
      {"color-temperature", "{}", "color-temperature", {{"u_temperature", 0}, {"u_tint", 0}}},
      {"highlights_shadows", "{}", "highlights-shadows", {{"u_highlights", 0}, {"u_shadows", 0}}},
      {"secondary_color",
       "{}",
       "hsl-secondary",
       {{"u_intensity", 1},
        {"u_hue_center", 0},
        {"u_hue_width", 360},
        {"u_hue_softness", 20},
        {"u_range_softness", 0.1f},
        {"u_sat_min", 0},
        {"u_sat_max", 1},
        {"u_lum_min", 0},
        {"u_lum_max", 1},
        {"u_hue_shift", 0},
        {"u_sat_scale", 1},
        {"u_lum_scale", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.params);
    auto chain = effect_uniforms(c.type, params_of(c.params), 1920, 1080);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].shader, c.shader);
    // The loop below visits expected names only, so the count is what catches an extra uniform.
    EXPECT_EQ(chain[0].uniforms.size(), c.uniforms.size());
    for (const auto& [name, value] : c.uniforms) EXPECT_FLOAT_EQ(scalar(chain[0], name), value) << name;
  }
  EXPECT_TRUE(effect_uniforms("not-an-effect", {}, 1920, 1080).empty());
}

// Every id yields exactly one pass named after itself, except the blur.
TEST(EffectUniforms, EveryIdNamesItsShader) {
  for (auto id : effect_ids()) {
    // Called without parameters, so the defaults alone have to produce the pass.
    auto chain = effect_uniforms(id, {}, 1920, 1080);
    if (id == "gaussian-blur") {
      EXPECT_EQ(chain.size(), 2u);
      continue;
    }
    ASSERT_EQ(chain.size(), 1u) << id;
    EXPECT_EQ(chain[0].shader, id);
  }
}

TEST(EffectUniforms, GradingVectors) {
  // The 1 by 1 output shows that the tables do not shrink with the output size.
  auto rgb = effect_uniforms("curves_rgb", {}, 1, 1);
  ASSERT_EQ(rgb.size(), 1u);
  EXPECT_FLOAT_EQ(scalar(rgb[0], "u_intensity"), 1);
  const auto& lut = vec(rgb[0], "u_lut");
  // 33 entries of 4 floats. Without curves the first channel is the identity, so entry 16 holds 16
  // / 32 = 0.5.
  ASSERT_EQ(lut.size(), 132u);
  for (int c = 0; c < 33; ++c) {
    EXPECT_FLOAT_EQ(lut[c * 4], c / 32.0f);
    EXPECT_FLOAT_EQ(lut[c * 4 + 3], 0);
  }
  auto hue = effect_uniforms("hue-curves", {}, 1, 1);
  EXPECT_EQ(vec(hue[0], "u_lut").size(), 132u);
  auto lgg = effect_uniforms("color-wheels", params_of(R"({"lift":2,"gamma":0,"gain":10,"gainB":-1})"), 1, 1);
  ASSERT_EQ(lgg.size(), 1u);
  EXPECT_EQ(lgg[0].shader, "lift-gamma-gain");
  // All three are clamped: lift 2 comes down to 1, gamma 0 goes up to 0.05 and gain 10 comes down
  // to 4. The negative gainB takes blue below zero, where it stops at 0.
  EXPECT_EQ(vec(lgg[0], "u_lift"), (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(vec(lgg[0], "u_gamma"), (std::vector<float>{0.05f, 0.05f, 0.05f}));
  EXPECT_EQ(vec(lgg[0], "u_gain"), (std::vector<float>{4, 4, 0}));
}

}  // namespace
}  // namespace zelvane::render_resolve
