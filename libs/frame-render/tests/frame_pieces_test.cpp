// The frame renderer's small pieces: background colours, property digests,
// source times, the texture signature table and the plan hash.
#include <clocale>
#include <cmath>

#include <gtest/gtest.h>

#include "zelvane/frame_render/frame_background.h"
#include "zelvane/frame_render/frame_walk.h"
#include "zelvane/frame_render/plan_hash.h"
#include "zelvane/frame_render/test_support.h"
#include "zelvane/frame_render/texture_cache.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::frame_render {
namespace {

using compositor::AdjustmentLayer;
using project_model::JsonValue;
using render_passes::CompositorLayer;

TEST(ParseBackgroundColor, ReadsSixAndEightDigitHexPairByPair) {
  struct Case {
    std::string_view text;
    std::array<float, 4> rgba;
  };
  const float h = 128.0f / 255.0f;
  // The keyword is case-sensitive, and three- and four-digit shorthand is not expanded: both fall
  // back to opaque black. In text of an accepted length a bad pair spoils only its own channel: a
  // colour reads 0, as in "#zz00ff", while a bad alpha pair reads as opaque. "+f" is taken as 15.
  const Case cases[] = {
      {"", {0, 0, 0, 1}},
      {"transparent", {0, 0, 0, 0}},
      {"Transparent", {0, 0, 0, 1}},
      {"#ff0000", {1, 0, 0, 1}},
      {"ff0000", {1, 0, 0, 1}},
      {"#FF000080", {1, 0, 0, h}},
      {"#fff", {0, 0, 0, 1}},
      {"#ffff", {0, 0, 0, 1}},
      {"##ff0000", {0, 0, 0, 1}},  // one "#" only: 7 bytes left
      {"#zz00ff", {0, 0, 1, 1}},
      {"#ff0000zz", {1, 0, 0, 1}},
      {"+f+f+f", {15 / 255.0f, 15 / 255.0f, 15 / 255.0f, 1}},
      {"#\xc3\xa9"
       "00ff",
       {0, 0, 1, 1}},  // a non-ASCII pair reads 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parse_background_color(c.text);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], c.rgba[i]) << "channel " << i;
  }
}

TEST(OnePixelColor, RoundsHalvesAwayAndClamps) {
  // 0.5 * 255 is 127.5, which rounds up to 128; 1.5 and -1 are clamped to 255 and 0.
  EXPECT_EQ(one_pixel_color(0.5f, 1.5f, -1.0f, 1.0f), (std::array<std::uint8_t, 4>{128, 255, 0, 255}));
  // NaN becomes 0, and 2/255 comes back as exactly 2.
  EXPECT_EQ(one_pixel_color(NAN, 0.0f, 2.0f / 255.0f, 0.0f), (std::array<std::uint8_t, 4>{0, 0, 2, 0}));
}

// Boxes the members of a JSON object into the map type that props_digest takes.
project_model::ParamMap params(const JsonValue& object) {
  project_model::ParamMap out;
  for (const auto& [k, v] : object.items()) out.emplace(k, project_model::JsonBox(v));
  return out;
}

TEST(PropsDigest, DependsOnPairsNotOnInsertionOrder) {
  const auto a = params(JsonValue{{"content", "Hi"}, {"fontSize", 24}, {"color", "#fff"}});
  project_model::ParamMap b;
  // Same names and values as in a, inserted in another order.
  for (const char* key : {"color", "fontSize", "content"}) b.emplace(key, a.at(key));
  EXPECT_EQ(props_digest(a), props_digest(b));
  // One changed value must alter the digest, and so must a missing pair on the next line.
  EXPECT_NE(props_digest(a), props_digest(params(JsonValue{{"content", "Hi"}, {"fontSize", 25}, {"color", "#fff"}})));
  EXPECT_NE(props_digest(a), props_digest(params(JsonValue{{"content", "Hi"}, {"fontSize", 24}})));
  // 24 and 24.0 are different texts, so different content.
  EXPECT_NE(props_digest(params(JsonValue{{"x", 24}})), props_digest(params(JsonValue{{"x", 24.0}})));
  // Built by hand: with no pairs, the digest covers the zero count alone.
  base::SipHasher13 empty;
  empty.write_u64_le(0);
  EXPECT_EQ(props_digest({}), empty.finish());
  // The number text does not follow the locale.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  const std::string saved = old ? old : "C";
  const auto before = props_digest(params(JsonValue{{"x", 1.5}}));
  // German writes a decimal comma, so a locale-aware conversion would turn 1.5 into "1,5". Where
  // the locale is not installed, setlocale returns null and this check is passed over.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    EXPECT_EQ(props_digest(params(JsonValue{{"x", 1.5}})), before);
    // The locale belongs to the whole process, so leaving it changed would affect later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
  }
}

TEST(Unpremultiply, GivesStraightAlpha) {
  // Five pixels: half alpha, zero alpha (colour cleared), full alpha (unchanged), alpha 1 with
  // white (clamped at 255) and alpha 200. In the last, 100 gives (25500 + 100) / 200 = 128, and 50
  // gives 12850 / 200, cut to 64.
  std::vector<std::uint8_t> px{64, 0, 0, 128, 10, 20, 30, 0, 1, 2, 3, 255, 255, 255, 255, 1, 100, 50, 25, 200};
  unpremultiply_rgba8(px);
  EXPECT_EQ(px,
            (std::vector<std::uint8_t>{128, 0, 0, 128, 0, 0, 0, 0, 1, 2, 3, 255, 255, 255, 255, 1, 128, 64, 32, 200}));
}

// Builds a whole project document around one video element and decodes it, so the cases run on an
// element as the project codec produces it.
project_model::VisualElement video(JsonValue extra) {
  JsonValue e = test::visual_element("video", "v", "m", std::move(extra));
  JsonValue doc = test::project_doc("p", test::color_background("#000"), JsonValue::array({e}));
  auto project = project_model::project_from_value_ref(doc);
  EXPECT_TRUE(project.has_value()) << (project ? "" : project.error());
  return std::get<project_model::VisualElement>(project->scenes[0].tracks.main.elements[0].body);
}

TEST(VideoSourceTime, FreezeTrimRetimeAndReversal) {
  struct Case {
    const char* what;
    JsonValue element;
    Ticks clip;
    Ticks source;
  };
  // A plain clip adds its trim: 500 + 1000 = 1500. A freeze ignores clip time and trim, and rate 2
  // doubles 1000 to 2000. Reversal counts back from the end of the span: 2,000,000 + 4,000,000 - 0
  // = 6,000,000, or by name alone 4,000,000 - 1,000,000 = 3,000,000. At rate 2 a duration of
  // 1,000,000 consumes 2,000,000, so clip time 0 lands there.
  const Case cases[] = {
      {"plain", {{"trimStart", 500}}, 1000, 1500},
      {"freeze wins", {{"freezeAtTicks", 7}, {"trimStart", 500}}, 1000, 7},
      {"double rate", {{"retime", {{"rate", 2.0}}}}, 1000, 2000},
      // Reversed: from the end of the span the clip consumes (its duration at rate 1).
      {"reversed",
       {{"isReversed", true}, {"trimStart", 2'000'000}, {"trimEnd", 6'000'000}, {"duration", 4'000'000}},
       0,
       6'000'000},
      {"reversed by name", {{"name", "Clip [reversed]"}, {"duration", 4'000'000}}, 1'000'000, 3'000'000},
      {"reversed at double rate",
       {{"isReversed", true}, {"duration", 1'000'000}, {"retime", {{"rate", 2.0}}}},
       0,
       2'000'000},
      {"no span, no reversal", {{"isReversed", true}, {"duration", 0}}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(video_source_time(video(c.element), c.clip), c.source);
  }
}

// Holds two renderers that are created once and shared by the tests of this suite. Textures and
// signatures therefore outlive a single test, which is why the tests use their own keys or measure
// a section before filling it.
class RendererPieces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (auto*& slot : renderers_) {
      auto r = create_frame_renderer();
      // If creation fails the slot stays null, and SetUp turns that into a skip.
      if (r) slot = new FrameRenderer(std::move(*r));
    }
  }
  static void TearDownTestSuite() {
    for (auto*& slot : renderers_) {
      delete slot;
      // Reset so that a repeated run of the suite, where creation might fail, does not find a
      // deleted renderer.
      slot = nullptr;
    }
  }
  void SetUp() override {
    if (renderers_[0] == nullptr || renderers_[1] == nullptr) GTEST_SKIP() << "no GPU renderer";
    // The last created is current; make the first current for the test.
    ASSERT_TRUE(renderers_[0]->gpu.make_current());
  }
  FrameRenderer& one() { return *renderers_[0]; }
  FrameRenderer& other() { return *renderers_[1]; }

  // The pixels are the same on each call, so tests tell contents apart by signature alone.
  void put(FrameRenderer& r, const std::string& key, std::uint64_t signature) {
    const std::uint8_t px[4] = {1, 2, 3, 4};
    ASSERT_TRUE(store_texture(r, key, signature, px, 1, 1).has_value());
  }

  static inline FrameRenderer* renderers_[2] = {nullptr, nullptr};
};

TEST_F(RendererPieces, LookupsNeedTheTextureAndTheSameSignatureOfTheSameRenderer) {
  const std::uint8_t px[4] = {9, 9, 9, 9};
  // Uploads without store_texture, so the store has the texture while the table has no entry for
  // it.
  ASSERT_TRUE(upload_rgba_texture(one(), "k:unsigned", px, 1, 1).has_value());
  EXPECT_FALSE(lookup_cached_texture(one(), "k:unsigned", 5));  // in the store, no signature
  // Now both halves agree, and the same lookup hits.
  record_texture_signature(one(), "k:unsigned", 5, 1, 1);
  EXPECT_TRUE(lookup_cached_texture(one(), "k:unsigned", 5));

  record_texture_signature(one(), "k:not-stored", 5, 1, 1);
  EXPECT_FALSE(lookup_cached_texture(one(), "k:not-stored", 5));  // a signature without texture

  // One key with different signatures in two renderers: each must see its own section only.
  put(one(), "k:shared", 11);
  put(other(), "k:shared", 12);
  EXPECT_TRUE(lookup_cached_texture(one(), "k:shared", 11));
  EXPECT_FALSE(lookup_cached_texture(one(), "k:shared", 12));
  EXPECT_FALSE(lookup_cached_texture(other(), "k:shared", 11));

  put(one(), "k:shared", 13);  // replaced: the old signature misses
  EXPECT_FALSE(lookup_cached_texture(one(), "k:shared", 11));
  const auto hit = lookup_cached_texture(one(), "k:shared", 13);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->width, 1u);
}

TEST_F(RendererPieces, TheKeyAfterTheSectionLimitEmptiesTheSection) {
  // Fills the second renderer's section, so that the first one's can show that emptying stays
  // local.
  FrameRenderer& r = other();
  record_texture_signature(one(), "kept", 1, 1, 1);
  // Earlier tests may have left entries here; counting on from them makes the section reach the
  // limit exactly.
  const std::size_t already = signature_section_size(r);
  for (std::size_t i = already; i < kSignatureSectionLimit; ++i)
    record_texture_signature(r, "fill:" + std::to_string(i), i, 1, 1);
  EXPECT_EQ(signature_section_size(r), kSignatureSectionLimit);
  record_texture_signature(r, "fill:0", 77, 1, 1);  // a key already there: no room needed, still emptied
  // Only the key just recorded is left after the emptying.
  EXPECT_EQ(signature_section_size(r), 1u);
  EXPECT_EQ(texture_signature(r, "fill:0"), 77u);
  EXPECT_EQ(texture_signature(r, "fill:1"), std::nullopt);
  EXPECT_GE(signature_section_size(one()), 1u);  // other sections keep theirs
}

// The placement covers the 64x36 frame used below: centre (32, 18) and the full size.
CompositorLayer layer(std::string key, float opacity = 1.0f) {
  CompositorLayer l;
  l.texture_key = std::move(key);
  l.opacity = opacity;
  l.placement.center = {32, 18};
  l.placement.size = {64, 36};
  return l;
}

// Changes one thing at a time on a copy of the base plan and compares hashes. The textures are
// given signatures first, as otherwise each hash would be fresh and the inequalities would prove
// nothing.
TEST_F(RendererPieces, PlanHashFollowsEveryFloatAndTheLayerOrderButNotTheUniformOrder) {
  put(one(), "h:a", 1);
  put(one(), "h:b", 2);
  WalkResult base;
  base.width = 64;
  base.height = 36;
  base.layers.emplace_back(layer("h:a"));
  base.layers.emplace_back(layer("h:b"));
  render_passes::EffectPass pass{"brightness", {}};
  // One single float and one list, so both kinds of uniform are hashed.
  pass.uniforms.emplace("u_amount", 0.25f);
  pass.uniforms.emplace("u_list", std::vector<float>{1, 2});
  std::get<CompositorLayer>(base.layers[1]).effects.push_back({pass});
  const auto h = plan_hash(base, one());
  // Two equal results show that no fresh counter value was mixed in.
  EXPECT_EQ(plan_hash(base, one()), h);

  WalkResult changed = base;
  // A small change in one float is enough, because its exact bits are hashed.
  std::get<CompositorLayer>(changed.layers[0]).opacity = 0.999f;
  EXPECT_NE(plan_hash(changed, one()), h);

  WalkResult swapped = base;
  std::swap(swapped.layers[0], swapped.layers[1]);
  EXPECT_NE(plan_hash(swapped, one()), h);

  // The same uniforms inserted in the other order.
  WalkResult reordered = base;
  render_passes::EffectPass other_order{"brightness", {}};
  // Another bucket count can change the order in which the map is walked, beyond what inserting in
  // reverse does.
  other_order.uniforms.rehash(64);
  other_order.uniforms.emplace("u_list", std::vector<float>{1, 2});
  other_order.uniforms.emplace("u_amount", 0.25f);
  std::get<CompositorLayer>(reordered.layers[1]).effects = {{other_order}};
  EXPECT_EQ(plan_hash(reordered, one()), h);

  WalkResult background = base;
  background.background[3] = 0.5f;
  EXPECT_NE(plan_hash(background, one()), h);

  WalkResult content = base;
  // The plan is untouched; only the recorded signature moves from 2 to 3, and plan_hash reads it
  // at the time of the call. From here on h no longer fits the base plan, so later checks compute
  // their hashes anew.
  put(one(), "h:b", 3);  // the texture's content changed under its key
  EXPECT_NE(plan_hash(content, one()), h);

  // A matte's own texture counts; an adjustment layer is not a drawn layer.
  WalkResult matte = base;
  put(one(), "h:m", 4);
  std::get<CompositorLayer>(matte.layers[0]).matte =
      render_passes::LayerMatte{std::make_shared<const CompositorLayer>(layer("h:m")), render_passes::MatteMode::Luma};
  const auto with_matte = plan_hash(matte, one());
  // The key "h:m" appears only in the matte's source, so the hash can change only if that layer is
  // followed.
  put(one(), "h:m", 5);
  EXPECT_NE(plan_hash(matte, one()), with_matte);
  WalkResult adjusted = base;
  adjusted.layers.emplace_back(AdjustmentLayer{{{pass}}, std::nullopt, 1.0f});
  EXPECT_NE(plan_hash(adjusted, one()), plan_hash(base, one()));

  WalkResult empty;
  empty.width = 64;
  empty.height = 36;
  // With no layers no signature is looked up, so the hash repeats.
  EXPECT_EQ(plan_hash(empty, one()), plan_hash(empty, one()));
}

TEST_F(RendererPieces, AKeyWithoutSignatureMakesEveryHashFresh) {
  WalkResult frame;
  frame.width = 4;
  frame.height = 4;
  frame.layers.emplace_back(layer("h:never-recorded"));
  // The plan is identical both times. The missing signature makes each call take a new counter
  // value, so a cached frame is not reused for content that cannot be identified.
  EXPECT_NE(plan_hash(frame, one()), plan_hash(frame, one()));
}

TEST_F(RendererPieces, ReadbackRefusesAnEmptyFrame) {
  std::vector<std::uint8_t> out(3);
  // A default-constructed texture stands for the empty frame, and the call must return an error
  // instead of pixels.
  auto r = read_back_texture(one().gpu, gpu::GpuTexture(), out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "cannot read back an empty frame");
}

}  // namespace
}  // namespace zelvane::frame_render
