#pragma once
// What the library's sources share of libcurl: its one global initialisation,
// the easy handles of exchanges and owning handles for the URL parser.

#include <curl/curl.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/net/url.h"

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

struct UrlHandleFree {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

// A parser handle holding `text`, or curl's code for why it does not parse.
struct ParsedUrl {
  UrlHandle handle;
  CURLUcode code = CURLUE_OK;
};
[[nodiscard]] ParsedUrl parse_url_handle(std::string_view text);

// One part of a parsed URL; none when the URL lacks it.
[[nodiscard]] std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0);

// The parts of a parsed URL (defined with parse_url).
[[nodiscard]] UrlParts url_parts(CURLU* url);

// The whole URL as the parser writes it back.
[[nodiscard]] std::string url_text(CURLU* url);

}  // namespace zelvane::net::detail
