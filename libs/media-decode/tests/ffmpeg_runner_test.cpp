/*
 * Runs run_ffmpeg_blocking against small shell scripts and checks its error texts, the arguments
 * it passes on and its answer to a cancel flag. The fixture writes the scripts into a temporary
 * folder of its own, and a ScopedEnv points FFMPEG_PATH at one of them, so that object must be
 * alive when the runner is called. The last test clears the override instead and leaves ffmpeg
 * nowhere to be found.
 */
#include "zelvane/media_decode/ffmpeg_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "zelvane/process/test_support.h"

namespace zelvane::media_decode {
namespace {

namespace fs = std::filesystem;
using process::test::ScopedEnv;
using namespace std::chrono_literals;

// Fake ffmpeg programs: shell scripts named by FFMPEG_PATH.
class FakeFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and a random number keep test processes that run at the same time out of each
    // other's folder.
    dir_ = fs::temp_directory_path() /
           ("zelvane-runner-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path script(const std::string& name, const std::string& body) {
    const fs::path path = dir_ / name;
    // The stream is a temporary, closed at the end of this statement: Linux refuses to execute a
    // file that is still open for writing. A script of the same name is overwritten, so the cases
    // of one test can share a name.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }

  fs::path dir_;
};

TEST_F(FakeFfmpeg, AnswersFromExitAndStandardError) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;  // empty: success
  };
  // Trimming works on both ends: the newline and spaces in front and the line ends behind go away.
  // In the signal case the shell kills itself through $$, so the answer names a signal and no exit
  // code. Byte \377 never occurs in UTF-8, and the whole text is then left out, not just that
  // byte.
  const Case cases[] = {
      {"success", "exit 0", ""},
      {"exit 1", "echo 'Invalid argument' >&2; exit 1", "ffmpeg failed (exit code: 1): Invalid argument"},
      {"trimmed", "printf '\\n  Conversion failed!\\r\\n\\n' >&2; exit 254",
       "ffmpeg failed (exit code: 254): Conversion failed!"},
      {"signal", "echo 'about to crash' >&2; kill -SEGV $$", "ffmpeg failed (signal: 11): about to crash"},
      {"not UTF-8", "printf 'bad \\377 bytes' >&2; exit 3", "ffmpeg failed (exit code: 3): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv ffmpeg("FFMPEG_PATH", script("ffmpeg", c.body).string());
    std::atomic<bool> cancel{false};
    const auto result = run_ffmpeg_blocking({"-i", "in.wav"}, cancel);
    if (c.expected.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.expected);
    }
  }
}

TEST_F(FakeFfmpeg, PassesArgumentsUnchangedAndKeepsAWholeErrorFlood) {
  const fs::path seen = dir_ / "args.txt";
  // 3 MB on stderr before the exit: a reader that waited first would stall.
  ScopedEnv ffmpeg("FFMPEG_PATH",
                   script("ffmpeg", "for a in \"$@\"; do echo \"[$a]\"; done > '" + seen.string() +
                                        "'\nhead -c 3000000 /dev/zero | tr '\\000' x >&2; echo END >&2; exit 1")
                       .string());
  std::atomic<bool> cancel{false};
  const auto result = run_ffmpeg_blocking({"-af", "asetrate=48000*1.2,aresample=48000", "out file.wav", ""}, cancel);
  ASSERT_FALSE(result.has_value());
  const std::string head = "ffmpeg failed (exit code: 1): ";
  // The last 3 is END; the newline that echo adds after it is trimmed.
  ASSERT_EQ(result.error().size(), head.size() + 3000000 + 3);
  EXPECT_TRUE(result.error().starts_with(head + "xxx"));
  EXPECT_TRUE(result.error().ends_with("xEND"));
  std::ifstream in(seen);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "[-af]\n[asetrate=48000*1.2,aresample=48000]\n[out file.wav]\n[]\n");
}

TEST_F(FakeFfmpeg, CancelEndsTheRunSoon) {
  ScopedEnv ffmpeg("FFMPEG_PATH", script("ffmpeg", "sleep 30").string());
  std::atomic<bool> cancel{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const auto result = run_ffmpeg_blocking({}, cancel);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Joined before the assertions: a failing ASSERT returns at once, and destroying a joinable
  // thread terminates the program.
  setter.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "cancelled");
  EXPECT_LT(elapsed, 5s);

  // Set before the start: ffmpeg is started, killed and reaped at once.
  const auto early = run_ffmpeg_blocking({}, cancel);
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error(), "cancelled");
}

TEST_F(FakeFfmpeg, NoFfmpegAnywhere) {
  ScopedEnv ffmpeg("FFMPEG_PATH", std::nullopt);
  ScopedEnv bin("ZELVANE_BIN_DIR", std::nullopt);
  // No script was written in this test, so the only folder on PATH is empty.
  ScopedEnv path("PATH", dir_.string());
  std::atomic<bool> cancel{false};
  const auto result = run_ffmpeg_blocking({"-version"}, cancel);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "failed to run ffmpeg: No such file or directory");
}

}  // namespace
}  // namespace zelvane::media_decode
