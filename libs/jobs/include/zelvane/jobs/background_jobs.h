#pragma once
// The core's side channels beside the answers: events to the page and the
// count of background jobs a call left running.
//
// EventEmitter hands each event (a name and its payload as compact JSON text)
// to the one sink the window (or zelvane-dev) installed, in emission order per
// thread; without a sink events are dropped. BackgroundJobs counts jobs that
// outlive their command (export threads, proxy jobs, ...): a job holds a
// ticket while it runs, and wait_idle() waits for the count to reach zero.
// Both are thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string_view>

namespace zelvane::jobs {

class EventEmitter {
 public:
  using Sink = std::function<void(std::string_view event, std::string_view payload_json)>;
  void set_sink(Sink sink);
  void emit(std::string_view event, std::string_view payload_json) const;

 private:
  mutable std::mutex mutex_;
  Sink sink_;
};

class BackgroundJobs {
 public:
  class Ticket {
   public:
    explicit Ticket(BackgroundJobs& owner) : owner_(&owner) {}
    Ticket(Ticket&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Ticket& operator=(Ticket&&) = delete;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() {
      if (owner_ != nullptr) owner_->finish();
    }

   private:
    BackgroundJobs* owner_;
  };

  // Counts one job until the ticket ends.
  [[nodiscard]] Ticket begin();
  // True once no job runs; false when `timeout` passed first.
  [[nodiscard]] bool wait_idle(std::chrono::steady_clock::duration timeout);
  [[nodiscard]] std::size_t running() const;

 private:
  void finish();
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace zelvane::jobs
