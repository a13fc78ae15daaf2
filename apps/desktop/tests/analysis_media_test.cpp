// The media-analysis commands on real files, made here from ffmpeg's lavfi
// sources.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include "test_dirs.h"
#include "zelvane/desktop/command_router.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class AnalysisMedia : public testing::Test {
 protected:
  void SetUp() override {
    if (!run("ffmpeg -version")) GTEST_SKIP() << "ffmpeg is not installed";
  }
  // Makes a clip from lavfi inputs; returns its path.
  fs::path clip(const std::string& name, const std::string& inputs, const std::string& output_options) {
    const fs::path path = dir_.path() / name;
    const bool ok = run(fmt::format("ffmpeg -hide_banner -loglevel error -y {} {} '{}'", inputs, output_options,
                                    path.string()));
    EXPECT_TRUE(ok) << name;
    return path;
  }
  CommandAnswer call(std::string_view name, const nlohmann::json& args) {
    return router_.call(name, project_model::JsonValue{{"args", args}});
  }
  nlohmann::json answer(std::string_view name, const nlohmann::json& args) {
    const auto a = call(name, args);
    EXPECT_TRUE(a.ok()) << a.text;
    return a.ok() ? nlohmann::json::parse(a.text) : nlohmann::json();
  }
  std::string rejection(std::string_view name, const nlohmann::json& args) {
    const auto a = call(name, args);
    EXPECT_FALSE(a.ok()) << a.text;
    return a.text;
  }

  TempDir dir_;
  CommandRouter router_;
};

void expect_range(const nlohmann::json& ranges, std::size_t i, double start, double end) {
  ASSERT_GT(ranges.size(), i) << ranges.dump();
  EXPECT_NEAR(ranges[i]["start"].get<double>(), start, 1e-9) << ranges.dump();
  EXPECT_NEAR(ranges[i]["end"].get<double>(), end, 1e-9) << ranges.dump();
}

TEST_F(AnalysisMedia, VideoDecoderTextsReachTheCaller) {
  const std::string no_video = (dir_.path() / "missing.mp4").string();
  EXPECT_EQ(rejection("smart_autocut_ranges", {{"mode", "vision"}, {"videoPath", no_video}}),
            "video file not found: " + no_video);
  EXPECT_EQ(rejection("cv_detect_background", {{"mediaPath", no_video}}), "video file not found: " + no_video);
}

TEST_F(AnalysisMedia, AColourChangeSplitsTheClipIntoTwoShots) {
  const auto video = clip("cut.mp4",
                          "-f lavfi -i color=c=red:s=640x360:r=10:d=6 -f lavfi -i color=c=blue:s=640x360:r=10:d=6",
                          "-filter_complex '[0][1]concat=n=2:v=1' -c:v mpeg4 -q:v 2");
  // Frames every 1.5 s, reduced to 320 x 180: red up to 4.5 s, blue from 6 s.
  const auto shots = answer("smart_autocut_ranges", {{"mode", "vision"}, {"videoPath", video.string()}});
  ASSERT_EQ(shots.size(), 2U) << shots.dump();
  expect_range(shots, 0, 0.0, 4.5);
  expect_range(shots, 1, 6.0, 10.5);
}

TEST_F(AnalysisMedia, GreenAndWhiteFramesFromAMediaPath) {
  const auto video = clip("keys.mp4",
                          "-f lavfi -i color=c=0x00C800:s=64x48:r=10:d=1 -f lavfi -i color=c=white:s=64x48:r=10:d=1",
                          "-filter_complex '[0][1]concat=n=2:v=1' -c:v mpeg4 -q:v 2");
  EXPECT_EQ(answer("cv_detect_background", {{"mediaPath", video.string()}}),
            nlohmann::json::parse(R"({"color":"#00FF00","tolerance":0.3,"method":"green_screen"})"));
  EXPECT_EQ(answer("cv_detect_background", {{"mediaPath", video.string()}, {"seconds", 1.5}}),
            nlohmann::json::parse(R"({"color":"#FFFFFF","tolerance":0.2,"method":"white_wall"})"));
  EXPECT_EQ(rejection("cv_detect_background", {{"mediaPath", video.string()}, {"seconds", -1}}),
            "invalid seek time: -1");
}

}  // namespace
}  // namespace zelvane::desktop
