#pragma once
// Web image search without a key: the search page's vqd token, then the JSON
// image endpoint with it; only large photos with an http(s) address answer.
//
//   ddg_search  async; {query, count u32} -> [StockMediaResult...] (stock_media.h),
//               source "ddg", media_type "photo", duration null
//
// Requests (Q the percent-encoded words, BASE the ddg service base,
// service_addresses.h; UA the browser identity below), each 20 s for the
// whole exchange, redirects followed up to 5, each to https (or to plain
// http on 127.0.0.1 or [::1] only):
//   GET BASE/?q=Q&iax=images&ia=images
//       User-Agent: UA, Accept-Language: en-US,en;q=0.9
//   GET BASE/i.js?q=Q&vqd=TOKEN&f=size%3ALarge&p=1&o=json&l=us-en
//       User-Agent: UA, Accept: application/json, Referer: BASE + "/",
//       X-Requested-With: XMLHttpRequest
// Statuses are not examined: an error page fails at the token, an error reply
// at the JSON.
//
// Messages (U: the request's address without its query):
//   the base refused               "ZELVANE_DDG_URL must be an https:// URL"
//   the client cannot be built     "HTTP client error: " + libcurl's cause (zelvane/net/client.h)
//   token request not answered     "DDG token request failed: error sending request for url (U)"
//                                  (also a time limit, too many or refused redirects)
//   token page cut short           "DDG token read failed: error reading response body for url (U)"
//   no "vqd=" in the page          "DDG could not extract vqd token"
//   image request not answered     "DDG API request failed: " + as above
//   image reply cut short          "DDG API read failed: " + as above
//   reply blank or not "{..."      "DDG returned non-JSON response"
//   reply not JSON                 "DDG JSON parse failed: " + the reader's text
//
// Thread-safe; takes no application state.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/cloud_services/stock_media.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::cloud_services {

inline constexpr std::string_view kBrowserIdentity =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36";

inline constexpr std::chrono::milliseconds kWebImageSearchLimit = std::chrono::seconds(20);

// Hits wanted: 1 for 0, at most 20.
[[nodiscard]] std::uint32_t web_image_limit(std::uint32_t count) noexcept;

// The token after the first "vqd=": its longest beginning of ASCII letters,
// digits, "-", "_" and "%" before the next "vqd=" (possibly empty); none when
// the page holds no "vqd=".
[[nodiscard]] std::optional<std::string> extract_vqd_token(std::string_view page);

// The results of a parsed image reply that are at least 1280 wide and 720
// high (non-negative integers, low 32 bits; anything else counts 0) and whose
// "image" is a text of at least 4 bytes beginning with "http", in reply
// order, at most `limit`.
[[nodiscard]] std::vector<StockMediaResult> web_image_hits(const project_model::JsonValue& reply, std::uint32_t limit);

[[nodiscard]] std::expected<std::vector<StockMediaResult>, std::string> search_web_images(
    const std::string& base, std::string_view query, std::uint32_t count,
    std::chrono::milliseconds limit = kWebImageSearchLimit);

}  // namespace zelvane::cloud_services
