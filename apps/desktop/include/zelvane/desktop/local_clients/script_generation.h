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

#include "zelvane/desktop/local_clients/loopback_client.h"
#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {
class CommandContext;
struct AppState;
}  // namespace zelvane::desktop

namespace zelvane::desktop::local_clients {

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

[[nodiscard]] std::expected<GenerateScriptResult, std::string> request_script_generation(
    AppState& state, const GenerateScriptPayload& payload, std::chrono::milliseconds limit = kScriptLimit);

CommandAnswer generate_script(CommandContext& context);

}  // namespace zelvane::desktop::local_clients
