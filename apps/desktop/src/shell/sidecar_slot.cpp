/*
 * Stops the helper processes held in the application's slots, taking each child out under its
 * slot's lock before killing it and waiting for its end.
 */
#include "zelvane/desktop/shell/sidecar_slot.h"

#include <cstdio>
#include <string>

#include "zelvane/desktop/shell/app_state.h"

namespace zelvane::desktop {

void stop_sidecar(std::unique_ptr<SidecarProcess> child, std::string_view name) noexcept {
  std::fprintf(stdout, "[quorval] Shutting down %.*s...\n", static_cast<int>(name.size()), name.data());
  std::fflush(stdout);
  if (child) child->kill_and_wait();
}

void stop_slot(SidecarSlot& slot) noexcept {
  auto held = slot.lock();
  if (!held) return;
  // The move leaves the slot null, so a second stop finds nothing to do.
  if (auto child = std::move(**held)) stop_sidecar(std::move(child), slot.name());
}

void stop_all_sidecars(AppState& state) noexcept {
  stop_slot(state.inference_server);
  stop_slot(state.media_server);
  stop_slot(state.image_sidecar);
}

}  // namespace zelvane::desktop
