#pragma once
// Owning handles for curl's URL parser and what the library reads from them:
// every URL the library checks or fetches is parsed here, never by hand.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/net/url.h"

namespace zelvane::net::detail {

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

// The parts of a parsed URL, as parse_url gives them (url.h).
[[nodiscard]] UrlParts url_parts(CURLU* url);

// The whole URL as the parser writes it back.
[[nodiscard]] std::string url_text(CURLU* url);

}  // namespace zelvane::net::detail
