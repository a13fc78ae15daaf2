#pragma once
// What every long job shares: its cancel flag, its id and the registry that
// finds it by id.
//
//   CancelFlag   shared by the job, its registry and whoever may cancel it:
//                false at the start, set once (to true, never back); the job
//                looks at it at each of its polls.
//   ids          make_job_id: PREFIX "-" MILLIS, where MILLIS comes from one
//                process-wide source, max(wall clock in ms since 1970, last
//                answer + 1), so no two jobs ever share a number;
//                unique_job_id: a base, then base "-2", "-3", ... while taken.
//   JobRegistry  job id -> handle: a CancelFlag, or a record that holds one
//                as its member `cancel`. One poisonable lock, held for one map
//                operation at a time and never while another lock is taken by
//                the registry (it is a leaf: callers may hold theirs). An
//                observer hears of each registration after the lock is
//                released.
//
// Thread-safe throughout.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "zelvane/base/poisonable_lock.h"

namespace zelvane::jobs {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// A fresh flag, not set.
[[nodiscard]] CancelFlag make_cancel_flag();

// The next number of the process-wide id source (see above).
[[nodiscard]] std::uint64_t next_job_millis();
// PREFIX "-" next_job_millis()
[[nodiscard]] std::string make_job_id(std::string_view prefix);

// `base` when `taken(base)` is false, else the first of base "-2", "-3", ...
// that is not taken.
template <class Taken>
[[nodiscard]] std::string unique_job_id(const std::string& base, Taken&& taken) {
  std::string id = base;
  for (std::uint64_t n = 2; taken(std::as_const(id)); ++n) id = base + "-" + std::to_string(n);
  return id;
}

template <class Handle = CancelFlag>
class JobRegistry {
 public:
  using Map = std::map<std::string, Handle, std::less<>>;
  using Observer = std::function<void(const std::string& id)>;

  // `poisoned`: the message of every call once the lock is poisoned.
  explicit JobRegistry(std::string poisoned) : jobs_(std::move(poisoned)) {}

  // Inserts or replaces (and so releases) the id's entry: a later cancel then
  // reaches only the newer job. Then tells the observer, if any.
  [[nodiscard]] std::expected<void, std::string> register_job(std::string id, Handle handle) {
    {
      auto jobs = jobs_.lock();
      if (!jobs) return std::unexpected(std::move(jobs).error());
      (**jobs).insert_or_assign(id, std::move(handle));
    }
    Observer observer;
    {
      std::lock_guard lock(observer_mutex_);
      observer = observer_;
    }
    if (observer) observer(id);
    return {};
  }

  // Inserts the id's entry only when the id is free: false, nothing changed,
  // when a job holds it. Tells the observer of an insertion, as register_job.
  [[nodiscard]] std::expected<bool, std::string> register_new_job(std::string id, Handle handle) {
    {
      auto jobs = jobs_.lock();
      if (!jobs) return std::unexpected(std::move(jobs).error());
      if (!(**jobs).try_emplace(id, std::move(handle)).second) return false;
    }
    Observer observer;
    {
      std::lock_guard lock(observer_mutex_);
      observer = observer_;
    }
    if (observer) observer(id);
    return true;
  }

  // Removes the id's entry when there is one.
  std::expected<void, std::string> unregister_job(std::string_view id) {
    auto jobs = jobs_.lock();
    if (!jobs) return std::unexpected(std::move(jobs).error());
    if (const auto it = (**jobs).find(id); it != (**jobs).end()) (**jobs).erase(it);
    return {};
  }

  // The id's handle, or none.
  [[nodiscard]] std::expected<std::optional<Handle>, std::string> find(std::string_view id) {
    auto jobs = jobs_.lock();
    if (!jobs) return std::unexpected(std::move(jobs).error());
    const auto it = (**jobs).find(id);
    if (it == (**jobs).end()) return std::optional<Handle>();
    return std::optional<Handle>(it->second);
  }

  // Sets the id's flag; false when no job has exactly this id.
  [[nodiscard]] std::expected<bool, std::string> cancel(std::string_view id) {
    auto jobs = jobs_.lock();
    if (!jobs) return std::unexpected(std::move(jobs).error());
    const auto it = (**jobs).find(id);
    if (it == (**jobs).end()) return false;
    flag_of(it->second)->store(true);
    return true;
  }

  // The registered ids in byte order; none when the lock is poisoned.
  [[nodiscard]] std::vector<std::string> ids() {
    std::vector<std::string> out;
    if (auto jobs = jobs_.lock()) {
      for (const auto& entry : **jobs) out.push_back(entry.first);
    }
    return out;
  }

  // Called after each registration with the id, outside the lock (the
  // development harness cancels jobs through it).
  void set_observer(Observer observer) {
    std::lock_guard lock(observer_mutex_);
    observer_ = std::move(observer);
  }

  // The map under the lock, for a caller that chooses an id among those taken
  // (or a test): hold it briefly.
  [[nodiscard]] auto lock() { return jobs_.lock(); }

 private:
  static const CancelFlag& flag_of(const Handle& handle) {
    if constexpr (std::same_as<Handle, CancelFlag>) {
      return handle;
    } else {
      return handle.cancel;
    }
  }

  base::PoisonableLock<Map> jobs_;
  std::mutex observer_mutex_;
  Observer observer_;
};

}  // namespace zelvane::jobs
