#pragma once
// The steps both backend requests share: build the client, send, read the
// body as text, check the status, read the JSON as the caller's record, each
// failure under its LABEL (backend.h).

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "zelvane/cloud_services/backend.h"
#include "zelvane/net/exchange.h"
#include "zelvane/net/reply_reading.h"

namespace zelvane::cloud_services::detail {

// The request's URL and headers for `path` (with its query) on the backend:
// Authorization and X-Client set.
[[nodiscard]] net::Request backend_request(const BackendAccess& access, std::string_view path);

// Sends `request` and gives the body text of a 2xx reply, or the LABEL text of
// the step that failed.
[[nodiscard]] std::expected<std::string, std::string> backend_text(const net::Request& request, std::string_view label);

// The body read as T by the reply reader; text that T's codec refuses (for
// the loose records of the backend's replies: text that is no JSON) fails as
// LABEL + " JSON parse failed: " + the reader's message.
template <class T>
[[nodiscard]] std::expected<T, std::string> backend_reply(const net::Request& request, std::string_view label) {
  auto text = backend_text(request, label);
  if (!text) return std::unexpected(std::move(text).error());
  auto read = net::read_reply<T>(*text);
  if (!read) return std::unexpected(std::string(label) + " JSON parse failed: " + read.error());
  return std::move(*read);
}

}  // namespace zelvane::cloud_services::detail
