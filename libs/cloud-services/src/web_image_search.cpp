#include "zelvane/cloud_services/web_image_search.h"

#include <algorithm>
#include <cstdint>

#include "json_lookup.h"
#include "zelvane/base/utf8.h"
#include "zelvane/net/client.h"
#include "zelvane/net/redirects.h"
#include "zelvane/net/reply_text.h"
#include "zelvane/net/url.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::cloud_services {

namespace {

using project_model::JsonValue;

constexpr int kMaxRedirects = 5;
// The most bytes of a page or an API reply taken.
constexpr std::uint64_t kReplyBytes = std::uint64_t{16} << 20;

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '%';
}

std::uint32_t dimension(const JsonValue* value) {
  return value != nullptr && value->is_number_unsigned() ? static_cast<std::uint32_t>(value->get<std::uint64_t>()) : 0;
}

// One GET of the search, followed through its redirects, its body as text;
// `step` names it in the messages ("token", "API"). A redirect stays on https
// to other machines; back to this machine (over plain http too) only from a
// base that is a stand-in here.
std::expected<std::string, std::string> fetch_text(net::Request request, std::string_view step,
                                                   std::chrono::milliseconds limit, net::BaseReach reach) {
  request.whole_limit = limit;
  request.body_limit = kReplyBytes;
  const net::HopCheck in_reach = [reach](net::Request& next) { return net::reachable_from(next.url, reach); };
  const auto reply = net::exchange_following(std::move(request), {.max_redirects = kMaxRedirects, .check = in_reach});
  if (!reply) return std::unexpected("DDG " + std::string(step) + " request failed: " + reply.error().text);
  if (auto whole = reply->check_body(); !whole) {
    return std::unexpected("DDG " + std::string(step) + " read failed: " + whole.error());
  }
  return net::reply_text(*reply);
}

}  // namespace

std::uint32_t web_image_limit(std::uint32_t count) noexcept {
  return count == 0 ? 1 : std::min<std::uint32_t>(count, 20);
}

std::optional<std::string> extract_vqd_token(std::string_view page) {
  constexpr std::string_view kMarker = "vqd=";
  const std::size_t at = page.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view after = page.substr(at + kMarker.size());
  after = after.substr(0, after.find(kMarker));
  const auto end = std::ranges::find_if_not(after, token_char);
  return std::string(after.begin(), end);
}

std::vector<StockMediaResult> web_image_hits(const JsonValue& reply, std::uint32_t limit) {
  std::vector<StockMediaResult> hits;
  const JsonValue* results = json_at(reply, {"results"});
  if (results == nullptr || !results->is_array()) return hits;
  for (const JsonValue& result : *results) {
    if (hits.size() >= limit) break;
    const std::uint32_t width = dimension(json_at(result, {"width"}));
    const std::uint32_t height = dimension(json_at(result, {"height"}));
    const JsonValue* image = json_at(result, {"image"});
    const std::string url = image != nullptr && image->is_string() ? image->get<std::string>() : std::string();
    if (height < 720 || width < 1280 || url.size() < 4 || !url.starts_with("http")) continue;
    const JsonValue* thumbnail = json_at(result, {"thumbnail"});
    hits.push_back(
        {url,
         thumbnail != nullptr && thumbnail->is_string() ? std::optional(thumbnail->get<std::string>()) : std::nullopt,
         "ddg", "photo", std::nullopt, width, height});
  }
  return hits;
}

std::expected<std::vector<StockMediaResult>, std::string> search_web_images(const std::string& base,
                                                                            std::string_view query, std::uint32_t count,
                                                                            std::chrono::milliseconds limit) {
  const std::uint32_t wanted = web_image_limit(count);
  if (auto built = net::build_client(); !built) return std::unexpected("HTTP client error: " + built.error());
  const std::string words = net::percent_encode(query);

  net::Request page_request{.url = base + "/?q=" + words + "&iax=images&ia=images"};
  page_request.headers.add("User-Agent", std::string(kBrowserIdentity));
  page_request.headers.add("Accept-Language", "en-US,en;q=0.9");
  const net::BaseReach reach = net::base_reach(base);
  const auto page = fetch_text(std::move(page_request), "token", limit, reach);
  if (!page) return std::unexpected(page.error());
  const auto token = extract_vqd_token(*page);
  if (!token) return std::unexpected("DDG could not extract vqd token");

  net::Request images_request{.url = base + "/i.js?q=" + words + "&vqd=" + net::percent_encode(*token) +
                                     "&f=size%3ALarge&p=1&o=json&l=us-en"};
  images_request.headers.add("User-Agent", std::string(kBrowserIdentity));
  images_request.headers.add("Accept", "application/json");
  images_request.headers.add("Referer", base + "/");
  images_request.headers.add("X-Requested-With", "XMLHttpRequest");
  const auto text = fetch_text(std::move(images_request), "API", limit, reach);
  if (!text) return std::unexpected(text.error());

  const std::string_view trimmed = base::trim_white_space(*text);
  if (trimmed.empty() || trimmed.front() != '{') return std::unexpected("DDG returned non-JSON response");
  const auto json = project_model::parse_json_text(trimmed);
  if (!json) return std::unexpected("DDG JSON parse failed: " + json.error());
  return web_image_hits(*json, wanted);
}

}  // namespace zelvane::cloud_services
