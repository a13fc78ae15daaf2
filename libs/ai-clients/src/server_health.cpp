/*
 * Asks a server's health path how it is doing and keeps the shared flag that says the models have
 * loaded. Everything goes through health_exchange; the callers differ in how much they keep, from
 * a yes or no to the decoded status. Reading the body is separate from judging the HTTP status, so
 * an answer sent with an error status can still be decoded.
 */
#include "zelvane/ai_clients/server_health.h"

#include "zelvane/ai_clients/loopback_client.h"
#include "zelvane/net/reply_reading.h"

namespace zelvane::project_model {
namespace {
using ai_clients::HealthStatus;

// The defaulted row must stay last, and a new required row means raising the codec's 4 below.
constexpr Field<HealthStatus> kHealthStatusFields[] = {
    field<&HealthStatus::status>("status", Presence::Required),
    field<&HealthStatus::text_model_loaded>("text_model_loaded", Presence::Required),
    field<&HealthStatus::vision_model_loaded>("vision_model_loaded", Presence::Required),
    field<&HealthStatus::model_dir>("model_dir", Presence::OptionalWrittenNull),
    field<&HealthStatus::text_model_ever_loaded>("text_model_ever_loaded", Presence::Defaulted),
};
constexpr RecordDesc<HealthStatus> kHealthStatusDesc{"HealthStatus", kHealthStatusFields};
}  // namespace

// The fifth element may be missing from the array form: it has a default.
ZELVANE_REPLY_CODEC(HealthStatus, kHealthStatusDesc, 4)
}  // namespace zelvane::project_model

namespace zelvane::ai_clients {
namespace {
// A health reply is small: a flood is no answer to read.
constexpr std::uint64_t kHealthBodyLimit = std::uint64_t{1} << 20;
}  // namespace

// Success means only that an answer came; callers judge its status. The body may hold up to
// 1,048,576 bytes.
std::expected<net::Response, std::string> health_exchange(std::uint16_t port) {
  return loopback_exchange({.port = port, .path = "/health", .body_limit = kHealthBodyLimit});
}

bool probe_health(std::uint16_t port) {
  auto reply = health_exchange(port);
  return reply && reply->success();
}

// Unreachable, non-2xx and unreadable all become none, so use check_server_health where the
// difference matters.
std::optional<HealthStatus> fetch_health_status(std::uint16_t port) {
  auto reply = health_exchange(port);
  if (!reply || !reply->success()) return std::nullopt;
  auto health = health_status_from_response(std::move(*reply));
  if (!health) return std::nullopt;
  return std::move(*health);
}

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

// If the lock fails, the flag is left as it was and nobody is told; models_loaded then reads a
// failed lock as false.
void mark_models_loaded(base::PoisonableLock<bool>& flag) {
  if (auto loaded = flag.lock()) **loaded = true;
}

bool models_loaded(base::PoisonableLock<bool>& flag) {
  auto loaded = flag.lock();
  return loaded && **loaded;
}

std::expected<HealthStatus, std::string> check_server_health(const LocalServers& servers) {
  auto reply = health_exchange(servers.inference_port);
  // An unreachable server is a normal answer here, "offline" with nothing loaded, not an error.
  if (!reply) return HealthStatus{"offline", false, false, std::nullopt, false};
  // A 503 "still loading" is read and answered, but only a 2xx answer means ready.
  const bool ready = reply->success();
  auto health = health_status_from_response(std::move(*reply));
  if (health && ready) mark_models_loaded(*servers.models_loaded);
  return health;
}

}  // namespace zelvane::ai_clients
