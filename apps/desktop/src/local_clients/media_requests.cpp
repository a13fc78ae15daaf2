/*
 * Sends JSON posts to the local media server, starting it first when its port does not answer.
 * Both public post functions go through post_to_media, which calls ensure_media_server before the
 * exchange, so callers need no start of their own. They differ in how they judge the reply:
 * post_media_json takes the error text from the body, post_media_bytes from the status.
 */
#include "zelvane/desktop/local_clients/media_requests.h"

#include <fmt/format.h>

#include "console.h"
#include "zelvane/base/utf8.h"
#include "zelvane/desktop/local_clients/loopback_client.h"
#include "zelvane/desktop/local_clients/server_health.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/desktop/shell/startup.h"
#include "zelvane/local_ai/sidecar_launch.h"
#include "zelvane/net/http_status.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop::local_clients {
namespace {

// Starts the media server unless the slot holds a child that still runs.
std::expected<void, std::string> start_media_in_slot(AppState& state) {
  auto held = state.media_server.lock();
  if (!held) return std::unexpected(std::move(held).error());
  auto& child = **held;
  if (child) {
    // A running child is kept however long it has been silent, so requests that arrive while it
    // loads share it and go on to wait.
    if (child->running()) return {};
    child.reset();
  }
  auto started = local_ai::spawn_media_server(local_ai_runtime(state));
  if (!started) return std::unexpected(std::move(started).error());
  child = std::move(*started);
  print_notice(fmt::format("[quorval] Media server started on demand (port {})", state.media_port));
  return {};
}

// The text a refused JSON post reports.
std::string refused_media_text(const net::Response& reply) {
  // Tries the most specific text first. A body of {"detail": "no voice"} reports "no voice". If
  // detail is missing, empty or not a string, the whole body is reported as text, and only an
  // empty body falls back to the HTTP status.
  if (auto parsed = project_model::parse_json_text(reply.body); parsed && parsed->is_object()) {
    if (const auto detail = parsed->find("detail"); detail != parsed->end() && detail->is_string()) {
      const auto& text = detail->get_ref<const std::string&>();
      if (!text.empty()) return text;
    }
  }
  std::string text = base::lossy_utf8(reply.body, base::Utf8Replacement::maximal_subpart);
  if (!text.empty()) return text;
  return "Media server error: HTTP " + net::status_with_phrase(reply.status);
}

std::expected<net::Response, std::string> post_to_media(AppState& state, std::string_view path, std::string body,
                                                        std::chrono::milliseconds limit, std::uint64_t reply_bytes) {
  if (auto ready = ensure_media_server(state); !ready) return std::unexpected(std::move(ready).error());
  auto reply = loopback_exchange({.method = net::Method::post,
                                  .port = state.media_port,
                                  .path = path,
                                  .body = std::move(body),
                                  .limit = limit,
                                  .body_limit = reply_bytes});
  if (!reply) return std::unexpected("Media server request failed: " + reply.error());
  return reply;
}

}  // namespace

std::expected<void, std::string> ensure_media_server(AppState& state) {
  // Whatever answers on the port is accepted, even a server that this app's slot does not hold.
  if (probe_health(state.media_port)) return {};
  // Keeps a late request from spawning a child while the app is closing.
  if (shutdown_requested()) return std::unexpected(std::string("App is shutting down"));
  if (auto started = start_media_in_slot(state); !started) return started;
  for (int attempt = 0; attempt < kMediaWaitAttempts; ++attempt) {
    state.machine.sleep(kMediaWaitStep);
    if (probe_health(state.media_port)) return {};
  }
  return std::unexpected(fmt::format("Media server did not become ready on port {}", state.media_port));
}

std::expected<std::string, std::string> post_media_json(AppState& state, std::string_view path, std::string body,
                                                        std::chrono::milliseconds limit, std::uint64_t reply_bytes) {
  auto reply = post_to_media(state, path, std::move(body), limit, reply_bytes);
  if (!reply) return std::unexpected(std::move(reply).error());
  // Comes before the status check because the refusal text is read from the body, which has to be
  // complete for that.
  if (auto whole = reply->check_body(); !whole) return std::unexpected("Failed to read response: " + whole.error());
  if (!reply->success()) return std::unexpected(refused_media_text(*reply));
  return std::move(reply->body);
}

std::expected<std::string, std::string> post_media_bytes(AppState& state, std::string_view path, std::string body,
                                                         std::optional<std::chrono::milliseconds> limit) {
  // The first four characters pick the limits: "/t2i" and anything that begins with it count as
  // images, while "/tts/segments" gives "/tts" and gets the media limits. A shorter path is simply
  // taken whole.
  const std::string_view head = path.substr(0, 4);
  const bool image = head == "/t2i" || head == "/i2i";
  // A time limit given by the caller wins over both defaults; the size limit depends on the path
  // alone.
  auto reply = post_to_media(state, path, std::move(body), limit.value_or(image ? kImageBytesLimit : kMediaBytesLimit),
                             image ? kImageReplyBytes : kVideoReplyBytes);
  if (!reply) return std::unexpected(std::move(reply).error());
  // A 3xx is refused with the failures: no redirect is followed, so its body is no image.
  if (reply->status >= 300 && reply->status <= 599) {
    return std::unexpected("Media server error: " + net::status_error_text(reply->status, reply->message_url));
  }
  auto whole = whole_body(std::move(*reply));
  if (!whole) return std::unexpected("Failed to read response: " + whole.error());
  return whole;
}

}  // namespace zelvane::desktop::local_clients
