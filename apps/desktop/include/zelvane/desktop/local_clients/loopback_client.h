#pragma once
// The local AI clients: the requests that commands send to the two servers of
// the on-device runtime (the inference server and the media server), on the
// loopback ports that AppState holds.
//
// Vocabulary of the family (include/zelvane/desktop/local_clients/):
//   loopback_client.h     one exchange with a local server, its limits and texts
//   net/reply_reading.h   a server's reply read as a record (libs/net)
//   server_health.h       GET /health, HealthStatus and the server commands
//   inference_start.h     starting the inference server when it is silent
//   media_requests.h      the media server's on-demand start and its two senders
//   chat.h, script_generation.h, embeddings.h, image_analysis.h,
//   transcription.h       the inference server's endpoints
//   narration_engines.h, narration_segments.h, image_generation.h,
//   media_generation.h    the media server's endpoints
//
// Every exchange goes to "http://127.0.0.1:" + port + path on a handle of its
// own, HTTP/1.1, with one limit for the whole exchange (connecting to the end
// of the reply body), never through a proxy (the environment's settings do not
// apply: a chat never leaves the machine), never following a redirect (a 3xx
// is the reply). A body goes out as JSON with Content-Type "application/json"
// and no other header of our own.
//
// Texts (U = the request's address):
//   no reply status (refused, reset, the limit run out first)
//                         "error sending request for url (U)"
//   the body broke off, the limit ran out during it, or it grew past its
//   byte limit        "error reading response body for url (U)"
//   a body that is not the record the caller expects
//                         "error decoding response body"
//   a refused status      "HTTP status server error (500 Internal Server Error) for url (U)"
//
// Pure but for the exchange; any thread, any number at once.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/net/exchange.h"

namespace zelvane::desktop::local_clients {

// The whole-exchange limits of the requests.
inline constexpr std::chrono::milliseconds kHealthLimit = std::chrono::seconds{5};  // every GET /health
inline constexpr std::chrono::milliseconds kChatLimit = std::chrono::seconds{60};
inline constexpr std::chrono::milliseconds kScriptLimit = std::chrono::seconds{90};
inline constexpr std::chrono::milliseconds kEmbedLimit = std::chrono::seconds{120};
inline constexpr std::chrono::milliseconds kAnalyzeLimit = std::chrono::seconds{120};
inline constexpr std::chrono::milliseconds kTranscribeLimit = std::chrono::seconds{600};
inline constexpr std::chrono::milliseconds kTtsEnginesLimit = std::chrono::seconds{30};

// The most body bytes taken from a reply: a record in JSON, and media by its
// kind. Past them the transfer stops and the body counts as broken off, so
// no server's reply holds more memory than its limit.
inline constexpr std::uint64_t kJsonReplyBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kImageReplyBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kAudioReplyBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kVideoReplyBytes = std::uint64_t{512} << 20;

struct LoopbackRequest {
  net::Method method = net::Method::get;
  std::uint16_t port = 0;
  std::string_view path;              // begins with "/"
  std::optional<std::string> body{};  // JSON text; sent with post
  std::chrono::milliseconds limit = kHealthLimit;
  // Most body bytes taken; a larger body counts as broken off.
  std::uint64_t body_limit = kJsonReplyBytes;
};

// The reply once a status has arrived (whatever became of its body), else
// "error sending request for url (U)".
[[nodiscard]] std::expected<net::Response, std::string> loopback_exchange(const LoopbackRequest& request);

// The reply's body when it arrived whole, else "error reading response body
// for url (U)".
[[nodiscard]] std::expected<std::string, std::string> whole_body(net::Response&& reply);

// PREFIX + " (HTTP " + code + " " + reason phrase (or "<unknown status code>")
// + "): " + the body as text in the charset its Content-Type names (UTF-8
// when none); a body that broke off counts as empty.
[[nodiscard]] std::string failed_status_message(std::string_view prefix, const net::Response& reply);

}  // namespace zelvane::desktop::local_clients
