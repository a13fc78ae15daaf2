/*
 * Checks how a child's output is copied line by line to a stream, and how a started process lives
 * and ends: stopping it through its handle takes its whole process group along, while dropping the
 * handle leaves it running. The process tests run a small shell script that writes process ids to
 * files, which the tests poll.
 */
#include "zelvane/local_ai/sidecar_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "zelvane/base/test_support.h"
#include "zelvane/process/test_support.h"

namespace zelvane::local_ai {
namespace {

using namespace std::chrono_literals;
using base::test::TempDir;
using process::test::gone_within;
using process::test::process_gone;

// Tries up to 500 times, 10 ms apart, so about 5 s, and then returns -1. An empty file, created
// but not yet written, counts as not ready.
pid_t wait_for_pid_file(const std::filesystem::path& path) {
  for (int i = 0; i < 500; ++i) {
    pid_t pid = 0;
    if (std::ifstream in(path); in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

TEST(SidecarOutput, EchoesWholeLinesWithThePrefix) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string long_line(20000, 'x');
  // One case per line: a carriage return to strip, a byte that is not valid UTF-8 and costs the
  // whole line, an empty line that still gets its prefix, a very long line, and a last line that
  // gains the newline it lacks.
  const std::string input = "ready\r\nbad \xFF byte\n\nport 8344\n" + long_line + "\nno end";
  std::thread writer([&] {
    // In small pieces, so lines straddle reads.
    for (std::size_t at = 0; at < input.size(); at += 7) {
      // The second piece ends inside "bad \xFF byte". The input has 20036 bytes, so the last piece
      // holds only 2.
      ASSERT_GT(::write(ends[1], input.data() + at, std::min<std::size_t>(7, input.size() - at)), 0);
    }
    ::close(ends[1]);
  });
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // Runs until the writer closes its end, which is why the writing happens on another thread.
  forward_child_output(ends[0], "[media] ", out);
  writer.join();
  std::rewind(out);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  std::fclose(out);
  EXPECT_EQ(text, "[media] ready\n[media] \n[media] port 8344\n[media] " + long_line + "\n[media] no end\n");
}

TEST(SidecarProcess, StopReachesItsGroupAndDroppingLetsItRun) {
  TempDir dir;
  const auto self_file = dir.path() / "self.pid";
  const auto child_file = dir.path() / "child.pid";
  SidecarCommand command;
  command.program = "/bin/sh";
  command.args = {"-c", "sleep 30 & echo $! > '" + child_file.string() + "'; echo $$ > '" + self_file.string() +
                            "'; echo serving; wait"};
  command.prefix = "[test sidecar] ";

  auto started = start_sidecar_process(command);
  ASSERT_TRUE(started.has_value()) << started.error();
  const pid_t server = wait_for_pid_file(self_file);
  const pid_t helper = wait_for_pid_file(child_file);
  ASSERT_GT(server, 0);
  ASSERT_GT(helper, 0);
  EXPECT_EQ(::getpgid(server), server) << "leads a process group of its own";
  EXPECT_EQ(::getpgid(helper), server);
  (*started)->kill_and_wait();
  EXPECT_TRUE(process_gone(server));
  EXPECT_TRUE(gone_within(helper, 5s)) << "what the server started is stopped with it";

  // A slot that takes a new child releases the old handle: the process runs on.
  std::filesystem::remove(self_file);
  auto second = start_sidecar_process(command);
  ASSERT_TRUE(second.has_value()) << second.error();
  const pid_t kept = wait_for_pid_file(self_file);
  ASSERT_GT(kept, 0);
  second->reset();
  // Leaves time for an unwanted stop to take effect before the check.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(process_gone(kept));
  // Once it ends it is reaped: no zombie waits for the program's exit.
  ::kill(-kept, SIGKILL);
  EXPECT_TRUE(process::test::reaped_within(kept, 5s));
}

TEST(SidecarProcess, StartFailureGivesTheSystemReason) {
  SidecarCommand command;
  command.program = "/nonexistent/inference-server";
  auto started = start_sidecar_process(command);
  ASSERT_FALSE(started.has_value());
  // A program that cannot be run is reported by the start call itself, not as a child that exits
  // later.
  EXPECT_EQ(started.error(), "No such file or directory");
}

}  // namespace
}  // namespace zelvane::local_ai
