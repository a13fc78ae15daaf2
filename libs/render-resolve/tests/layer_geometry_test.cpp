/*
 * Checks where layers land on the canvas and how a few named properties are looked up. Media
 * layers go from parameters and channels through resolve_transform to a LayerTransform, which
 * fit_layer_transform turns into a centre, size, rotation and flips; text takes a path of its own
 * through resolve_text_style, which measures the box from the content. The remaining tests cover
 * the index of a blend mode name and the order in which sources of a media path are tried. The
 * expected numbers are worked out by hand from the canvas size.
 */
#include <gtest/gtest.h>

#include "test_util.h"
#include "zelvane/render_resolve/blend_mode.h"
#include "zelvane/render_resolve/layer_transform.h"
#include "zelvane/render_resolve/media_source.h"
#include "zelvane/render_resolve/text_style.h"

namespace zelvane::render_resolve {
namespace {

using render_passes::CornerPin;
using render_passes::Vec2;

using testing::params_of;

// Compares the components with a tolerance of a thousandth, so that float rounding in the
// placement arithmetic does not fail a test.
void expect_vec(Vec2 got, Vec2 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-3) << what;
  EXPECT_NEAR(got.y, want.y, 1e-3) << what;
}

TEST(FitLayer, ContainAndMirror) {
  // The canvas size comes first, then the source size. The smaller of 1080 / 1920 and 1920 / 1080
  // is 0.5625, and 1080 * 0.5625 = 607.5, so the whole source stays visible.
  auto p = fit_layer_transform(1080, 1920, 1920, 1080, LayerTransform{});
  expect_vec(p.size, {1080, 607.5f}, "size");
  expect_vec(p.center, {540, 960}, "center");
  p = fit_layer_transform(1920, 1080, 0, 0, LayerTransform{});
  expect_vec(p.size, {1080, 1080}, "zero source fills the smaller side");
  LayerTransform mirror;
  // A negative scale comes out as a flip flag with a positive size, so code that reads the size
  // need not handle signs.
  mirror.scale = {-1, 1};
  p = fit_layer_transform(1920, 1080, 1920, 1080, mirror);
  EXPECT_TRUE(p.flip_x);
  EXPECT_FALSE(p.flip_y);
  expect_vec(p.size, {1920, 1080}, "mirrored size");
  LayerTransform moved;
  // Position is an offset from the canvas centre: (960 + 10, 540 - 20). At scale 1 without
  // rotation, pivoting about any anchor leaves the centre where it was.
  moved.position = {10, -20};
  moved.anchor = {0, 1};
  expect_vec(fit_layer_transform(1920, 1080, 1920, 1080, moved).center, {970, 520}, "anchor irrelevant at scale 1");
}

TEST(FitLayer, AnchorPivot) {
  // A 100 x 100 layer at the centre of a 100 x 100 canvas, scaled 2 about its top-left.
  LayerTransform t;
  // The centre starts at (50, 50) and the pivot is (0, 0); doubling the distance between them puts
  // the centre at (100, 100).
  t.scale = {2, 2};
  t.anchor = {0, 0};
  auto p = fit_layer_transform(100, 100, 100, 100, t);
  expect_vec(p.center, {100, 100}, "centre moves by (50, 50)");
  expect_vec({p.center.x - p.size.x / 2, p.center.y - p.size.y / 2}, {0, 0}, "top-left stays");
  // Rotation 90 about the left edge's middle: the layer swings below it.
  LayerTransform r;
  // The centre is (50, 0) away from the pivot (0, 50). A quarter turn makes that (0, 50), which
  // added to the pivot gives (0, 100).
  r.rotate = 90;
  r.anchor = {0, 0.5f};
  p = fit_layer_transform(100, 100, 100, 100, r);
  expect_vec(p.center, {0, 100}, "rotated about (0, 50)");
  EXPECT_EQ(p.rotation_degrees, 90);
}

TEST(ResolveTransform, ParamsKeyframesAndCornerPin) {
  ElementAnimations anims;
  anims["transform.rotate"].keys = {ScalarAnimationKey{"", 0, 0, "linear", "", {}, {}},
                                    ScalarAnimationKey{"", 1000, 90, "linear", "", {}, {}}};
  anims["transform.cornerPin.tlX"].keys = {ScalarAnimationKey{"", 0, 0.3, "linear", "", {}, {}}};
  // Halfway between the two rotation keys gives 45 degrees. The skew is a string, not a number,
  // and so keeps its default 0, as the unset scaleY keeps 1.
  auto t = resolve_transform(params_of(R"({"transform.scaleX":2,"transform.positionY":-4,"transform.skewX":"5"})"),
                             &anims, 500);
  EXPECT_EQ(t.scale, (Vec2{2, 1}));
  EXPECT_EQ(t.position, (Vec2{0, -4}));
  EXPECT_EQ(t.skew_x, 0);
  EXPECT_FLOAT_EQ(t.rotate, 45);
  EXPECT_FALSE(t.corner_pin);  // a keyframed corner does not switch the pin on
  // Nothing but the JSON value true turns the pin on: not a corner value, the string "true" or the
  // number 1.
  for (const char* flag : {R"({"transform.cornerPin.tlX":0.2})", R"({"transform.cornerPin.enabled":false})",
                           R"({"transform.cornerPin.enabled":"true"})", R"({"transform.cornerPin.enabled":1})"}) {
    EXPECT_FALSE(resolve_transform(params_of(flag), nullptr, 0).corner_pin) << flag;
  }
  auto pinned = resolve_transform(params_of(R"({"transform.cornerPin.enabled":true})"), nullptr, 0);
  ASSERT_TRUE(pinned.corner_pin);
  // The corners run top left, top right, bottom left, bottom right in fractions of the layer, so
  // the default pin is the undistorted unit square.
  EXPECT_EQ(*pinned.corner_pin, (CornerPin{Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}, Vec2{1, 1}}));
  auto animated = resolve_transform(params_of(R"({"transform.cornerPin.enabled":true})"), &anims, 0);
  EXPECT_FLOAT_EQ((*animated.corner_pin)[0].x, 0.3f);
  // Fitting hands the corner pin on unchanged and does not turn it into pixels.
  auto p = fit_layer_transform(100, 100, 10, 10, pinned);
  EXPECT_EQ(p.corner_pin, pinned.corner_pin);
}

TEST(TextStyle, BoxAlignmentAndPlate) {
  auto p = resolve_text_style(1920, 1080, {});
  expect_vec(p.size, {396, 216}, "default text");
  expect_vec(p.center, {960, 540}, "centred");

  // The trailing newline opens a third, empty line that counts towards the height. The width
  // follows the longest line: 0.55 * 180 * 4 = 396, with a height of 1.2 * 180 * 3 = 648.
  p = resolve_text_style(1920, 1080, params_of(R"({"content":"ab\ncdef\n"})"));
  expect_vec(p.size, {0.55f * 180 * 4, 1.2f * 180 * 3}, "three lines, four characters");
  // One character would measure 0.55 * 180 = 99, but the box has a minimum width, here 180.
  p = resolve_text_style(1920, 1080, params_of(R"({"content":"x"})"));
  EXPECT_FLOAT_EQ(p.size.x, 180);
  // Length is counted in characters: 2 * 99 = 198. Counting the four UTF-8 bytes would double it.
  p = resolve_text_style(1920, 1080, params_of(R"({"content":"\u00e9\u00e9"})"));
  EXPECT_FLOAT_EQ(p.size.x, 198);  // two characters, four bytes

  // Alignment decides which edge of the box sits on the anchor point, here the canvas centre: the
  // left edge for "left", the right edge for "right". The capitalised name is not recognised and
  // stays centred.
  p = resolve_text_style(1920, 1080, params_of(R"({"textAlign":"left"})"));
  EXPECT_FLOAT_EQ(p.center.x - p.size.x / 2, 960);
  p = resolve_text_style(1920, 1080, params_of(R"({"textAlign":"right"})"));
  EXPECT_FLOAT_EQ(p.center.x + p.size.x / 2, 960);
  p = resolve_text_style(1920, 1080, params_of(R"({"textAlign":"Left"})"));
  EXPECT_FLOAT_EQ(p.center.x, 960);

  p = resolve_text_style(1920, 1080, params_of(R"({"background.enabled":true})"));
  expect_vec(p.size, {396 + 60, 216 + 84}, "default plate");
  p = resolve_text_style(1920, 1080, params_of(R"({"background.enabled":true,"background.color":"transparent"})"));
  expect_vec(p.size, {396, 216}, "transparent word: no plate");
  p = resolve_text_style(1920, 1080, params_of(R"({"background.enabled":true,"background.color":"#00000000"})"));
  expect_vec(p.size, {456, 300}, "transparent colour still plates");
  // The text spans 762 to 1158 and the plate, moved by 100, 862 to 1258. The union is 762 to 1258:
  // 496 wide with its middle at 1010.
  p = resolve_text_style(
      1920, 1080,
      params_of(
          R"({"background.enabled":true,"background.offsetX":100,"background.paddingX":0,"background.paddingY":0})"));
  expect_vec(p.size, {496, 216}, "offset plate widens the union");
  expect_vec(p.center, {1010, 540}, "union centre");

  // Left alignment puts the centre 198 right of the anchor, the mirror moves it 198 left, and the
  // quarter turn then takes it 198 up. Without the mirror the centre would end up below the
  // anchor.
  p = resolve_text_style(1920, 1080, params_of(R"({"textAlign":"left","transform.scaleX":-1,"transform.rotate":90})"));
  EXPECT_TRUE(p.flip_x);
  EXPECT_EQ(p.rotation_degrees, 90);
  expect_vec(p.center, {960, 540 - 198}, "scaled, then rotated about the anchor");
}

TEST(BlendMode, Names) {
  EXPECT_EQ(blend_mode_index(params_of(R"({"blendMode":"plus-lighter"})")), 6);
  EXPECT_EQ(blend_mode_index(params_of(R"({"blendMode":"luminosity"})")), 16);
  // Names match exactly, including case and trailing spaces; anything else, or no name, gives
  // index 0.
  for (const char* p : {R"({"blendMode":"Multiply"})", R"({"blendMode":2})", "{}", R"({"blendMode":"multiply "})"}) {
    EXPECT_EQ(blend_mode_index(params_of(p)), 0) << p;
  }
  // The index is the position in blend_mode_names(), so reordering that list changes the result
  // for existing names.
  for (std::size_t i = 0; i < blend_mode_names().size(); ++i) {
    const std::string json = std::string(R"({"blendMode":")") + std::string(blend_mode_names()[i]) + "\"}";
    EXPECT_EQ(blend_mode_index(params_of(json.c_str())), i);
  }
}

TEST(MediaSource, Precedence) {
  // The entries are deliberately uneven: a number where a path belongs, an item that is not an
  // object, and a numeric url. Such values must be passed over without stopping the search.
  const JsonValue doc = JsonValue::parse(R"({"mediaAssets":[
      {"id":"s1","localPath":7,"url":"https://x/s1.png"},
      "junk",
      {"id":"def","localPath":"","url":"u"},
      {"id":"el","url":5}]})");
  const std::string_view keys[] = {"el", "s1"};
  project_model::MediaPathMap paths{{"s1", "/tmp/s1.png"}};
  // An entry in the path map wins over the element's own url, even though it belongs to the second
  // key. Without the map the url is used, and the document comes after both.
  EXPECT_EQ(resolve_media_source(keys, params_of(R"({"url":"https://u"})"), paths, doc), "/tmp/s1.png");
  EXPECT_EQ(resolve_media_source(keys, params_of(R"({"url":"https://u"})"), {}, doc), "https://u");
  EXPECT_EQ(resolve_media_source(keys, params_of(R"({"url":""})"), {}, doc), "https://x/s1.png");
  const std::string_view def[] = {"def"};
  EXPECT_EQ(resolve_media_source(def, {}, {}, doc), "");
  const std::string_view none[] = {"zzz"};
  // An unknown id gives nullopt, and so does a document that is an array and therefore has no
  // "mediaAssets" member.
  EXPECT_EQ(resolve_media_source(none, {}, {}, doc), std::nullopt);
  EXPECT_EQ(resolve_media_source(keys, {}, {}, JsonValue::array()), std::nullopt);
}

}  // namespace
}  // namespace zelvane::render_resolve
