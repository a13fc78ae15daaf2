/*
 * Starts a pthread with the requested stack size, hands it a heap copy of the body, then joins or
 * detaches it.
 */
#include "zelvane/jobs/job_thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace zelvane::jobs {

std::expected<void, std::string> run_with_stack(std::size_t stack_bytes, std::function<void()> body, bool join) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  pthread_attr_setstacksize(&attr, stack_bytes);
  // On the heap because a detached thread may outlive this call; the new thread frees it after
  // running, and this function frees it only when creation fails.
  auto* owned = new std::function<void()>(std::move(body));
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
        (*fn)();
        return nullptr;
      },
      owned);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete owned;
    return std::unexpected(std::string(std::strerror(rc)));
  }
  if (join) {
    pthread_join(thread, nullptr);
  } else {
    pthread_detach(thread);
  }
  return {};
}

}  // namespace zelvane::jobs
