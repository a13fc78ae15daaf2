/*
 * Starts the inference and media servers as child processes, waits for inference to answer its
 * health check, and reports the state of both setup and server as JSON. Each child lives in a slot
 * behind a lock, held while a start decides and spawns, so two requests cannot fill the same slot
 * at once. The wait for health comes after that lock is released. A shared flag remembers that the
 * models were once seen loaded; the wait and the status report both set it.
 */
#include "zelvane/ai_clients/runtime_servers.h"

#include <cstdint>

#include <fmt/format.h>

#include "zelvane/ai_clients/console_lines.h"
#include "zelvane/ai_clients/server_health.h"
#include "zelvane/local_ai/installed_models.h"
#include "zelvane/local_ai/runtime_discovery.h"
#include "zelvane/local_ai/sidecar_launch.h"
#include "zelvane/process/path_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::ai_clients {
namespace {
// server_status_json's answer.
struct ServerStatus {
  // Set by a 2xx health answer alone, so it stays true even when the body of that answer cannot be
  // decoded.
  bool running = false;
  // Can be true while running is false: the shared flag from an earlier success is enough.
  bool ready = false;
  std::uint32_t port = 0;
  std::uint32_t media_port = 0;
  bool models_installed = false;
  bool adapters_installed = false;
  bool text_model_cached = false;
  std::string model_dir{};
  bool text_model_loaded = false;
};
}  // namespace
}  // namespace zelvane::ai_clients

namespace zelvane::project_model {
namespace {
using ai_clients::ServerStatus;

// server_status_json writes in declaration order, so these rows fix the order of its keys.
constexpr Field<ServerStatus> kServerStatusFields[] = {
    field<&ServerStatus::running>("running", Presence::Required),
    field<&ServerStatus::ready>("ready", Presence::Required),
    field<&ServerStatus::port>("port", Presence::Required),
    field<&ServerStatus::media_port>("media_port", Presence::Required),
    field<&ServerStatus::models_installed>("models_installed", Presence::Required),
    field<&ServerStatus::adapters_installed>("adapters_installed", Presence::Required),
    field<&ServerStatus::text_model_cached>("text_model_cached", Presence::Required),
    field<&ServerStatus::model_dir>("model_dir", Presence::Required),
    field<&ServerStatus::text_model_loaded>("text_model_loaded", Presence::Required),
};
constexpr RecordDesc<ServerStatus> kServerStatusDesc{"ServerStatus", kServerStatusFields};
}  // namespace
}  // namespace zelvane::project_model

namespace zelvane::ai_clients {

// Success means a child process exists, not that it answers; wait_for_inference_server has to
// follow. A running child past kYoungChildAge is ended without a health check here, so call this
// only after finding the server silent.
std::expected<InferenceStart, std::string> start_inference_in_slot(const ServerSlots& slots,
                                                                   std::string_view started_line) {
  // Held until the function returns, spawn included. A second request blocks here, then finds the
  // young child and joins it. A lock that fails becomes the caller's error.
  auto held = slots.inference->lock();
  if (!held) return std::unexpected(std::move(held).error());
  // A reference into the slot: the reset and the assignment below change what the next holder of
  // the lock finds.
  auto& child = **held;
  if (child) {
    // A second request that finds the server silent while the first one's
    // child loads would otherwise end it and start over, again and again.
    const bool young = std::chrono::steady_clock::now() - child->started_at() < kYoungChildAge;
    // Both tests are needed: a young child that has already exited is replaced at once, and an old
    // one that still runs is taken as stuck.
    if (young && child->running()) return InferenceStart::joined;
    // The old process must be gone before the spawn, because its replacement is started from the
    // same runtime and so for the same port. Emptying the slot as well means a failed spawn leaves
    // no dead child behind.
    child->kill_and_wait();
    child.reset();
  }
  auto started = local_ai::spawn_inference_server(slots.runtime);
  if (!started) return std::unexpected("Failed to start inference server: " + started.error());
  child = std::move(*started);
  print_notice(started_line);
  return InferenceStart::started;
}

// Sleeps before each probe, so even a server that is already up costs one step. The total is at
// least kInferenceWaitAttempts times kInferenceWaitStep, plus the time the probes take. False
// means only "not yet": the child is left running and may still finish loading.
bool wait_for_inference_server(const ServerSlots& slots) {
  for (int attempt = 0; attempt < kInferenceWaitAttempts; ++attempt) {
    slots.runtime.machine.sleep(kInferenceWaitStep);
    if (probe_health(slots.runtime.inference_port)) {
      mark_models_loaded(*slots.models_loaded);
      return true;
    }
  }
  return false;
}

// Does not probe first, so the caller should already know the server is silent. Unlike
// start_inference_server, it reports a wait that runs out as an error, which suits a caller about
// to send a request.
std::expected<void, std::string> auto_start_inference_server(const ServerSlots& slots, bool log_missing) {
  const local_ai::Runtime& runtime = slots.runtime;
  const auto& env = runtime.machine.env;
  if (!local_ai::base_models_installed(runtime.models_dir, env)) {
    if (log_missing) local_ai::log_base_models_missing(runtime.models_dir, env);
    return std::unexpected(std::string("On-device AI models are not installed yet."));
  }
  auto started = start_inference_in_slot(
      slots, fmt::format("[quorval] Auto-started inference server on port {}", runtime.inference_port));
  if (!started) return std::unexpected(std::move(started).error());
  if (!wait_for_inference_server(slots)) {
    return std::unexpected(
        std::string("Inference server is starting up but not ready yet. Please try again in a moment."));
  }
  return {};
}

// Keeps a running child whatever its age, with no health check, and replaces only one that has
// exited. It does not wait, so on return the new server may not be listening yet.
std::expected<void, std::string> start_media_in_slot(const ServerSlots& slots) {
  auto held = slots.media->lock();
  if (!held) return std::unexpected(std::move(held).error());
  auto& child = **held;
  if (child) {
    if (child->running()) return {};
    child.reset();
  }
  auto started = local_ai::spawn_media_server(slots.runtime);
  if (!started) return std::unexpected(std::move(started).error());
  child = std::move(*started);
  print_notice(fmt::format("[quorval] Media server started on demand (port {})", slots.runtime.media_port));
  return {};
}

// Checks models, then Python runtime, then engine, so the user is told the first missing piece.
// These checks come before the probe and can fail even while a server is answering.
std::expected<void, std::string> start_inference_server(const ServerSlots& slots) {
  const local_ai::Runtime& runtime = slots.runtime;
  const auto& env = runtime.machine.env;
  if (!local_ai::base_models_installed(runtime.models_dir, env)) {
    local_ai::log_base_models_missing(runtime.models_dir, env);
    return std::unexpected(
        std::string("On-device AI models are not installed yet. Use Set up on-device AI to download them (~4 GB)."));
  }
  if (!local_ai::find_python_runtime(runtime.models_dir, env)) {
    return std::unexpected(
        std::string("The on-device AI runtime is not installed. Use Set up on-device AI to download it."));
  }
  if (!local_ai::find_llama_server(runtime.models_dir, env)) {
    print_error(fmt::format("[quorval] llama-server not found (model_dir={}, LLAMA_SERVER_BIN={})",
                            process::path_text(runtime.models_dir), env("LLAMA_SERVER_BIN").value_or("")));
    return std::unexpected(std::string(
        "The on-device AI engine is not installed. Use Set up on-device AI to download it (~90 MB) — the model "
        "weights are already present."));
  }
  // Must come before the slot is touched: start_inference_in_slot would end a healthy child that
  // is no longer young.
  if (probe_health(runtime.inference_port)) return {};
  auto started = start_inference_in_slot(
      slots, fmt::format("[quorval] Inference server started on port {}", runtime.inference_port));
  if (!started) return std::unexpected(std::move(started).error());
  print_notice("[quorval] Waiting for inference server to become ready...");
  if (wait_for_inference_server(slots)) {
    print_notice("[quorval] Inference server is ready");
  } else {
    print_notice("[quorval] Inference server started but not yet responding (will keep loading)");
  }
  // A wait that ran out still counts as success, since the child goes on loading.
  return {};
}

std::string server_status_json(const ServerSlots& slots) {
  const local_ai::Runtime& runtime = slots.runtime;
  ServerStatus status;
  const auto& env = runtime.machine.env;
  status.adapters_installed = local_ai::adapters_installed(runtime.models_dir);
  status.models_installed = local_ai::base_models_installed(runtime.models_dir, env);
  status.text_model_cached = status.models_installed;
  status.port = runtime.inference_port;
  status.media_port = runtime.media_port;
  status.model_dir = process::path_text(runtime.models_dir);
  // Uses the whole exchange and not probe_health, because the body is needed for
  // text_model_loaded. A 503 leaves running false and its body unread.
  if (auto reply = health_exchange(runtime.inference_port); reply && reply->success()) {
    status.running = true;
    if (auto health = health_status_from_response(std::move(*reply))) {
      status.text_model_loaded = health->text_model_loaded;
      if (status.text_model_loaded) mark_models_loaded(*slots.models_loaded);
    }
  }
  status.ready = status.text_model_loaded || models_loaded(*slots.models_loaded);
  std::string out;
  project_model::write_record_text(project_model::kServerStatusDesc, status, out, project_model::KeyOrder::Declaration);
  return out;
}

}  // namespace zelvane::ai_clients
