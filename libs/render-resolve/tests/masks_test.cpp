/*
 * Checks how an element's masks become pixels: which mask is active, how its shape is drawn as one
 * coverage byte per pixel, and how that raster is placed into an RGBA image of the output's size.
 * draw_mask_shape covers the drawing alone, while resolve_element_masks runs the whole path and
 * adds a signature and the feather and inversion settings. Both stages keep their results in
 * caches shared between calls and threads, so tests that read the cache statistics clear the
 * caches first. LruByteCache is also tested on its own, and one test calls the resolver from eight
 * threads.
 */
#include "zelvane/render_resolve/masks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include "test_util.h"

namespace zelvane::render_resolve {
namespace {

using render_passes::CornerPin;
using render_passes::LayerPlacement;
using render_passes::Vec2;

using testing::params_of;

// Stands for an element without parameters of its own. Being static, the empty map outlives every
// call that is given a reference to it.
const ParamMap& none_params() {
  static const ParamMap empty;
  return empty;
}

// Renders a raster as rows of '.' (0), '#' (255) and '+' (anything between).
std::vector<std::string> art(const std::vector<std::uint8_t>& r, std::uint32_t w, std::uint32_t h) {
  std::vector<std::string> rows;
  for (std::uint32_t j = 0; j < h; ++j) {
    std::string row;
    for (std::uint32_t i = 0; i < w; ++i) {
      // Rasters are stored row by row from the top, one byte per pixel.
      const auto v = r[j * w + i];
      row += v == 0 ? '.' : v == 255 ? '#' : '+';
    }
    rows.push_back(row);
  }
  return rows;
}

// Alpha channel of a placed RGBA image, checking the colour channels on the way.
std::vector<std::uint8_t> alpha_of(const ResolvedMask& m) {
  // The resolver's image is expected to be white wherever alpha is not zero, partly covered pixels
  // included, and black elsewhere: the colour is not scaled by coverage. Just the alpha bytes are
  // returned, in the layout art() reads.
  std::vector<std::uint8_t> a;
  const auto& px = *m.pixels;
  EXPECT_EQ(px.size(), std::size_t(m.width) * m.height * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const bool inside = px[i + 3] != 0;
    EXPECT_EQ(px[i], inside ? 255 : 0);
    EXPECT_EQ(px[i + 1], inside ? 255 : 0);
    EXPECT_EQ(px[i + 2], inside ? 255 : 0);
    a.push_back(px[i + 3]);
  }
  return a;
}

ElementMask mask(const char* type, const char* params) { return ElementMask{"m", type, params_of(params)}; }

// An upright placement without flips; centre and size are in output pixels, so box(4, 2, 8, 4)
// fills an 8 x 4 output.
LayerPlacement box(float cx, float cy, float w, float h) {
  LayerPlacement p;
  p.center = {cx, cy};
  p.size = {w, h};
  return p;
}

TEST(MaskShapes, GoldenRasters) {
  struct Case {
    const char* type;
    const char* params;
    std::uint32_t w, h;
    std::vector<std::string> golden;
  };
  // Sizes are fractions of the raster and centres are offsets from its middle. On 8 x 4, centerX
  // 0.25 puts the middle at 8 * 0.75 = 6 and centerY -0.25 at 4 * 0.25 = 1, so a half-size
  // rectangle fills columns 4 to 7 of the top two rows. A split keeps the right half, and its
  // rotation turns that half to the bottom at 90 degrees and to the left at 180.
  const Case cases[] = {
      {"rectangle", R"({"width":0.5,"height":0.5})", 8, 4, {"........", "..####..", "..####..", "........"}},
      {"rectangle", R"({"width":1,"height":1})", 4, 2, {"####", "####"}},
      {"rectangle", R"({"width":0,"height":0})", 4, 2, {"....", "...."}},  // 0 counts as 0.01
      {"rectangle",
       R"({"width":0.5,"height":0.5,"centerX":0.25,"centerY":-0.25})",
       8,
       4,
       {"....####", "....####", "........", "........"}},
      {"rectangle",
       R"({"width":0.25,"height":1,"rotation":90})",
       8,
       8,
       {"........", "........", "........", "########", "########", "........", "........", "........"}},
      {"ellipse",
       "{}",
       8,
       8,
       {"........", "........", "..####..", "..####..", "..####..", "..####..", "........", "........"}},
      {"ellipse",
       R"({"width":1,"height":1})",
       8,
       8,
       {"..####..", ".######.", "########", "########", "########", "########", ".######.", "..####.."}},
      {"split", "{}", 6, 2, {"...###", "...###"}},
      {"split", R"({"rotation":90})", 2, 4, {"..", "..", "##", "##"}},
      {"split", R"({"rotation":180})", 6, 1, {"###..."}},
      {"freeform",
       R"({"closed":true,"path":[{"x":-0.25,"y":-0.25},{"x":0.25,"y":-0.25},{"x":0.25,"y":0.25},{"x":-0.25,"y":0.25}]})",
       8,
       8,
       {"........", "........", "..####..", "..####..", "..####..", "..####..", "........", "........"}},
      // A bow tie: two triangles meeting at the centre. Pixel centres that lie
      // exactly on an edge fall to the side the crossing rule gives them.
      {"freeform",
       R"({"closed":true,"points":[{"x":-0.5,"y":-0.5},{"x":0.5,"y":0.5},{"x":0.5,"y":-0.5},{"x":-0.5,"y":0.5}]})",
       8,
       8,
       {".......#", "#.....##", "##...###", "###.####", "###.####", "##...###", "#.....##", ".......#"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.params);
    auto r = draw_mask_shape(c.type, params_of(c.params), c.w, c.h);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(art(*r, c.w, c.h), c.golden);
  }
}

TEST(MaskShapes, FreeformHandlesBulge) {
  // Straight square against one whose top edge's handles pull upward.
  const char* straight =
      R"({"closed":true,"path":[{"x":-0.25,"y":-0.25},{"x":0.25,"y":-0.25},{"x":0.25,"y":0.25},{"x":-0.25,"y":0.25}]})";
  const char* curved =
      R"({"closed":true,"path":[{"x":-0.25,"y":-0.25,"outY":-0.5},{"x":0.25,"y":-0.25,"inY":-0.5},{"x":0.25,"y":0.25},{"x":-0.25,"y":0.25}]})";
  auto a = draw_mask_shape("freeform", params_of(straight), 16, 16);
  auto b = draw_mask_shape("freeform", params_of(curved), 16, 16);
  ASSERT_TRUE(a && b);
  // Counts fully covered pixels, which is enough to show that the handles added area.
  auto count = [](const std::vector<std::uint8_t>& r) { return std::count(r.begin(), r.end(), 255); };
  EXPECT_GT(count(*b), count(*a));
  // Row 2 has its pixel centres at y = 2.5, while the straight square's top edge is at (0.5 -
  // 0.25) * 16 = 4. A covered pixel here can only come from the curve.
  EXPECT_EQ((*b)[2 * 16 + 8], 255);  // above the straight top edge
  EXPECT_EQ((*a)[2 * 16 + 8], 0);
}

TEST(MaskShapes, SplitFeatherRamp) {
  auto r = draw_mask_shape("split", params_of(R"({"feather":10})"), 20, 1);
  ASSERT_TRUE(r);
  for (int i = 0; i < 20; ++i) {
    // The cut runs through x = 10 and the ramp extends 5 pixels to either side of it, measured at
    // pixel centres. Pixel 9 has v = -0.5, so its coverage is 0.45 and its byte 115; pixel 4 at v
    // = -5.5 is already 0 and pixel 15 at v = 5.5 is full.
    const float v = i + 0.5f - 10.0f;
    const int want = int(std::round(255.0f * std::clamp((v + 5.0f) / 10.0f, 0.0f, 1.0f)));
    EXPECT_EQ((*r)[i], want) << i;
  }
  EXPECT_EQ((*r)[4], 0);
  EXPECT_EQ((*r)[15], 255);
}

// A feather past f32's range reads as infinity: the ramp is then half coverage
// everywhere (its limit), never a NaN cast to a byte.
TEST(MaskShapes, SplitFeatherBeyondFloatRangeIsHalfCoverage) {
  // The ramp formula would divide infinity by infinity here. The rotated case sends the same
  // feather through a slanted cut.
  for (const char* params : {R"({"feather":3.3e70})", R"({"feather":3.3e70,"rotation":45})"}) {
    SCOPED_TRACE(params);
    auto r = draw_mask_shape("split", params_of(params), 8, 3);
    ASSERT_TRUE(r);
    EXPECT_TRUE(std::all_of(r->begin(), r->end(), [](auto v) { return v == 128; }));
  }
  // 3e38 still fits a float, so this goes through finite arithmetic: the pixel distance vanishes
  // next to the feather, the ratio is 0.5, and 127.5 rounds to 128.
  auto huge = draw_mask_shape("split", params_of(R"({"feather":3e38})"), 8, 1);
  ASSERT_TRUE(huge);
  EXPECT_TRUE(std::all_of(huge->begin(), huge->end(), [](auto v) { return v == 128; }));
}

// Layer sizes that are not numbers or out of range still give a raster of a
// defined size and a placed image of the output's size.
TEST(MaskResolve, NonFiniteLayerSizesGiveBoundedRasters) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto& size : {Vec2{nan, 4}, Vec2{inf, 4}, Vec2{-inf, nan}}) {
    SCOPED_TRACE(size.x);
    // Starting from empty caches, the byte count read below belongs to this size alone.
    clear_mask_caches();
    auto r =
        resolve_element_masks("t", std::vector{mask("ellipse", "{}")}, none_params(), box(4, 2, size.x, size.y), 8, 4);
    ASSERT_TRUE(r);
    // The output is 8 x 4 with four bytes per pixel, whatever the layer's size. The shape raster
    // behind it is bounded separately by the next check.
    EXPECT_EQ(r->pixels->size(), 8u * 4 * 4);
    EXPECT_LE(mask_cache_stats().shape_bytes, kMaskCacheBytes);
  }
  clear_mask_caches();
}

TEST(MaskChoice, ActiveRules) {
  const LayerPlacement p = box(4, 4, 8, 8);
  const ParamMap none;
  struct Case {
    std::vector<ElementMask> masks;
    const char* params;
    bool has_mask;
  };
  // The element's own list is tried first, and the "masks" parameter serves when that list has no
  // active mask. An entry there may be an object or an array of id, type and optional parameters,
  // but one unreadable entry discards the whole list. Only the value false disables a mask; 0 and
  // "no" do not. A freeform mask needs at least three usable points, and a "path" that is present
  // hides "points" even when it is not an array.
  const Case cases[] = {
      {{mask("rectangle", R"({"enabled":false})"), mask("Rectangle", "{}"), mask("freeform", R"({"path":[]})")},
       "{}",
       false},
      {{mask("rectangle", R"({"enabled":false})")}, R"({"masks":[{"id":"a","type":"ellipse"}]})", true},
      {{}, R"({"masks":[["a","ellipse"]]})", true},
      {{}, R"({"masks":[["a","ellipse",{"enabled":false}]]})", false},
      {{}, R"({"masks":[["a","ellipse"],{"id":"b"}]})", false},  // one unreadable entry
      {{}, R"({"masks":[["a"]]})", false},                       // wrong array length
      {{}, R"({"masks":[{"id":"a","type":"ellipse","params":null}]})", false},
      {{}, R"({"masks":{"id":"a","type":"ellipse"}})", false},  // not an array
      {{mask("ellipse", R"({"enabled":0})")}, "{}", true},
      {{mask("ellipse", R"({"enabled":"no"})")}, "{}", true},
      {{mask("freeform", R"({"closed":true,"path":[{"x":0,"y":0},{"x":0.1,"y":0}]})")}, "{}", false},
      {{mask("freeform", R"({"closed":true,"path":[{"x":0,"y":0},{"x":0.1},{"x":0,"y":0.1}]})")}, "{}", false},
      {{mask("freeform", R"({"closed":true,"path":5,"points":[{"x":0,"y":0},{"x":0.1,"y":0},{"x":0,"y":0.1}]})")},
       "{}",
       false},
      {{mask("freeform", R"({"closed":true,"points":[{"x":0,"y":0},{"x":0.1,"y":0},{"x":0,"y":0.1}]})")}, "{}", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n++);
    auto r = resolve_element_masks("layer", c.masks, params_of(c.params), p, 8, 8);
    EXPECT_EQ(r.has_value(), c.has_mask);
  }
  std::vector<ElementMask> two{mask("split", "{}"), mask("rectangle", R"({"width":1,"height":1})")};
  // Both masks are active, so list order decides. The result points into the caller's list and is
  // valid for as long as that list is.
  EXPECT_EQ(first_active_mask(two), &two[0]);
  EXPECT_EQ(first_active_mask(std::span<const ElementMask>{}), nullptr);
}

TEST(MaskResolve, PlacementFlipsAndFields) {
  const std::vector<ElementMask> split{mask("split", R"({"feather":4})")};
  LayerPlacement p = box(4, 2, 8, 4);
  auto plain = resolve_element_masks("tex", split, none_params(), p, 8, 4);
  ASSERT_TRUE(plain);
  // The key is derived from the layer's own key, so the mask's texture does not take the place of
  // the layer's.
  EXPECT_EQ(plain->texture_key, "tex:mask");
  EXPECT_EQ(plain->feather, 0.0f);  // the split's softness is in the image
  EXPECT_EQ(plain->width, 8u);
  EXPECT_EQ(plain->height, 4u);
  p.flip_x = true;
  auto flipped = resolve_element_masks("tex", split, none_params(), p, 8, 4);
  ASSERT_TRUE(flipped);
  auto a = alpha_of(*plain), b = alpha_of(*flipped);
  for (int y = 0; y < 4; ++y) {
    // A horizontal flip mirrors each row: column x of the plain image must match column 7 - x. The
    // split has a soft, one-sided edge, so an ignored flip would not go unnoticed.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(a[y * 8 + x], b[y * 8 + 7 - x]) << x << "," << y;
  }
  // The pixels differ, so the signature must differ as well, or code that compares signatures
  // would take the images for the same.
  EXPECT_NE(plain->signature, flipped->signature);

  // Corner pin and skew do not move the mask.
  LayerPlacement pinned = box(4, 2, 8, 4);
  pinned.skew_x_degrees = 30;
  pinned.corner_pin = CornerPin{Vec2{0.1f, 0}, Vec2{1, 0}, Vec2{0, 1}, Vec2{1, 1}};
  auto skewed = resolve_element_masks("tex", split, none_params(), pinned, 8, 4);
  EXPECT_EQ(skewed->signature, plain->signature);
  EXPECT_EQ(*skewed->pixels, *plain->pixels);

  // A small layer in a larger frame: only its box is covered.
  const std::vector<ElementMask> full{mask("rectangle", R"({"width":1,"height":1,"feather":3})")};
  auto small = resolve_element_masks("tex", full, none_params(), box(2, 2, 2, 2), 4, 4);
  ASSERT_TRUE(small);
  // For shapes other than the split, the feather is reported beside the image and not drawn into
  // it, which is why the raster below has hard edges.
  EXPECT_EQ(small->feather, 3.0f);
  // The 2 x 2 box around (2, 2) spans 1 to 3 on both axes, which covers columns and rows 1 and 2.
  EXPECT_EQ(art(alpha_of(*small), 4, 4), (std::vector<std::string>{"....", ".##.", ".##.", "...."}));
}

TEST(MaskResolve, InvertedAndFeatherShareRasterAndSignature) {
  const LayerPlacement p = box(8, 8, 16, 16);
  auto base = resolve_element_masks("t", std::vector{mask("ellipse", "{}")}, none_params(), p, 16, 16);
  auto inv = resolve_element_masks("t", std::vector{mask("ellipse", R"({"inverted":true,"feather":5})")}, none_params(),
                                   p, 16, 16);
  ASSERT_TRUE(base && inv);
  EXPECT_FALSE(base->inverted);
  EXPECT_TRUE(inv->inverted);
  EXPECT_EQ(inv->feather, 5.0f);
  // Inversion and feather travel as separate fields, so switching them changes neither the pixels
  // nor the signature. Adding either to the ellipse's signature would make equal images look
  // different.
  EXPECT_EQ(base->signature, inv->signature);
  EXPECT_EQ(*base->pixels, *inv->pixels);
  EXPECT_EQ(std::get<0>(mask_shape_signature("ellipse", params_of("{}"), 16, 16)),
            std::get<0>(mask_shape_signature("ellipse", params_of(R"({"inverted":true,"feather":2})"), 16, 16)));
  // For a split the feather is part of the shape.
  EXPECT_NE(std::get<0>(mask_shape_signature("split", params_of("{}"), 16, 16)),
            std::get<0>(mask_shape_signature("split", params_of(R"({"feather":2})"), 16, 16)));
  EXPECT_NE(std::get<0>(mask_shape_signature("ellipse", params_of("{}"), 16, 16)),
            std::get<0>(mask_shape_signature("rectangle", params_of("{}"), 16, 16)));
  EXPECT_NE(std::get<0>(mask_shape_signature("ellipse", params_of(R"({"width":0.5})"), 16, 16)),
            std::get<0>(mask_shape_signature("ellipse", params_of(R"({"width":0.6})"), 16, 16)));
}

TEST(MaskResolve, TinyLayerAndFeatherInOutputPixels) {
  // An output of 0 x 0 is raised to 1 x 1, so the image still holds one pixel of four bytes and
  // not an empty buffer.
  auto tiny = resolve_element_masks("t", std::vector{mask("rectangle", R"({"width":1,"height":1})")}, none_params(),
                                    box(0.5f, 0.5f, 0.4f, 0.4f), 0, 0);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width, 1u);
  EXPECT_EQ(tiny->height, 1u);
  EXPECT_EQ(tiny->pixels->size(), 4u);
  // The feather is handed on as given whatever the output size.
  for (std::uint32_t size : {1920u, 960u}) {
    auto m = resolve_element_masks("t", std::vector{mask("ellipse", R"({"feather":12})")}, none_params(),
                                   box(size / 2.0f, size / 4.0f, float(size), size / 2.0f), size, size / 2);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->feather, 12.0f);
  }
}

TEST(MaskResolve, CachesHitAndStayBounded) {
  clear_mask_caches();
  const LayerPlacement p = box(32, 32, 64, 64);
  const std::vector<ElementMask> m{mask("ellipse", "{}")};
  auto first = resolve_element_masks("t", m, none_params(), p, 64, 64);
  auto second = resolve_element_masks("t", m, none_params(), p, 64, 64);
  ASSERT_TRUE(first && second);
  // The same address, not just equal bytes, is what shows that the second call drew nothing.
  EXPECT_EQ(first->pixels.get(), second->pixels.get());  // the placed image came from the cache
  auto stats = mask_cache_stats();
  EXPECT_EQ(stats.shape_entries, 1u);
  // The shape raster takes one byte per pixel, 4096 here, and the placed image four, 16 384. The
  // two caches are counted separately.
  EXPECT_EQ(stats.shape_bytes, 64u * 64u);
  EXPECT_EQ(stats.placed_entries, 1u);
  EXPECT_EQ(stats.placed_bytes, 64u * 64u * 4u);
  // The widths run from 0.1 to 0.199 in steps that survive the six decimals of std::to_string, so
  // there are 100 distinct masks. That must exceed the entry limit for the counts below to hold.
  // At 16 KiB an image, the byte limit is not what stops the growth.
  for (int i = 0; i < 100; ++i) {
    auto r = resolve_element_masks(
        "t", std::vector{mask("ellipse", ("{\"width\":" + std::to_string(0.1 + i * 0.001) + "}").c_str())},
        none_params(), p, 64, 64);
    ASSERT_TRUE(r);
  }
  stats = mask_cache_stats();
  EXPECT_EQ(stats.shape_entries, kMaskCacheEntries);
  EXPECT_EQ(stats.placed_entries, kMaskCacheEntries);
  EXPECT_EQ(stats.placed_bytes, kMaskCacheEntries * 64u * 64u * 4u);
  clear_mask_caches();
}

TEST(MaskResolve, HugeLayerIsDrawnAtBoundedResolution) {
  // A layer of 200 000 x 100 000 pixels would need 20 GB of raster.
  auto r = resolve_element_masks("t", std::vector{mask("rectangle", R"({"width":1,"height":1})")}, none_params(),
                                 box(16, 8, 200000, 100000), 32, 16);
  ASSERT_TRUE(r);
  auto a = alpha_of(*r);
  // The layer extends far past the 32 x 16 output on all sides, so a raster drawn at reduced
  // resolution must still be stretched over the full layer and leave no gaps at the edges.
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](auto v) { return v == 255; }));
  clear_mask_caches();
}

TEST(MaskResolve, ThinHugeLayerKeepsTheWholeRasterBudget) {
  // One pixel wide and 2^32 - 1 high: the bound must be reached at once, not by
  // taking one row off at a time (hundreds of millions of steps on every frame).
  clear_mask_caches();
  auto r = resolve_element_masks("t", std::vector{mask("rectangle", R"({"width":1,"height":1})")}, none_params(),
                                 box(2, 2, 1, 4294967295.0f), 4, 4);
  ASSERT_TRUE(r);
  // Equality, not just an upper bound: the height is cut to what the budget allows and no further,
  // so no detail is given away.
  EXPECT_EQ(mask_cache_stats().shape_bytes, kMaskCacheBytes);  // 1 x 64 Mi coverage bytes
  auto a = alpha_of(*r);
  // The layer is one pixel wide in an output of four, so most columns stay empty and some covered
  // pixel is all that can be asked for.
  EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](auto v) { return v == 255; }));
  clear_mask_caches();
}

// The caches only save work: placements the key cannot tell apart by their
// thousandths (saturated or not numbers) must still get their own image.
TEST(MaskResolve, PlacementsPastTheKeysRangeAreNotConfused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<ElementMask> rect{mask("rectangle", R"({"width":0.5,"height":1})")};
  struct Case {
    LayerPlacement a, b;
  };
  auto rotated = [](float degrees) {
    LayerPlacement p = box(8, 4, 8, 8);
    p.rotation_degrees = degrees;
    return p;
  };
  // Each pair would collapse into one key if the placement were simply converted to thousandths:
  // both rotations lie beyond any 64-bit integer, and a NaN width could read as the 0 it is paired
  // with.
  const Case cases[] = {
      {rotated(1e30f), rotated(3e30f)},
      {rotated(-1e30f), rotated(-7e29f)},
      {box(8, 4, 0, 8), box(8, 4, nan, 8)},
      {box(1e20f, 4, 8, 8), box(8, 4, 8, 8)},
  };
  for (const Case& c : cases) {
    clear_mask_caches();
    // The order matters. First b is drawn with empty caches as the reference, then the caches are
    // cleared and a is drawn, so that the following request for b would find a's image if their
    // keys were equal.
    auto fresh_b = resolve_element_masks("t", rect, none_params(), c.b, 16, 8);
    clear_mask_caches();
    auto a = resolve_element_masks("t", rect, none_params(), c.a, 16, 8);
    auto b = resolve_element_masks("t", rect, none_params(), c.b, 16, 8);
    ASSERT_TRUE(a && b && fresh_b);
    EXPECT_EQ(*b->pixels, *fresh_b->pixels);
    EXPECT_EQ(b->signature, fresh_b->signature);
    EXPECT_NE(a->signature, b->signature);
  }
  clear_mask_caches();
}

struct IntKeyHash {
  std::size_t operator()(int k) const noexcept { return std::hash<int>()(k); }
};

TEST(LruByteCache, EntryAndByteLimits) {
  LruByteCache<int, IntKeyHash> cache(64, kMaskCacheBytes);
  // Values are shared pointers to constant bytes, so a caller can keep using an image after its
  // entry has been evicted.
  auto bytes = [](std::size_t n) { return std::make_shared<const std::vector<std::uint8_t>>(n, 1); };
  // One insertion more than the 64 entries allowed, so exactly the oldest, 0, has to go.
  for (int i = 0; i < 65; ++i) cache.insert(i, bytes(10));
  EXPECT_EQ(cache.stats().entries, 64u);
  EXPECT_EQ(cache.find(0), nullptr);  // least recently used went first
  // A lookup counts as a use. That moves 1 to the front, and the next insertion evicts 2 in its
  // place.
  ASSERT_NE(cache.find(1), nullptr);  // now most recently used
  cache.insert(100, bytes(10));
  EXPECT_NE(cache.find(1), nullptr);
  EXPECT_EQ(cache.find(2), nullptr);
  // Replacing keeps the byte total exact.
  cache.insert(1, bytes(30));
  // Still 64 entries: 63 of 10 bytes and the replaced one of 30. Adding the new size without
  // taking off the old one would give 670.
  EXPECT_EQ(cache.stats().bytes, 63u * 10u + 30u);
  // A value of exactly the limit is kept (and pushes everything else out); a larger one never.
  cache.insert(200, bytes(kMaskCacheBytes));
  EXPECT_EQ(cache.stats().entries, 1u);
  EXPECT_EQ(cache.stats().bytes, kMaskCacheBytes);
  // An oversized value is turned away before anything is evicted, which is why 200 is still found
  // afterwards.
  cache.insert(201, bytes(kMaskCacheBytes + 1));
  EXPECT_EQ(cache.find(201), nullptr);
  EXPECT_NE(cache.find(200), nullptr);
  // One byte on top of a full cache breaks the limit, so the older entry leaves and a single byte
  // remains.
  cache.insert(202, bytes(1));
  EXPECT_EQ(cache.find(200), nullptr);  // over the byte limit: evicted
  EXPECT_EQ(cache.stats().bytes, 1u);
}

}  // namespace
}  // namespace zelvane::render_resolve

namespace zelvane::render_resolve {
namespace {

// Several frames rendered at once share the caches: results stay those of a
// single thread and the caches stay within their bounds.
TEST(MaskResolve, ConcurrentCallers) {
  clear_mask_caches();
  const LayerPlacement p = box(16, 16, 32, 32);
  // Gives 80 distinct widths from 0.2 to 0.99, each a shape and a placed image of its own.
  auto make = [](int i) {
    return std::vector{mask("ellipse", ("{\"width\":" + std::to_string(0.2 + (i % 80) * 0.01) + "}").c_str())};
  };
  // The reference pixels are copied out on one thread. Clearing the caches afterwards makes the
  // threads start cold, so they compete to draw and insert and do not merely read.
  std::vector<std::vector<std::uint8_t>> expected;
  for (int i = 0; i < 80; ++i)
    expected.push_back(*resolve_element_masks("t", make(i), none_params(), p, 32, 32)->pixels);
  clear_mask_caches();
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int w = 0; w < 8; ++w) {
    threads.emplace_back([&, w] {
      for (int k = 0; k < 200; ++k) {
        // 7 and 80 share no factor, so any 80 consecutive rounds visit every mask once. The offset
        // w makes the threads ask for different masks at the same round.
        const int i = (k * 7 + w) % 80;
        auto r = resolve_element_masks("t", make(i), none_params(), p, 32, 32);
        // A missing result counts as a mismatch and is tested first, so an empty optional is not
        // dereferenced. Failures are tallied in an atomic and asserted after the join.
        if (!r || *r->pixels != expected[i]) ++mismatches;
      }
    });
  }
  // All threads must have finished before the tally and the statistics are read, and before the
  // locals they hold by reference go out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  const auto stats = mask_cache_stats();
  EXPECT_LE(stats.shape_entries, kMaskCacheEntries);
  // All placed images are 32 x 32, so the byte total must be an exact multiple of the entry count.
  // Two threads inserting the same image and both adding its size would break this.
  EXPECT_EQ(stats.placed_bytes, stats.placed_entries * 32u * 32u * 4u);
  clear_mask_caches();
}

}  // namespace
}  // namespace zelvane::render_resolve

namespace zelvane::render_resolve {
namespace {

TEST(MaskResolve, PlacedImageByteBound) {
  clear_mask_caches();
  const std::vector<ElementMask> m{mask("rectangle", R"({"width":1,"height":1})")};
  const LayerPlacement p = box(8, 8, 16, 16);
  // 4096 * 4096 * 4 bytes is exactly the byte limit, and an image of that size is still cached.
  // One more column, as below, adds 16 384 bytes and is too much.
  auto at_limit = resolve_element_masks("t", m, none_params(), p, 4096, 4096);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->pixels->size(), kMaskCacheBytes);
  EXPECT_EQ(mask_cache_stats().placed_entries, 1u);
  EXPECT_EQ(mask_cache_stats().placed_bytes, kMaskCacheBytes);
  clear_mask_caches();
  auto over = resolve_element_masks("t", m, none_params(), p, 4097, 4096);
  ASSERT_TRUE(over);
  EXPECT_EQ(mask_cache_stats().placed_entries, 0u);  // drawn, never cached
  // The shape raster is that of a 16 x 16 layer and does not grow with the output, so it is cached
  // even when the placed image is not.
  EXPECT_EQ(mask_cache_stats().shape_entries, 1u);
  auto again = resolve_element_masks("t", m, none_params(), p, 4097, 4096);
  // The first image is still held by "over", so its memory cannot have been reused: different
  // addresses prove a second drawing. The signature stays equal, since it describes the content
  // and not the buffer.
  EXPECT_NE(again->pixels.get(), over->pixels.get());
  EXPECT_EQ(again->signature, over->signature);
  clear_mask_caches();
}

}  // namespace
}  // namespace zelvane::render_resolve
