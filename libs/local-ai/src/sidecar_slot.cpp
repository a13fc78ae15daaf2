/*
 * Ends the child process held by a slot: the child is moved out of the slot first, so a later stop
 * finds it empty, then killed and waited for.
 */
#include "zelvane/local_ai/sidecar_slot.h"

#include <cstdio>
#include <string>

namespace zelvane::local_ai {

void stop_sidecar(std::unique_ptr<SidecarProcess> child, std::string_view name) noexcept {
  std::fprintf(stdout, "[quorval] Shutting down %.*s...\n", static_cast<int>(name.size()), name.data());
  std::fflush(stdout);
  if (child) child->kill_and_wait();
}

void stop_slot(SidecarSlot& slot) noexcept {
  auto held = slot.lock();
  if (!held) return;
  if (auto child = std::move(**held)) stop_sidecar(std::move(child), slot.name());
}

}  // namespace zelvane::local_ai
