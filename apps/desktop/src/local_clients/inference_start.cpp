/*
 * Puts an inference server child process into the one slot the app state has for it and waits for
 * its port to answer. auto_start_inference_server runs the steps in order: installed models,
 * filled slot, health polling. The slot's lock covers the replacement of the child but not the
 * wait, so a second request can get in and join a child that is still loading.
 */
#include "zelvane/desktop/local_clients/inference_start.h"

#include <fmt/format.h>

#include "zelvane/ai_clients/console_lines.h"
#include "zelvane/ai_clients/server_health.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/local_ai/installed_models.h"
#include "zelvane/local_ai/sidecar_launch.h"

namespace zelvane::desktop::local_clients {

std::expected<InferenceStart, std::string> start_inference_in_slot(AppState& state, std::string_view started_line) {
  auto held = state.inference_server.lock();
  if (!held) return std::unexpected(std::move(held).error());
  auto& child = **held;
  if (child) {
    // A second request that finds the server silent while the first one's
    // child loads would otherwise end it and start over, again and again.
    const bool young = std::chrono::steady_clock::now() - child->started_at() < kYoungChildAge;
    if (young && child->running()) return InferenceStart::joined;
    // Also reached by an old child that still runs. The slot is emptied before the spawn, so a
    // failed spawn leaves it empty.
    child->kill_and_wait();
    child.reset();
  }
  auto started = local_ai::spawn_inference_server(local_ai_runtime(state));
  if (!started) return std::unexpected("Failed to start inference server: " + started.error());
  child = std::move(*started);
  ai_clients::print_notice(started_line);
  return InferenceStart::started;
}

bool wait_for_inference_server(AppState& state) {
  for (int attempt = 0; attempt < kInferenceWaitAttempts; ++attempt) {
    // Sleeps before each probe, the first included, so even a quick server costs one step.
    state.machine.sleep(kInferenceWaitStep);
    if (ai_clients::probe_health(state.inference_port)) {
      ai_clients::mark_models_loaded(state.models_loaded);
      return true;
    }
  }
  return false;
}

std::expected<void, std::string> auto_start_inference_server(AppState& state, bool log_missing) {
  const auto& env = state.machine.env;
  if (!local_ai::base_models_installed(state.models_dir, env)) {
    if (log_missing) local_ai::log_base_models_missing(state.models_dir, env);
    return std::unexpected(std::string("On-device AI models are not installed yet."));
  }
  auto started = start_inference_in_slot(
      state, fmt::format("[quorval] Auto-started inference server on port {}", state.inference_port));
  if (!started) return std::unexpected(std::move(started).error());
  // Running out of attempts does not stop the child. It stays in the slot, where a later call
  // joins it or, once it is no longer young, replaces it.
  if (!wait_for_inference_server(state)) {
    return std::unexpected(
        std::string("Inference server is starting up but not ready yet. Please try again in a moment."));
  }
  return {};
}

}  // namespace zelvane::desktop::local_clients
