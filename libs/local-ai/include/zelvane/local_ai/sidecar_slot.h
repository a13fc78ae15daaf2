#pragma once
// The slots that hold the local AI servers this program started.
//
// A SidecarProcess is one running child (the process library spawns
// them); a slot is a poisonable lock over at most one. Putting a child into an
// occupied slot releases the earlier child's handles without stopping it. The
// shutdown takes each child out under its slot's lock and stops it there, so
// a start path that holds the lock delays that slot's shutdown.

#include <chrono>
#include <memory>
#include <string_view>

#include "zelvane/base/poisonable_lock.h"

namespace zelvane::local_ai {

class SidecarProcess {
 public:
  virtual ~SidecarProcess() = default;  // releases the handles, never kills
  // Ends the process forcibly and waits for it without a time limit; errors
  // (an already exited process included) are ignored.
  virtual void kill_and_wait() noexcept = 0;
  // False once the process has ended, asked without waiting; a question that
  // fails counts as still running.
  [[nodiscard]] virtual bool running() noexcept { return true; }
  // When the handle was made, that is when the process started.
  [[nodiscard]] virtual std::chrono::steady_clock::time_point started_at() const noexcept { return started_at_; }

 private:
  std::chrono::steady_clock::time_point started_at_ = std::chrono::steady_clock::now();
};

class SidecarSlot : public base::PoisonableLock<std::unique_ptr<SidecarProcess>> {
 public:
  explicit SidecarSlot(std::string_view name)
      : base::PoisonableLock<std::unique_ptr<SidecarProcess>>(std::string(name) + " slot poisoned"), name_(name) {}
  // "inference server", "media server", "image sidecar"
  [[nodiscard]] std::string_view name() const noexcept { return name_; }

 private:
  std::string_view name_;
};

// Prints "[quorval] Shutting down NAME...", kills and waits; never fails.
void stop_sidecar(std::unique_ptr<SidecarProcess> child, std::string_view name) noexcept;

// Empties the slot under its lock and stops what it held; an empty slot prints
// nothing. A poisoned slot is left alone.
void stop_slot(SidecarSlot& slot) noexcept;

}  // namespace zelvane::local_ai
