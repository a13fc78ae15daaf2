#pragma once
// Child processes: every external program (ffmpeg, ffprobe, scripts, sidecars)
// starts here.
//
// - posix_spawn with an argument vector, never a shell.
// - Standard input is /dev/null unless piped; standard output and error are
//   discarded, piped or inherited, as asked.
// - Each child leads its own process group, so kill() reaches its children too.
// - A child asked to die with the parent is spawned from one long-lived thread
//   (PR_SET_PDEATHSIG follows the spawning thread, not the process).
// - Dropping a ChildProcess that is still running kills its group and reaps it:
//   no zombie and no orphan outlives its handle. A child let go (release())
//   runs on and is reaped when it ends.
//
// - SIGPIPE is ignored process-wide from the first spawn on, so writing to a
//   child that stopped reading gives EPIPE instead of ending the program
//   (pipes have no per-call MSG_NOSIGNAL). Children start with every signal at
//   its default and none blocked.
// - Descriptors other than the three standard streams are not inherited.
// - Thread-safe: any thread may spawn; a ChildProcess belongs to one thread at
//   a time.
//
// Failure texts are the system's reason alone (strerror); callers add their
// own prefix ("failed to run ffmpeg: ...").

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvane/process/stream_lines.h"

namespace zelvane::process {

enum class InputMode { Null, Pipe };
enum class OutputMode { Discard, Pipe, Inherit };

struct SpawnRequest {
  std::string program;            // a path, or a bare name searched on PATH
  std::vector<std::string> args;  // after the program name, passed unchanged
  InputMode stdin_mode = InputMode::Null;
  OutputMode stdout_mode = OutputMode::Discard;
  OutputMode stderr_mode = OutputMode::Discard;
  std::optional<std::filesystem::path> working_dir;
  // Set (or replace) these variables in the child's environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Leave these variables out of the child's environment (unless `env` sets them).
  std::vector<std::string> env_remove;
  // Deliver SIGKILL to the child when the spawning thread's process ends.
  bool die_with_parent = false;
  // When not 0, each pipe asks the kernel for this capacity (capped by the
  // system's limit; a refusal keeps the default), so that a child streaming
  // large frames wakes its reader less often.
  std::size_t pipe_bytes = 0;
};

struct ExitStatus {
  bool signaled = false;  // false: exited normally with `code`
  int code = 0;           // exit code, or the signal number when signaled

  [[nodiscard]] bool success() const { return !signaled && code == 0; }
  // "exit code: N" or "signal: N".
  [[nodiscard]] std::string text() const;
  // The shell convention: the exit code, or 128 + the signal number.
  [[nodiscard]] int shell_code() const { return signaled ? 128 + code : code; }
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // kill() and reap when still running; closes every pipe

  [[nodiscard]] bool valid() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // -1 when that stream is not piped (or already closed).
  [[nodiscard]] int stdin_fd() const { return stdin_fd_; }
  [[nodiscard]] int stdout_fd() const { return stdout_fd_; }
  [[nodiscard]] int stderr_fd() const { return stderr_fd_; }
  void close_stdin();
  void close_stdout();
  void close_stderr();

  // Not ended yet: nullopt. Ended: its status (reaped; later calls repeat it).
  [[nodiscard]] std::expected<std::optional<ExitStatus>, std::string> try_wait();
  [[nodiscard]] std::expected<ExitStatus, std::string> wait();
  // SIGKILL to the child's process group; errors ignored. Does not reap. A
  // child that something else has reaped is never signalled (its id may have
  // been reused).
  void kill();

  // Hands a piped stream's descriptor to the caller, who closes it (-1 when
  // not piped); the handle forgets it.
  [[nodiscard]] int take_stdin() { return std::exchange(stdin_fd_, -1); }
  [[nodiscard]] int take_stdout() { return std::exchange(stdout_fd_, -1); }
  [[nodiscard]] int take_stderr() { return std::exchange(stderr_fd_, -1); }
  // Lets a running child go without stopping it: the handle closes its pipes
  // and forgets the child, which is never killed through it. It is still
  // reaped once it ends (at once when it has ended, else by a detached thread
  // waiting for it), so it leaves no zombie; nothing else may wait for its id.
  // A die-with-parent child still ends with the program.
  void release();

 private:
  friend std::expected<ChildProcess, std::string> spawn_process(const SpawnRequest& request);
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::optional<ExitStatus> status_;
};

[[nodiscard]] std::expected<ChildProcess, std::string> spawn_process(const SpawnRequest& request);

// Runs a program to its end, draining standard output and error at once (so
// neither pipe can stall the child). With `cancel` set while it runs, the child
// is killed and reaped and the answer is Cancelled. `stdout_limit` and
// `stderr_limit` cap what is kept of each stream (the rest is read and dropped).
// Both streams are piped unless the request inherits them. The run ends when
// the child has ended and what it wrote is read; what is left of its process
// group is then killed (a grandchild holding a pipe does not hold the run).
struct CapturedRun {
  ExitStatus status;
  std::string out;
  std::string err;
  bool cancelled = false;
  bool err_cut = false;    // with stderr_tail: the beginning of `err` went
  std::string read_error;  // a read of either stream failed (the system's reason); the stream ended there
};
struct CaptureOptions {
  const std::atomic<bool>* cancel = nullptr;
  std::size_t stdout_limit = static_cast<std::size_t>(-1);
  std::size_t stderr_limit = static_cast<std::size_t>(-1);
  std::optional<std::chrono::milliseconds> time_limit;  // killed when passed; status then signaled
  std::string stdin_data;  // written to a piped stdin (when stdin_mode is Pipe), then closed
  // When set, standard output goes here chunk by chunk as it is read (in
  // order, on the calling thread) and CapturedRun::out stays empty; the limit
  // does not apply. For outputs too large to hold twice.
  std::function<void(std::string_view chunk)> stdout_sink;
  // When set (and no stdout_sink), each line of standard output, or of
  // standard error, goes here as it is read (stream_lines.h: the line rules;
  // the last line when the stream ends), on the calling thread, and the run's
  // text of that stream stays empty. A sink that answers false gets no more
  // lines; the stream is still read to its end, so the child never stalls.
  LineSink stdout_lines;
  LineSink stderr_lines;
  bool keep_last_carriage_return = false;  // of a last line without a line feed
  // When not 0 (and no stderr_lines), CapturedRun::err keeps the last bytes of
  // standard error instead of its first stderr_limit: at least this many,
  // at most twice as many (a TailBuffer of this limit and as much slack).
  std::size_t stderr_tail = 0;
};
[[nodiscard]] std::expected<CapturedRun, std::string> run_and_capture(SpawnRequest request,
                                                                      const CaptureOptions& options = {});

// The same run over a child already started (its piped streams are read, its
// piped stdin gets `stdin_data`), for callers that tell a failure to start
// apart from a failure while running. Errors are of waiting or polling.
[[nodiscard]] std::expected<CapturedRun, std::string> capture_child(ChildProcess child,
                                                                    const CaptureOptions& options = {});

}  // namespace zelvane::process
