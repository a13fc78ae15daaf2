#include "zelvane/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "zelvane/base/file_io.h"

extern char** environ;

namespace zelvane::process {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// A writer to a pipe whose reader has gone must get EPIPE, not end the
// program: SIGPIPE is ignored process-wide from the first spawn on. Children
// get the default disposition back (an ignored signal survives exec).
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      ::signal(SIGPIPE, SIG_IGN);
    }
  });
}

// Everything the child needs, prepared before any fork: the child of a
// multi-threaded process may only make async-signal-safe calls.
struct PreparedSpawn {
  std::string path;  // resolved executable
  std::vector<std::string> argv_storage;
  std::vector<char*> argv;
  std::vector<std::string> env_storage;
  std::vector<char*> envp;
};

std::expected<std::string, std::string> resolve_program(const std::string& program) {
  if (program.empty()) return std::unexpected(base::errno_text(ENOENT));
  if (program.find('/') != std::string::npos) return program;
  const char* path_var = std::getenv("PATH");
  const std::string search = path_var ? path_var : "/usr/local/bin:/usr/bin:/bin";
  int last_error = ENOENT;
  std::size_t start = 0;
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    const std::string_view dir =
        end == start ? std::string_view(".") : std::string_view(search).substr(start, end - start);
    std::string candidate;
    candidate.reserve(dir.size() + 1 + program.size());
    candidate.append(dir);
    candidate.push_back('/');
    candidate.append(program);
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      last_error = EACCES;
    }
    start = end + 1;
  }
  return std::unexpected(base::errno_text(last_error));
}

std::expected<PreparedSpawn, std::string> prepare(const SpawnRequest& request) {
  auto path = resolve_program(request.program);
  if (!path) return std::unexpected(path.error());
  PreparedSpawn prepared;
  prepared.path = std::move(*path);
  prepared.argv_storage.reserve(request.args.size() + 1);
  prepared.argv_storage.push_back(request.program);
  for (const auto& arg : request.args) prepared.argv_storage.push_back(arg);
  for (auto& arg : prepared.argv_storage) prepared.argv.push_back(arg.data());
  prepared.argv.push_back(nullptr);

  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto key = text.substr(0, text.find('='));
    const bool replaced =
        std::any_of(request.env.begin(), request.env.end(), [&](const auto& kv) { return kv.first == key; });
    const bool removed =
        std::find(request.env_remove.begin(), request.env_remove.end(), key) != request.env_remove.end();
    if (!replaced && !removed) prepared.env_storage.emplace_back(text);
  }
  for (const auto& [key, value] : request.env) prepared.env_storage.push_back(key + "=" + value);
  for (auto& entry : prepared.env_storage) prepared.envp.push_back(entry.data());
  prepared.envp.push_back(nullptr);
  return prepared;
}

// The parent's and child's ends of the three standard streams.
struct StreamFds {
  std::array<int, 3> child{-1, -1, -1};   // -1: /dev/null or inherited, as asked
  std::array<int, 3> parent{-1, -1, -1};  // our end of a pipe
  ~StreamFds() {
    for (int& fd : child) close_fd(fd);
    for (int& fd : parent) close_fd(fd);
  }
};

std::expected<void, std::string> make_pipes(const SpawnRequest& request, StreamFds& fds) {
  const bool piped[3] = {request.stdin_mode == InputMode::Pipe, request.stdout_mode == OutputMode::Pipe,
                         request.stderr_mode == OutputMode::Pipe};
  for (int stream = 0; stream < 3; ++stream) {
    if (!piped[stream]) continue;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(base::errno_text(errno));
    // ends[0] reads, ends[1] writes; the child reads its stdin and writes the others.
    fds.child[stream] = stream == 0 ? ends[0] : ends[1];
    fds.parent[stream] = stream == 0 ? ends[1] : ends[0];
    if (request.pipe_bytes != 0) {
      (void)::fcntl(ends[0], F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(request.pipe_bytes, 1u << 30)));
    }
  }
  return {};
}

bool stream_discarded(const SpawnRequest& request, int stream) {
  if (stream == 0) return request.stdin_mode == InputMode::Null;
  const OutputMode mode = stream == 1 ? request.stdout_mode : request.stderr_mode;
  return mode == OutputMode::Discard;
}

// Ordinary children: posix_spawn from the calling thread.
std::expected<pid_t, std::string> spawn_plain(const SpawnRequest& request, const PreparedSpawn& prepared,
                                              const StreamFds& fds) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) return std::unexpected(base::errno_text(rc));
  if (int rc = ::posix_spawnattr_init(&attributes); rc != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(base::errno_text(rc));
  }
  int rc = 0;
  for (int stream = 0; stream < 3 && rc == 0; ++stream) {
    if (fds.child[stream] >= 0) {
      rc = ::posix_spawn_file_actions_adddup2(&actions, fds.child[stream], stream);
    } else if (stream_discarded(request, stream)) {
      rc = ::posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  // Descriptors the program opened without O_CLOEXEC never reach the child.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (rc == 0 && request.working_dir) {
    rc = ::posix_spawn_file_actions_addchdir_np(&actions, request.working_dir->c_str());
  }
  sigset_t empty_mask;
  sigset_t default_signals;
  sigemptyset(&empty_mask);
  sigfillset(&default_signals);
  if (rc == 0) rc = ::posix_spawnattr_setpgroup(&attributes, 0);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attributes, &empty_mask);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attributes, &default_signals);
  if (rc == 0) {
    rc =
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  pid_t pid = -1;
  if (rc == 0)
    rc = ::posix_spawn(&pid, prepared.path.c_str(), &actions, &attributes, prepared.argv.data(), prepared.envp.data());
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(base::errno_text(rc));
  return pid;
}

// Children that die with the program: forked from the spawner thread, which
// lives as long as the process, so PR_SET_PDEATHSIG fires only when the whole
// program ends. posix_spawn cannot set that flag, so the child sets it itself.
std::expected<pid_t, std::string> fork_with_deathsig(const SpawnRequest& request, const PreparedSpawn& prepared,
                                                     const StreamFds& fds) {
  int report[2];  // exec failure: the child writes its errno; success closes it by O_CLOEXEC
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(base::errno_text(errno));
  const pid_t parent = ::getpid();
  const char* const working_dir = request.working_dir ? request.working_dir->c_str() : nullptr;
  const bool discard[3] = {stream_discarded(request, 0), stream_discarded(request, 1), stream_discarded(request, 2)};
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(base::errno_text(error));
  }
  if (pid == 0) {
    // Async-signal-safe calls only from here on.
    auto fail = [&](int error) {
      [[maybe_unused]] ssize_t ignored = ::write(report[1], &error, sizeof error);
      ::_exit(127);
    };
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    // The parent may have ended before the flag was set: then no signal comes.
    if (::getppid() != parent) ::_exit(127);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    for (int stream = 0; stream < 3; ++stream) {
      if (fds.child[stream] >= 0) {
        if (::dup2(fds.child[stream], stream) < 0) fail(errno);
      } else if (discard[stream]) {
        const int null_fd = ::open("/dev/null", stream == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd < 0) fail(errno);
        if (null_fd != stream) {
          if (::dup2(null_fd, stream) < 0) fail(errno);
          ::close(null_fd);
        }
      }
    }
    if (working_dir && ::chdir(working_dir) != 0) fail(errno);
    // Keep only the three streams and the report pipe (closed by exec itself).
    if (report[1] > 3) ::close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
    ::close_range(static_cast<unsigned>(report[1]) + 1, ~0U, 0);
    ::execve(prepared.path.c_str(), prepared.argv.data(), prepared.envp.data());
    fail(errno);
  }
  // Also from this side, so a kill() right after the spawn reaches the group.
  ::setpgid(pid, pid);
  ::close(report[1]);
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == 0) return pid;  // exec succeeded: the pipe closed with no report
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return std::unexpected(base::errno_text(got == static_cast<ssize_t>(sizeof child_error) ? child_error : EIO));
}

// One long-lived thread that forks every die-with-parent child. Detached: it
// ends with the process, and its end is what delivers the children's signal.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* spawner = new Spawner();  // never destroyed: the thread outlives static destruction
    return *spawner;
  }

  std::expected<pid_t, std::string> spawn(const SpawnRequest& request, const PreparedSpawn& prepared,
                                          const StreamFds& fds) {
    Job job{&request, &prepared, &fds, {}, false};
    std::unique_lock lock(mutex_);
    queue_.push_back(&job);
    wake_.notify_all();
    done_.wait(lock, [&] { return job.finished; });
    return std::move(job.result);
  }

 private:
  struct Job {
    const SpawnRequest* request;
    const PreparedSpawn* prepared;
    const StreamFds* fds;
    std::expected<pid_t, std::string> result;
    bool finished;
  };

  Spawner() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    // Signals are handled elsewhere; the children reset their mask.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !queue_.empty(); });
      Job* job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      auto result = fork_with_deathsig(*job->request, *job->prepared, *job->fds);
      lock.lock();
      job->result = std::move(result);
      job->finished = true;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job*> queue_;
};

}  // namespace

std::string ExitStatus::text() const { return (signaled ? "signal: " : "exit code: ") + std::to_string(code); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)),
      status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    ChildProcess old(std::move(*this));  // ends the previous child, if any
    pid_ = std::exchange(other.pid_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    stderr_fd_ = std::exchange(other.stderr_fd_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  close_stdin();
  close_stdout();
  close_stderr();
  if (pid_ > 0 && !status_) {
    kill();
    (void)wait();
  }
}

void ChildProcess::close_stdin() { close_fd(stdin_fd_); }
void ChildProcess::close_stdout() { close_fd(stdout_fd_); }
void ChildProcess::close_stderr() { close_fd(stderr_fd_); }

namespace {
enum class ChildState { running, ended, reaped_elsewhere };

// Asks without reaping, so that an ended child's group id stays ours.
ChildState child_state(pid_t pid) {
  siginfo_t info{};
  info.si_pid = 0;
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno == ECHILD ? ChildState::reaped_elsewhere : ChildState::running;
  }
  return info.si_pid != 0 ? ChildState::ended : ChildState::running;
}

ExitStatus decode_status(int raw) {
  if (WIFSIGNALED(raw)) return ExitStatus{true, WTERMSIG(raw)};
  return ExitStatus{false, WEXITSTATUS(raw)};
}
}  // namespace

std::expected<std::optional<ExitStatus>, std::string> ChildProcess::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::unexpected(base::errno_text(ECHILD));
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &raw, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(base::errno_text(errno));
  if (got == 0) return std::optional<ExitStatus>{};
  status_ = decode_status(raw);
  return status_;
}

std::expected<ExitStatus, std::string> ChildProcess::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return std::unexpected(base::errno_text(ECHILD));
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &raw, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    const int error = errno;
    // Reaped by someone else: never signal that id again.
    if (error == ECHILD) status_ = ExitStatus{false, 0};
    return std::unexpected(base::errno_text(error));
  }
  status_ = decode_status(raw);
  return *status_;
}

namespace {
// A child let go must still be waited for once it ends, or it stays a zombie
// until the program exits: an ended one is reaped now, a running one by a
// detached thread blocked in waitpid (nothing else waits for that id any more).
void reap_released_child(pid_t pid) {
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &raw, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != 0) return;  // reaped, or not ours to reap
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the zombie stays until the program ends.
  }
}
}  // namespace

void ChildProcess::release() {
  close_stdin();
  close_stdout();
  close_stderr();
  if (pid_ > 0 && !status_) reap_released_child(pid_);
  pid_ = -1;
  status_.reset();
}

void ChildProcess::kill() {
  // Once reaped, the id may belong to someone else; until then, even as a
  // zombie, the group id is still ours.
  if (pid_ > 0 && !status_ && child_state(pid_) != ChildState::reaped_elsewhere) ::kill(-pid_, SIGKILL);
}

std::expected<ChildProcess, std::string> spawn_process(const SpawnRequest& request) {
  ignore_sigpipe_once();
  auto prepared = prepare(request);
  if (!prepared) return std::unexpected(prepared.error());
  StreamFds fds;
  if (auto piped = make_pipes(request, fds); !piped) return std::unexpected(piped.error());
  auto pid = request.die_with_parent ? Spawner::instance().spawn(request, *prepared, fds)
                                     : spawn_plain(request, *prepared, fds);
  if (!pid) return std::unexpected(pid.error());
  ChildProcess child;
  child.pid_ = *pid;
  child.stdin_fd_ = std::exchange(fds.parent[0], -1);
  child.stdout_fd_ = std::exchange(fds.parent[1], -1);
  child.stderr_fd_ = std::exchange(fds.parent[2], -1);
  return child;
}

namespace {


// One output stream of a captured child: what is read goes to the chunk
// sink, the line sink, the tail or the kept head, as the options ask.
class StreamReader {
 public:
  StreamReader(std::string& kept, std::size_t limit, const std::function<void(std::string_view)>* chunks,
               const LineSink* lines, bool keep_last_cr, std::size_t tail, std::string& read_error)
      : kept_(kept),
        limit_(limit),
        chunks_(chunks != nullptr && *chunks ? chunks : nullptr),
        line_sink_(lines != nullptr && *lines ? lines : nullptr),
        lines_(keep_last_cr),
        tail_(tail > 0 ? std::optional<TailBuffer>(std::in_place, tail, tail) : std::nullopt),
        read_error_(read_error) {}

  // Reads what is there; false at the end of the stream or a read failure.
  bool read(int fd) {
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) return true;
      if (read_error_.empty()) read_error_ = base::errno_text(errno);
      return false;
    }
    if (got == 0) {
      if (line_sink_ != nullptr) (void)lines_.finish(*line_sink_);
      return false;
    }
    take(std::string_view(buffer, static_cast<std::size_t>(got)));
    return true;
  }
  // What the tail kept, into the run's text; whether its beginning was cut.
  bool settle() {
    if (!tail_) return false;
    kept_ = tail_->take();
    return tail_->cut();
  }

 private:
  void take(std::string_view chunk) {
    if (chunks_ != nullptr) {
      (*chunks_)(chunk);
    } else if (line_sink_ != nullptr) {
      (void)lines_.feed(chunk, *line_sink_);
    } else if (tail_) {
      tail_->append(chunk);
    } else if (kept_.size() < limit_) {
      kept_.append(chunk.substr(0, std::min(chunk.size(), limit_ - kept_.size())));
    }
  }

  std::string& kept_;
  std::size_t limit_;
  const std::function<void(std::string_view)>* chunks_;
  const LineSink* line_sink_;
  LineSplitter lines_;
  std::optional<TailBuffer> tail_;
  std::string& read_error_;
};

}  // namespace

std::expected<CapturedRun, std::string> run_and_capture(SpawnRequest request, const CaptureOptions& options) {
  // Inherit is kept as asked; anything else is read here.
  if (request.stdout_mode != OutputMode::Inherit) request.stdout_mode = OutputMode::Pipe;
  if (request.stderr_mode != OutputMode::Inherit) request.stderr_mode = OutputMode::Pipe;
  auto spawned = spawn_process(request);
  if (!spawned) return std::unexpected(spawned.error());
  return capture_child(std::move(*spawned), options);
}

std::expected<CapturedRun, std::string> capture_child(ChildProcess child, const CaptureOptions& options) {
  CapturedRun run;
  StreamReader out(run.out, options.stdout_limit, &options.stdout_sink, &options.stdout_lines,
                   options.keep_last_carriage_return, 0, run.read_error);
  StreamReader err(run.err, options.stderr_limit, nullptr, &options.stderr_lines, options.keep_last_carriage_return,
                   options.stderr_tail, run.read_error);
  std::size_t written = 0;
  if (child.stdin_fd() >= 0) {
    if (options.stdin_data.empty()) {
      child.close_stdin();
    } else {
      ::fcntl(child.stdin_fd(), F_SETFL, ::fcntl(child.stdin_fd(), F_GETFL) | O_NONBLOCK);
    }
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = options.time_limit ? std::optional(Clock::now() + *options.time_limit) : std::nullopt;
  bool leader_ended = false;
  bool reaped_elsewhere = false;  // then its id may be someone else's: never signalled
  Clock::time_point grace_end;
  const auto ended = [&] {
    const ChildState state = child_state(child.pid());
    reaped_elsewhere = state == ChildState::reaped_elsewhere;
    return state != ChildState::running;
  };

  for (;;) {
    if (options.cancel && options.cancel->load()) {
      run.cancelled = true;
      break;
    }
    if (deadline && Clock::now() >= *deadline) break;
    if (child.stdout_fd() < 0 && child.stderr_fd() < 0 && child.stdin_fd() < 0) {
      // Closed pipes do not mean an ended child (many programs close their
      // output before they exit): the group is killed only once it has ended.
      if (ended()) break;
      ::poll(nullptr, 0, 10);
      continue;
    }
    std::array<pollfd, 3> polled{};
    nfds_t count = 0;
    const int fds[3] = {child.stdout_fd(), child.stderr_fd(), child.stdin_fd()};
    for (int i = 0; i < 3; ++i) {
      if (fds[i] >= 0) polled[count++] = pollfd{fds[i], static_cast<short>(i == 2 ? POLLOUT : POLLIN), 0};
    }
    // Short ticks so a cancel flag or the time limit is seen soon.
    const int ready = ::poll(polled.data(), count, leader_ended ? 0 : 20);
    if (ready < 0 && errno != EINTR) return std::unexpected(base::errno_text(errno));
    for (nfds_t i = 0; i < count && ready > 0; ++i) {
      if (polled[i].revents == 0) continue;
      const int fd = polled[i].fd;
      if (fd == child.stdout_fd()) {
        if (!out.read(fd)) child.close_stdout();
      } else if (fd == child.stderr_fd()) {
        if (!err.read(fd)) child.close_stderr();
      } else if (fd == child.stdin_fd()) {
        const ssize_t put = ::write(fd, options.stdin_data.data() + written, options.stdin_data.size() - written);
        if (put > 0) written += static_cast<std::size_t>(put);
        // EPIPE (the child closed its input) ends our writing, nothing more.
        if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == options.stdin_data.size()) {
          child.close_stdin();
        }
      }
    }
    // Once the child has ended, what it wrote is read at once; a pipe still
    // open belongs to something it left behind, which does not hold the run.
    if (leader_ended && (ready == 0 || Clock::now() >= grace_end)) break;
    if (!leader_ended && ended()) {
      leader_ended = true;
      grace_end = Clock::now() + std::chrono::milliseconds(100);
    }
  }

  // Whatever of its group still runs (a cancel, a time limit, a grandchild
  // holding a pipe) ends with the run.
  if (!reaped_elsewhere) child.kill();
  auto status = child.wait();
  if (!status) return std::unexpected(status.error());
  run.status = *status;
  (void)out.settle();
  run.err_cut = err.settle();
  return run;
}

}  // namespace zelvane::process
