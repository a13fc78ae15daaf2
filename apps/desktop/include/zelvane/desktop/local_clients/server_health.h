#pragma once
// The health of the two local servers, and the commands that report and start
// the inference server.
//
// GET /health (loopback_client.h, 5 s for the whole exchange; a limit run out
// is no answer) answers a status from 200 to 299 once a server can serve. The
// inference server's body is a HealthStatus, five fields in this order:
//   status (text, required), text_model_loaded (required), vision_model_loaded
//   (required), model_dir (text or null; absent: none), text_model_ever_loaded
//   (absent: false)
// read by net/reply_reading.h's rules; its array form holds four or five elements.
//
// Commands:
//   get_local_services      sync (state) -> {"inference_port","media_port","model_distribution_api"}
//   check_server_health     async (state) -> the HealthStatus of any reply, written
//                           back with its five keys (model_dir null when none);
//                           no reply: {"status":"offline", false, false, null, false};
//                           an unreadable body rejects with its text
//   get_server_status       async (state) -> {"running","ready","port","media_port",
//                           "models_installed","adapters_installed","text_model_cached",
//                           "model_dir","text_model_loaded"}
//   check_models_installed  async (state) -> whether the base models are on disk;
//                           false after log_base_models_missing's lines
//   start_inference_server  async (state) -> true (see inference_start.h for the start)
//
// The ready flag (AppState::models_loaded) is set only by a 2xx HealthStatus
// (check_server_health, get_server_status with text_model_loaded) or a 2xx
// answer after a start; a 503 "still loading" answer leaves it. It is never
// cleared.
//
// start_inference_server, in this order, stopping at the first message:
//   base models missing   log_base_models_missing, "On-device AI models are not
//                         installed yet. Use Set up on-device AI to download them (~4 GB)."
//   no Python runtime     "The on-device AI runtime is not installed. Use Set up
//                         on-device AI to download it."
//   no llama-server       "[quorval] llama-server not found (model_dir=M,
//                         LLAMA_SERVER_BIN=V)" on standard error, and "The on-device AI
//                         engine is not installed. Use Set up on-device AI to download
//                         it (~90 MB) — the model weights are already present."
//   /health answers 2xx   true; nothing is started
//   otherwise             start_inference_in_slot with "[quorval] Inference server
//                         started on port N" ("Failed to start inference server: " +
//                         cause), "[quorval] Waiting for inference server to become
//                         ready...", then at most 60 polls 2 s apart: "[quorval]
//                         Inference server is ready" (the flag set), or after the
//                         last "[quorval] Inference server started but not yet
//                         responding (will keep loading)"; true either way.
//
// Any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "zelvane/desktop/router/command_message.h"
#include "zelvane/net/exchange.h"

namespace zelvane::desktop {
class CommandContext;
struct AppState;
}  // namespace zelvane::desktop

namespace zelvane::desktop::local_clients {

struct HealthStatus {
  std::string status{};
  bool text_model_loaded = false;
  bool vision_model_loaded = false;
  std::optional<std::string> model_dir{};
  bool text_model_ever_loaded = false;

  friend bool operator==(const HealthStatus&, const HealthStatus&) = default;
};

// True when GET /health on the port answers 2xx; the body is not read.
[[nodiscard]] bool probe_health(std::uint16_t port);
// The HealthStatus of a 2xx reply whose body reads; none for no reply, another
// status or an unreadable body.
[[nodiscard]] std::optional<HealthStatus> fetch_health_status(std::uint16_t port);
// Any reply's body read as a HealthStatus: "error reading response body for
// url (U)" when it broke off, "error decoding response body" when it does not read.
[[nodiscard]] std::expected<HealthStatus, std::string> health_status_from_response(net::Response&& reply);
// The compact JSON object, keys in field order, model_dir null when none.
void append_health_status_json(std::string& out, const HealthStatus& health);

// Sets AppState::models_loaded under its lock (a poisoned lock is left alone).
void mark_models_loaded(AppState& state);
[[nodiscard]] bool models_loaded(AppState& state);

CommandAnswer get_local_services(CommandContext& context);
CommandAnswer check_server_health(CommandContext& context);
CommandAnswer get_server_status(CommandContext& context);
CommandAnswer check_models_installed(CommandContext& context);
CommandAnswer start_inference_server(CommandContext& context);

// The bodies of the last three, for tests.
[[nodiscard]] std::expected<HealthStatus, std::string> check_server_health(AppState& state);
[[nodiscard]] std::string server_status_json(AppState& state);
[[nodiscard]] std::expected<void, std::string> start_inference_server(AppState& state);

}  // namespace zelvane::desktop::local_clients
