#pragma once
// A video script written or reworked by the local inference server.
//
//   generate_script  async (state) {"payload": GenerateScriptPayload} ->
//                    {"script": TEXT, "source": TEXT or null}
//
// GenerateScriptPayload: topic, tone, duration (texts), revision and
// previousScript (optional texts; null is none). The earlier script may also
// be named "previous_script"; both names in one object are refused as
// "duplicate field `previousScript`". The array form holds exactly these five.
//
// POST /generate-script (limit 90 s; the server is never started or probed),
// body keys in byte order, absent ones left out:
//   {"duration","previousScript","revision","tone","topic"}
// The reply: {"script": text, "source": text or null/absent}, or [script, source].
//
//   no reply status        "Failed to reach inference server: " + client text
//   a status outside 2xx   "Script generation failed (HTTP 500 Internal Server Error): " + body text
//   a 2xx body broken off  the client's text
//   a 2xx body that does not read  "error decoding response body"
//
// Any thread.

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "zelvane/ai_clients/local_servers.h"
#include "zelvane/ai_clients/loopback_client.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::ai_clients {

struct GenerateScriptPayload {
  std::string topic{};
  std::string tone{};
  std::string duration{};
  std::optional<std::string> revision{};
  std::optional<std::string> previous_script{};
};

struct GenerateScriptResult {
  std::string script{};
  std::optional<std::string> source{};
};

// The argument's description (also the request body's, keys in byte order);
// the argument's reader adds the second name of previousScript.
extern const project_model::RecordDesc<GenerateScriptPayload> kScriptPayloadDesc;

[[nodiscard]] std::expected<GenerateScriptResult, std::string> request_script_generation(
    const LocalServers& servers, const GenerateScriptPayload& payload, std::chrono::milliseconds limit = kScriptLimit);

// The command's answer {"script", "source"}.
void append_script_result_json(std::string& out, const GenerateScriptResult& result);

}  // namespace zelvane::ai_clients
