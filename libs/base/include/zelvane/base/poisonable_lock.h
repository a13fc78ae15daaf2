#pragma once
// A value behind a mutex that remembers a failed holder.
//
// C++ mutexes do not poison, so the mark is kept here: a holder that leaves its
// scope by an exception, or that calls poison() after leaving the value half
// changed, marks the lock poisoned. From then on every lock() answers the lock's
// poisoned message ("editor history lock poisoned", ...) instead of a guard, and
// the guarded value is never seen again. Nothing clears the mark.
//
// Thread-safe: any thread may lock; a guard belongs to the thread that took it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace zelvane::base {

template <class T>
class PoisonableLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->poisoned_.store(true, std::memory_order_release);
      }
    }

    T& operator*() const noexcept { return owner_->value_; }
    T* operator->() const noexcept { return &owner_->value_; }

    // Marks the lock poisoned; the holder keeps the value until the guard ends.
    void poison() noexcept { owner_->poisoned_.store(true, std::memory_order_release); }

   private:
    friend class PoisonableLock;
    Guard(PoisonableLock& owner, std::unique_lock<std::mutex> lock) noexcept
        : owner_(&owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

    PoisonableLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  explicit PoisonableLock(std::string poisoned_message, T value = T{})
      : poisoned_message_(std::move(poisoned_message)), value_(std::move(value)) {}
  PoisonableLock(const PoisonableLock&) = delete;
  PoisonableLock& operator=(const PoisonableLock&) = delete;

  // Takes the lock, or answers the poisoned message with the lock released.
  [[nodiscard]] std::expected<Guard, std::string> lock() {
    std::unique_lock<std::mutex> held(mutex_);
    if (poisoned_.load(std::memory_order_acquire)) {
      held.unlock();
      return std::unexpected(poisoned_message_);
    }
    return Guard(*this, std::move(held));
  }

  // Waits on `cv` with the guard's lock released meanwhile, until `ready()`
  // holds (checked under the lock) or `deadline` passes: false on time-out.
  // The wait ends too when the lock was poisoned meanwhile (see poisoned()).
  template <class Ready>
  bool wait_until(Guard& guard, std::condition_variable& cv, std::chrono::steady_clock::time_point deadline,
                  Ready ready) {
    return cv.wait_until(guard.lock_, deadline, [&] { return poisoned() || ready(); });
  }
  template <class Ready>
  void wait(Guard& guard, std::condition_variable& cv, Ready ready) {
    cv.wait(guard.lock_, [&] { return poisoned() || ready(); });
  }

  [[nodiscard]] bool poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }
  [[nodiscard]] const std::string& poisoned_message() const noexcept { return poisoned_message_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  const std::string poisoned_message_;
  T value_;
};

}  // namespace zelvane::base
