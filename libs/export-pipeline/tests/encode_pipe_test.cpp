/*
 * Runs FrameEncodePipe against real child processes: ffmpeg itself for a full encode, and small
 * shell commands for a child that quits early, never reads or talks too much. Frames go through
 * send() to a writer that feeds the child's stdin, while the end of its stderr is kept for error
 * texts. A normal end is close_channel, join_writer, wait for the process, then join_tail; abort()
 * cuts this short. The last test covers the helpers that add stderr to an error and count fallback
 * frames.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "zelvane/base/utf8.h"
#include "zelvane/export_pipeline/encode_pipe.h"
#include "zelvane/export_pipeline/encoder_args.h"
#include "zelvane/process/path_text.h"

namespace zelvane::export_pipeline {
namespace {

namespace fs = std::filesystem;

// Both pipes are needed by the tests: stdin carries the frames and stderr gives the tail. The
// StdinMissing test spawns its child directly in order to leave them out.
process::ChildProcess start(std::string program, std::vector<std::string> args) {
  process::SpawnRequest request;
  request.program = std::move(program);
  request.args = std::move(args);
  request.stdin_mode = process::InputMode::Pipe;
  request.stderr_mode = process::OutputMode::Pipe;
  auto child = process::spawn_process(request);
  EXPECT_TRUE(child) << (child ? "" : child.error());
  return std::move(*child);
}

// Needs ffmpeg with libx264 and ffprobe on the machine.
TEST(EncodePipe, RealFfmpegEncodesSolidFrames) {
  const fs::path out = fs::temp_directory_path() / ("zelvane-pipe-" + std::to_string(::getpid()) + ".mp4");
  ExportConfig config;
  config.width = 64;
  config.height = 32;
  auto args = build_video_encoder_args(config, out.string(), "libx264");
  // The list begins with the program name, which start() takes separately.
  args.erase(args.begin());
  auto pipe = FrameEncodePipe::open(start("ffmpeg", args));
  ASSERT_TRUE(pipe) << pipe.error().message();
  // Four bytes per RGBA pixel, 8192 in all. A different size would shift every later frame in the
  // raw stream.
  const std::size_t bytes = 64 * 32 * 4;
  for (int i = 0; i < 12; ++i) {
    FrameBuffer frame = (*pipe)->take_buffer(bytes);
    // Each frame gets its own grey level; the last is 11 * 20 = 220, which still fits in a byte.
    frame.assign(bytes, static_cast<std::uint8_t>(i * 20));
    ASSERT_TRUE((*pipe)->send(std::move(frame)));
  }
  (*pipe)->close_channel();
  ASSERT_TRUE((*pipe)->join_writer());
  // ffmpeg finishes the file only after its stdin ends, so the channel is closed and the writer
  // joined before this wait.
  auto status = (*pipe)->process().wait();
  const std::string tail = (*pipe)->join_tail();
  ASSERT_TRUE(status && status->success()) << tail;
  // Twelve frames with at most six allocations show that take_buffer hands used buffers out again.
  EXPECT_LE((*pipe)->buffers_allocated(), 6u);

  process::SpawnRequest probe;
  probe.program = "ffprobe";
  // -count_frames makes ffprobe decode the stream and count what it really holds, instead of
  // trusting the header.
  probe.args = {"-v",
                "error",
                "-count_frames",
                "-select_streams",
                "v:0",
                "-show_entries",
                "stream=nb_read_frames,width,height,pix_fmt",
                "-of",
                "csv=p=0",
                out.string()};
  probe.stdout_mode = process::OutputMode::Pipe;
  auto probed = process::run_and_capture(probe);
  ASSERT_TRUE(probed);
  // ffprobe prints the fields in its own order, not the one asked for above, so the frame count
  // comes last.
  EXPECT_EQ(base::trim_white_space(probed->out), "64,32,yuv420p,12");
  fs::remove(out);
}

// The child reads ten bytes and exits, so the writer's next write meets a broken pipe.
TEST(EncodePipe, EncoderThatExitsEarlyRefusesLaterFramesWithItsLastWords) {
  auto pipe = FrameEncodePipe::open(start("sh", {"-c", "head -c 10 >/dev/null; echo 'codec gave up' >&2; exit 3"}));
  ASSERT_TRUE(pipe);
  bool refused = false;
  // The refusal may come some frames after the failure, because send() hands a frame over without
  // waiting for it to be written. The limit of 64 keeps a missing refusal from looping for ever.
  for (int i = 0; i < 64 && !refused; ++i) {
    FrameBuffer frame = (*pipe)->take_buffer(1 << 20);
    frame.assign(1 << 20, 7);
    refused = !(*pipe)->send(std::move(frame));
  }
  ASSERT_TRUE(refused);
  auto aborted = (*pipe)->abort();
  ASSERT_FALSE(aborted.writer);
  // The write error alone says only that the pipe broke; the reason is in what the child printed.
  const auto error = attach_ffmpeg_stderr(aborted.writer.error(), aborted.tail);
  EXPECT_EQ(error.message(), "io error: failed to write frame to ffmpeg: Broken pipe; ffmpeg stderr: codec gave up");
}

TEST(EncodePipe, AbortWhileTheWriterIsBlockedEnds) {
  // The child never reads: the writer blocks on a full pipe until the kill.
  auto pipe = FrameEncodePipe::open(start("sleep", {"30"}));
  ASSERT_TRUE(pipe);
  // Each frame is 1 MiB, far more than a pipe holds, so the first one already blocks the writer.
  // All five sends must still succeed although nothing is read.
  for (int i = 0; i < 5; ++i) {
    FrameBuffer frame(1 << 20, 1);
    ASSERT_TRUE((*pipe)->send(std::move(frame)));
  }
  (*pipe)->close_channel();
  auto aborted = (*pipe)->abort();
  // The frame being written was never finished, so the writer has to report an error. The tail is
  // empty because sleep prints nothing.
  EXPECT_FALSE(aborted.writer);
  EXPECT_TRUE(aborted.tail.empty());
}

TEST(EncodePipe, StderrTailKeepsTheLast64KiB) {
  // The child writes 100000 letters and then END, 100003 bytes in all. The kept 65536 are 65533
  // letters and END, so the oldest 34467 are dropped.
  auto pipe = FrameEncodePipe::open(start("sh", {"-c", "head -c 100000 /dev/zero | tr '\\0' a >&2; printf END >&2"}));
  ASSERT_TRUE(pipe);
  (*pipe)->close_channel();
  ASSERT_TRUE((*pipe)->join_writer());
  (void)(*pipe)->process().wait();
  const std::string tail = (*pipe)->join_tail();
  EXPECT_EQ(tail.size(), kStderrTailBytes);
  EXPECT_TRUE(tail.ends_with("aaaEND"));
}

TEST(EncodePipe, StdinMissing) {
  process::SpawnRequest request;
  request.program = "sleep";
  request.args = {"30"};
  auto child = process::spawn_process(request);
  ASSERT_TRUE(child);
  // Read before the child is moved into open().
  const pid_t pid = child->pid();
  auto pipe = FrameEncodePipe::open(std::move(*child));
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().message(), "ffmpeg error: ffmpeg stdin pipe unavailable");
  // Signal 0 only asks whether the process exists. A dead child that nobody waited for would still
  // answer, so open() must both end and reap it when it fails.
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST(EncodePipe, StderrAttachAndFallbackBudget) {
  // A tail of white space adds nothing, and a real one is trimmed before it is joined on.
  EXPECT_EQ(attach_ffmpeg_stderr(ExportError::ffmpeg("x"), "  \n").message(), "ffmpeg error: x");
  EXPECT_EQ(attach_ffmpeg_stderr(ExportError::ffmpeg("x"), " bad \n").message(), "ffmpeg error: x; ffmpeg stderr: bad");
  // Errors that do not come from ffmpeg or its pipe stay as they are, even with a tail at hand.
  EXPECT_EQ(attach_ffmpeg_stderr(ExportError::compositor("c"), "bad").message(), "compositor error: c");
  EXPECT_EQ(attach_ffmpeg_stderr(ExportError::cancelled(), "bad").message(), "export cancelled");

  // The default budget allows no fallback at all, so the first report is already an error.
  FallbackBudget none;
  const auto first = report_solid_color_fallback(none, "r");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(),
            "compositor error: frame render fell back to solid color (r); aborting after 1 "
            "fallback frame(s)");
  // Starts at no fallbacks with two allowed: the first two reports pass and the third fails, its
  // text counting the one that broke the limit.
  FallbackBudget two{0, 2};
  EXPECT_TRUE(report_solid_color_fallback(two, "r"));
  EXPECT_TRUE(report_solid_color_fallback(two, "r"));
  const auto third = report_solid_color_fallback(two, "r");
  ASSERT_FALSE(third);
  EXPECT_NE(third.error().text.find("after 3 fallback"), std::string::npos);
}

}  // namespace
}  // namespace zelvane::export_pipeline
