/*
 * Exercises spawning, capturing, killing and releasing against real programs such as /bin/sh,
 * /bin/cat and /bin/sleep. The small builders at the top make requests and options, and the tests
 * pass them to spawn_process for a handle or to run_and_capture for a whole run. Sleepers of 30
 * seconds stand for children that would not end in time by themselves, so a test that returns
 * early proves the kill. The binary also starts itself as a helper, steered by an environment
 * variable that is read before the tests begin.
 */
#include "zelvane/process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zelvane/process/test_support.h"

namespace zelvane::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::gone_within;
using test::process_gone;

// Started as a child of this test binary (see DiesWithTheProgram): spawns a
// die-with-parent sleeper, writes its pid and ends without any cleanup.
const bool orphan_helper = [] {
  // This initializer runs before main, so in the helper process no test ever starts. Without the
  // variable it returns false and the tests run as usual.
  const char* out = std::getenv("ZELVANE_PROCESS_TEST_ORPHAN");
  if (!out) return false;
  SpawnRequest request;
  request.program = "/bin/sleep";
  request.args = {"30"};
  request.die_with_parent = true;
  auto child = spawn_process(request);
  // The test expects "exit code: 0" from the helper, so a failed spawn shows there as code 2.
  if (!child) ::_exit(2);
  // The temporary stream is flushed and closed at the end of this statement. That matters because
  // _exit runs no destructors: neither an open stream nor the child handle would be cleaned up,
  // which leaves die_with_parent alone to end the sleeper.
  std::ofstream(out) << child->pid() << "\n";
  ::_exit(0);
}();

SpawnRequest program(std::string path, std::vector<std::string> args = {}, bool die_with_parent = false) {
  SpawnRequest request;
  request.program = std::move(path);
  request.args = std::move(args);
  request.die_with_parent = die_with_parent;
  return request;
}

SpawnRequest shell(std::string script) { return program("/bin/sh", {"-c", std::move(script)}); }

// The default stderr_limit is the largest size_t, so in practice nothing is cut.
CaptureOptions options(std::optional<std::chrono::milliseconds> time_limit, std::string stdin_data = {},
                       std::size_t stderr_limit = static_cast<std::size_t>(-1)) {
  CaptureOptions result;
  result.time_limit = time_limit;
  result.stdin_data = std::move(stdin_data);
  result.stderr_limit = stderr_limit;
  return result;
}

class ProcessFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and a random number keep test runs at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("zelvane-process-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST(Process, ExitStatusOfRealChildren) {
  struct Case {
    const char* script;
    bool die_with_parent;
    std::string text;
    int shell_code;
    bool success;
  };
  // A child ended by a signal has the shell code 128 plus the signal number: 128 + 9 = 137 and 128
  // + 15 = 143. In the scripts $$ is the shell's own id, so the direct child is the one that dies.
  const Case cases[] = {
      {"exit 0", false, "exit code: 0", 0, true},        {"exit 3", false, "exit code: 3", 3, false},
      {"exit 255", true, "exit code: 255", 255, false},  {"kill -9 $$", false, "signal: 9", 137, false},
      {"kill -TERM $$", true, "signal: 15", 143, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto request = shell(c.script);
    request.die_with_parent = c.die_with_parent;
    auto child = spawn_process(request);
    ASSERT_TRUE(child.has_value()) << child.error();
    auto status = child->wait();
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(status->text(), c.text);
    EXPECT_EQ(status->shell_code(), c.shell_code);
    EXPECT_EQ(status->success(), c.success);
    auto again = child->try_wait();  // reaped: the status repeats
    ASSERT_TRUE(again.has_value() && again->has_value());
    EXPECT_EQ((*again)->text(), c.text);
  }
}

TEST_F(ProcessFiles, StartFailuresGiveTheSystemReason) {
  const fs::path not_executable = dir_ / "plain";
  // A file made through a stream gets no execute bit, so starting it fails with a permission error
  // although it exists and has a script header.
  std::ofstream(not_executable) << "#!/bin/sh\n";
  struct Case {
    std::string program;
    bool die_with_parent;
    std::string message;
  };
  // The failing programs are tried with and without die_with_parent, because both ways of starting
  // must report the same system message and not a child that exits at once.
  const Case cases[] = {
      {"/nonexistent/ffmpeg", false, "No such file or directory"},
      {"/nonexistent/ffmpeg", true, "No such file or directory"},
      {"zelvane-no-such-tool-on-path", false, "No such file or directory"},
      {not_executable.string(), false, "Permission denied"},
      {not_executable.string(), true, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + (c.die_with_parent ? " (die with parent)" : ""));
    auto child = spawn_process(program(c.program, {}, c.die_with_parent));
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error(), c.message);
  }
}

TEST_F(ProcessFiles, ArgumentsEnvironmentFolderAndStreams) {
  // No shell between us and the program: the argument arrives verbatim.
  const int leaked = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC
  ASSERT_GE(leaked, 0);
  for (bool die_with_parent : {false, true}) {
    SCOPED_TRACE(die_with_parent ? "die with parent" : "plain");
    // The "sh" after the script becomes $0 and the odd string $1. Its spaces, semicolon, $(exit 9)
    // and star would change if a further shell parsed them. The script then shows the folder, the
    // variable, an empty standard input and whether the leaked descriptor is open in the child.
    SpawnRequest request = program("/bin/sh",
                                   {"-c",
                                    "printf '%s|' \"$1\"; pwd; echo \"$ZV_TEST\"; cat; [ -e /dev/fd/" +
                                        std::to_string(leaked) + " ] && echo leaked || echo closed",
                                    "sh", "a b;$(exit 9)*"},
                                   die_with_parent);
    request.working_dir = dir_;
    request.env = {{"ZV_TEST", "set"}};
    auto run = run_and_capture(request);
    ASSERT_TRUE(run.has_value()) << run.error();
    // The expected folder is canonical because the temporary folder may be reached through a link,
    // while pwd in the child gives the resolved path.
    EXPECT_EQ(run->out, "a b;$(exit 9)*|" + fs::canonical(dir_).string() + "\nset\nclosed\n");
    EXPECT_TRUE(run->status.success()) << run->status.text();
  }
  ::close(leaked);
}

TEST(Process, ErrorFloodWithSmallOutputDoesNotStall) {
  // 8 MB on stderr, far past a pipe's buffer, and a line on stdout at the end:
  // reading one stream to its end before the other would stall both sides.
  auto run = run_and_capture(shell("head -c 8000000 /dev/zero >&2; echo done"), options(60s, {}, 1000));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->status.text(), "exit code: 0");
  EXPECT_EQ(run->out, "done\n");
  // The limit bounds what is kept, not what is read: all 8,000,000 bytes must be drained for the
  // shell to reach its echo, yet 1000 remain.
  EXPECT_EQ(run->err.size(), 1000u);
}

TEST(Process, StdinDataBothWaysAndAReaderThatQuits) {
  std::string data(3 * 1024 * 1024, '\0');
  // i * 7 alone repeats every 256 bytes, so swapped blocks would look the same. Adding i / 4096
  // shifts each 4096-byte block: byte 0 is 0, and byte 4096 is 28672 + 1, whose low byte is 1.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  auto request = program("/bin/cat");
  request.stdin_mode = InputMode::Pipe;
  auto echoed = run_and_capture(request, options(60s, data));
  ASSERT_TRUE(echoed.has_value()) << echoed.error();
  EXPECT_TRUE(echoed->status.success()) << echoed->status.text();
  // Compared inside EXPECT_TRUE so that a mismatch prints a size and not megabytes of data.
  EXPECT_TRUE(echoed->out == data) << "got " << echoed->out.size() << " bytes";

  // The child ends without reading: our writes meet EPIPE, and this process lives.
  auto quitter = shell("exit 4");
  quitter.stdin_mode = InputMode::Pipe;
  // 3 MB is more than a pipe holds by default, so the writes cannot all finish before the child is
  // gone.
  auto quit = run_and_capture(quitter, options(60s, data));
  ASSERT_TRUE(quit.has_value()) << quit.error();
  EXPECT_EQ(quit->status.text(), "exit code: 4");

  // Standard input is /dev/null unless piped: cat ends at once.
  auto null_input = run_and_capture(shell("cat; echo end"), options(60s));
  ASSERT_TRUE(null_input.has_value());
  EXPECT_EQ(null_input->out, "end\n");
}

TEST(Process, ClosedPipesDoNotEndTheRun) {
  // Output closed before the exit (as programs that flush and close at exit
  // do): the run waits for the exit instead of killing the child.
  auto run = run_and_capture(shell("echo out; echo err >&2; exec >&- 2>&-; sleep 0.2; exit 5"), options(60s));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->status.text(), "exit code: 5");
  EXPECT_EQ(run->out, "out\n");
  EXPECT_EQ(run->err, "err\n");
}

TEST(Process, CancelAndTimeLimitKillTheChild) {
  std::atomic<bool> cancel{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(50ms);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  CaptureOptions with_cancel;
  // The run gets a pointer to the flag, which must outlive the call; it is atomic because another
  // thread sets it during the run.
  with_cancel.cancel = &cancel;
  auto cancelled = run_and_capture(program("/bin/sleep", {"30"}), with_cancel);
  // Joined before the first ASSERT, which may return from the test: destroying a thread that is
  // still joinable ends the program.
  setter.join();
  ASSERT_TRUE(cancelled.has_value()) << cancelled.error();
  EXPECT_TRUE(cancelled->cancelled);
  EXPECT_EQ(cancelled->status.text(), "signal: 9");
  // The limit is far above the 50 ms delay, to allow for a slow machine, and far below the 30
  // seconds of the sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  auto timed = run_and_capture(program("/bin/sleep", {"30"}), options(100ms));
  ASSERT_TRUE(timed.has_value()) << timed.error();
  // Both ways of stopping end in signal 9, so the cancelled flag is what tells them apart.
  EXPECT_FALSE(timed->cancelled);
  EXPECT_EQ(timed->status.text(), "signal: 9");
}

TEST(Process, DroppingARunningChildKillsAndReapsIt) {
  // Kept outside the block because the id is needed after the handle has been destroyed.
  pid_t pid = -1;
  {
    auto child = spawn_process(program("/bin/sleep", {"30"}));
    ASSERT_TRUE(child.has_value()) << child.error();
    pid = child->pid();
    ChildProcess moved;
    moved = std::move(*child);  // the handle travels; the empty one owns nothing
    EXPECT_FALSE(child->valid());
  }
  // Reaped by the destructor: no zombie left, and the id is no longer our child.
  EXPECT_TRUE(process_gone(pid));
  int raw = 0;
  // WNOHANG keeps the test from hanging if the child were still running. For a child already
  // reaped, waitpid gives -1 with ECHILD; a 0 would mean it still runs, and its own id that this
  // call had to reap it.
  const pid_t waited = ::waitpid(pid, &raw, WNOHANG);
  // Saved at once, since the checks that follow may make calls that change errno.
  const int error = errno;
  EXPECT_EQ(waited, -1);
  EXPECT_EQ(error, ECHILD);
}

TEST(Process, AReleasedChildRunsOnAndLeavesNoZombie) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool ended_before_release;
  };
  // Releasing has two cases: a child that is already dead and waits to be reaped, and one that
  // must still be reaped when it ends later. Neither may stay behind as a zombie.
  const Case cases[] = {
      {"ended before it was let go", {"-c", "exit 3"}, true},
      {"ends after it was let go", {"-c", "sleep 1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto child = spawn_process(program("/bin/sh", c.args));
    ASSERT_TRUE(child.has_value()) << child.error();
    const pid_t pid = child->pid();
    if (c.ended_before_release) {
      ASSERT_TRUE(gone_within(pid, 5s));  // a zombie by now
    } else {
      ASSERT_FALSE(process_gone(pid));
    }
    child->release();
    EXPECT_FALSE(child->valid());
    if (!c.ended_before_release) {
      // 50 ms lies well within the child's sleep of one second, so a child that is gone by now was
      // stopped by the release.
      std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(process_gone(pid)) << "a released child is not stopped";
    }
    // reaped_within and not gone_within: the first case has already passed gone_within as a
    // zombie, so that check could not show one left behind.
    EXPECT_TRUE(test::reaped_within(pid, 5s)) << "left a zombie";
  }
}

TEST(Process, KillReachesTheWholeGroup) {
  // $! is the id of the background sleeper, printed for the test to read; wait keeps the shell
  // alive until the kill.
  auto request = shell("sleep 30 & echo $!; wait");
  request.stdout_mode = OutputMode::Pipe;
  auto child = spawn_process(request);
  ASSERT_TRUE(child.has_value()) << child.error();
  std::string line;
  // Read byte by byte up to the line feed. Reading to the end of the stream would block, because
  // the sleeper holds the pipe open too.
  char c = 0;
  while (::read(child->stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
  const pid_t grandchild = static_cast<pid_t>(std::stol(line));
  // The child leads its own process group, so its id is also the group's, and a kill sent to the
  // group reaches the sleeper without touching this test.
  EXPECT_EQ(::getpgid(grandchild), child->pid());
  child->kill();
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->text(), "signal: 9");
  // The sleeper is not a child of this test, so waitpid cannot be used for it and the test polls
  // instead.
  EXPECT_TRUE(gone_within(grandchild, 5s));

  // A grandchild left holding the output pipe does not hold a captured run.
  const auto start = std::chrono::steady_clock::now();
  // The shell ends at once, but its sleeper inherits standard output. A run that waited for the
  // end of the stream would take 30 seconds.
  auto run = run_and_capture(shell("sleep 30 & echo left"));
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->out, "left\n");
  EXPECT_EQ(run->status.text(), "exit code: 0");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(ProcessFiles, DiesWithTheProgramNotWithTheCallingThread) {
  // Spawned from a thread that ends at once: the child must outlive it.
  std::optional<ChildProcess> child;
  // On Linux a parent-death signal is tied to the thread that created the child, not to the whole
  // process. A child created directly by this short-lived thread would therefore be killed as soon
  // as the thread ends.
  std::thread([&] {
    auto spawned = spawn_process(program("/bin/sleep", {"30"}, true));
    if (spawned) child = std::move(*spawned);
  }).join();
  ASSERT_TRUE(child.has_value());
  // Leaves time for a wrong signal to arrive before the status is looked at.
  std::this_thread::sleep_for(200ms);
  auto running = child->try_wait();
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(running->has_value()) << "killed when its spawning thread ended";
  child.reset();

  // A program that ends without cleanup takes its die-with-parent child along.
  const fs::path pid_file = dir_ / "orphan.pid";
  // Runs this same test binary again; the variable set below makes orphan_helper take over before
  // main.
  auto helper_request = program("/proc/self/exe");
  helper_request.env = {{"ZELVANE_PROCESS_TEST_ORPHAN", pid_file.string()}};
  auto helper = spawn_process(helper_request);
  ASSERT_TRUE(helper.has_value()) << helper.error();
  auto helper_status = helper->wait();
  ASSERT_TRUE(helper_status.has_value());
  ASSERT_EQ(helper_status->text(), "exit code: 0");
  pid_t orphan = -1;
  std::ifstream(pid_file) >> orphan;
  // A failed read leaves 0 or -1 here. Stopping matters because ::kill below would take 0 as the
  // caller's own group and -1 as every process it may signal.
  ASSERT_GT(orphan, 0);
  EXPECT_TRUE(gone_within(orphan, 5s));
  // Clean-up for when the expectation above has failed, so that no sleeper stays behind.
  if (!process_gone(orphan)) ::kill(orphan, SIGKILL);
}

}  // namespace
}  // namespace zelvane::process

namespace zelvane::process {
namespace {

// ${NAME-unset} prints "unset" only for a variable that does not exist, so a removed one cannot be
// confused with an empty one. The kept variable shows that env adds to the inherited environment
// instead of replacing it, and the name that was never set shows that removing it does no harm.
TEST(Process, VariablesAreSetReplacedOrLeftOut) {
  test::ScopedEnv kept("ZELVANE_TEST_KEPT", "kept");
  test::ScopedEnv removed("ZELVANE_TEST_REMOVED", "gone");
  test::ScopedEnv replaced("ZELVANE_TEST_REPLACED", "old");
  SpawnRequest request;
  request.program = "/bin/sh";
  request.args = {"-c",
                  "echo \"${ZELVANE_TEST_KEPT-unset} ${ZELVANE_TEST_REMOVED-unset} ${ZELVANE_TEST_REPLACED-unset}\""};
  request.env = {{"ZELVANE_TEST_REPLACED", "new"}};
  request.env_remove = {"ZELVANE_TEST_REMOVED", "ZELVANE_TEST_NEVER_SET"};
  auto run = run_and_capture(request);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->out, "kept unset new\n");
}

}  // namespace
}  // namespace zelvane::process
