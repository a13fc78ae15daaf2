/*
 * Asks the local inference server for its health, reports what is installed and running, and
 * starts the server on request. Health requests made here go through health_exchange, and their
 * bodies are decoded by health_status_from_response. The functions share the models_loaded flag in
 * AppState: a good health answer sets it, and server_status_json reads it back when it works out
 * readiness. The command functions at the end fetch the state, call the matching function on
 * AppState and turn the result into JSON or a rejection.
 */
#include "zelvane/desktop/local_clients/server_health.h"

#include <fmt/format.h>

#include "console.h"
#include "zelvane/desktop/local_ai/installed_models.h"
#include "zelvane/desktop/local_ai/runtime_discovery.h"
#include "zelvane/desktop/local_ai/sidecar_launch.h"
#include "zelvane/desktop/local_clients/inference_start.h"
#include "zelvane/desktop/local_clients/loopback_client.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/desktop/shell/local_services.h"
#include "zelvane/net/reply_reading.h"

namespace zelvane::desktop::local_clients {
namespace {

// get_local_services' answer.
struct LocalServices {
  std::uint32_t inference_port = 0;
  std::uint32_t media_port = 0;
  std::string model_distribution_api{};
};

// get_server_status' answer.
struct ServerStatus {
  // True once /health gave a successful status, whether or not the body could be decoded.
  bool running = false;
  // Derived last, from text_model_loaded and the shared flag, so it can be true when the current
  // reply reports no loaded text model.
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
}  // namespace zelvane::desktop::local_clients

namespace zelvane::project_model {
namespace {
using desktop::local_clients::HealthStatus;
using desktop::local_clients::LocalServices;
using desktop::local_clients::ServerStatus;

// Only text_model_ever_loaded may be left out of a reply object, in which case it takes its
// default. This table serves both reading the server's reply and writing the command's answer, so
// a key changed here changes both.
constexpr Field<HealthStatus> kHealthStatusFields[] = {
    field<&HealthStatus::status>("status", Presence::Required),
    field<&HealthStatus::text_model_loaded>("text_model_loaded", Presence::Required),
    field<&HealthStatus::vision_model_loaded>("vision_model_loaded", Presence::Required),
    field<&HealthStatus::model_dir>("model_dir", Presence::OptionalWrittenNull),
    field<&HealthStatus::text_model_ever_loaded>("text_model_ever_loaded", Presence::Defaulted),
};
constexpr RecordDesc<HealthStatus> kHealthStatusDesc{"HealthStatus", kHealthStatusFields};

constexpr Field<LocalServices> kLocalServicesFields[] = {
    field<&LocalServices::inference_port>("inference_port", Presence::Required),
    field<&LocalServices::media_port>("media_port", Presence::Required),
    field<&LocalServices::model_distribution_api>("model_distribution_api", Presence::Required),
};
constexpr RecordDesc<LocalServices> kLocalServicesDesc{"LocalServices", kLocalServicesFields};

// The order of these entries is the order of the keys in the answer, because server_status_json
// writes with KeyOrder::Declaration.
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

// The fifth element may be missing from the array form: it has a default.
template <>
struct Codec<HealthStatus> : net::ReplyRecordCodec<HealthStatus, kHealthStatusDesc, 4> {};
}  // namespace zelvane::project_model

namespace zelvane::desktop::local_clients {
namespace {

// A health reply is small: a flood is no answer to read.
constexpr std::uint64_t kHealthBodyLimit = std::uint64_t{1} << 20;

// The body limit is 1 << 20, which is 1,048,576 bytes.
std::expected<net::Response, std::string> health_exchange(std::uint16_t port) {
  return loopback_exchange({.port = port, .path = "/health", .body_limit = kHealthBodyLimit});
}

}  // namespace

// Looks at the status alone. A server that answers 503 while loading counts as not healthy here,
// and a 2xx with an unreadable body counts as healthy.
bool probe_health(std::uint16_t port) {
  auto reply = health_exchange(port);
  return reply && reply->success();
}

// Folds an unreachable server, an unsuccessful status and an undecodable body into one nullopt.
// Callers that must tell these apart use check_server_health.
std::optional<HealthStatus> fetch_health_status(std::uint16_t port) {
  auto reply = health_exchange(port);
  if (!reply || !reply->success()) return std::nullopt;
  auto health = health_status_from_response(std::move(*reply));
  if (!health) return std::nullopt;
  return std::move(*health);
}

// Does not look at the status, so a caller that cares must read it before moving the reply in.
std::expected<HealthStatus, std::string> health_status_from_response(net::Response&& reply) {
  auto body = whole_body(std::move(reply));
  if (!body) return std::unexpected(std::move(body).error());
  auto health = net::read_reply<HealthStatus>(*body);
  if (!health) return std::unexpected(std::string(net::kDecodingErrorText));
  return health;
}

void append_health_status_json(std::string& out, const HealthStatus& health) {
  project_model::Codec<HealthStatus>::write_text(health, out);
}

// The flag is only ever raised here. If the lock cannot be had, the call does nothing and reports
// nothing.
void mark_models_loaded(AppState& state) {
  if (auto loaded = state.models_loaded.lock()) **loaded = true;
}

// A lock that cannot be had reads as "not loaded".
bool models_loaded(AppState& state) {
  auto loaded = state.models_loaded.lock();
  return loaded && **loaded;
}

// Has three kinds of result: an "offline" status when no reply came, the server's own status when
// the body decodes, and an error when a reply came but its body could not be read.
std::expected<HealthStatus, std::string> check_server_health(AppState& state) {
  auto reply = health_exchange(state.inference_port);
  // An unreachable server is an ordinary answer, not an error, so the command still resolves with
  // a status to show.
  if (!reply) return HealthStatus{"offline", false, false, std::nullopt, false};
  // A 503 "still loading" is read and answered, but only a 2xx answer means ready.
  const bool ready = reply->success();
  auto health = health_status_from_response(std::move(*reply));
  // A decoded 2xx is enough to raise the flag, even if text_model_loaded is false in it. A 503
  // body is returned without touching the flag.
  if (health && ready) mark_models_loaded(state);
  return health;
}

// Cannot fail: whatever the server does not supply keeps the false defaults of ServerStatus, while
// the install checks, ports and folder come from the local state.
std::string server_status_json(AppState& state) {
  ServerStatus status;
  const auto& env = state.machine.env;
  status.adapters_installed = local_ai::adapters_installed(state.models_dir);
  status.models_installed = local_ai::base_models_installed(state.models_dir, env);
  // There is no separate check for the text model; this repeats the base model result.
  status.text_model_cached = status.models_installed;
  status.port = state.inference_port;
  status.media_port = state.media_port;
  status.model_dir = path_text(state.models_dir);
  if (auto reply = health_exchange(state.inference_port); reply && reply->success()) {
    status.running = true;
    // A body that does not decode leaves running true and text_model_loaded false.
    if (auto health = health_status_from_response(std::move(*reply))) {
      status.text_model_loaded = health->text_model_loaded;
      if (status.text_model_loaded) mark_models_loaded(state);
    }
  }
  // Example: a 2xx reply with text_model_loaded false, after the flag was raised earlier, gives
  // false || true, so ready is true.
  status.ready = status.text_model_loaded || models_loaded(state);
  std::string out;
  project_model::write_record_text(project_model::kServerStatusDesc, status, out, project_model::KeyOrder::Declaration);
  return out;
}

// Checks the models, then the Python runtime, then the engine, and the first one missing decides
// the message the user gets. These checks run before the probe, so a missing part is reported even
// while a server is already answering.
std::expected<void, std::string> start_inference_server(AppState& state) {
  const auto& env = state.machine.env;
  if (!local_ai::base_models_installed(state.models_dir, env)) {
    local_ai::log_base_models_missing(state.models_dir, env);
    return std::unexpected(
        std::string("On-device AI models are not installed yet. Use Set up on-device AI to download them (~4 GB)."));
  }
  if (!local_ai::find_python_runtime(state.models_dir, env)) {
    return std::unexpected(
        std::string("The on-device AI runtime is not installed. Use Set up on-device AI to download it."));
  }
  if (!local_ai::find_llama_server(state.models_dir, env)) {
    // The console line carries the folder and the override variable for diagnosis; the returned
    // message leaves them out.
    print_error(fmt::format("[quorval] llama-server not found (model_dir={}, LLAMA_SERVER_BIN={})",
                            path_text(state.models_dir), env("LLAMA_SERVER_BIN").value_or("")));
    return std::unexpected(std::string(
        "The on-device AI engine is not installed. Use Set up on-device AI to download it (~90 MB) — the model "
        "weights are already present."));
  }
  // A server that already answers is success, and no second one is started on the port.
  if (probe_health(state.inference_port)) return {};
  auto started = start_inference_in_slot(
      state, fmt::format("[quorval] Inference server started on port {}", state.inference_port));
  if (!started) return std::unexpected(std::move(started).error());
  print_notice("[quorval] Waiting for inference server to become ready...");
  // Running out of patience here is not a failure: both branches lead to success, because loading
  // goes on after this call returns. Callers must therefore not take success to mean that requests
  // will be answered yet.
  if (wait_for_inference_server(state)) {
    print_notice("[quorval] Inference server is ready");
  } else {
    print_notice("[quorval] Inference server started but not yet responding (will keep loading)");
  }
  return {};
}

CommandAnswer get_local_services(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  const LocalServices services{(*state)->inference_port, (*state)->media_port,
                               model_distribution_api_base((*state)->machine.env)};
  std::string out;
  project_model::write_record_text(project_model::kLocalServicesDesc, services, out,
                                   project_model::KeyOrder::Declaration);
  return CommandAnswer::json(std::move(out));
}

// Rejects when the state is unavailable or a reply's body cannot be read or decoded. An offline
// server resolves normally, with "offline" as its status.
CommandAnswer check_server_health(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto health = check_server_health(**state);
  if (!health) return CommandAnswer::rejected(std::move(health).error());
  std::string out;
  append_health_status_json(out, *health);
  return CommandAnswer::json(std::move(out));
}

CommandAnswer get_server_status(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  return CommandAnswer::json(server_status_json(**state));
}

// The answer is the bare JSON word true or false. Missing models are logged but do not reject the
// command.
CommandAnswer check_models_installed(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  const AppState& s = **state;
  if (local_ai::base_models_installed(s.models_dir, s.machine.env)) return CommandAnswer::json("true");
  local_ai::log_base_models_missing(s.models_dir, s.machine.env);
  return CommandAnswer::json("false");
}

// Answers true both when the server is ready and when it was started but is still loading, so
// readiness has to be asked for separately.
CommandAnswer start_inference_server(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  if (auto started = start_inference_server(**state); !started) {
    return CommandAnswer::rejected(std::move(started).error());
  }
  return CommandAnswer::json("true");
}

}  // namespace zelvane::desktop::local_clients
