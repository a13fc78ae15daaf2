#pragma once
// The health of the two local servers and the inference server's ready flag.
//
// GET /health (loopback_client.h, 5 s for the whole exchange; a limit run out
// is no answer) answers a status from 200 to 299 once a server can serve. The
// inference server's body is a HealthStatus, five fields in this order:
//   status (text, required), text_model_loaded (required), vision_model_loaded
//   (required), model_dir (text or null; absent: none), text_model_ever_loaded
//   (absent: false)
// read by net/reply_reading.h's rules; its array form holds four or five elements.
//
// The ready flag (LocalServers::models_loaded) is set only by a 2xx
// HealthStatus (check_server_health) or a 2xx answer after a start; a 503
// "still loading" answer leaves it. It is never cleared.
//
// check_server_health: the HealthStatus of any reply; no reply gives
// {"offline", false, false, none, false}; an unreadable body its text.
//
// Any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "zelvane/ai_clients/local_servers.h"
#include "zelvane/base/poisonable_lock.h"
#include "zelvane/net/exchange.h"

namespace zelvane::ai_clients {

struct HealthStatus {
  std::string status{};
  bool text_model_loaded = false;
  bool vision_model_loaded = false;
  std::optional<std::string> model_dir{};
  bool text_model_ever_loaded = false;

  friend bool operator==(const HealthStatus&, const HealthStatus&) = default;
};

// GET /health on the port: the reply once a status has arrived (at most 1 MiB
// of body), else the client's text.
[[nodiscard]] std::expected<net::Response, std::string> health_exchange(std::uint16_t port);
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

// Sets the ready flag under its lock (a poisoned lock is left alone).
void mark_models_loaded(base::PoisonableLock<bool>& flag);
[[nodiscard]] bool models_loaded(base::PoisonableLock<bool>& flag);

[[nodiscard]] std::expected<HealthStatus, std::string> check_server_health(const LocalServers& servers);

}  // namespace zelvane::ai_clients
