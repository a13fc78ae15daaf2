/*
 * Carries one HTTP exchange to a server on this machine and turns the reply into a body or a
 * message. failed_status_message must come before whole_body, which moves the body away.
 */
#include "zelvane/ai_clients/loopback_client.h"

#include "zelvane/net/http_status.h"
#include "zelvane/net/reply_text.h"
#include "zelvane/net/url.h"

namespace zelvane::ai_clients {

std::expected<net::Response, std::string> loopback_exchange(const LoopbackRequest& request) {
  net::Request out;
  out.method = request.method;
  out.url = net::loopback_url(request.port, request.path);
  if (request.body) {
    out.headers.add("Content-Type", "application/json");
    out.body = *request.body;
  }
  out.whole_limit = request.limit;
  // A proxy would resolve the loopback address to its own host, not this one.
  out.proxy = net::ProxyUse::none;
  out.body_limit = request.body_limit;
  return net::exchange(out);
}

std::expected<std::string, std::string> whole_body(net::Response&& reply) {
  if (auto whole = reply.check_body(); !whole) return std::unexpected(std::move(whole).error());
  return std::move(reply.body);
}

std::string failed_status_message(std::string_view prefix, const net::Response& reply) {
  std::string message(prefix);
  message += " (HTTP ";
  message += net::status_with_phrase(reply.status);
  message += "): ";
  // An incomplete body is left out, so the message then ends at "): ".
  if (reply.body_end == net::BodyEnd::complete) message += net::reply_text(reply);
  return message;
}

}  // namespace zelvane::ai_clients
