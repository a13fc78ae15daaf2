/*
 * Asks the local media server which narration engines it offers, decodes the JSON reply into a
 * vector, and can write such a vector back out as JSON. One field table serves both directions, so
 * the names read are also the names written. A fetch makes sure of the server, exchanges, checks
 * the status, takes the whole body and decodes it, in that order; the first step that fails ends
 * it with its own message.
 */
#include "zelvane/ai_clients/narration_engines.h"

#include "zelvane/ai_clients/media_requests.h"
#include "zelvane/net/http_status.h"
#include "zelvane/net/reply_reading.h"

namespace zelvane::project_model {
namespace {
using ai_clients::TtsEngineStatus;

// Row order matters: append_tts_engines_json writes in declaration order, so moving a row moves
// the key in its output.
constexpr Field<TtsEngineStatus> kTtsEngineStatusFields[] = {
    field<&TtsEngineStatus::engine>("engine", Presence::Required),
    field<&TtsEngineStatus::label>("label", Presence::Required),
    field<&TtsEngineStatus::available>("available", Presence::Required),
    field<&TtsEngineStatus::reason>("reason", Presence::Required),
    field<&TtsEngineStatus::voices>("voices", Presence::Required),
    field<&TtsEngineStatus::supports_voice_cloning>("supports_voice_cloning", Presence::Required),
    field<&TtsEngineStatus::supports_voice_design>("supports_voice_design", Presence::Required),
};
constexpr RecordDesc<TtsEngineStatus> kTtsEngineStatusDesc{"TtsEngineStatus", kTtsEngineStatusFields};
}  // namespace
ZELVANE_REPLY_CODEC(TtsEngineStatus, kTtsEngineStatusDesc)
}  // namespace zelvane::project_model

namespace zelvane::ai_clients {

std::expected<std::vector<TtsEngineStatus>, std::string> fetch_tts_engines(const LocalServers& servers,
                                                                           std::chrono::milliseconds limit) {
  constexpr std::string_view kUnreadable = "Narration service returned an unreadable response: ";
  if (auto ready = ensure_media_server(servers); !ready) return std::unexpected(std::move(ready).error());
  auto reply = loopback_exchange({.port = servers.media_port, .path = "/tts/engines", .limit = limit});
  if (!reply) return std::unexpected("Could not reach the narration service: " + reply.error());
  // Redirects count as errors too: a 302 stops here just as a 404 or 503 does, while a 200 goes on
  // to be decoded.
  if (reply->status >= 300 && reply->status <= 599) {
    return std::unexpected("Narration service error: " + net::status_error_text(reply->status, reply->message_url));
  }
  auto text = whole_body(std::move(*reply));
  if (!text) return std::unexpected(std::string(kUnreadable) + text.error());
  auto engines = net::read_reply<std::vector<TtsEngineStatus>>(*text);
  // The decoder's own error is dropped for a fixed text, so callers see one message whatever was
  // malformed.
  if (!engines) return std::unexpected(std::string(kUnreadable) + std::string(net::kDecodingErrorText));
  return engines;
}

void append_tts_engines_json(std::string& out, const std::vector<TtsEngineStatus>& engines) {
  project_model::Codec<std::vector<TtsEngineStatus>>::write_text(engines, out, project_model::KeyOrder::Declaration);
}

}  // namespace zelvane::ai_clients
