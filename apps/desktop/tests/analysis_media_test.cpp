// The media-analysis commands on real files, made here from ffmpeg's lavfi
// sources.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <string>

#include "test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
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
    const bool ok =
        run(fmt::format("ffmpeg -hide_banner -loglevel error -y {} {} '{}'", inputs, output_options, path.string()));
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
  const auto video =
      clip("cut.mp4", "-f lavfi -i color=c=red:s=640x360:r=10:d=6 -f lavfi -i color=c=blue:s=640x360:r=10:d=6",
           "-filter_complex '[0][1]concat=n=2:v=1' -c:v mpeg4 -q:v 2");
  // Frames every 1.5 s, reduced to 320 x 180: red up to 4.5 s, blue from 6 s.
  const auto shots = answer("smart_autocut_ranges", {{"mode", "vision"}, {"videoPath", video.string()}});
  ASSERT_EQ(shots.size(), 2U) << shots.dump();
  expect_range(shots, 0, 0.0, 4.5);
  expect_range(shots, 1, 6.0, 10.5);
}

// The same cut in a variable-rate clip that keeps 7 of every 20 frames at
// their times: each sample is the frame at its time, so the shots are the
// same and the late samples decode.
TEST_F(AnalysisMedia, AColourChangeSplitsAVariableRateClipIntoTwoShots) {
  const auto video =
      clip("cut-vfr.mkv", "-f lavfi -i color=c=red:s=640x360:r=10:d=6 -f lavfi -i color=c=blue:s=640x360:r=10:d=6",
           "-filter_complex \"[0][1]concat=n=2:v=1,select='not(mod(n,4))+eq(mod(n,10),1)'\" -fps_mode passthrough "
           "-c:v mpeg4 -q:v 2");
  const auto shots = answer("smart_autocut_ranges", {{"mode", "vision"}, {"videoPath", video.string()}});
  ASSERT_EQ(shots.size(), 2U) << shots.dump();
  expect_range(shots, 0, 0.0, 4.5);
  expect_range(shots, 1, 6.0, 10.5);
}

TEST_F(AnalysisMedia, GreenAndWhiteFramesFromAMediaPath) {
  const auto video =
      clip("keys.mp4", "-f lavfi -i color=c=0x00C800:s=64x48:r=10:d=1 -f lavfi -i color=c=white:s=64x48:r=10:d=1",
           "-filter_complex '[0][1]concat=n=2:v=1' -c:v mpeg4 -q:v 2");
  EXPECT_EQ(answer("cv_detect_background", {{"mediaPath", video.string()}}),
            nlohmann::json::parse(R"({"color":"#00FF00","tolerance":0.3,"method":"green_screen"})"));
  EXPECT_EQ(answer("cv_detect_background", {{"mediaPath", video.string()}, {"seconds", 1.5}}),
            nlohmann::json::parse(R"({"color":"#FFFFFF","tolerance":0.2,"method":"white_wall"})"));
  EXPECT_EQ(rejection("cv_detect_background", {{"mediaPath", video.string()}, {"seconds", -1}}),
            "invalid seek time: -1");
}

// 1 s of tone, then 2 s of silence, at 44.1 kHz. The first window wholly in
// the silence starts at sample 44 * 1024; the run opens 0.05 s before it and,
// being open at the end, closes at the duration.
constexpr const char* kToneThenSilence =
    "-f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=1,apad=whole_dur=3'";
constexpr double kSilenceStart = 44.0 * 1024 / 44100 - 0.05;

TEST_F(AnalysisMedia, SilencesFromAWavAndFromAVideosSoundTrack) {
  const auto wav = clip("tone.wav", kToneThenSilence, "-ac 2 -c:a pcm_s16le");
  const auto pcm_video = clip("pcm.mkv", std::string(kToneThenSilence) + " -f lavfi -i color=c=gray:s=64x48:r=10:d=3",
                              "-map 1:v -map 0:a -ac 2 -c:v mpeg4 -c:a pcm_s16le");
  const auto aac_video = clip("aac.mp4", std::string(kToneThenSilence) + " -f lavfi -i color=c=gray:s=64x48:r=10:d=3",
                              "-map 1:v -map 0:a -ac 2 -c:v mpeg4 -c:a aac");
  // The WAV is read in-process, the PCM track through ffmpeg: the same samples.
  for (const auto& path : {wav, pcm_video}) {
    SCOPED_TRACE(path.string());
    const auto ranges = answer("audio_detect_silence", {{"audioPath", path.string()}});
    ASSERT_EQ(ranges.size(), 1U) << ranges.dump();
    expect_range(ranges, 0, kSilenceStart, 3.0);
  }
  // AAC smears the edge by a few milliseconds and pads the end.
  const auto aac = answer("audio_detect_silence", {{"audioPath", aac_video.string()}});
  ASSERT_EQ(aac.size(), 1U) << aac.dump();
  EXPECT_NEAR(aac[0]["start"].get<double>(), kSilenceStart, 0.03) << aac.dump();
  EXPECT_NEAR(aac[0]["end"].get<double>(), 3.0, 0.05) << aac.dump();

  // Smart autocut decodes the video's own sound and ends the open run at the
  // probe's duration. Over a 6 s still picture, combined adds the one shot
  // from 0 to 4.5 s (frames at 0, 1.5, 3 and 4.5 s), which overlaps the
  // silence: one range.
  const auto cut = answer("smart_autocut_ranges", {{"mode", "silence"}, {"videoPath", pcm_video.string()}});
  ASSERT_EQ(cut.size(), 1U) << cut.dump();
  EXPECT_NEAR(cut[0]["start"].get<double>(), kSilenceStart, 1e-9) << cut.dump();
  EXPECT_NEAR(cut[0]["end"].get<double>(), 3.0, 0.02) << cut.dump();
  const auto still = clip("still.mkv", std::string(kToneThenSilence) + " -f lavfi -i color=c=gray:s=64x48:r=10:d=6",
                          "-map 1:v -map 0:a -c:v mpeg4 -c:a pcm_s16le");
  const auto combined = answer("smart_autocut_ranges", {{"mode", "combined"}, {"videoPath", still.string()}});
  ASSERT_EQ(combined.size(), 1U) << combined.dump();
  EXPECT_EQ(combined[0]["start"].get<double>(), 0.0) << combined.dump();
  EXPECT_NEAR(combined[0]["end"].get<double>(), 6.0, 0.02) << combined.dump();
  const auto vision = answer("smart_autocut_ranges", {{"mode", "vision"}, {"videoPath", still.string()}});
  ASSERT_EQ(vision.size(), 1U) << vision.dump();
  expect_range(vision, 0, 0.0, 4.5);
}

TEST_F(AnalysisMedia, MulticamFindsADelayOfOneAndAHalfSeconds) {
  // 32 s of noise whose loudness wanders, and the same sound 1.5 s later.
  const std::string noise =
      "anoisesrc=d=32:c=pink:r=44100:a=0.5:seed=7,volume='0.1+0.9*abs(sin(1.3*t)*sin(0.37*t+1))':eval=frame";
  const auto first = clip("first.wav", "-f lavfi -i \"" + noise + "\"", "-c:a pcm_s16le");
  const auto later =
      clip("later.m4a", "-f lavfi -i \"" + noise + ",adelay=1500:all=1,atrim=0:32\"", "-ac 2 -c:a aac -b:a 192k");
  const nlohmann::json paths = {first.string(), later.string()};
  const auto offsets = answer("multicam_sync_offsets", {{"mediaPaths", paths}, {"maxLagSeconds", 5}});
  ASSERT_EQ(offsets["offsetsSeconds"].size(), 2U) << offsets.dump();
  EXPECT_EQ(offsets["offsetsSeconds"][0].get<double>(), 0.0);
  EXPECT_NEAR(offsets["offsetsSeconds"][1].get<double>(), 1.5, 1e-9) << offsets.dump();
  // Outside a search of +-1 s the answer stays inside it.
  const auto narrow = answer("multicam_sync_offsets", {{"mediaPaths", paths}, {"maxLagSeconds", 1}});
  EXPECT_LE(std::abs(narrow["offsetsSeconds"][1].get<double>()), 1.0 + 1e-9) << narrow.dump();
}

TEST_F(AnalysisMedia, AudioDecoderTextsReachTheCaller) {
  const std::string missing = (dir_.path() / "missing.wav").string();
  const auto silent_video = clip("mute.mp4", "-f lavfi -i color=c=gray:s=64x48:r=10:d=1", "-c:v mpeg4");
  const std::string no_track = "no audio track in " + silent_video.string();
  const std::string not_found = "open " + missing + ": No such file or directory";
  EXPECT_EQ(rejection("audio_detect_silence", {{"audioPath", missing}}), not_found);
  EXPECT_EQ(rejection("audio_detect_silence", {{"audioPath", silent_video.string()}}), no_track);
  // Combined needs the video's sound even when its frames decode.
  EXPECT_EQ(rejection("smart_autocut_ranges", {{"mode", "combined"}, {"videoPath", silent_video.string()}}), no_track);
  EXPECT_EQ(rejection("smart_autocut_ranges", {{"mode", "silence"}, {"audioPath", missing}}), not_found);
  // The first file that fails, in path order, even after one that decoded.
  const auto wav = clip("tone.wav", kToneThenSilence, "-c:a pcm_s16le");
  EXPECT_EQ(rejection("multicam_sync_offsets", {{"mediaPaths", {wav.string(), silent_video.string(), missing}}}),
            no_track);
  EXPECT_EQ(rejection("multicam_sync_offsets", {{"mediaPaths", {wav.string(), missing, silent_video.string()}}}),
            not_found);
}

}  // namespace
}  // namespace zelvane::desktop
