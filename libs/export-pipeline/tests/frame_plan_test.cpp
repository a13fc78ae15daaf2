/*
 * Checks the planning half of an export: which instants are rendered, which files are written and
 * which arguments the encoder gets. Frame times are multiples of one rounded step, and a selection
 * then narrows them to a range. The command tests compare planned paths and argument lists and
 * start no encoder. A plan either encodes and then muxes the audio in a second command, or hands
 * the audio to the encoder in a single pass; both write to a hidden sibling of the requested file.
 */
#include "zelvane/export_pipeline/frame_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "zelvane/export_pipeline/encoder_args.h"
#include "zelvane/export_pipeline/output_files.h"

namespace zelvane::export_pipeline {
namespace {

using project_model::FrameRate;

TEST(FramePlan, CountsAndSpacing) {
  struct Case {
    Ticks duration;
    FrameRate fps;
    std::size_t count;
    Ticks last;
  };
  // The step is one frame rounded to a whole tick, and the count is the number of whole steps that
  // fit in the duration. At 24 fps the step is 41,667; 24 of them make 1,000,008, just over
  // 1,000,000, so 23 frames remain. At 30 fps the step rounds down to 33,333, and 300 fit in ten
  // seconds.
  const Case cases[] = {
      {10'000'000, {30, 1}, 300, 9'966'567},
      {10'000'000, {30000, 1001}, 299, 298 * 33'367},
      {1'000'000, {24, 1}, 23, 22 * 41'667},
      {33'333, {30, 1}, 1, 0},  // an instant equal to D is not rendered
      {33'332, {30, 1}, 0, 0},
      {-5, {30, 1}, 0, 0},  // a negative duration gives no frames
  };
  for (const auto& c : cases) {
    const auto times = frame_times_for_duration(c.duration, c.fps);
    ASSERT_TRUE(times) << c.duration;
    ASSERT_EQ(times->size(), c.count) << c.duration << " at " << c.fps.numerator << "/" << c.fps.denominator;
    // An empty list has no last element to read.
    if (c.count > 0) {
      EXPECT_EQ(times->back(), c.last);
    }
  }
  // A zero on either side of the fraction is refused, and so is a rate whose step vanishes: at
  // 4,000,000 fps a frame lasts 0.25 tick, which rounds to 0.
  for (FrameRate bad : {FrameRate{0, 1}, FrameRate{30, 0}, FrameRate{4'000'000, 1}}) {
    const auto times = frame_times_for_duration(1'000'000, bad);
    ASSERT_FALSE(times);
    EXPECT_EQ(times.error().message(), "invalid frame rate");
  }
}

TEST(FramePlan, UnknownSceneAndSelection) {
  const auto times = plan_frame_times(project_model::Project{}, "s-9", FrameRate{30, 1});
  ASSERT_FALSE(times);
  EXPECT_EQ(times.error().message(), "scene not found: s-9");
  const std::vector<Ticks> all = {0, 10, 20, 30};
  EXPECT_EQ(select_frame_times(all, std::nullopt, std::nullopt), all);
  // The range is half-open: the start 10 is kept, the end 30 is dropped.
  EXPECT_EQ(select_frame_times(all, Ticks{10}, Ticks{30}), (std::vector<Ticks>{10, 20}));
}

TEST(OutputFiles, CommandsWithAndWithoutAudio) {
  ExportConfig config;
  config.width = 64;
  config.height = 48;
  config.format = ExportFormat::Mov;
  config.video_codec = "prores";
  const auto direct = plan_export_commands(config, "/v/a.mov", "/t", 9, 3);
  EXPECT_EQ(direct.final_file, std::filesystem::path("/v/.a.mov.partial-9-3.mov"));
  EXPECT_EQ(direct.encode_target, direct.final_file);
  EXPECT_EQ(direct.video.back(), "/v/.a.mov.partial-9-3.mov");
  EXPECT_FALSE(direct.mux);

  config.export_with_audio = true;
  config.audio_wav_path = "/w.wav";
  // With audio the encode moves to the temporary directory; the mux reads that file and takes over
  // writing the hidden sibling.
  const auto muxed = plan_export_commands(config, "/v/a.mov", "/t", 9, 3);
  EXPECT_EQ(muxed.encode_target, std::filesystem::path("/t/zelvane-export-video-9-3-a.mov"));
  EXPECT_EQ(muxed.video.back(), "/t/zelvane-export-video-9-3-a.mov");
  ASSERT_TRUE(muxed.mux);
  EXPECT_EQ(muxed.mux->at(3), "/t/zelvane-export-video-9-3-a.mov");
  EXPECT_EQ(muxed.mux->at(13), "aac");
  EXPECT_EQ(muxed.mux->back(), "/v/.a.mov.partial-9-3.mov");

  config.audio_wav_path.reset();  // exportWithAudio without a file: nothing to mux
  EXPECT_FALSE(plan_export_commands(config, "/v/a.mov", "/t", 9, 3).mux);
}

// In one pass the encoder writes the hidden sibling and takes the audio file
// as its second input.
TEST(OutputFiles, SinglePassCommandsTakeTheAudioAsTheSecondInput) {
  ExportConfig config;
  config.width = 64;
  config.height = 48;
  const auto silent = plan_single_pass_export_commands(config, "/v/a.mp4", 9, 3);
  EXPECT_EQ(silent.encode_target, silent.final_file);
  EXPECT_EQ(silent.video, video_encoder_command(config, "/v/.a.mp4.partial-9-3.mp4"));
  EXPECT_FALSE(silent.mux);

  config.export_with_audio = true;
  // The space and "-i" inside the name show that the path stays one argument.
  config.audio_wav_path = "/w -i.wav";
  const auto with_audio = plan_single_pass_export_commands(config, "/v/a.mp4", 9, 3);
  EXPECT_EQ(with_audio.encode_target, std::filesystem::path("/v/.a.mp4.partial-9-3.mp4"));
  EXPECT_FALSE(with_audio.mux);
  std::vector<std::string> expected = video_encoder_command(config, "/v/.a.mp4.partial-9-3.mp4");
  expected.insert(std::find(expected.begin(), expected.end(), "pipe:0") + 1, {"-i", "file:/w -i.wav"});
  // These go before the last element because the output path has to stay last; video is mapped
  // from input 0 and audio from input 1.
  expected.insert(expected.end() - 1, {"-map", "0:v:0", "-map", "1:a:0", "-c:a", "aac"});
  EXPECT_EQ(with_audio.video, expected);

  // Given the frame count, the audio is read for the video's length only.
  config.fps = {30000, 1001};
  // 90 frames x 1001 / 30000 = 3.003 s. The -t stands before the audio's -i, so it limits that
  // input and not the output.
  const auto limited = plan_single_pass_export_commands(config, "/v/a.mp4", 9, 3, false, 90);
  std::vector<std::string> trimmed = video_encoder_command(config, "/v/.a.mp4.partial-9-3.mp4");
  trimmed.insert(std::find(trimmed.begin(), trimmed.end(), "pipe:0") + 1, {"-t", "3.003000", "-i", "file:/w -i.wav"});
  trimmed.insert(trimmed.end() - 1, {"-map", "0:v:0", "-map", "1:a:0", "-c:a", "aac"});
  EXPECT_EQ(limited.video, trimmed);
}

TEST(OutputFiles, VideoLengthText) {
  ExportConfig config;
  // The length is frames x denominator / numerator, rounded up at the sixth decimal: 1/30 gives
  // 0.033334. A zero numerator counts as 30 fps, so 30 frames last one second. The largest 64-bit
  // count has to come out exact, which rules out a double or a 64-bit product with 1,000,000.
  const std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, const char*> cases[] = {
      {30, 1, 90, "3.000000"},
      {30000, 1001, 1, "0.033367"},
      {24, 1, 0, "0.000000"},
      {0, 1, 30, "1.000000"},
      {25, 1, 1, "0.040000"},
      {30, 1, 1, "0.033334"},
      {60, 1, 18446744073709551615ull, "307445734561825860.250000"},
  };
  for (const auto& [num, den, frames, want] : cases) {
    config.fps = {num, den};
    EXPECT_EQ(video_length_text(config, frames), want) << num << "/" << den << " x " << frames;
  }
}

}  // namespace
}  // namespace zelvane::export_pipeline
