#include "zelvane/cloud_services/stock_media.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#include "json_lookup.h"
#include "zelvane/net/reply_text.h"
#include "zelvane/net/url.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::cloud_services {

namespace {

using project_model::field;
using project_model::JsonValue;
using project_model::Presence;

// The most bytes of a search reply taken.
constexpr std::uint64_t kSearchReplyBytes = std::uint64_t{16} << 20;

constexpr project_model::Field<StockMediaResult> kResultFields[] = {
    field<&StockMediaResult::url>("url", Presence::Required),
    field<&StockMediaResult::thumbnail_url>("thumbnail_url", Presence::OptionalWrittenNull),
    field<&StockMediaResult::source>("source", Presence::Required),
    field<&StockMediaResult::media_type>("media_type", Presence::Required),
    field<&StockMediaResult::duration>("duration", Presence::OptionalWrittenNull),
    field<&StockMediaResult::width>("width", Presence::Required),
    field<&StockMediaResult::height>("height", Presence::Required),
};
constexpr project_model::RecordDesc<StockMediaResult> kResultDesc{"StockMediaResult", kResultFields};

struct LibraryRow {
  StockLibrary library;
  std::string_view word;   // the source word and the key's service name
  std::string_view label;  // in messages
  Service service;
};

constexpr std::array<LibraryRow, 3> kLibraries = {{
    {StockLibrary::unsplash, "unsplash", "Unsplash", Service::unsplash},
    {StockLibrary::pixabay, "pixabay", "Pixabay", Service::pixabay},
    {StockLibrary::pexels, "pexels", "Pexels", Service::pexels},
}};

const LibraryRow& row_of(StockLibrary library) { return kLibraries[static_cast<std::size_t>(library)]; }

std::string query_string(std::initializer_list<std::pair<std::string_view, std::string_view>> parameters) {
  std::string out;
  for (const auto& [name, value] : parameters) {
    if (!out.empty()) out.push_back('&');
    out += name;
    out.push_back('=');
    out += net::form_encode(value);
  }
  return out;
}

std::string text_or_empty(const JsonValue* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::string> optional_text(const JsonValue* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::uint32_t size_of(const JsonValue* value) {
  return value != nullptr && value->is_number_unsigned() ? static_cast<std::uint32_t>(value->get<std::uint64_t>()) : 0;
}

std::optional<float> duration_of(const JsonValue* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return static_cast<float>(value->get<double>());
}

// The link of the first "hd" file, else of the first file.
std::string pexels_video_link(const JsonValue& video) {
  const JsonValue* files = json_at(video, {"video_files"});
  if (files == nullptr || !files->is_array() || files->empty()) return {};
  const JsonValue* chosen = &files->front();
  for (const JsonValue& file : *files) {
    const JsonValue* quality = json_at(file, {"quality"});
    if (quality != nullptr && quality->is_string() && quality->get_ref<const std::string&>() == "hd") {
      chosen = &file;
      break;
    }
  }
  return text_or_empty(json_at(*chosen, {"link"}));
}

StockMediaResult hit_of(StockLibrary library, bool video, const JsonValue& element) {
  StockMediaResult hit;
  hit.source = std::string(row_of(library).word);
  hit.media_type = video ? "video" : "photo";
  switch (library) {
    case StockLibrary::unsplash:
      hit.url = text_or_empty(json_at(element, {"urls", "full"}));
      hit.thumbnail_url = optional_text(json_at(element, {"urls", "small"}));
      hit.width = size_of(json_at(element, {"width"}));
      hit.height = size_of(json_at(element, {"height"}));
      break;
    case StockLibrary::pixabay:
      if (video) {
        const JsonValue* medium = json_at(element, {"videos", "medium", "url"});
        hit.url = medium != nullptr && medium->is_string()
                      ? medium->get<std::string>()
                      : text_or_empty(json_at(element, {"videos", "large", "url"}));
        hit.thumbnail_url = optional_text(json_at(element, {"userImageURL"}));
        hit.duration = duration_of(json_at(element, {"duration"}));
        hit.width = size_of(json_at(element, {"width"}));
        hit.height = size_of(json_at(element, {"height"}));
      } else {
        hit.url = text_or_empty(json_at(element, {"largeImageURL"}));
        hit.thumbnail_url = optional_text(json_at(element, {"webformatURL"}));
        hit.width = size_of(json_at(element, {"imageWidth"}));
        hit.height = size_of(json_at(element, {"imageHeight"}));
      }
      break;
    case StockLibrary::pexels:
      if (video) {
        hit.url = pexels_video_link(element);
        hit.thumbnail_url = optional_text(json_at(element, {"image"}));
        hit.duration = duration_of(json_at(element, {"duration"}));
      } else {
        hit.url = text_or_empty(json_at(element, {"src", "original"}));
        hit.thumbnail_url = optional_text(json_at(element, {"src", "medium"}));
      }
      hit.width = size_of(json_at(element, {"width"}));
      hit.height = size_of(json_at(element, {"height"}));
      break;
  }
  return hit;
}

std::string_view result_array_key(StockLibrary library, bool video) {
  switch (library) {
    case StockLibrary::unsplash: return "results";
    case StockLibrary::pixabay: return "hits";
    case StockLibrary::pexels: return video ? "videos" : "photos";
  }
  return "results";
}

bool key_refused(int status) { return status == 401 || (status >= 300 && status <= 399); }

}  // namespace

std::string serialize_stock_media_results(std::span<const StockMediaResult> hits) {
  std::string out = "[";
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (i > 0) out.push_back(',');
    project_model::write_record_text(kResultDesc, hits[i], out, project_model::KeyOrder::Declaration);
  }
  out.push_back(']');
  return out;
}

std::optional<StockLibrary> stock_library(std::string_view source) noexcept {
  for (const auto& row : kLibraries) {
    if (row.word == source) return row.library;
  }
  return std::nullopt;
}

net::Request stock_request(StockLibrary library, const std::string& base, const std::string& key,
                           const StockQuery& query) {
  const bool video = query.media_type == "video";
  const std::string count = std::to_string(query.count);
  net::Request request;
  switch (library) {
    case StockLibrary::unsplash:
      request.url = base + "/search/photos?" + query_string({{"query", query.query}, {"per_page", count}});
      request.headers.add("Authorization", "Client-ID " + key);
      break;
    case StockLibrary::pixabay:
      request.url = base + (video ? "/api/videos?" : "/api?") +
                    query_string({{"key", key}, {"q", query.query}, {"per_page", count}});
      break;
    case StockLibrary::pexels:
      request.url = base + (video ? "/videos/search?" : "/v1/search?") +
                    query_string({{"query", query.query}, {"per_page", count}});
      request.headers.add("Authorization", key);
      break;
  }
  return request;
}

std::vector<StockMediaResult> stock_hits(StockLibrary library, bool video, const JsonValue& reply) {
  std::vector<StockMediaResult> hits;
  const JsonValue* results = json_at(reply, {result_array_key(library, video)});
  if (results == nullptr || !results->is_array()) return hits;
  hits.reserve(results->size());
  for (const JsonValue& element : *results) hits.push_back(hit_of(library, video, element));
  return hits;
}

std::expected<std::vector<StockMediaResult>, std::string> search_stock_media(const StockQuery& query,
                                                                             const std::string& key,
                                                                             const ServiceBases& bases,
                                                                             std::chrono::milliseconds limit) {
  if (key.empty()) return std::unexpected(key_not_configured(query.source));
  const auto library = stock_library(query.source);
  if (!library) return std::unexpected("Unknown media source: " + query.source);
  const bool video = query.media_type == "video";
  if (*library == StockLibrary::unsplash && video) return std::unexpected("Unsplash does not support video search");
  auto base = bases(row_of(*library).service);
  if (!base) return std::unexpected(std::move(base).error());

  const std::string_view label = row_of(*library).label;
  net::Request request = stock_request(*library, *base, key, query);
  request.whole_limit = limit;
  request.body_limit = kSearchReplyBytes;
  const auto reply = net::exchange(request);
  if (!reply) {
    // The client's text without the address.
    const bool unsent = reply.error().starts_with(net::kSendingErrorText);
    return std::unexpected(
        fmt::format("{} request failed: {}", label, unsent ? std::string(net::kSendingErrorText) : reply.error()));
  }
  if (key_refused(reply->status)) {
    return std::unexpected(fmt::format("{} request failed: {}", label, reply->status_error().value_or("")));
  }
  if (!reply->check_body())
    return std::unexpected(fmt::format("Failed to read response: {}", net::kBodyReadingErrorText));
  const auto json = project_model::parse_json_text(net::reply_text(*reply));
  if (!json) return std::unexpected(fmt::format("Failed to parse {} response: {}", label, json.error()));
  return stock_hits(*library, video, *json);
}

}  // namespace zelvane::cloud_services
