// The preview road with the program's own pixel sources: PNG files decoded,
// a blurred backdrop, the text and HTML/CSS one-pixel fallbacks and video
// frames from ffmpeg, drawn on the headless GL at 64 x 36.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "render_test_support.h"
#include "zelvane/media_decode/test_support.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
using test::parse_reply;
using test::project_doc;
using test::RenderRoad;
using test::visual_element;

// gtest builds a new fixture object for each test, so the media directory and its success flag are
// static and made once for the suite, while the router and renderer in road start afresh every
// time.
class RealSourcesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps two runs at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("zelvane-render-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // The chain stops at the first file that cannot be made and leaves ok_ false, which SetUp
    // turns into a skip of every test.
    ok_ = make("red.png", "color=c=0xff0000:s=8x8", {"-frames:v", "1"}) &&
          make("green.png", "color=c=0x00ff00:s=16x16", {"-frames:v", "1"}) &&
          make("blue.mkv", "color=c=0x0000ff:s=16x16:r=30:d=1", {"-c:v", "ffv1"});
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // The source is a lavfi description, so ffmpeg generates the picture itself and needs no input
  // file. The extra arguments must follow the input to count as options of the output, and the
  // output path comes last.
  static bool make(const char* name, const std::string& source, std::vector<std::string> extra) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", source};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back((dir_ / name).string());
    return media_decode::test::run_ffmpeg_quietly(args);
  }

  void SetUp() override {
    if (!ok_) GTEST_SKIP() << "ffmpeg could not make the fixtures";
    auto init = road.init();
    if (!init.ok()) GTEST_SKIP() << "no GPU renderer: " << init.text;
  }

  // One frame with pixels of the document at t.
  test::Reply frame(JsonValue doc, std::int64_t t = 0) {
    // No projectId and no revisions are sent, and pixels are forced, so the reply carries a full
    // picture even when a test asks for several frames in a row.
    JsonValue args{{"mediaTimeTicks", t},
                   {"project", std::move(doc)},
                   {"forcePixels", true},
                   {"mediaPaths",
                    {{"red", (dir_ / "red.png").string()},
                     {"green", (dir_ / "green.png").string()},
                     {"blue", (dir_ / "blue.mkv").string()}}}};
    auto answer = road.frame(std::move(args));
    EXPECT_TRUE(answer.ok()) << answer.text;
    auto r = parse_reply(answer.bytes);
    // A 20-byte header and 64 x 36 RGBA pixels: 20 + 9216 = 9236 bytes.
    EXPECT_EQ(r.size, 20u + 64u * 36u * 4u);
    return r;
  }

  static void expect_pixel(const test::Reply& r, std::uint32_t x, std::uint32_t y, std::array<int, 4> want,
                           int tolerance) {
    // A failed ASSERT leaves only this helper, not the calling test, but it does so before the
    // index below could run past a short reply.
    ASSERT_EQ(r.pixels.size(), std::size_t{r.width} * r.height * 4);
    // Rows are stored one after another, four bytes a pixel: (32, 18) at width 64 starts at (18 *
    // 64 + 32) * 4 = 4736.
    const auto* p = &r.pixels[(std::size_t{y} * r.width + x) * 4];
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[i], want[i], tolerance) << "(" << x << ", " << y << ") channel " << i;
  }

  RenderRoad road;
  static inline fs::path dir_;
  static inline bool ok_ = false;
};

JsonValue on_track(std::string_view type, JsonValue element) {
  return JsonValue::array({{{"type", type},
                            {"id", "t-" + std::string(type)},
                            {"name", "T"},
                            {"elements", JsonValue::array({std::move(element)})}}});
}

TEST_F(RealSourcesTest, ColourBackgroundAndAPngImage) {
  auto r = frame(
      project_doc("p", test::color_background("#3366cc"), JsonValue::array({visual_element("image", "i1", "red")})));
  // The 8 x 8 image is fitted to the height as a 36 x 36 square over columns 14 to 49, so the
  // centre is image and the corner background.
  expect_pixel(r, 32, 18, {255, 0, 0, 255}, 3);
  expect_pixel(r, 1, 1, {0x33, 0x66, 0xcc, 255}, 3);
}

TEST_F(RealSourcesTest, BlurredBackdropBehindAHalfSizeImage) {
  // Fitted, the image is 36 x 36; half of that is 18 x 18 in the middle, which leaves (2, 2) to
  // the backdrop alone.
  JsonValue image =
      visual_element("image", "i1", "green", {{"params", {{"transform.scaleX", 0.5}, {"transform.scaleY", 0.5}}}});
  auto r = frame(project_doc("p", JsonValue{{"type", "blur"}, {"blurIntensity", 4}}, JsonValue::array({image})));
  expect_pixel(r, 32, 18, {0, 255, 0, 255}, 3);
  expect_pixel(r, 2, 2, {0, 255, 0, 255}, 3);  // the backdrop: the same picture, blurred, covering the frame
}

// Blank text draws nothing but its background plate; HTML that draws nothing
// shows its background colour.
TEST_F(RealSourcesTest, TextAndHtmlFallBackToTheirBackgrounds) {
  JsonValue text{{"type", "text"}, {"id", "t1"},
                 {"name", "t"},    {"duration", 1'000'000},
                 {"startTime", 0}, {"params", {{"content", "   "}, {"color", "#ff00ff"}, {"fontSize", 30}}}};
  auto t = frame(project_doc("p", test::color_background("#000000"), JsonValue::array(), on_track("text", text)));
  expect_pixel(t, 32, 18, {0, 0, 0, 255}, 3);  // not the text colour over the text's box
  // on_track was given a copy, so the same element can be edited here and sent again.
  text["params"]["background.enabled"] = true;
  text["params"]["background.color"] = "#ffff00";
  // Without padding the plate stays close to the text's box: it must cover the centre and still
  // leave the corner black.
  text["params"]["background.paddingX"] = 0;
  text["params"]["background.paddingY"] = 0;
  auto plate = frame(project_doc("p", test::color_background("#000000"), JsonValue::array(), on_track("text", text)));
  expect_pixel(plate, 32, 18, {255, 255, 0, 255}, 3);
  expect_pixel(plate, 1, 1, {0, 0, 0, 255}, 3);

  JsonValue html{{"type", "htmlcss"},
                 {"id", "h1"},
                 {"name", "h"},
                 {"duration", 1'000'000},
                 {"startTime", 0},
                 {"htmlContent", "<p>plain</p>"},
                 {"cssContent", "p{color:red}"},
                 {"params", {{"backgroundColor", "#00ffff"}}}};
  auto h = frame(project_doc("p", test::color_background("#000000"), JsonValue::array(), on_track("text", html)));
  expect_pixel(h, 32, 18, {0, 255, 255, 255}, 3);  // the 36 x 36 square in the middle
  // The square begins at column 14, so column 2 still shows the project background.
  expect_pixel(h, 2, 18, {0, 0, 0, 255}, 3);
}

TEST_F(RealSourcesTest, VideoFramesFromFfmpeg) {
  auto r = frame(
      project_doc("p", test::color_background("#000000"), JsonValue::array({visual_element("video", "v1", "blue")})),
      500'000);
  expect_pixel(r, 32, 18, {0, 0, 255, 255}, 12);
  JsonValue missing =
      project_doc("p", test::color_background("#000000"), JsonValue::array({visual_element("video", "v1", "nothing")}));
  // The mediaPaths that frame() sends have no entry for this id, so the asset's localPath is what
  // leads to the absent file. frame() also expects a successful answer, so the missing file must
  // not fail the request.
  missing["mediaAssets"] = JsonValue::array({{{"id", "nothing"}, {"localPath", (dir_ / "absent.mkv").string()}}});
  expect_pixel(frame(missing), 32, 18, {0, 0, 0, 255}, 3);  // a missing file only skips the layer
}

}  // namespace
}  // namespace zelvane::desktop
