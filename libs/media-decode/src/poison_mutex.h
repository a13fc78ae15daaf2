#pragma once
// A mutex that remembers a holder that left by an exception (the caches'
// "poisoned" lock). lock() answers none once poisoned, with the mutex
// released; callers then bypass (caches) or fail (the decoder pool).

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace zelvane::media_decode {

class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), entry_(other.entry_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > entry_) owner_->poisoned_.store(true);
    }
    void unlock() {
      owner_ = nullptr;
      lock_.unlock();
    }

   private:
    friend class PoisonMutex;
    Guard(PoisonMutex& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), entry_(std::uncaught_exceptions()) {}
    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int entry_;
  };

  [[nodiscard]] std::optional<Guard> lock() {
    std::unique_lock<std::mutex> held(mutex_);
    if (poisoned_.load()) return std::nullopt;
    return Guard(*this, std::move(held));
  }
  [[nodiscard]] bool poisoned() const { return poisoned_.load(); }
  // Marks the mutex poisoned (tests).
  void poison() { poisoned_.store(true); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace zelvane::media_decode
