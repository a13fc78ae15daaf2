/*
 * Starts child processes with piped output and echoes their lines, each with a prefix, to this
 * process's stdout and stderr. start_sidecar_process() spawns and forwards in one go; callers that
 * must look at the child in between use the two halves. Each forwarded child gets two detached
 * threads, and a counter shared by all of them lets wait_for_sidecar_output() wait until their
 * pipes have ended.
 */
#include "zelvane/local_ai/sidecar_process.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "zelvane/base/utf8.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"
#include "zelvane/process/stream_lines.h"

namespace zelvane::local_ai {
namespace {

class ProcessSidecar final : public SidecarProcess {
 public:
  explicit ProcessSidecar(process::ChildProcess child) : child_(std::move(child)) {}
  // There is no kill here; an owner that wants the server gone calls kill_and_wait() first.
  ~ProcessSidecar() override { child_.release(); }
  void kill_and_wait() noexcept override {
    // The wait after the kill collects the exit status, so no zombie process is left.
    child_.kill();
    (void)child_.wait();
  }
  bool running() noexcept override {
    auto ended = child_.try_wait();
    // A failed check counts as running; only a reported exit gives false.
    return !ended || !ended->has_value();
  }

 private:
  process::ChildProcess child_;
};

// The forwarders that have not reached the end of their pipe yet.
struct Forwarders {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
};
Forwarders g_forwarders;

// A detached thread echoing `fd`; counted until its pipe ends.
void start_forwarder(int fd, const std::string& prefix, std::FILE* stream) {
  {
    // Counted before the thread exists, so a waiter cannot see zero while a forwarder is about to
    // start.
    const std::lock_guard lock(g_forwarders.mutex);
    ++g_forwarders.running;
  }
  try {
    // The prefix is captured by value because the thread outlives this call.
    std::thread([fd, prefix, stream] {
      forward_child_output(fd, prefix, stream);
      const std::lock_guard lock(g_forwarders.mutex);
      if (--g_forwarders.running == 0) g_forwarders.idle.notify_all();
    }).detach();
  } catch (...) {
    // No thread will take this count back down, so it is undone here; otherwise waiters would
    // never see zero.
    const std::lock_guard lock(g_forwarders.mutex);
    --g_forwarders.running;
    throw;
  }
}

}  // namespace

void forward_child_output(int fd, const std::string& prefix, std::FILE* stream) {
  (void)process::read_lines(fd, [&prefix, stream](std::string_view line) {
    // Lines that are not valid UTF-8 are dropped, and returning true goes on to the next line.
    if (!base::is_valid_utf8(line)) return true;
    std::string whole = prefix;
    whole.append(line);
    whole += '\n';
    // One write per line: lines of different servers never mix.
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
    return true;
  });
}

std::expected<process::ChildProcess, std::string> spawn_sidecar_child(const SidecarCommand& command) {
  process::SpawnRequest request;
  request.program = command.program;
  request.args = command.args;
  request.env = command.env;
  request.working_dir = command.working_dir;
  request.stdout_mode = process::OutputMode::Pipe;
  request.stderr_mode = process::OutputMode::Pipe;
  request.die_with_parent = true;
  return process::spawn_process(request);
}

std::expected<std::unique_ptr<SidecarProcess>, std::string> forward_sidecar_child(process::ChildProcess child,
                                                                                  const std::string& prefix) {
  int out = child.take_stdout();
  int err = child.take_stderr();
  try {
    start_forwarder(out, prefix, stdout);
    // Marks the descriptor as handed over. If the second thread fails to start, the handler closes
    // only err; if the first one fails, it closes both.
    out = -1;
    start_forwarder(err, prefix, stderr);
  } catch (const std::system_error&) {
    // The child is stopped by its handle; what a started forwarder holds closes with it.
    if (out >= 0) ::close(out);
    ::close(err);
    return std::unexpected(std::string("failed to spawn thread"));
  }
  return std::make_unique<ProcessSidecar>(std::move(child));
}

std::expected<std::unique_ptr<SidecarProcess>, std::string> start_sidecar_process(const SidecarCommand& command) {
  auto child = spawn_sidecar_child(command);
  if (!child) return std::unexpected(std::move(child).error());
  return forward_sidecar_child(std::move(*child), command.prefix);
}

// True once no forwarder is left, at once if none was running; false when the limit passes first.
// The count spans all servers, so one that still holds its pipe open keeps this waiting.
bool wait_for_sidecar_output(std::chrono::milliseconds limit) {
  std::unique_lock lock(g_forwarders.mutex);
  return g_forwarders.idle.wait_for(lock, limit, [] { return g_forwarders.running == 0; });
}

}  // namespace zelvane::local_ai
