#pragma once
// The steps both backend requests share: build the client, send, read the
// body as text, check the status, parse the JSON, each failure under its
// LABEL (backend.h).

#include <expected>
#include <string>
#include <string_view>

#include "zelvane/cloud_services/backend.h"
#include "zelvane/net/exchange.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::cloud_services::detail {

// The request's URL and headers for `path` (with its query) on the backend:
// Authorization and X-Client set.
[[nodiscard]] net::Request backend_request(const BackendAccess& access, std::string_view path);

// Sends `request` and gives the reply's JSON, or the LABEL text of the step
// that failed.
[[nodiscard]] std::expected<project_model::JsonValue, std::string> backend_json(const net::Request& request,
                                                                                std::string_view label);

}  // namespace zelvane::cloud_services::detail
