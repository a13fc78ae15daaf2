#pragma once
// Stock media search: one request to Pexels, Pixabay or Unsplash with the key
// the user stored for it, its reply turned into a uniform list of hits.
//
// Nouns
// - StockMediaResult: one hit; also the answer of the web image search.
// - StockQuery: what the interface asks (source word, search words, count,
//   media type); "video" asks for videos, any other type for photos.
// - search_stock_media: the command's body; stock_request and stock_hits its
//   two pure halves (the request of a library, the hits of a parsed reply).
//
//   fetch_media  async; (state) {source, query, count u32, mediaType} ->
//                [{"url","thumbnail_url","source","media_type","duration","width","height"}...]
//
// Requests (KEY the key, Q the form-encoded words, N the count as received):
//   unsplash  GET BASE/search/photos?query=Q&per_page=N     Authorization: Client-ID KEY
//   pixabay   GET BASE/api?key=KEY&q=Q&per_page=N           (/api/videos for videos; no header)
//   pexels    GET BASE/v1/search?query=Q&per_page=N         Authorization: KEY
//             (BASE/videos/search for videos)
// 30 s for the whole exchange; no redirect is followed (the key stays with its
// host); nothing is retried.
//
// Messages, in the order the checks run (LABEL "Pexels", "Pixabay", "Unsplash"):
//   no key, or an empty one, under the exact source text
//                                 source + " API key not configured. Add it in Settings."
//   another source                "Unknown media source: " + source
//   Unsplash asked for videos     "Unsplash does not support video search"
//   the library's base refused    "ZELVANE_..._URL must be an https:// URL"
//   no reply status (time limit included)
//                                 LABEL + " request failed: error sending request"
//   a 3xx or 401 reply            LABEL + " request failed: " + the client's status text
//                                 ("HTTP status client error (401 Unauthorized) for url (U)")
//   the body cut short            "Failed to read response: error reading response body"
//   the body not JSON             "Failed to parse LABEL response: " + the reader's text
// Any other status is parsed like a success. No message holds a query string.
//
// Hits, one per element of the library's result array, in its order:
//   library, media     array    url                            thumbnail_url  media_type duration  sizes
//   unsplash photos    results  urls.full                      urls.small     photo      null      width, height
//   pixabay photos     hits     largeImageURL                  webformatURL   photo      null      imageWidth, imageHeight
//   pixabay videos     hits     videos.medium.url, else        userImageURL   video      duration  width, height
//                               videos.large.url
//   pexels photos      photos   src.original                   src.medium     photo      null      width, height
//   pexels videos      videos   link of the first video_files  image          video      duration  width, height
//                               entry of quality "hd", else of
//                               the first entry
// A url that is no text is "", a thumbnail none, a size that is no
// non-negative integer 0 (others narrowed to their low 32 bits), a duration
// any number as a 32-bit float. An element that is not an object is a hit
// with all of those.
//
// Thread-safe; the configuration lock is held only to copy the key.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/cloud_services/service_addresses.h"
#include "zelvane/net/exchange.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::cloud_services {

struct StockMediaResult {
  std::string url{};
  std::optional<std::string> thumbnail_url{};
  std::string source{};
  std::string media_type{};  // "photo" or "video"
  std::optional<float> duration{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const StockMediaResult&, const StockMediaResult&) = default;
};

// The JSON array of hits, compact, members in the order above; a duration in
// its shortest 32-bit form (7.3, 12.0), null when none or not finite.
[[nodiscard]] std::string serialize_stock_media_results(std::span<const StockMediaResult> hits);

struct StockQuery {
  std::string source{};
  std::string query{};
  std::uint32_t count = 0;
  std::string media_type{};
};

enum class StockLibrary { unsplash, pixabay, pexels };

// The library of a source word compared exactly ("pexels"), or none.
[[nodiscard]] std::optional<StockLibrary> stock_library(std::string_view source) noexcept;

// The request of one search on a library at `base` with `key`.
[[nodiscard]] net::Request stock_request(StockLibrary library, const std::string& base, const std::string& key,
                                         const StockQuery& query);

// The hits of a parsed reply.
[[nodiscard]] std::vector<StockMediaResult> stock_hits(StockLibrary library, bool video,
                                                       const project_model::JsonValue& reply);

inline constexpr std::chrono::milliseconds kStockSearchLimit = std::chrono::seconds(30);

// The whole search with a key already copied (empty: none stored).
[[nodiscard]] std::expected<std::vector<StockMediaResult>, std::string> search_stock_media(
    const StockQuery& query, const std::string& key, const ServiceBases& bases,
    std::chrono::milliseconds limit = kStockSearchLimit);

}  // namespace zelvane::cloud_services
