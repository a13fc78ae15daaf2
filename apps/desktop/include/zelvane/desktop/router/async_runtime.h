#pragma once
// The shared async runtime of the command router: worker threads on which
// asynchronous commands run detached, and a blocking pool for work that blocks
// for long (preview frames, ffmpeg runs, loopback waits).
//
// Thread-safe. The destructor waits for every spawned task to finish.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace zelvane::desktop {

class AsyncRuntime {
 public:
  explicit AsyncRuntime(std::size_t workers = 4, std::size_t blocking_threads = 8);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Runs the task on a worker; nobody waits for it. A task must not throw: the
  // router's command futures catch everything and answer. What a task throws
  // anyway is written to standard error and the task counts as finished.
  void spawn(std::move_only_function<void()> task);

  // Runs `work` on the blocking pool and waits for it. A task that throws is a
  // failure described as "task N panicked with message \"...\"" (or "task N
  // panicked" when the exception carries no message).
  [[nodiscard]] std::expected<void, std::string> run_blocking(std::move_only_function<void()> work);

  // Waits until every task spawned so far has finished.
  void drain();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelvane::desktop
