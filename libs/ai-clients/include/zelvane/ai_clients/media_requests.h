#pragma once
// Requests to the local media server, which starts on demand.
//
// ensure_media_server:
//   GET /health answers 2xx                      done (no lock, nothing printed)
//   the program is exiting                       "App is shutting down"
//   LocalServers::start_media (its message unchanged on failure; the runtime's
//   starter leaves a child that runs alone and prints "[quorval] Media server
//   started on demand (port N)" when it starts one)
//   then at most 30 attempts, each a 1 s wait (LocalServers::sleep) and
//   GET /health: the first 2xx is success, else "Media server did not become
//   ready on port N". A child started here stays up either way.
//
// post_media_json(path, JSON text, limit, reply bytes) -> the reply's body
// bytes, at most `reply_bytes` of them:
//   ensure_media_server's message                unchanged
//   no reply status                              "Media server request failed: " + client text
//   the body broke off or passed `reply_bytes`   "Failed to read response: " + client text
//   a status outside 200-299 (a 3xx included): the reply's "detail" when it is
//   a JSON object whose "detail" is a text that is not empty; else the body as
//   UTF-8 (malformed bytes replaced by U+FFFD) when not empty; else "Media
//   server error: HTTP " + code + " " + reason phrase.
//
// post_media_bytes(path, JSON text) -> the reply's body bytes, with a limit of
// 900 s and kImageReplyBytes for a path beginning "/t2i" or "/i2i" (its first
// four bytes), else 120 s and kVideoReplyBytes (loopback_client.h):
//   ensure_media_server's message                unchanged
//   no reply status                              "Media server request failed: " + client text
//   a status from 300 to 599 (no redirect is a result) "Media server error: " +
//                       "HTTP status redirection (302 Found) for url (U)" and
//                       the like; the body is not read
//   the body broke off or passed its byte limit  "Failed to read response: " + client text
//
// Any thread; several requests may run at once.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/ai_clients/local_servers.h"

namespace zelvane::ai_clients {

inline constexpr int kMediaWaitAttempts = 30;
inline constexpr std::chrono::seconds kMediaWaitStep{1};
inline constexpr std::chrono::milliseconds kImageBytesLimit = std::chrono::seconds{900};
inline constexpr std::chrono::milliseconds kMediaBytesLimit = std::chrono::seconds{120};

[[nodiscard]] std::expected<void, std::string> ensure_media_server(const LocalServers& servers);

[[nodiscard]] std::expected<std::string, std::string> post_media_json(const LocalServers& servers,
                                                                      std::string_view path, std::string body,
                                                                      std::chrono::milliseconds limit,
                                                                      std::uint64_t reply_bytes);

// `limit` replaces the path's own (tests).
[[nodiscard]] std::expected<std::string, std::string> post_media_bytes(
    const LocalServers& servers, std::string_view path, std::string body,
    std::optional<std::chrono::milliseconds> limit = {});

}  // namespace zelvane::ai_clients
