/*
 * Runs ffmpeg_blocking_task against a shell script in place of ffmpeg, whose first argument picks
 * success, a failure with a line on stderr, or a long sleep. One cancel flag serves the three
 * calls and stays false until the last.
 */
#include "zelvane/desktop/router/ffmpeg_task.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_dirs.h"
#include "zelvane/desktop/router/async_runtime.h"

namespace zelvane::desktop {
namespace {

using namespace std::chrono_literals;

// The pool task answers the runner's texts and the job's flag reaches it.
TEST(FfmpegBlockingTask, AnswersAndCancelsThroughThePool) {
  TempDir dir;
  const auto fake = dir.path() / "ffmpeg";
  write_file(fake, "#!/bin/sh\ncase \"$1\" in fail) echo 'Invalid argument' >&2; exit 1;; wait) sleep 30;; esac\n");
  ::chmod(fake.c_str(), 0755);
  ::setenv("FFMPEG_PATH", fake.c_str(), 1);
  AsyncRuntime runtime(1, 2);
  auto cancel = std::make_shared<std::atomic<bool>>(false);

  EXPECT_TRUE(ffmpeg_blocking_task(runtime, {"ok"}, cancel).has_value());
  const auto failed = ffmpeg_blocking_task(runtime, {"fail"}, cancel);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "ffmpeg failed (exit code: 1): Invalid argument");

  // The call below blocks this thread, so the flag has to be raised from another one, well inside
  // the script's 30 seconds.
  std::thread setter([cancel] {
    std::this_thread::sleep_for(100ms);
    *cancel = true;
  });
  const auto cancelled = ffmpeg_blocking_task(runtime, {"wait"}, cancel);
  setter.join();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), "cancelled");
  // The setter's copy ended with its thread, so 1 means only the local pointer is left.
  EXPECT_EQ(cancel.use_count(), 1) << "the task released its share";
  ::unsetenv("FFMPEG_PATH");
}

}  // namespace
}  // namespace zelvane::desktop
