/*
 * Follows a drop shadow from its settings to the layer that draws it. The settings come from a
 * typed record or, without one, from the "shadow." parameters; build_shadow_layer turns them into
 * an offset, tinted layer with the element's texture, and shadow_tint_passes gives the passes for
 * a colour and blur. An empty optional means that there is no shadow to draw, so the tests assert
 * a result before reading it.
 */
#include "zelvane/render_resolve/drop_shadow.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace zelvane::render_resolve {
namespace {

using render_passes::CornerPin;
using render_passes::LayerMask;
using render_passes::LayerPlacement;
using render_passes::Vec2;

using testing::params_of;

// The offsets and the blur all differ, so a mix-up between the fields would show.
DropShadow typed(double opacity, std::string color = "#000000") {
  DropShadow d;
  d.color = std::move(color);
  d.opacity = opacity;
  d.offset_x = 3;
  d.offset_y = 4;
  d.blur = 5;
  return d;
}

TEST(ReadDropShadow, FromParameters) {
  auto s = read_drop_shadow(params_of(R"({"shadow.enabled":true})"), std::nullopt, 1080);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->color, "#000000");
  EXPECT_DOUBLE_EQ(s->opacity, 0.75);
  // The default offset follows the canvas height: 2 * 1080 / 90 = 24.
  EXPECT_DOUBLE_EQ(s->offset_x, 24);
  EXPECT_DOUBLE_EQ(s->offset_y, 24);
  EXPECT_DOUBLE_EQ(s->blur, 48);
  // Nothing but a JSON true enables the shadow, and an opacity of zero or less turns it off again.
  for (const char* p :
       {R"({"shadow.enabled":"yes"})", R"({"shadow.enabled":1})", "{}", R"({"shadow.enabled":true,"shadow.opacity":0})",
        R"({"shadow.enabled":true,"shadow.opacity":-1})"}) {
    EXPECT_FALSE(read_drop_shadow(params_of(p), std::nullopt, 1080)) << p;
  }
  s = read_drop_shadow(params_of(R"({"shadow.enabled":true,"shadow.opacity":2,"shadow.blur":-1,"shadow.color":"red"})"),
                       std::nullopt, 0);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->opacity, 1);
  EXPECT_EQ(s->blur, 0);
  EXPECT_DOUBLE_EQ(s->offset_x, 2.0 / 90);  // a zero canvas height counts as 1
  EXPECT_EQ(s->color, "red");
}

TEST(ReadDropShadow, TypedRecordWins) {
  const auto enabled = params_of(R"({"shadow.enabled":true})");
  EXPECT_FALSE(read_drop_shadow(enabled, typed(0), 1080));
  // NaN has to be caught on its own, as a plain "opacity <= 0" test is false for it.
  EXPECT_FALSE(read_drop_shadow(enabled, typed(NAN), 1080));
  auto s = read_drop_shadow({}, typed(2), 1080);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, typed(2));  // unchanged, not clamped or scaled
}

TEST(ShadowLayer, OpacityColourAndOffset) {
  LayerPlacement p;
  p.center = {100, 100};
  p.size = {50, 50};
  const LayerMask mask{"tex:mask", 2, false};
  // The opacity of 2 that read_drop_shadow passes on unchanged is capped at 1 here.
  auto layer = build_shadow_layer("tex", p, mask, typed(2), 1920, 1080);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->texture_key, "tex");
  EXPECT_EQ(layer->opacity, 1.0f);
  EXPECT_EQ(layer->placement.center, (Vec2{103, 104}));
  EXPECT_EQ(layer->placement.size, p.size);
  EXPECT_EQ(layer->mask, mask);
  EXPECT_EQ(layer->blend_mode, 0);
  EXPECT_TRUE(layer->transitions.empty());
  EXPECT_EQ(layer->effects.size(), 2u);  // black tint + blur

  auto half = build_shadow_layer("tex", p, std::nullopt, typed(0.5, "rgba(0,0,0,0.5)"), 1920, 1080);
  ASSERT_TRUE(half);
  // The alpha of the colour multiplies the opacity: 0.5 * 0.5 = 0.25.
  EXPECT_FLOAT_EQ(half->opacity, 0.25f);
  EXPECT_FALSE(build_shadow_layer("tex", p, mask, typed(1, "transparent"), 1920, 1080));
  // Alpha is the last pair, so this is fully transparent red.
  EXPECT_FALSE(build_shadow_layer("tex", p, mask, typed(1, "#ff000000"), 1920, 1080));
  EXPECT_FALSE(build_shadow_layer("tex", p, mask, typed(0), 1920, 1080));

  LayerPlacement pinned = p;
  pinned.corner_pin = CornerPin{Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}, Vec2{1, 1}};
  DropShadow d = typed(1);
  d.offset_x = 10;
  d.offset_y = 10;
  auto moved = build_shadow_layer("tex", pinned, std::nullopt, d, 1000, 500);
  ASSERT_TRUE(moved && moved->placement.corner_pin);
  // Corner pins are fractions of the canvas, so 10 pixels become 10 / 1000 = 0.01 across and 10 /
  // 500 = 0.02 down.
  EXPECT_FLOAT_EQ((*moved->placement.corner_pin)[0].x, 0.01f);
  EXPECT_FLOAT_EQ((*moved->placement.corner_pin)[0].y, 0.02f);
  EXPECT_FLOAT_EQ((*moved->placement.corner_pin)[3].x, 1.01f);
}

TEST(ShadowTint, ChainsByColourAndBlur) {
  auto black = shadow_tint_passes("#000000", 0, 1920, 1080);
  ASSERT_EQ(black.size(), 1u);
  EXPECT_EQ(black[0][0].shader, "brightness");
  EXPECT_EQ(std::get<float>(black[0][0].uniforms.at("u_brightness")), 0);
  auto red = shadow_tint_passes("red", 0, 1920, 1080);
  // Black needs a single chain, while red adds a second whose lift is the colour itself.
  ASSERT_EQ(red.size(), 2u);
  EXPECT_EQ(red[1][0].shader, "lift-gamma-gain");
  EXPECT_EQ(std::get<std::vector<float>>(red[1][0].uniforms.at("u_lift")), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(red[1][0].uniforms.size(), 4u);
  EXPECT_EQ(shadow_tint_passes("#000000", 48, 1920, 1080).size(), 2u);
  // At 48 the blur still adds a chain; at 48.5 it is left out and the tint remains.
  EXPECT_EQ(shadow_tint_passes("#000000", 48.5, 1920, 1080).size(), 1u);
}

}  // namespace
}  // namespace zelvane::render_resolve
