#pragma once
// The local AI clients: the requests sent to the two servers of the on-device
// runtime (the inference server and the media server) on their loopback
// ports, and the records of their bodies and replies.
//
// Vocabulary (include/zelvane/ai_clients/):
//   local_servers.h       LocalServers: what a client needs of the runtime
//   loopback_client.h     one exchange with a local server, its limits and texts
//   server_health.h       GET /health, HealthStatus and the ready flag
//   media_requests.h      the media server's on-demand start and its two senders
//   chat.h, script_generation.h, embeddings.h, image_analysis.h,
//   transcription.h       the inference server's endpoints
//   narration_engines.h, narration_segments.h
//                         the media server's endpoints
// Replies are read by net/reply_reading.h's rules.
//
// A client owns nothing: it is handed a LocalServers made by its caller for
// the call (the application builds one from its state) and keeps no part of
// it. Starting a server is the runtime's business, reached through the
// record's two starters; a client decides only when to ask for one.
//
// Any thread, any number of calls at once, as far as the starters and the
// sleeper allow it (the application's are thread-safe).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "zelvane/base/poisonable_lock.h"

namespace zelvane::ai_clients {

struct LocalServers {
  std::uint16_t inference_port = 0;
  std::uint16_t media_port = 0;
  // Set once the inference server has answered a health check with 2xx (the
  // runtime's ready flag); never null while a client runs.
  base::PoisonableLock<bool>* models_loaded = nullptr;
  // Starts the inference server and waits until it answers; its messages pass
  // through unchanged. `log_missing`: print the diagnostic line when the base
  // models are missing.
  std::function<std::expected<void, std::string>(bool log_missing)> start_inference;
  // Starts the media server unless one is running or starting; no wait.
  std::function<std::expected<void, std::string>()> start_media;
  // True once the program is exiting: no server is started then.
  std::function<bool()> shutting_down;
  // Every wait for a server goes through it, so tests count the waits.
  std::function<void(std::chrono::milliseconds)> sleep;
};

}  // namespace zelvane::ai_clients
