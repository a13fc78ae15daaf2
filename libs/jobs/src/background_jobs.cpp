/*
 * Both classes guard their state with a mutex, and a Ticket's destructor calls finish(), which
 * wakes wait_idle() when the count reaches zero.
 */
#include "zelvane/jobs/background_jobs.h"

namespace zelvane::jobs {

void EventEmitter::set_sink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void EventEmitter::emit(std::string_view event, std::string_view payload_json) const {
  // The sink runs under this lock, so it must not call emit() or set_sink() on the same emitter.
  std::lock_guard lock(mutex_);  // one event at a time reaches the sink, whole
  if (sink_) sink_(event, payload_json);
}

BackgroundJobs::Ticket BackgroundJobs::begin() {
  std::lock_guard lock(mutex_);
  ++running_;
  return Ticket(*this);
}

void BackgroundJobs::finish() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

bool BackgroundJobs::wait_idle(std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mutex_);
  // The count is tested before sleeping, so a zero timeout simply probes it.
  return idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

std::size_t BackgroundJobs::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace zelvane::jobs
