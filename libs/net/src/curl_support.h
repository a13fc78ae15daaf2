#pragma once
// What the library's sources share of libcurl: its one global initialisation
// and the easy handles of exchanges (the URL parser's handles: url_parser.h).

#include <curl/curl.h>

#include <expected>
#include <memory>
#include <string>

namespace zelvane::net::detail {

// curl_global_init, once per process, before the first handle of any kind;
// its code, the same on every call.
CURLcode ensure_curl_initialised();

struct EasyFree {
  void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyFree>;

// A new easy handle, or libcurl's description of why there is none (client.h).
[[nodiscard]] std::expected<EasyHandle, std::string> new_easy_handle();

}  // namespace zelvane::net::detail
