/*
 * Joins address, credentials and exchange into one result, either the body text or a single error
 * string, so a JSON reader sees only successful replies.
 */
#include "backend_exchange.h"

#include <fmt/format.h>

#include "zelvane/net/client.h"
#include "zelvane/net/http_status.h"
#include "zelvane/net/reply_text.h"

namespace zelvane::cloud_services::detail {

net::Request backend_request(const BackendAccess& access, std::string_view path) {
  net::Request request;
  // Joined with no separator, so the path must bring its own leading "/".
  request.url = access.base + std::string(path);
  request.headers.add("Authorization", "Bearer " + access.token);
  request.headers.add("X-Client", "desktop");
  return request;
}

std::expected<std::string, std::string> backend_text(const net::Request& request, std::string_view label) {
  // The client is built only to give a build failure its own text, without the label.
  if (auto built = net::build_client(); !built) return std::unexpected("HTTP client error: " + built.error());
  auto reply = net::exchange(request);
  if (!reply) return std::unexpected(fmt::format("{} request failed: {}", label, reply.error()));
  // Comes before the status check, so a truncated error reply reports "read failed", not its HTTP
  // status.
  if (auto whole = reply->check_body(); !whole) {
    return std::unexpected(fmt::format("{} read failed: {}", label, whole.error()));
  }
  // Read before the status is judged because the HTTP error message ends with this text.
  std::string text = net::reply_text(*reply);
  if (!reply->success()) {
    return std::unexpected(fmt::format("{} HTTP {}: {}", label, net::status_with_phrase(reply->status), text));
  }
  return text;
}

}  // namespace zelvane::cloud_services::detail
