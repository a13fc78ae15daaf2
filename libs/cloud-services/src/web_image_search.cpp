/*
 * Searches DuckDuckGo for images in two requests. search_web_images first fetches the search page
 * and cuts the vqd token out of it, then sends that token with the same words to the image
 * endpoint, whose JSON reply is read loosely and filtered down to large pictures. Both requests go
 * through fetch_text, which applies the same limits and redirect rule to them. web_image_hits runs
 * the same filter on a reply that is already parsed.
 */
#include "zelvane/cloud_services/web_image_search.h"

#include <algorithm>
#include <cstdint>

#include "zelvane/base/utf8.h"
#include "zelvane/net/client.h"
#include "zelvane/net/loose_reading.h"
#include "zelvane/net/redirects.h"
#include "zelvane/net/reply_reading.h"
#include "zelvane/net/reply_text.h"
#include "zelvane/net/url.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::cloud_services {

namespace {

using net::Loose;
using net::LooseObject;

using project_model::JsonValue;

constexpr int kMaxRedirects = 5;
// The most bytes of a page or an API reply taken.
constexpr std::uint64_t kReplyBytes = std::uint64_t{16} << 20;

// The characters a token may hold. An ampersand, a quote or a space is outside the set and so ends
// the token in the page.
bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '%';
}

// One result of the image reply, each member only when of its type.
struct ImageResult {
  // Sizes are read at 64 bits and narrowed in hits_of, and the thumbnail alone is optional, as a
  // hit may go without one.
  Loose<std::uint64_t> width;
  Loose<std::uint64_t> height;
  Loose<std::string> image;
  Loose<std::optional<std::string>> thumbnail;
};
constexpr project_model::Field<ImageResult> kImageResultFields[] = {
    project_model::field<&ImageResult::width>("width", project_model::Presence::Defaulted),
    project_model::field<&ImageResult::height>("height", project_model::Presence::Defaulted),
    project_model::field<&ImageResult::image>("image", project_model::Presence::Defaulted),
    project_model::field<&ImageResult::thumbnail>("thumbnail", project_model::Presence::Defaulted),
};
constexpr project_model::RecordDesc<ImageResult> kImageResultDesc{"ImageResult", kImageResultFields};

struct ImageReply {
  Loose<std::vector<LooseObject<ImageResult>>> results;
};
constexpr project_model::Field<ImageReply> kImageReplyFields[] = {
    project_model::field<&ImageReply::results>("results", project_model::Presence::Defaulted),
};
constexpr project_model::RecordDesc<ImageReply> kImageReplyDesc{"ImageReply", kImageReplyFields};

// One GET of the search, followed through its redirects, its body as text;
// `step` names it in the messages ("token", "API"). A redirect stays on https
// to other machines; back to this machine (over plain http too) only from a
// base that is a stand-in here.
std::expected<std::string, std::string> fetch_text(net::Request request, std::string_view step,
                                                   std::chrono::milliseconds limit, net::BaseReach reach) {
  // The limit is set anew for each fetch, so the two steps of a search do not share one allowance.
  request.whole_limit = limit;
  request.body_limit = kReplyBytes;
  // Decides for the next address of a redirect whether it may be followed, by the reach worked out
  // from the base and not from the address that redirected.
  const net::HopCheck in_reach = [reach](net::Request& next) { return net::reachable_from(next.url, reach); };
  const auto reply = net::exchange_following(std::move(request), {.max_redirects = kMaxRedirects, .check = in_reach});
  if (!reply) return std::unexpected("DDG " + std::string(step) + " request failed: " + reply.error().text);
  // A reply can begin well and still break off or grow too large, so the body is checked before
  // its text is used.
  if (auto whole = reply->check_body(); !whole) {
    return std::unexpected("DDG " + std::string(step) + " read failed: " + whole.error());
  }
  return net::reply_text(*reply);
}

}  // namespace
}  // namespace zelvane::cloud_services

namespace zelvane::project_model {
ZELVANE_RECORD_CODEC(cloud_services::ImageResult, cloud_services::kImageResultDesc)
ZELVANE_RECORD_CODEC(cloud_services::ImageReply, cloud_services::kImageReplyDesc)
}  // namespace zelvane::project_model

namespace zelvane::cloud_services {
namespace {

// The results that are at least 1280 by 720 with an http(s) image, in reply
// order, at most `limit`.
std::vector<StockMediaResult> hits_of(const ImageReply& reply, std::uint32_t limit) {
  std::vector<StockMediaResult> hits;
  for (const auto& read : reply.results.value) {
    // Tested before an element is looked at, so a limit of 0 gives no hits, and elements that fail
    // the filter do not count towards the limit.
    if (hits.size() >= limit) break;
    const ImageResult& result = read.value;
    // Narrowing keeps the low 32 bits and happens before the size test: a width of 4294967296
    // becomes 0 and the result is left out.
    const auto width = static_cast<std::uint32_t>(result.width.value);
    const auto height = static_cast<std::uint32_t>(result.height.value);
    const std::string& url = result.image.value;
    // Both sides must reach their minimum: 1280 by 720 stays, 1920 by 719 goes. A result without
    // an image has an empty url and goes too.
    if (height < 720 || width < 1280 || url.size() < 4 || !url.starts_with("http")) continue;
    // The values follow the member order of StockMediaResult, so a change to that order must be
    // made here as well.
    hits.push_back({url, result.thumbnail.value, "ddg", "photo", std::nullopt, width, height});
  }
  return hits;
}

}  // namespace

// Brings the count into 1 to 20: 0 becomes 1, 7 stays 7 and 50 becomes 20.
std::uint32_t web_image_limit(std::uint32_t count) noexcept {
  return count == 0 ? 1 : std::min<std::uint32_t>(count, 20);
}

// Takes the run of token characters after the first "vqd=" in the page: "x?vqd=4-12_a&p=1" gives
// "4-12_a". Nothing is returned when the marker is absent; a marker followed at once by another
// character gives an empty token.
std::optional<std::string> extract_vqd_token(std::string_view page) {
  constexpr std::string_view kMarker = "vqd=";
  const std::size_t at = page.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view after = page.substr(at + kMarker.size());
  // Ends the search at a second marker, whose letters would otherwise count as part of the token.
  // Without one, find returns npos and the whole rest is kept.
  after = after.substr(0, after.find(kMarker));
  const auto end = std::ranges::find_if_not(after, token_char);
  return std::string(after.begin(), end);
}

// Uses the limit as given; the range of web_image_limit is applied only by search_web_images.
std::vector<StockMediaResult> web_image_hits(const JsonValue& reply, std::uint32_t limit) {
  LooseObject<ImageReply> read;
  project_model::ReadContext ctx;
  project_model::Codec<LooseObject<ImageReply>>::read(read, project_model::JsonView(reply), ctx);  // never fails
  return hits_of(read.value, limit);
}

std::expected<std::vector<StockMediaResult>, std::string> search_web_images(const std::string& base,
                                                                            std::string_view query, std::uint32_t count,
                                                                            std::chrono::milliseconds limit) {
  const std::uint32_t wanted = web_image_limit(count);
  // The client built here is not kept. Building it first lets a setup failure return under its own
  // message, before a request is made.
  if (auto built = net::build_client(); !built) return std::unexpected("HTTP client error: " + built.error());
  // Encoded once and used in both addresses, so the token is sent with the very words it was
  // fetched for.
  const std::string words = net::percent_encode(query);

  net::Request page_request{.url = base + "/?q=" + words + "&iax=images&ia=images"};
  page_request.headers.add("User-Agent", std::string(kBrowserIdentity));
  page_request.headers.add("Accept-Language", "en-US,en;q=0.9");
  // Worked out once from the base, so both requests follow redirects under the same rule.
  const net::BaseReach reach = net::base_reach(base);
  const auto page = fetch_text(std::move(page_request), "token", limit, reach);
  if (!page) return std::unexpected(page.error());
  const auto token = extract_vqd_token(*page);
  if (!token) return std::unexpected("DDG could not extract vqd token");

  // The token comes from the page and is encoded before it goes into the address; the fixed part
  // after it is already encoded, with %3A for the colon.
  net::Request images_request{.url = base + "/i.js?q=" + words + "&vqd=" + net::percent_encode(*token) +
                                     "&f=size%3ALarge&p=1&o=json&l=us-en"};
  // The same identity as in the page request, so both steps look like one browser, with the base
  // as the referring page.
  images_request.headers.add("User-Agent", std::string(kBrowserIdentity));
  images_request.headers.add("Accept", "application/json");
  images_request.headers.add("Referer", base + "/");
  images_request.headers.add("X-Requested-With", "XMLHttpRequest");
  const auto text = fetch_text(std::move(images_request), "API", limit, reach);
  if (!text) return std::unexpected(text.error());

  const std::string_view trimmed = base::trim_white_space(*text);
  // The reply must be an object. An HTML page, an empty body or a bare array stops here with a
  // plain message instead of a parse error.
  if (trimmed.empty() || trimmed.front() != '{') return std::unexpected("DDG returned non-JSON response");
  const auto read = net::read_reply<LooseObject<ImageReply>>(trimmed);
  if (!read) return std::unexpected("DDG JSON parse failed: " + read.error());
  // Passes the limited count, not the one the caller asked for, so the list never holds more than
  // 20 hits.
  return hits_of(read->value, wanted);
}

}  // namespace zelvane::cloud_services
