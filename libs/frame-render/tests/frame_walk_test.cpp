/*
 * Tests the walk that turns a project document and an instant into drawable layers, and the export
 * calls that turn those layers into bytes. A test builds a small JSON document, has it made into a
 * frame plan, walks or renders that plan on one GPU renderer shared by the suite, and checks the
 * layers, the stored textures and the output bytes. Fake pixel sources stand in for decoders and
 * rasterisers and log what they are asked, so the logs show what was cached or skipped. Renderer
 * switches outlive a test, so tests that change them must put them back.
 */
#include "zelvane/frame_render/frame_walk.h"

#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "zelvane/frame_render/plan_hash.h"
#include "zelvane/frame_render/test_support.h"
#include "zelvane/frame_render/texture_cache.h"
#include "zelvane/project_model/project_codec.h"
#include "zelvane/render_resolve/render_plan.h"

namespace zelvane::frame_render {
namespace {

using compositor::AdjustmentLayer;
using project_model::JsonValue;
using render_passes::CompositorLayer;
using test::project_doc;
using test::visual_element;

// Fake pixel sources that record what they were asked.
struct Recorder {
  // Source times in the order they were asked for. A failing decode is logged too, because the
  // fake logs before it looks at the failing paths.
  std::vector<double> video_seconds;
  std::vector<std::string> images;
  std::map<std::string, std::string> failing;  // path -> decoder message
  int text_calls = 0;
  // Unset by default, which tells the walk that no raster could be made; tests that want glyphs
  // set it.
  std::optional<SourceImage> text_raster;
  // Has no pixels by default, so an HTML element falls back to a single pixel until a test
  // supplies a raster.
  SourceImage html_raster;
};

// Rows are tightly packed, so a 4 by 2 picture has 32 bytes. The opaque flag keeps its default
// even for alpha 255, and a test that relies on it sets it itself.
SourceImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  for (std::uint32_t i = 0; i < w * h; ++i) bytes->insert(bytes->end(), px.begin(), px.end());
  return SourceImage{bytes, w, h};
}

// The closures share ownership of the recorder, because the renderer that holds them outlives the
// fixture of a single test.
LayerSources recording_sources(std::shared_ptr<Recorder> rec) {
  LayerSources s;
  // The signature depends on the path alone: the same path counts as the same unchanged file
  // throughout the suite. A test that needs a fresh decode must therefore use a new path or a new
  // source time. A path containing "missing" has no signature, which stands for a file that is not
  // there.
  s.file_signature = [](std::string_view path) -> std::optional<std::uint64_t> {
    if (path.find("missing") != std::string_view::npos) return std::nullopt;
    return std::hash<std::string_view>{}(path);
  };
  // The request is logged before the failure check, so failed decodes count as well. A good image
  // is 4 by 2 opaque green, easy to tell from the red video frames.
  s.decode_image = [rec](std::string_view path, std::uint64_t) -> std::expected<SourceImage, std::string> {
    rec->images.emplace_back(path);
    if (auto f = rec->failing.find(std::string(path)); f != rec->failing.end()) return std::unexpected(f->second);
    return solid(4, 2, {0, 255, 0, 255});
  };
  // The picture is the same at any source time; a test that cares about time has to read the
  // logged seconds, not the pixels.
  s.decode_video_frame = [rec](std::string_view path, double seconds) -> std::expected<SourceImage, std::string> {
    rec->video_seconds.push_back(seconds);
    if (auto f = rec->failing.find(std::string(path)); f != rec->failing.end()) return std::unexpected(f->second);
    return solid(8, 4, {255, 0, 0, 255});
  };
  // The raster is read from the recorder at call time, so a test can change it between two walks
  // without installing new sources.
  s.render_text = [rec](const project_model::ParamMap&, std::uint32_t) {
    ++rec->text_calls;
    return rec->text_raster;
  };
  // Unlike text, HTML requests are not counted; tests judge them by the resulting texture.
  s.render_htmlcss = [rec](std::string_view, std::string_view) { return rec->html_raster; };
  return s;
}

class FrameWalkTest : public ::testing::Test {
 protected:
  // One renderer serves the whole suite. If it cannot be created, the pointer stays null and SetUp
  // skips the tests instead of failing them, so a machine without a usable GPU still passes.
  static void SetUpTestSuite() {
    auto r = create_frame_renderer();
    if (r) renderer_ = new FrameRenderer(std::move(*r));
  }
  static void TearDownTestSuite() {
    delete renderer_;
    // Back to null so that a repeated run of the suite starts clean and would skip again if
    // creation then failed.
    renderer_ = nullptr;
  }
  // Runs before each test body. A skip or a failed assertion here keeps the body from running, so
  // tests may use renderer_ without checking it. The sources are replaced as a whole, so overrides
  // such as prepare_video or planar_video do not reach the next test; plain switches such as
  // planar_frames are not reset here.
  void SetUp() override {
    if (renderer_ == nullptr) GTEST_SKIP() << "no GPU renderer";
    ASSERT_TRUE(renderer_->gpu.make_current());
    rec = std::make_shared<Recorder>();
    renderer_->sources = recording_sources(rec);
  }

  // Walks scene s1 of the document at t.
  std::expected<WalkResult, std::string> walk(const JsonValue& doc, Ticks t, project_model::MediaPathMap paths = {}) {
    auto project = project_model::project_from_value_ref(doc);
    // EXPECT with an explicit return, because the ASSERT macros return void and cannot be used in
    // a function that returns a value.
    EXPECT_TRUE(project.has_value()) << (project ? "" : project.error());
    if (!project) return std::unexpected(std::string("unreadable"));
    // The project and the paths are kept in the fixture, so they live on after the return, until
    // the next walk or the end of the test.
    project_ = std::make_shared<const project_model::Project>(std::move(*project));
    paths_ = std::move(paths);
    auto plan = build_frame_plan(*project_, doc, "s1");
    if (!plan) return std::unexpected(plan.error());
    // No output size is given here; tests that depend on one call walk_frame_layers or the export
    // functions directly.
    return walk_frame_layers(*renderer_, *plan, t, paths_, std::nullopt);
  }

  static FrameRenderer* renderer_;
  std::shared_ptr<Recorder> rec;
  std::shared_ptr<const project_model::Project> project_;
  project_model::MediaPathMap paths_;
};
// Null until SetUpTestSuite succeeds, which is what SetUp tests for.
FrameRenderer* FrameWalkTest::renderer_ = nullptr;

// Throws when the index is out of range or the layer is an adjustment layer, so a wrong kind of
// layer fails the test instead of being read as a picture.
const CompositorLayer& drawn(const WalkResult& r, std::size_t i) { return std::get<CompositorLayer>(r.layers.at(i)); }

TEST_F(FrameWalkTest, AnEntryIsVisibleFromItsStartForItsDuration) {
  JsonValue clip = visual_element("image", "i1", "m1", {{"startTime", 1000}, {"duration", 500}});
  JsonValue doc = project_doc("p", test::color_background("#112233"), JsonValue::array({clip}));
  const project_model::MediaPathMap paths{{"m1", "/media/a.png"}};
  // The clip covers the half-open span from 1000 to 1000 + 500: it shows at 1000 and 1499, and is
  // gone at 1500. Two clips that meet at 1500 would thus never show together.
  const std::pair<Ticks, std::size_t> cases[] = {{999, 0}, {1000, 1}, {1499, 1}, {1500, 0}};
  for (auto [t, layers] : cases) {
    SCOPED_TRACE(t);
    auto r = walk(doc, t, paths);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->layers.size(), layers);
    // The colour background, drawn first at every instant, is the clear colour.
    EXPECT_EQ(r->background, (std::array<float, 4>{0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 1}));
  }
  EXPECT_EQ(rec->images.size(), 1u);  // decoded once, then served from the texture cache
}

// Two clips of one video at different source times draw two textures.
TEST_F(FrameWalkTest, EveryVideoElementHasItsOwnTextureAndSourceTime) {
  // A second is 1'000'000 ticks. This clip starts its source at one second, so at 500'000 it shows
  // source time 1'000'000 + 500'000, or 1.5 s.
  JsonValue a = visual_element("video", "va", "m1", {{"trimStart", 1'000'000}});
  // A frozen clip ignores the playhead: at 500'000 it still shows source time 3.0 s.
  JsonValue b = visual_element("video", "vb", "m1", {{"freezeAtTicks", 3'000'000}});
  JsonValue overlay =
      JsonValue::array({{{"type", "video"}, {"id", "ov"}, {"name", "O"}, {"elements", JsonValue::array({b})}}});
  JsonValue doc = project_doc("p", test::color_background("#000000"), JsonValue::array({a}), overlay);
  auto r = walk(doc, 500'000, {{"m1", "/media/clip.mp4"}});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->layers.size(), 2u);
  // Texture keys are made from the element id, not the media id; with m1 in the key, these two
  // clips would overwrite each other's texture.
  EXPECT_EQ(drawn(*r, 0).texture_key, "media:va");
  EXPECT_EQ(drawn(*r, 1).texture_key, "media:vb");
  ASSERT_EQ(rec->video_seconds.size(), 2u);
  EXPECT_DOUBLE_EQ(rec->video_seconds[0], 1.5);
  EXPECT_DOUBLE_EQ(rec->video_seconds[1], 3.0);
  // The file is the same for both, so the signatures differ because of the source time, 1.5 s
  // against 3.0 s.
  EXPECT_NE(texture_signature(*renderer_, "media:va"), texture_signature(*renderer_, "media:vb"));
}

// A clip about to begin has its decoder started at the source time of its start.
TEST_F(FrameWalkTest, UpcomingVideosArePreparedAtTheirStart) {
  // Plays from 0 to 10'000'000, so it is on screen at all the instants below and must not be asked
  // for.
  JsonValue a = visual_element("video", "va", "m1", {{"duration", 10'000'000}});
  JsonValue b = visual_element("video", "vb", "m2",
                               {{"startTime", 4'000'000}, {"duration", 3'000'000}, {"trimStart", 2'000'000}});
  // An image with the same span as the upcoming video. It becomes visible at the same moment but
  // has no decoder to start, so it must stay out of the list.
  JsonValue i = visual_element("image", "ib", "m3", {{"startTime", 4'000'000}, {"duration", 3'000'000}});
  JsonValue overlay =
      JsonValue::array({{{"type", "video"}, {"id", "ov"}, {"name", "O"}, {"elements", JsonValue::array({b, i})}}});
  JsonValue doc = project_doc("p", test::color_background("#000000"), JsonValue::array({a}), overlay);
  // The plan is built by hand because prepare_upcoming_videos takes a plan, and walking would
  // decode frames this test has no interest in.
  auto project = project_model::project_from_value_ref(doc);
  ASSERT_TRUE(project.has_value()) << project.error();
  auto plan = build_frame_plan(*project, doc, "s1");
  ASSERT_TRUE(plan.has_value()) << plan.error();
  std::vector<std::pair<std::string, double>> asked;
  // Replaces the hook for this test; SetUp installs none.
  renderer_->sources.prepare_video = [&](std::string_view path, double seconds, bool) {
    asked.emplace_back(path, seconds);
  };
  const project_model::MediaPathMap paths{{"m1", "/media/a.mp4"}, {"m2", "/media/b.mp4"}, {"m3", "/media/c.png"}};
  struct Case {
    Ticks now, ahead;
    std::size_t asked;
  };
  // Only a video hidden now and shown ahead: not while it plays, not before the lead.
  const Case cases[] = {
      {3'000'000, 4'000'000, 1}, {2'000'000, 3'000'000, 0}, {4'000'000, 5'000'000, 0}, {6'900'000, 7'900'000, 0}};
  // The upcoming clip spans 4'000'000 to 7'000'000. From 3'000'000 looking ahead to 4'000'000 it
  // is hidden now and shown then, so it is asked for. Ahead to 3'000'000 is too early, at
  // 4'000'000 it already plays, and from 6'900'000 to 7'900'000 it is ending, not beginning.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    asked.clear();
    prepare_upcoming_videos(*renderer_, *plan, c.now, c.ahead, paths);
    ASSERT_EQ(asked.size(), c.asked);
    if (c.asked == 1) {
      EXPECT_EQ(asked[0].first, "/media/b.mp4");
      // The source time of the clip's first frame, its trimStart of 2'000'000 ticks, not a time
      // counted from the current instant.
      EXPECT_DOUBLE_EQ(asked[0].second, 2.0);
    }
  }
}

// An export in planes decodes its videos as planes when the frame allows it,
// and in RGBA when a layer needs the RGBA road; both come out as planes.
TEST_F(FrameWalkTest, PlanarExportFramesDecodeTheirVideosAsPlanes) {
  std::vector<std::string> asked;  // "planes" or "rgba", per decode
  // The size has to be known without decoding, since the walk picks the kind of decode before it
  // has a frame.
  renderer_->sources.video_size = [](std::string_view) { return std::optional<VideoSize>(VideoSize{8, 4}); };
  renderer_->sources.planar_video = [](std::string_view) { return true; };
  renderer_->sources.decode_video_planes = [&](std::string_view, double) -> std::expected<SourceImage, std::string> {
    asked.emplace_back("planes");
    // Planar 4:2:0 at 8 by 4: 32 bytes of Y at 100, then the resize appends 8 bytes of U and 8 of
    // V at 150, 48 in all.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(8 * 4, 100);
    bytes->resize(8 * 4 * 3 / 2, 150);
    // The fourth value says the picture is opaque; the fifth is set here only for bytes laid out
    // as planes.
    return SourceImage{bytes, 8, 4, true, true};
  };
  renderer_->sources.decode_video_frame = [&](std::string_view, double) -> std::expected<SourceImage, std::string> {
    asked.emplace_back("rgba");
    SourceImage image = solid(8, 4, {255, 255, 255, 255});
    image.opaque = true;
    return image;
  };
  renderer_->planar_frames = true;
  // A destructor restores the switch even when an ASSERT leaves the test early; otherwise later
  // tests would render in planes.
  struct Restore {
    FrameRenderer& r;
    ~Restore() { r.planar_frames = false; }
  } restore{*renderer_};
  // At half scale the video covers the middle of the frame and leaves the corners to the
  // background, so one frame lets both be checked.
  const JsonValue half{{"transform.scaleX", 0.5}, {"transform.scaleY", 0.5}};
  const JsonValue multiply{{"blendMode", "multiply"}, {"transform.scaleX", 0.5}, {"transform.scaleY", 0.5}};
  struct Row {
    const char* name;
    JsonValue params;
    const char* decoded;
    std::array<int, 3> centre;  // Y, U, V at the frame's centre
  };
  // White in video range: Y is 235 rather than 255, and 128 is neutral chroma. The multiply row
  // expects it at the centre too, since its RGBA frame is white and white times white is white;
  // the decode log, not the colour, shows which road was taken.
  const std::array<int, 3> white{235, 128, 128};
  const Row rows[] = {{"straight", half, "planes", {100, 150, 150}}, {"multiply", multiply, "rgba", white}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    asked.clear();
    JsonValue clip = visual_element("video", "v1", "m1", {{"params", row.params}});
    JsonValue doc = project_doc("p", test::color_background("#ffffff"), JsonValue::array({clip}));
    auto project = project_model::project_from_value_ref(doc);
    ASSERT_TRUE(project.has_value()) << project.error();
    auto plan = build_frame_plan(*project, doc, "s1");
    ASSERT_TRUE(plan.has_value()) << plan.error();
    // A new path for each row, so that the second row cannot be served by a frame decoded for the
    // first.
    const project_model::MediaPathMap paths{{"m1", "/media/planes" + std::to_string(++n) + ".mp4"}};
    std::vector<std::uint8_t> out;
    auto size = render_export_frame_planes(*renderer_, *plan, 0, paths, OutputSize{16, 8}, out);
    ASSERT_TRUE(size.has_value()) << size.error();
    ASSERT_EQ(out.size(), 16u * 8u * 3u / 2u);
    EXPECT_EQ(asked, std::vector<std::string>{row.decoded});
    // The output is 16 by 8, so Y takes 128 bytes, U starts at 128 and V at 128 + 32 = 160, with
    // chroma rows of 8 bytes. The centre pixel (8, 4) is Y byte 72; its chroma sample (4, 2) is
    // byte 148 in U and 180 in V.
    const std::array<int, 3> centre{out[4 * 16 + 8], out[16 * 8 + 2 * 8 + 4], out[16 * 8 + 32 + 2 * 8 + 4]};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre[i], row.centre[i], 1) << "plane " << i;
    // The first byte of each plane, at 0, 128 and 160, belongs to the top left corner, which the
    // scaled video does not reach.
    const std::array<int, 3> corner{out[0], out[16 * 8], out[16 * 8 + 32]};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(corner[i], white[i], 1) << "plane " << i;
  }
}

// A planar export frame of upright pictures is drawn on the host: its video
// is decoded as planes and never uploaded, and the frame is the one the
// plane passes draw, within one 8-bit step.
TEST_F(FrameWalkTest, HostDrawnPlanarFramesMatchThePlanePasses) {
  constexpr std::uint32_t W = 16, H = 8;
  renderer_->sources.video_size = [](std::string_view) { return std::optional<VideoSize>(VideoSize{8, 4}); };
  renderer_->sources.planar_video = [](std::string_view) { return true; };
  renderer_->sources.decode_video_planes = [&](std::string_view, double) -> std::expected<SourceImage, std::string> {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(8 * 4 * 3 / 2);
    // The bytes differ from sample to sample (20, 29, 38 and so on, wrapping past 255), so a
    // shifted row or swapped plane changes the result, which a flat colour would hide.
    for (std::size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = static_cast<std::uint8_t>(20 + i * 9);
    return SourceImage{bytes, 8, 4, true, true};
  };
  struct Restore {
    FrameRenderer& r;
    ~Restore() {
      r.planar_frames = false;
      // Both switches go back, whichever of the two renders the test stops in.
      r.host_planes = true;
    }
  } restore{*renderer_};
  renderer_->planar_frames = true;
  const JsonValue half{{"transform.scaleX", 0.5}, {"transform.scaleY", 0.5}};
  JsonValue clip = visual_element("video", "hosted", "m1", {{"params", half}});
  // Half opacity forces real blending over the video; an opaque picture would hide whether the
  // planes beneath it were drawn properly.
  JsonValue picture = visual_element("image", "over", "m2", {{"params", {{"opacity", 0.5}}}});
  JsonValue doc = project_doc("p", test::color_background("#3060c0"), JsonValue::array({clip, picture}));
  auto project = project_model::project_from_value_ref(doc);
  ASSERT_TRUE(project.has_value()) << project.error();
  auto plan = build_frame_plan(*project, doc, "s1");
  ASSERT_TRUE(plan.has_value()) << plan.error();
  const project_model::MediaPathMap paths{{"m1", "/media/hosted.mp4"}, {"m2", "/media/over.png"}};
  std::vector<std::uint8_t> by_host, by_passes;
  // The host road has to run first. The plane passes upload the video under the same key, and
  // after them the check that no texture exists would fail. The element id "hosted" is used by no
  // other test for the same reason.
  renderer_->host_planes = true;
  auto size = render_export_frame_planes(*renderer_, *plan, 0, paths, OutputSize{W, H}, by_host);
  ASSERT_TRUE(size.has_value()) << size.error();
  EXPECT_EQ(renderer_->compositor.store.find("media:hosted"), nullptr);
  renderer_->host_planes = false;
  size = render_export_frame_planes(*renderer_, *plan, 0, paths, OutputSize{W, H}, by_passes);
  ASSERT_TRUE(size.has_value()) << size.error();
  EXPECT_NE(renderer_->compositor.store.find("media:hosted"), nullptr);
  ASSERT_EQ(by_host.size(), W * H * 3 / 2);
  ASSERT_EQ(by_passes.size(), by_host.size());
  // One step of difference is allowed because the two roads round on their own, the host on the
  // CPU and the passes on the GPU.
  for (std::size_t i = 0; i < by_host.size(); ++i) EXPECT_NEAR(by_host[i], by_passes[i], 1) << "byte " << i;
  // The video's Y in the frame's centre: its planes over the clear colour, half
  // covered by the green picture.
  EXPECT_NE(by_host[4 * W + 8], by_host[0]);
}

// A blurred video under a title with a hard and a soft shadow: the host
// draws the blur and the shadows into the layers' pictures, and the frame is
// the one the effect passes draw (in planes: the video decoded as planes,
// blurred there, the frame drawn on the host with no pass), within the
// host's stated tolerance; an unchanged shadow is not drawn again.
TEST_F(FrameWalkTest, EffectsDrawnOnTheHostMatchTheirPasses) {
  // 90 rows: a shadow's offsets are in pixels.
  constexpr std::uint32_t W = 160, H = 90;
  // Smooth colours, so the video's planes and its RGBA frame are one picture.
  auto rgba = std::make_shared<std::vector<std::uint8_t>>(W * H * 4);
  // For 160 by 90, Y fills the first 14'400 bytes, U starts there, and V starts at W * H * 5 / 4 =
  // 18'000; each chroma plane is 80 by 45, or 3'600 bytes, which ends at 21'600.
  auto planes = std::make_shared<std::vector<std::uint8_t>>(W * H * 3 / 2);
  // The channels stay roughly between 0.2 and 0.8, so neither form of the picture is clipped at
  // black or white, which would make the two differ for reasons other than the effects.
  const auto colour = [](float x, float y) {
    return std::array<float, 3>{0.2f + 0.6f * x / W, 0.3f + 0.4f * y / H, 0.5f + 0.2f * std::sin((x + y) / 20.0f)};
  };
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      const auto c = colour(float(x), float(y));
      for (int i = 0; i < 3; ++i) (*rgba)[(y * W + x) * 4 + i] = static_cast<std::uint8_t>(std::lround(c[i] * 255));
      (*rgba)[(y * W + x) * 4 + 3] = 255;
      (*planes)[y * W + x] = static_cast<std::uint8_t>(std::lround(compositor::bt709_video_yuv(c)[0] * 255));
      // There is one chroma sample for each block of 2 by 2 pixels, so it is written at the
      // block's top left pixel only.
      if (x % 2 == 0 && y % 2 == 0) {
        // The colour is taken at the middle of the block, half a pixel on in both directions. For
        // x = 4, y = 2 that is (4.5, 2.5), stored at U byte 14'400 + 80 + 2 = 14'482 and V byte
        // 18'082.
        const auto yuv = compositor::bt709_video_yuv(colour(float(x) + 0.5f, float(y) + 0.5f));
        (*planes)[W * H + (y / 2) * (W / 2) + x / 2] = static_cast<std::uint8_t>(std::lround(yuv[1] * 255));
        (*planes)[W * H * 5 / 4 + (y / 2) * (W / 2) + x / 2] = static_cast<std::uint8_t>(std::lround(yuv[2] * 255));
      }
    }
  }
  // Logs which decoder is called, so that the test can tell the road from the decode and not only
  // from the pixels.
  std::vector<std::string> asked;
  renderer_->sources.video_size = [](std::string_view) { return std::optional<VideoSize>(VideoSize{W, H}); };
  renderer_->sources.planar_video = [](std::string_view) { return true; };
  renderer_->sources.decode_video_planes = [&](std::string_view, double) -> std::expected<SourceImage, std::string> {
    asked.emplace_back("planes");
    return SourceImage{planes, W, H, true, true};
  };
  renderer_->sources.decode_video_frame = [&](std::string_view, double) -> std::expected<SourceImage, std::string> {
    asked.emplace_back("rgba");
    return SourceImage{rgba, W, H, true};
  };
  // A premultiplied raster of a translucent bar in a clear margin, as text
  // rasters are: no pixel centred on its edge shows anything.
  SourceImage text = solid(14, 6, {0, 0, 0, 0});
  // The bar is drawn into a copy of the pixels, which then replaces the original buffer.
  auto bar = std::make_shared<std::vector<std::uint8_t>>(*text.pixels);
  for (std::size_t y = 1; y < 5; ++y) {
    // Fills columns 1 to 12 of rows 1 to 4 and leaves one clear pixel all round. Row 1 begins at
    // byte (14 + 1) * 4 = 60 and takes 48 bytes, ending before the last pixel of the row. All four
    // channels are 200, which is white at alpha 200 in premultiplied form.
    std::fill_n(bar->begin() + static_cast<std::ptrdiff_t>((y * 14 + 1) * 4), 12 * 4, std::uint8_t{200});
  }
  text.pixels = bar;
  rec->text_raster = text;
  // Host effects are on outside this test, so that is the state to return to.
  struct Restore {
    FrameRenderer& r;
    ~Restore() {
      r.planar_frames = false;
      r.host_effects = true;
    }
  } restore{*renderer_};

  const JsonValue blur =
      JsonValue::array({{{"id", "blur"}, {"type", "gaussian-blur"}, {"params", {{"intensity", 180}}}}});
  JsonValue clip = visual_element("video", "fx", "m1", {{"effects", blur}});
  // Makes one title with a drop shadow. The two titles sit 15 above and 15 below the middle to
  // keep their shadows apart, one with blur 0 for the hard edge and one with 1.5 for the soft one.
  const auto titled = [](std::string_view id, double y, double shadow_blur) {
    JsonValue t = visual_element(
        "text", id, "",
        {{"params", {{"content", id}, {"transform.positionY", y}}},
         {"dropShadow",
          {{"color", "#400000"}, {"opacity", 0.7}, {"offsetX", 3}, {"offsetY", 2}, {"blur", shadow_blur}}}});
    // visual_element gives each element a media id, which a text element has no use for.
    t.erase("mediaId");
    return t;
  };
  JsonValue doc = project_doc(
      "p", test::color_background("#ffffff"), JsonValue::array({clip}),
      JsonValue::array({{{"type", "text"},
                         {"id", "titles"},
                         {"name", "titles"},
                         {"elements", JsonValue::array({titled("hard", -15, 0), titled("soft", 15, 1.5)})}}}),
      W, H);
  auto project = project_model::project_from_value_ref(doc);
  ASSERT_TRUE(project.has_value()) << project.error();
  auto plan = build_frame_plan(*project, doc, "s1");
  ASSERT_TRUE(plan.has_value()) << plan.error();
  const project_model::MediaPathMap paths{{"m1", "/media/effected.mp4"}};
  for (const bool planar : {false, true}) {
    SCOPED_TRACE(planar ? "planes" : "rgba");
    renderer_->planar_frames = planar;
    const auto render = [&](Ticks t, std::vector<std::uint8_t>& out) {
      auto size = planar ? render_export_frame_planes(*renderer_, *plan, t, paths, OutputSize{W, H}, out)
                         : render_export_frame(*renderer_, *plan, t, paths, OutputSize{W, H}, out);
      EXPECT_TRUE(size.has_value()) << size.error();
    };
    // Every frame of the fake video is the same picture: each render asks
    // for another one, which no cache holds.
    const Ticks frame = 1'000'000 / 30, first = planar ? 3 * frame : 0;
    // A frame is 33'333 ticks. The RGBA round renders at 0, 33'333 and 66'666, the planar round at
    // 99'999, 133'332 and 166'665, so no two renders share a source time.
    std::vector<std::uint8_t> by_passes, by_host, again;
    // The effect passes give the reference picture; the host's drawing is measured against it.
    renderer_->host_effects = false;
    render(first, by_passes);
    renderer_->host_effects = true;
    // Cleared after the reference render, so that the log holds just the decode of the host's
    // frame.
    asked.clear();
    render(first + frame, by_host);
    // The blur runs on the planes either way: in RGBA they come back as RGBA.
    EXPECT_EQ(asked, std::vector<std::string>{"planes"});
    ASSERT_EQ(by_host.size(), by_passes.size());
    int worst = 0;
    // The bytes are promoted to int before the subtraction, so a negative difference does not
    // wrap. The largest one is kept, because an average would hide a single bad edge.
    for (std::size_t i = 0; i < by_host.size(); ++i) worst = std::max(worst, std::abs(by_host[i] - by_passes[i]));
    // The planes blur the chroma at its own size: a step more at the edges.
    EXPECT_LE(worst, 3);
    // The next frame: a new video frame, the same shadows.
    const gpu::GpuStats before = renderer_->gpu.stats();
    render(first + 2 * frame, again);
    // Exact, unlike the comparison with the passes: the same road with the same input has to give
    // the same bytes.
    EXPECT_EQ(again, by_host);
    EXPECT_EQ(renderer_->gpu.stats().textures_created, before.textures_created);
    // The RGBA road may still run passes to put the layers together, so the pass count is held
    // still in planes alone.
    if (planar) {
      EXPECT_EQ(renderer_->gpu.stats().passes_run, before.passes_run) << "drawn on the host";
    }
  }
}

// A frame that is one opaque frame-sized picture and nothing else is that
// picture's bytes, top row first, on either road.
TEST_F(FrameWalkTest, AFrameOfOneFrameSizedPictureIsThatPicture) {
  constexpr std::uint32_t W = 16, H = 8;
  auto ramp = [](std::size_t n) {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(n);
    // 251 is prime and so shares no factor with the row length: a flipped or shifted row cannot
    // happen to match. The 192 bytes of the planar picture are all different, and the 512 of the
    // RGBA one repeat only after 251.
    for (std::size_t i = 0; i < n; ++i) (*bytes)[i] = static_cast<std::uint8_t>(i % 251);
    return bytes;
  };
  auto rgba = ramp(W * H * 4);
  // Alpha is forced to 255 so that the pixels agree with the opaque flag passed along with them.
  for (std::size_t i = 3; i < rgba->size(); i += 4) (*rgba)[i] = 255;
  const auto planes = ramp(W * H * 3 / 2);
  renderer_->sources.video_size = [](std::string_view) { return std::optional<VideoSize>(VideoSize{W, H}); };
  renderer_->sources.planar_video = [](std::string_view) { return true; };
  renderer_->sources.decode_video_planes = [&](std::string_view, double) -> std::expected<SourceImage, std::string> {
    return SourceImage{planes, W, H, true, true};
  };
  renderer_->sources.decode_video_frame = [&](std::string_view, double) -> std::expected<SourceImage, std::string> {
    return SourceImage{rgba, W, H, true};
  };
  struct Restore {
    FrameRenderer& r;
    ~Restore() { r.planar_frames = false; }
  } restore{*renderer_};
  JsonValue doc =
      project_doc("p", test::color_background("#ffffff"), JsonValue::array({visual_element("video", "v1", "m1")}));
  auto project = project_model::project_from_value_ref(doc);
  ASSERT_TRUE(project.has_value()) << project.error();
  auto plan = build_frame_plan(*project, doc, "s1");
  ASSERT_TRUE(plan.has_value()) << plan.error();
  for (const bool planar : {false, true}) {
    SCOPED_TRACE(planar ? "planes" : "rgba");
    renderer_->planar_frames = planar;
    // Each road gets its own path, and with it its own file signature, so a frame decoded for one
    // is not taken for the other's.
    const project_model::MediaPathMap paths{{"m1", planar ? "/media/whole-planes.mp4" : "/media/whole.mp4"}};
    std::vector<std::uint8_t> out(3, 0);  // a reused buffer of another size
    auto size = planar ? render_export_frame_planes(*renderer_, *plan, 0, paths, OutputSize{W, H}, out)
                       : render_export_frame(*renderer_, *plan, 0, paths, OutputSize{W, H}, out);
    ASSERT_TRUE(size.has_value()) << size.error();
    // No tolerance: the picture must come through without blending, scaling or a colour
    // conversion, any of which could move a value by a step.
    EXPECT_EQ(out, planar ? *planes : *rgba);
  }
}

TEST_F(FrameWalkTest, VideoDecodeFailureEndsTheWalkAndAMissingFileSkipsTheLayer) {
  // The fake still gives this file a signature, so it exists but its decoder fails. The whole walk
  // then fails, and the error carries the path and the decoder's message.
  rec->failing["/media/bad.mp4"] = "truncated";
  JsonValue doc =
      project_doc("p", test::color_background("#000000"), JsonValue::array({visual_element("video", "v1", "m1")}));
  auto bad = walk(doc, 0, {{"m1", "/media/bad.mp4"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "failed to decode video frame /media/bad.mp4: truncated");
  // Here file_signature returns nothing because of the name, so the element is left out and the
  // walk succeeds with the background alone.
  auto missing = walk(doc, 0, {{"m1", "/media/missing.mp4"}});
  ASSERT_TRUE(missing.has_value()) << missing.error();
  EXPECT_EQ(missing->layers.size(), 0u);
}

TEST_F(FrameWalkTest, DifferenceKeyReferenceTimeThresholdAndSmoothness) {
  struct Case {
    JsonValue key;
    double seconds;
    float threshold, smoothness;
  };
  // Without a referenceTime the clean plate is the source time where the clip starts, 2.5 s, and a
  // negative one falls back to the same. Zero is a real value and gives 0.0 s. A threshold of 1.7
  // is clamped to 1, and smoothness is 0.1 when it is not given.
  const Case cases[] = {
      {{{"threshold", 0.3}}, 2.5, 0.3f, 0.1f},
      {{{"threshold", 1.7}, {"referenceTime", -1}}, 2.5, 1.0f, 0.1f},
      {{{"threshold", 0.2}, {"referenceTime", 0}, {"smoothness", 0.4}}, 0.0, 0.2f, 0.4f},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.dump());
    rec->video_seconds.clear();
    JsonValue clip = visual_element("video", "v1", "m1", {{"trimStart", 2'500'000}, {"differenceKey", c.key}});
    // A file of its own per case, so that the clean plate is decoded anew.
    auto r = walk(project_doc("p", test::color_background("#000000"), JsonValue::array({clip})), 0,
                  {{"m1", "/media/plate" + std::to_string(++n) + ".mp4"}});
    ASSERT_TRUE(r.has_value()) << r.error();
    const auto& layer = drawn(*r, 0);
    ASSERT_TRUE(layer.difference_key.has_value());
    EXPECT_EQ(layer.difference_key->reference_key, "media:v1:diff-reference");
    EXPECT_FLOAT_EQ(layer.difference_key->threshold, c.threshold);
    EXPECT_FLOAT_EQ(layer.difference_key->smoothness, c.smoothness);
    ASSERT_FALSE(rec->video_seconds.empty());
    // The plate is decoded after the layer's own frame, so the last entry is the plate's. The
    // third case shows it: the layer is at 2.5 s, the plate at 0.0 s.
    EXPECT_DOUBLE_EQ(rec->video_seconds.back(), c.seconds);
  }
  // An image element with a difference key has none.
  JsonValue still = visual_element("image", "i1", "m1", {{"differenceKey", {{"threshold", 0.5}}}});
  auto r = walk(project_doc("p", test::color_background("#000000"), JsonValue::array({still})), 0,
                {{"m1", "/media/still.png"}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(drawn(*r, 0).difference_key.has_value());
}

// With frame sizes known up front, a video frame is decoded only when nothing
// opaque covers its layer; an opaque frame-sized bottom picture becomes the
// frame's base; one frame shown by two layers is uploaded once.
TEST_F(FrameWalkTest, CoveredLayersAreNeitherDecodedNorDrawn) {
  // The decoder reads this map when it is called, so changing an entry between walks changes the
  // next decoded frame.
  std::map<std::string, std::uint8_t> alpha{{"/media/a.mp4", 255}, {"/media/b.mp4", 255}};
  std::vector<std::string> decoded;
  renderer_->sources.video_size = [](std::string_view) { return std::optional<VideoSize>(VideoSize{64, 36}); };
  renderer_->sources.decode_video_frame = [&](std::string_view path,
                                              double) -> std::expected<SourceImage, std::string> {
    decoded.emplace_back(path);
    SourceImage image = solid(64, 36, {10, 20, 30, alpha[std::string(path)]});
    // Opacity is learned from the decoded frame; before the decode only the size is known.
    image.opaque = alpha[std::string(path)] == 255;
    return image;
  };
  auto overlay_of = [](JsonValue element) {
    return JsonValue::array(
        {{{"type", "video"}, {"id", "ov"}, {"name", "O"}, {"elements", JsonValue::array({std::move(element)})}}});
  };
  const project_model::MediaPathMap paths{{"a", "/media/a.mp4"}, {"b", "/media/b.mp4"}};
  struct Row {
    const char* name;
    std::uint8_t b_alpha;
    JsonValue b_params;
    std::vector<std::string> decoded;
    std::size_t layers;
  };
  // The decode order shows the reasoning. If the upper video could cover the frame it is decoded
  // first: opaque, it becomes the base and the lower one is never asked for; at alpha 128 the
  // lower one is decoded after it and becomes the base. Opacity 0.5 or a smaller scale rules out
  // covering before any decode, so the two are decoded from the bottom up.
  const Row rows[] = {
      {"covered", 255, JsonValue::object(), {"/media/b.mp4"}, 0},
      {"under a translucent picture", 128, JsonValue::object(), {"/media/b.mp4", "/media/a.mp4"}, 1},
      {"under a faded layer", 255, {{"opacity", 0.5}}, {"/media/a.mp4", "/media/b.mp4"}, 1},
      {"under a smaller layer", 255, {{"transform.scaleX", 0.5}}, {"/media/a.mp4", "/media/b.mp4"}, 1},
  };
  // Runs on through all the rows and the last walk, 40'000, 80'000 and so forth, so that no walk
  // repeats an earlier source time.
  Ticks t = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    decoded.clear();
    // Has to be set before the walk, which decodes with this alpha.
    alpha["/media/b.mp4"] = row.b_alpha;
    JsonValue doc =
        project_doc("p", test::color_background("#000000"), JsonValue::array({visual_element("video", "va", "a")}),
                    overlay_of(visual_element("video", "vb", "b", {{"params", row.b_params}})));
    auto r = walk(doc, t += 40'000, paths);  // a new source time: nothing cached
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(decoded, row.decoded);
    EXPECT_EQ(r->layers.size(), row.layers);
    ASSERT_TRUE(r->base.has_value());  // the bottom opaque picture, whichever it is
    // The base picture is not one of the layers: the covered row has a base and no layers, and the
    // others have the base and one layer.
    EXPECT_EQ(r->base->pixels->size(), 64u * 36u * 4u);
  }

  // Two layers of the same frame: decoded for each, uploaded once.
  JsonValue half = visual_element("video", "v1", "a", {{"params", {{"transform.scaleX", 0.5}}}});
  JsonValue quarter = visual_element("video", "v2", "a", {{"params", {{"transform.scaleX", 0.25}}}});
  auto r = walk(project_doc("p", test::color_background("#000000"), JsonValue::array({half}), overlay_of(quarter)),
                t += 40'000, paths);
  ASSERT_TRUE(r.has_value()) << r.error();
  // Both layers are narrower than the frame, so neither can serve as its base and both are drawn
  // over the clear colour.
  EXPECT_FALSE(r->base.has_value());
  ASSERT_EQ(r->layers.size(), 2u);
  const auto* t1 = renderer_->compositor.store.find("media:v1");
  const auto* t2 = renderer_->compositor.store.find("media:v2");
  ASSERT_TRUE(t1 != nullptr && t2 != nullptr);
  // Both keys lead to one GPU texture. It is shared because file and source time agree, although
  // the elements and their scales differ.
  EXPECT_TRUE(t1->same_texture(*t2));
  EXPECT_EQ(texture_signature(*renderer_, "media:v1"), texture_signature(*renderer_, "media:v2"));
}

TEST_F(FrameWalkTest, TrackMatteTakesTheFirstVisibleOtherSource) {
  JsonValue source = visual_element("image", "src", "m2");
  // Listed before the other source in the track but not on screen until 5'000'000, so a lookup by
  // track at 1000 has to pass over it.
  JsonValue late = visual_element("image", "late", "m2", {{"startTime", 5'000'000}});
  JsonValue overlay = JsonValue::array(
      {{{"type", "video"}, {"id", "mattes"}, {"name", "M"}, {"elements", JsonValue::array({late, source})}}});
  struct Case {
    JsonValue matte;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {{{"sourceElementId", "src"}, {"mode", "luma"}}, "media:src"},
      {{{"sourceTrackId", "mattes"}, {"mode", "alphaInvert"}}, "media:src"},  // "late" is not visible yet
      {{{"sourceElementId", "v1"}, {"mode", "alpha"}}, std::nullopt},         // itself
      {{{"sourceElementId", "late"}, {"mode", "alpha"}}, std::nullopt},
      {{{"sourceElementId", "nobody"}, {"mode", "alpha"}}, std::nullopt},
  };
  // All the walks are at instant 1000, so visibility does not change from case to case; only the
  // matte's reference does.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.matte.dump());
    JsonValue clip = visual_element("video", "v1", "m1", {{"matte", c.matte}});
    JsonValue doc = project_doc("p", test::color_background("#000000"), JsonValue::array({clip}), overlay);
    auto r = walk(doc, 1000, {{"m1", "/media/v.mp4"}, {"m2", "/media/matte.png"}});
    ASSERT_TRUE(r.has_value()) << r.error();
    // The matte source is drawn as a layer of its own too, so the clip is found by its texture key
    // and not by its position.
    const CompositorLayer* video = nullptr;
    for (const auto& l : r->layers) {
      if (const auto* d = std::get_if<CompositorLayer>(&l); d && d->texture_key == "media:v1") video = d;
    }
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(video->matte.has_value(), c.key.has_value());
    // A matte that names itself, a hidden element or an unknown id is dropped, and the clip is
    // still drawn without it.
    if (c.key) {
      EXPECT_EQ(video->matte->source->texture_key, *c.key);
    }
  }
  // A source whose file cannot be decoded gives no matte, and the frame renders.
  rec->failing["/media/broken.png"] = "bad data";
  JsonValue clip = visual_element("video", "v1", "m1", {{"matte", {{"sourceElementId", "src"}, {"mode", "alpha"}}}});
  auto r = walk(project_doc("p", test::color_background("#000000"), JsonValue::array({clip}), overlay), 1000,
                {{"m1", "/media/v.mp4"}, {"m2", "/media/broken.png"}});
  ASSERT_FALSE(r.has_value());  // the matte source is also drawn as its own layer, which fails the frame
  // An image failure passes on the decoder's message as it is, without the prefix and path that a
  // failed video frame gets.
  EXPECT_EQ(r.error(), "bad data");
}

TEST_F(FrameWalkTest, AnUnchangedFrameUploadsNothingAndHashesTheSame) {
  JsonValue doc =
      project_doc("p", test::color_background("#445566"), JsonValue::array({visual_element("video", "v1", "m1")}));
  const project_model::MediaPathMap paths{{"m1", "/media/v.mp4"}};
  auto first = walk(doc, 40'000, paths);
  ASSERT_TRUE(first.has_value());
  const auto first_hash = plan_hash(*first, *renderer_);
  // Read after the first walk, whose own upload must not be counted; the second walk is expected
  // to add nothing.
  const auto created = renderer_->gpu.stats().textures_created;
  auto second = walk(doc, 40'000, paths);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(renderer_->gpu.stats().textures_created, created);
  EXPECT_EQ(plan_hash(*second, *renderer_), first_hash);
  // Any change of the source time decodes and uploads again.
  const auto decoded = rec->video_seconds.size();
  // A single tick later is enough: source times are compared exactly, not rounded to the video's
  // frames.
  auto later = walk(doc, 40'001, paths);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(rec->video_seconds.size(), decoded + 1);
  // The fake video looks the same at both instants, so the hash follows the source time and not
  // the pixels.
  EXPECT_NE(plan_hash(*later, *renderer_), first_hash);
}

TEST_F(FrameWalkTest, TextAndHtmlFallBackToOnePixelAndRastersBecomeStraightAlpha) {
  JsonValue text{{"type", "text"},        {"id", "t1"},     {"name", "t"},
                 {"duration", 1'000'000}, {"startTime", 0}, {"params", {{"content", "Hi"}, {"color", "#ff000080"}}}};
  JsonValue html{{"type", "htmlcss"}, {"id", "h1"},
                 {"name", "h"},       {"duration", 1'000'000},
                 {"startTime", 0},    {"htmlContent", "<b>x</b>"},
                 {"cssContent", ""},  {"params", {{"backgroundColor", "#00ff00"}}}};
  JsonValue overlay =
      JsonValue::array({{{"type", "text"}, {"id", "tt"}, {"name", "T"}, {"elements", JsonValue::array({text, html})}}});
  JsonValue doc = project_doc("p", test::color_background("#000000"), JsonValue::array(), overlay);
  auto r = walk(doc, 0);
  ASSERT_TRUE(r.has_value()) << r.error();
  // Reads a stored texture back from the GPU, so the checks see what was really uploaded. An
  // absent texture fails the test and gives an empty vector, which keeps the lambda from using a
  // null pointer.
  auto texture_bytes = [&](std::string_view key) {
    const auto* t = renderer_->compositor.store.find(key);
    EXPECT_NE(t, nullptr);
    return t ? renderer_->gpu.read_rgba8(*t) : std::vector<std::uint8_t>{};
  };
  // No raster was supplied, so the text shrinks to one pixel of its own colour, #ff000080, whose
  // alpha 0x80 is 128. The HTML element likewise takes its background colour.
  EXPECT_EQ(texture_bytes("text:t1"), (std::vector<std::uint8_t>{255, 0, 0, 128}));
  EXPECT_EQ(texture_bytes("htmlcss:h1"), (std::vector<std::uint8_t>{0, 255, 0, 255}));

  // Premultiplied rasters arrive straight: (64, 0, 0, 128) is red at half alpha.
  rec->text_raster = solid(2, 1, {64, 0, 0, 128});
  rec->html_raster = solid(512, 512, {0, 32, 0, 64});
  JsonValue changed = doc;
  // The content changes so that new rasters are asked for, while the ids stay, so the results land
  // under the same texture keys.
  changed["scenes"][0]["tracks"]["overlay"][0]["elements"][0]["params"]["content"] = "Ho";
  changed["scenes"][0]["tracks"]["overlay"][0]["elements"][1]["htmlContent"] = "<i>y</i>";
  ASSERT_TRUE(walk(changed, 0).has_value());
  EXPECT_EQ(texture_bytes("text:t1"), (std::vector<std::uint8_t>{128, 0, 0, 128, 128, 0, 0, 128}));
  const auto html_px = texture_bytes("htmlcss:h1");
  ASSERT_EQ(html_px.size(), 512u * 512u * 4u);
  EXPECT_EQ((std::vector<std::uint8_t>(html_px.begin(), html_px.begin() + 4)),
            (std::vector<std::uint8_t>{0, 128, 0, 64}));
}

// The renderers of one export share their text rasters: a text is rasterised
// once, ahead of them or by the first to draw it, and reaches each texture in
// straight alpha; another text is rasterised on its own.
TEST_F(FrameWalkTest, RenderersThatShareRastersRasteriseEachTextOnce) {
  auto other = create_frame_renderer();
  ASSERT_TRUE(other.has_value()) << other.error();
  // Both renderers use the same fakes and so the same recorder, which makes text_calls a count
  // over both of them.
  other->sources = renderer_->sources;
  auto shared = std::make_shared<SharedRasters>();
  other->shared_rasters = shared;
  renderer_->shared_rasters = shared;
  rec->text_raster = solid(2, 1, {64, 0, 0, 128});
  auto text_doc = [](std::string_view content) {
    JsonValue text{{"type", "text"},        {"id", "t1"},     {"name", "t"},
                   {"duration", 1'000'000}, {"startTime", 0}, {"params", {{"content", content}}}};
    JsonValue overlay =
        JsonValue::array({{{"type", "text"}, {"id", "tt"}, {"name", "T"}, {"elements", JsonValue::array({text})}}});
    return project_doc("p", test::color_background("#000000"), JsonValue::array(), overlay);
  };
  const JsonValue doc = text_doc("Shared");
  auto project = project_model::project_from_value_ref(doc);
  ASSERT_TRUE(project.has_value());
  auto plan = build_frame_plan(*project, doc, "s1");
  ASSERT_TRUE(plan.has_value()) << plan.error();
  // Rasterises ahead of any drawing. The 1080 is the height of the output size used in the walks
  // below, so that they look for the same raster.
  rasterise_texts_at(*shared, renderer_->sources, *plan, 0, 1080);
  EXPECT_EQ(rec->text_calls, 1);
  for (FrameRenderer* r : {renderer_, &*other}) {
    // Each renderer has its own GPU context, and its walk and read-back need that one to be
    // current.
    ASSERT_TRUE(r->gpu.make_current());
    ASSERT_TRUE(walk_frame_layers(*r, *plan, 0, {}, OutputSize{1920, 1080}).has_value());
    const auto* t = r->compositor.store.find("text:t1");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(r->gpu.read_rgba8(*t), (std::vector<std::uint8_t>{128, 0, 0, 128, 128, 0, 0, 128}));
  }
  EXPECT_EQ(rec->text_calls, 1);
  // The host copies of both renderers are one conversion of the shared raster.
  const auto first = host_copy(*renderer_, "text:t1");
  const auto second = host_copy(*other, "text:t1");
  ASSERT_TRUE(first && second && first->bytes);
  // Compares the pointers, not the contents: equal bytes in two buffers would mean that the
  // conversion ran twice.
  EXPECT_EQ(first->bytes, second->bytes);
  const auto yuv = compositor::bt709_video_yuv({128.0f / 255.0f, 0, 0});
  ASSERT_EQ(first->bytes->size(), 2u * 4u);
  for (int plane = 0; plane < 3; ++plane) {
    // The host copy keeps its channels in separate planes. With two pixels, Y is at bytes 0 and 1,
    // U at 2 and 3, V at 4 and 5 and alpha at 6 and 7, which is why a plane starts at plane * 2
    // and alpha is read from byte 6.
    EXPECT_NEAR((*first->bytes)[plane * 2], yuv[plane] * 255.0f, 1) << "plane " << plane;
  }
  EXPECT_EQ((*first->bytes)[6], 128);
  EXPECT_FALSE(first->opaque);
  // A key that was never stored gives nothing, not an empty picture.
  EXPECT_FALSE(shared->host_picture(12345).has_value());
  // The loop above ended with the other renderer's context current, so the fixture's has to be
  // made current again before walk uses it.
  ASSERT_TRUE(renderer_->gpu.make_current());
  ASSERT_TRUE(walk(text_doc("Another"), 0).has_value());
  EXPECT_EQ(rec->text_calls, 2);
  // The fixture's renderer goes on to later tests, and SetUp does not clear this field.
  renderer_->shared_rasters.reset();
}

// Blank content has nothing to draw: its one pixel is transparent, or its
// background plate's colour when the style asks for one, never the text colour
// (which would fill the text's box).
TEST_F(FrameWalkTest, BlankTextShowsOnlyItsBackground) {
  struct Row {
    const char* name;
    JsonValue params;
    std::vector<std::uint8_t> pixel;
  };
  // The recorder has no text raster here, so all the rows end in the one-pixel fallback and differ
  // in its colour alone. Content that is absent, empty, not a string or only white space, the wide
  // space U+3000 included, counts as blank. The last row has real words that gave no raster, so it
  // keeps the text colour.
  const Row rows[] = {
      {"no content", {{"color", "#ffffff"}}, {0, 0, 0, 0}},
      {"empty content", {{"content", ""}}, {0, 0, 0, 0}},
      {"white space and line feeds", {{"content", " \n\t\u3000\n"}}, {0, 0, 0, 0}},
      {"content of another kind", {{"content", 7}}, {0, 0, 0, 0}},
      {"the words under another key", {{"text", "Harbour"}, {"fontSize", 96}}, {0, 0, 0, 0}},
      {"a background plate", {{"background.enabled", true}, {"background.color", "#0000ff"}}, {0, 0, 255, 255}},
      {"the plate's default colour", {{"background.enabled", true}}, {0, 0, 0, 255}},
      {"a transparent plate", {{"background.enabled", true}, {"background.color", "transparent"}}, {0, 0, 0, 0}},
      {"a plate that is off", {{"background.enabled", false}, {"background.color", "#0000ff"}}, {0, 0, 0, 0}},
      {"words that no font draws", {{"content", "Hi"}, {"color", "#00ff00"}}, {0, 255, 0, 255}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    JsonValue text{{"type", "text"},        {"id", "t1"},     {"name", "t"},
                   {"duration", 1'000'000}, {"startTime", 0}, {"params", row.params}};
    JsonValue overlay =
        JsonValue::array({{{"type", "text"}, {"id", "tt"}, {"name", "T"}, {"elements", JsonValue::array({text})}}});
    auto r = walk(project_doc("p", test::color_background("#000000"), JsonValue::array(), overlay), 0);
    ASSERT_TRUE(r.has_value()) << r.error();
    // Blank text still makes a layer, even when its pixel is fully transparent; it is not dropped
    // from the walk.
    ASSERT_EQ(r->layers.size(), 1u);
    const auto* t = renderer_->compositor.store.find("text:t1");
    ASSERT_NE(t, nullptr);
    // All the rows share the id t1, so the check also shows that the pixel is replaced when the
    // style changes and not left over from the row before.
    EXPECT_EQ(renderer_->gpu.read_rgba8(*t), row.pixel);
  }
}

TEST_F(FrameWalkTest, EffectElementsBecomeAdjustmentLayers) {
  auto effect = [](JsonValue params) {
    return JsonValue{{"type", "effect"},           {"id", "fx"},     {"name", "fx"},
                     {"duration", 1'000'000},      {"startTime", 0}, {"effectType", "brightness"},
                     {"params", std::move(params)}};
  };
  auto walk_with = [&](JsonValue fx) {
    JsonValue overlay =
        JsonValue::array({{{"type", "effect"}, {"id", "fxt"}, {"name", "E"}, {"elements", JsonValue::array({fx})}}});
    return walk(project_doc("p", test::color_background("#000000"), JsonValue::array(), overlay), 0);
  };
  auto on = walk_with(effect({{"opacity", 0.5}}));
  ASSERT_TRUE(on.has_value()) << on.error();
  ASSERT_EQ(on->layers.size(), 1u);
  // std::get throws if the layer is a drawn picture, so this line also checks its kind.
  const auto& adj = std::get<AdjustmentLayer>(on->layers[0]);
  ASSERT_EQ(adj.effects.size(), 1u);
  EXPECT_FLOAT_EQ(adj.opacity, 0.5f);
  // At opacity 0 the effect could change nothing, so no layer is made and no pass is spent on it.
  auto off = walk_with(effect({{"opacity", 0}}));
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(off->layers.size(), 0u);
}

TEST_F(FrameWalkTest, ExportFramesTakeTheirSizeAndReuseTheBuffer) {
  JsonValue doc = project_doc("p", test::color_background("#ff8000"));
  auto project = project_model::project_from_value_ref(doc);
  ASSERT_TRUE(project.has_value());
  // Starts with a wrong size and stray values, to show that the old contents do not matter.
  std::vector<std::uint8_t> pixels(5, 9);
  auto size = render_export_frame(*renderer_, *project, doc, "s1", 0, {}, OutputSize{32, 18}, pixels);
  ASSERT_TRUE(size.has_value()) << size.error();
  EXPECT_EQ(size->width, 32u);
  EXPECT_EQ(size->height, 18u);
  ASSERT_EQ(pixels.size(), 32u * 18u * 4u);
  // Looks at the last pixel, which shows that the frame is filled to its very end: #ff8000 is 255,
  // 128, 0 with full alpha.
  EXPECT_EQ((std::vector<std::uint8_t>(pixels.end() - 4, pixels.end())), (std::vector<std::uint8_t>{255, 128, 0, 255}));
  // Kept from the larger frame, 2'304 bytes, to compare after the 576 bytes of the smaller one.
  // Callers can thus pass one buffer for a whole export.
  const auto* data = pixels.data();
  ASSERT_TRUE(render_export_frame(*renderer_, *project, doc, "s1", 0, {}, OutputSize{16, 9}, pixels).has_value());
  EXPECT_EQ(pixels.size(), 16u * 9u * 4u);
  EXPECT_EQ(pixels.data(), data);  // no new allocation for a smaller frame
  // One zero side is enough to make the frame empty, and that is reported as an error instead of
  // giving back an empty buffer.
  auto empty = render_export_frame(*renderer_, *project, doc, "s1", 0, {}, OutputSize{0, 10}, pixels);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "cannot read back an empty frame");
  auto unknown = render_export_frame(*renderer_, *project, doc, "elsewhere", 0, {}, std::nullopt, pixels);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "scene not found: elsewhere");
}

TEST_F(FrameWalkTest, AssetPathsComeFromTheMapThenFromMediaAssets) {
  // The list holds the awkward cases: an entry for a with no path, a second a that has one, a
  // value that is not an object, and a b whose path is empty.
  JsonValue doc{{"mediaAssets",
                 JsonValue::array(
                     {{{"id", "a"}}, {{"id", "a"}, {"localPath", "/second"}}, 5, {{"id", "b"}, {"localPath", ""}}})}};
  // The search does not stop at the first matching id; an entry without a localPath is passed
  // over, and so is the 5.
  EXPECT_EQ(lookup_asset_path("a", doc, {}), "/second");
  EXPECT_EQ(lookup_asset_path("a", doc, {{"a", "/mapped"}}), "/mapped");
  // An empty path is returned as it stands, which differs from nullopt, the answer for an id that
  // is not listed.
  EXPECT_EQ(lookup_asset_path("b", doc, {}), "");
  EXPECT_EQ(lookup_asset_path("c", doc, {}), std::nullopt);
  // A document that is not an object has no asset list, so the lookup gives nothing instead of
  // throwing.
  EXPECT_EQ(lookup_asset_path("a", JsonValue::array(), {}), std::nullopt);
}

}  // namespace
}  // namespace zelvane::frame_render
