/*
 * Runs work on two thread pools: spawned tasks that nobody waits for one by one, and blocking work
 * whose caller waits for the outcome. Spawned tasks are counted under a mutex so that drain can
 * wait until none is left, while blocking work reports back through a promise.
 */
#include "zelvane/desktop/router/async_runtime.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace zelvane::desktop {

struct AsyncRuntime::Impl {
  Impl(std::size_t workers, std::size_t blocking) : pool(workers), blocking_pool(blocking) {}
  boost::asio::thread_pool pool;
  boost::asio::thread_pool blocking_pool;
  std::atomic<std::uint64_t> next_task_id{1};
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;
};

AsyncRuntime::AsyncRuntime(std::size_t workers, std::size_t blocking_threads)
    : impl_(std::make_unique<Impl>(workers, blocking_threads)) {}

AsyncRuntime::~AsyncRuntime() {
  // Spawned tasks may still post blocking work, so they are finished and their pool joined before
  // the blocking pool is.
  drain();
  impl_->pool.join();
  impl_->blocking_pool.join();
}

void AsyncRuntime::spawn(std::move_only_function<void()> task) {
  {
    std::lock_guard lock(impl_->mutex);
    // Counted before posting, so a drain that starts right after spawn returns cannot miss a task
    // that has not begun.
    ++impl_->running;
  }
  // Asio wants copyable handlers here; the shared box keeps the task move-only.
  auto box = std::make_shared<std::move_only_function<void()>>(std::move(task));
  // The plain pointer to Impl stays valid because the destructor joins this pool before Impl is
  // freed.
  boost::asio::post(impl_->pool, [impl = impl_.get(), box] {
    // A task that breaks the no-throw rule must not end the process, but what it
    // threw is a bug to be found: it goes to standard error.
    try {
      (*box)();
    } catch (const std::exception& e) {
      fmt::print(stderr, "zelvane: a spawned task threw: {}\n", e.what());
    } catch (...) {
      fmt::print(stderr, "zelvane: a spawned task threw an exception of unknown type\n");
    }
    std::lock_guard lock(impl->mutex);
    if (--impl->running == 0) impl->idle.notify_all();
  });
}

// Keep callers off the blocking pool itself: if each of its threads waited here, none would be
// left to run the work.
std::expected<void, std::string> AsyncRuntime::run_blocking(std::move_only_function<void()> work) {
  const std::uint64_t id = impl_->next_task_id.fetch_add(1);
  auto box = std::make_shared<std::move_only_function<void()>>(std::move(work));
  auto done = std::make_shared<std::promise<std::string>>();
  auto outcome = done->get_future();
  boost::asio::post(impl_->blocking_pool, [box, done, id] {
    // An empty text stands for success. Both failure messages contain the task id, so a failure is
    // never empty.
    std::string failure;
    try {
      (*box)();
    } catch (const std::exception& e) {
      failure = fmt::format("task {} panicked with message \"{}\"", id, e.what());
    } catch (...) {
      failure = fmt::format("task {} panicked", id);
    }
    done->set_value(std::move(failure));
  });
  std::string failure = outcome.get();
  if (!failure.empty()) return std::unexpected(std::move(failure));
  return {};
}

void AsyncRuntime::drain() {
  std::unique_lock lock(impl_->mutex);
  impl_->idle.wait(lock, [this] { return impl_->running == 0; });
}

}  // namespace zelvane::desktop
