#pragma once
// The narration engines the local media server offers.
//
//   list_tts_engines  async (state), no arguments -> [TtsEngineStatus...] in the server's order
//
// ensure_media_server first (its message unchanged), then GET /tts/engines
// (limit 30 s). The reply is an array of TtsEngineStatus, each {"engine",
// "label", "available", "reason" (text; null is refused), "voices" (any JSON
// values, passed on), "supports_voice_cloning", "supports_voice_design"} or the
// seven as an array; the answer writes them back in this order.
//
//   no reply status        "Could not reach the narration service: " + client text
//   a status from 300 to 599 (no redirect is a result)
//                          "Narration service error: " + "HTTP status client error (404
//                          Not Found) for url (U)" and the like; the body is not read
//   the body broken off    "Narration service returned an unreadable response: " + client text
//   a body that does not read  "Narration service returned an unreadable response: error
//                          decoding response body"
//
// Any thread.

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "zelvane/ai_clients/local_servers.h"
#include "zelvane/ai_clients/loopback_client.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::ai_clients {

struct TtsEngineStatus {
  std::string engine{};
  std::string label{};
  bool available = false;
  std::string reason{};
  std::vector<project_model::JsonBox> voices{};
  bool supports_voice_cloning = false;
  bool supports_voice_design = false;
};

[[nodiscard]] std::expected<std::vector<TtsEngineStatus>, std::string> fetch_tts_engines(
    const LocalServers& servers, std::chrono::milliseconds limit = kTtsEnginesLimit);

// The command's answer: the list written back, keys in the order above.
void append_tts_engines_json(std::string& out, const std::vector<TtsEngineStatus>& engines);

}  // namespace zelvane::ai_clients
