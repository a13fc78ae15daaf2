// The audio mux pass against stand-in ffmpeg scripts (FFMPEG_PATH).
#include "zelvane/export_pipeline/audio_mux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

namespace zelvane::export_pipeline {
namespace {

namespace fs = std::filesystem;

class AudioMuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("zelvane-mux-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "mix.wav") << "RIFF";
    config_.width = 64;
    config_.height = 36;
    config_.fps = {30, 1};
    config_.export_with_audio = true;
    config_.audio_wav_path = (dir_ / "mix.wav").string();
  }
  // FFMPEG_PATH belongs to the whole process, so it must not go on naming a script that is removed
  // here.
  void TearDown() override {
    ::unsetenv("FFMPEG_PATH");
    fs::remove_all(dir_);
  }
  // A stand-in ffmpeg that records its arguments and runs `body`.
  void fake(const std::string& body) {
    const fs::path script = dir_ / "ffmpeg";
    // The arguments are written before the body runs, so a script that fails leaves them as well.
    // Each run overwrites the file, which therefore shows the last call only.
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" > " << (dir_ / "args").string() << "\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("FFMPEG_PATH", script.c_str(), 1);
  }
  // Writes the file the video pass would have left, so a test can see whether the mux removes or
  // keeps it. The fixed pid and run number make the paths predictable.
  ExportCommands commands() {
    auto c = plan_export_commands(config_, dir_ / "out.mp4", dir_, 42, 7);
    std::ofstream(c.encode_target) << "video";
    return c;
  }

  fs::path dir_;
  ExportConfig config_;
};

TEST_F(AudioMuxTest, SuccessRemovesTheTemporaryVideo) {
  fake("exit 0");
  const auto c = commands();
  ASSERT_TRUE(mux_export_audio(config_, c));
  EXPECT_FALSE(fs::exists(c.encode_target));
  std::ifstream args(dir_ / "args");
  std::string line;
  std::getline(args, line);
  // "$@" leaves out the program name, so the line begins at -y although the planned command begins
  // with "ffmpeg".
  EXPECT_EQ(line, "-y -i " + c.encode_target.string() + " -i file:" + *config_.audio_wav_path +
                      " -map 0:v:0 -map 1:a:0 -c:v copy -c:a aac " + c.final_file.string());
}

// The first script fails by itself, and its message must come out without the blank line and outer
// spaces. The other scripts would succeed, so those failures can only come from the check of the
// audio file.
TEST_F(AudioMuxTest, FailuresKeepTheTemporaryVideo) {
  struct Row {
    const char* name;
    std::string script;  // empty: no ffmpeg that can start
    std::optional<std::string> wav;
    std::string message;
  };
  const Row rows[] = {
      {"ffmpeg refuses", "printf '\\n  Could not find tag for codec pcm_s16le  \\n' >&2; exit 1", std::nullopt,
       "ffmpeg error: ffmpeg audio mux failed: Could not find tag for codec pcm_s16le"},
      {"no audio file", "exit 0", (dir_ / "gone.wav").string(),
       "audio file not found: " + (dir_ / "gone.wav").string()},
      {"an empty audio path", "exit 0", "", "audio file not found: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake(row.script);
    // config_ lives through the whole loop: a row without a path uses the one set before it. The
    // row that needs the real mix.wav therefore has to come first.
    if (row.wav) config_.audio_wav_path = row.wav;
    const auto c = commands();
    auto muxed = mux_export_audio(config_, c);
    ASSERT_FALSE(muxed);
    EXPECT_EQ(muxed.error().message(), row.message);
    // The encoded video must outlive a failed mux.
    EXPECT_TRUE(fs::exists(c.encode_target));
  }
}

// The check before the first frame opens the file without waiting: a FIFO of
// that name has no writer.
TEST_F(AudioMuxTest, TheAudioCheckNeverWaitsForAWriter) {
  const fs::path fifo = dir_ / "mix.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  config_.audio_wav_path = fifo.string();
  // Runs on another thread so that a check which blocks shows up as a timeout instead of hanging
  // the test.
  auto checked = std::async(std::launch::async, [&] { return check_export_audio(config_); });
  // After a timeout the FIFO is opened for writing, which ends the blocked open. Otherwise get(),
  // and even the destructor of the future, would wait for ever.
  if (checked.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the check waits for a writer";
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets it go
  }
  EXPECT_TRUE(checked.get());
}

// Only a container without audio (gif) asks ffmpeg, and only with audio to mux;
// its refusal is the mux's, its acceptance lets the export go on.
TEST_F(AudioMuxTest, OnlyAContainerWithoutAudioAsksFfmpeg) {
  // A row that expects success with a script that exits 1 proves twice that ffmpeg was not asked:
  // any run would give an error and leave the args file.
  struct Row {
    ExportFormat format;
    bool audio;
    const char* script;
    std::optional<std::string> message;  // none: success
    bool ran;
  };
  const Row rows[] = {
      {ExportFormat::Gif, true, "printf '\\n  no audio in a GIF  \\n' >&2; exit 1",
       "ffmpeg error: ffmpeg audio mux failed: no audio in a GIF", true},
      {ExportFormat::Gif, true, "exit 0", std::nullopt, true},
      {ExportFormat::Gif, false, "exit 1", std::nullopt, false},
      {ExportFormat::Mp4, true, "exit 1", std::nullopt, false},
      {ExportFormat::Webm, true, "exit 1", std::nullopt, false},
      {ExportFormat::M4a, true, "exit 1", std::nullopt, false},
      {ExportFormat::Mov, true, "exit 1", std::nullopt, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(format_word(row.format)) + (row.audio ? " with audio, " : ", ") + row.script);
    fake(row.script);
    // Removes what an earlier row recorded, or the existence test below would see that run.
    fs::remove(dir_ / "args");
    config_.format = row.format;
    config_.export_with_audio = row.audio;
    const auto checked = check_audio_container(config_);
    EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error().message()), row.message);
    EXPECT_EQ(fs::exists(dir_ / "args"), row.ran);
    if (!row.ran) continue;
    std::ifstream args(dir_ / "args");
    std::string line;
    std::getline(args, line);
    // The trial copies the sound into a GIF container on standard output, so it leaves no file
    // behind.
    EXPECT_EQ(line, "-hide_banner -nostdin -v error -i file:" + *config_.audio_wav_path +
                        " -map 0:a:0 -c:a copy -f gif pipe:1");
  }
}

// The script fails on every call, so a mux that started it would not report success.
TEST_F(AudioMuxTest, WithoutAudioNothingRuns) {
  fake("exit 1");
  config_.export_with_audio = false;
  const auto c = commands();
  // Planning may have probed the encoders through the stand-in once.
  fs::remove(dir_ / "args");
  EXPECT_TRUE(mux_export_audio(config_, c));
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

}  // namespace
}  // namespace zelvane::export_pipeline
