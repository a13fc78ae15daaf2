/*
 * Posts JSON to the local media server, starting it first if it does not answer, and returns the
 * reply body or a message fit to show. Both public posts go through post_to_media, which calls
 * ensure_media_server before each exchange, so callers need not start anything themselves. They
 * differ in how they treat a refusal: post_media_json looks for the server's own wording in the
 * body, while post_media_bytes reports the status without reading it.
 */
#include "zelvane/ai_clients/media_requests.h"

#include <fmt/format.h>

#include "zelvane/ai_clients/loopback_client.h"
#include "zelvane/ai_clients/server_health.h"
#include "zelvane/base/utf8.h"
#include "zelvane/net/http_status.h"
#include "zelvane/net/reply_reading.h"

namespace zelvane::ai_clients {
namespace {
// A refused post's reply as the media server words it: {"detail": text}.
struct RefusedReply {
  std::optional<std::string> detail{};
};
}  // namespace
}  // namespace zelvane::ai_clients

namespace zelvane::project_model {
namespace {
using ai_clients::RefusedReply;
constexpr Field<RefusedReply> kRefusedReplyFields[] = {
    field<&RefusedReply::detail>("detail", Presence::Optional),
};
constexpr RecordDesc<RefusedReply> kRefusedReplyDesc{"RefusedReply", kRefusedReplyFields};
}  // namespace
// Only the object form: an array is no worded refusal.
template <>
struct Codec<RefusedReply> {
  template <class Src>
  static bool read(RefusedReply& out, const Src& src, ReadContext& ctx) {
    if (src.kind() != ValueKind::Object) return ctx.fail("not an object");
    return net::ReplyRecordCodec<RefusedReply, kRefusedReplyDesc>::read(out, src, ctx);
  }
};
}  // namespace zelvane::project_model

namespace zelvane::ai_clients {
namespace {

// The text a refused JSON post reports.
std::string refused_media_text(const net::Response& reply) {
  // The message comes from the first source that has text. {"detail":"Busy"} gives "Busy";
  // {"detail":""} or a body that is not such an object gives the raw body; an empty body gives the
  // status line.
  if (auto refused = net::read_reply<RefusedReply>(reply.body);
      refused && refused->detail && !refused->detail->empty()) {
    return std::move(*refused->detail);
  }
  // Invalid UTF-8 is replaced and not refused, so an odd body still yields a readable message.
  std::string text = base::lossy_utf8(reply.body, base::Utf8Replacement::maximal_subpart);
  if (!text.empty()) return text;
  return "Media server error: HTTP " + net::status_with_phrase(reply.status);
}

std::expected<net::Response, std::string> post_to_media(const LocalServers& servers, std::string_view path,
                                                        std::string body, std::chrono::milliseconds limit,
                                                        std::uint64_t reply_bytes) {
  if (auto ready = ensure_media_server(servers); !ready) return std::unexpected(std::move(ready).error());
  auto reply = loopback_exchange({.method = net::Method::post,
                                  .port = servers.media_port,
                                  .path = path,
                                  .body = std::move(body),
                                  .limit = limit,
                                  .body_limit = reply_bytes});
  if (!reply) return std::unexpected("Media server request failed: " + reply.error());
  return reply;
}

}  // namespace

// Returns at once if the server already answers. Otherwise it starts the server and probes again
// up to kMediaWaitAttempts times, sleeping kMediaWaitStep before each, so the wait is at least the
// product of the two before it gives up.
std::expected<void, std::string> ensure_media_server(const LocalServers& servers) {
  if (probe_health(servers.media_port)) return {};
  // Comes before start_media so that no new server is launched while the app is closing.
  if (servers.shutting_down()) return std::unexpected(std::string("App is shutting down"));
  if (auto started = servers.start_media(); !started) return started;
  for (int attempt = 0; attempt < kMediaWaitAttempts; ++attempt) {
    servers.sleep(kMediaWaitStep);
    if (probe_health(servers.media_port)) return {};
  }
  return std::unexpected(fmt::format("Media server did not become ready on port {}", servers.media_port));
}

std::expected<std::string, std::string> post_media_json(const LocalServers& servers, std::string_view path,
                                                        std::string body, std::chrono::milliseconds limit,
                                                        std::uint64_t reply_bytes) {
  auto reply = post_to_media(servers, path, std::move(body), limit, reply_bytes);
  if (!reply) return std::unexpected(std::move(reply).error());
  // Completeness is checked before the status, so a refusal cut short is reported as a read
  // failure and its partial body is never taken for the server's message.
  if (auto whole = reply->check_body(); !whole) return std::unexpected("Failed to read response: " + whole.error());
  if (!reply->success()) return std::unexpected(refused_media_text(*reply));
  return std::move(reply->body);
}

std::expected<std::string, std::string> post_media_bytes(const LocalServers& servers, std::string_view path,
                                                         std::string body,
                                                         std::optional<std::chrono::milliseconds> limit) {
  // The first four characters decide both the default time limit and the reply cap.
  // "/canvas-animate" gives "/can" and so counts as video; a limit passed by the caller replaces
  // the time but not the cap.
  const std::string_view head = path.substr(0, 4);
  const bool image = head == "/t2i" || head == "/i2i";
  auto reply =
      post_to_media(servers, path, std::move(body), limit.value_or(image ? kImageBytesLimit : kMediaBytesLimit),
                    image ? kImageReplyBytes : kVideoReplyBytes);
  if (!reply) return std::unexpected(std::move(reply).error());
  // A 3xx is refused with the failures: no redirect is followed, so its body is no image.
  if (reply->status >= 300 && reply->status <= 599) {
    return std::unexpected("Media server error: " + net::status_error_text(reply->status, reply->message_url));
  }
  // Reached after the status check, so a failed status is reported as such even if its body was
  // cut short, the reverse of post_media_json.
  auto whole = whole_body(std::move(*reply));
  if (!whole) return std::unexpected("Failed to read response: " + whole.error());
  return whole;
}

}  // namespace zelvane::ai_clients
