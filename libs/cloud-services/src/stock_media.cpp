/*
 * Searches Unsplash, Pixabay or Pexels and turns their differing replies into one list of
 * StockMediaResult. search_stock_media checks the query, builds the request with stock_request,
 * sends it and reads the body into a StockReply, whose records hold the members of all three
 * libraries side by side. hits_of then picks the array and the members that belong to the library
 * and the media; stock_hits reaches the same mapping from JSON that is already parsed. Reading is
 * loose, so a member that is missing or of another type becomes a default and does not fail the
 * search. The nested records are described from the inside out, each codec ahead of the record
 * that holds it.
 */
#include "zelvane/cloud_services/stock_media.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#include "zelvane/net/loose_reading.h"
#include "zelvane/net/reply_reading.h"
#include "zelvane/net/reply_text.h"
#include "zelvane/net/url.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::cloud_services {

namespace {

using net::Loose;
using net::LooseObject;

using project_model::field;
using project_model::JsonValue;
using project_model::Presence;

// The most bytes of a search reply taken.
constexpr std::uint64_t kSearchReplyBytes = std::uint64_t{16} << 20;

// The thumbnail and the duration are written as null when absent, so a reader of the JSON finds
// the same keys for a photo as for a video.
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

// Rows must stand in the order of StockLibrary, because row_of uses the enumerator as the index
// and nothing here checks it.
constexpr std::array<LibraryRow, 3> kLibraries = {{
    {StockLibrary::unsplash, "unsplash", "Unsplash", Service::unsplash},
    {StockLibrary::pixabay, "pixabay", "Pixabay", Service::pixabay},
    {StockLibrary::pexels, "pexels", "Pexels", Service::pexels},
}};

const LibraryRow& row_of(StockLibrary library) { return kLibraries[static_cast<std::size_t>(library)]; }

// Joins the pairs in the order given and encodes the values only, so names must already be fit for
// an address. For example, query "cat" and per_page "20" give "query=cat&per_page=20".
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

// The members of a reply that the hits take, by their key paths; each member
// of another type than its own is left at its default (loose_reading.h).
using Text = Loose<std::string>;
using OptionalText = Loose<std::optional<std::string>>;
using Size = Loose<std::uint64_t>;
using Duration = Loose<std::optional<float>>;

struct Rendition {  // pixabay videos.medium, videos.large
  OptionalText url;
};
constexpr project_model::Field<Rendition> kRenditionFields[] = {
    field<&Rendition::url>("url", Presence::Defaulted),
};
constexpr project_model::RecordDesc<Rendition> kRenditionDesc{"Rendition", kRenditionFields};

// Both sizes are kept because hit_of falls back to large when medium has no url.
struct Renditions {
  LooseObject<Rendition> medium;
  LooseObject<Rendition> large;
};

// The quality is optional, so a file without one can still be told from an "hd" file and still
// serve as the fallback.
struct VideoFile {  // pexels video_files[]
  OptionalText quality;
  Text link;
};

// One record serves two libraries: full and small are taken for Unsplash, original and medium for
// Pexels photos. The members of the other library stay at their defaults.
struct Pictures {  // unsplash urls, pexels src
  Text full;
  OptionalText small;
  Text original;
  OptionalText medium;
};

}  // namespace
}  // namespace zelvane::cloud_services

namespace zelvane::project_model {
// Sits in project_model, where Codec lives, and comes before Renditions is described, since that
// record nests this one. The later codecs follow the same order, which is why the namespaces close
// and open again.
ZELVANE_RECORD_CODEC(cloud_services::Rendition, cloud_services::kRenditionDesc)
}  // namespace zelvane::project_model

namespace zelvane::cloud_services {
namespace {

constexpr project_model::Field<Renditions> kRenditionsFields[] = {
    field<&Renditions::medium>("medium", Presence::Defaulted),
    field<&Renditions::large>("large", Presence::Defaulted),
};
constexpr project_model::RecordDesc<Renditions> kRenditionsDesc{"Renditions", kRenditionsFields};

constexpr project_model::Field<VideoFile> kVideoFileFields[] = {
    field<&VideoFile::quality>("quality", Presence::Defaulted),
    field<&VideoFile::link>("link", Presence::Defaulted),
};
constexpr project_model::RecordDesc<VideoFile> kVideoFileDesc{"VideoFile", kVideoFileFields};

constexpr project_model::Field<Pictures> kPicturesFields[] = {
    field<&Pictures::full>("full", Presence::Defaulted),
    field<&Pictures::small>("small", Presence::Defaulted),
    field<&Pictures::original>("original", Presence::Defaulted),
    field<&Pictures::medium>("medium", Presence::Defaulted),
};
constexpr project_model::RecordDesc<Pictures> kPicturesDesc{"Pictures", kPicturesFields};

}  // namespace
}  // namespace zelvane::cloud_services

namespace zelvane::project_model {
ZELVANE_RECORD_CODEC(cloud_services::Renditions, cloud_services::kRenditionsDesc)
ZELVANE_RECORD_CODEC(cloud_services::VideoFile, cloud_services::kVideoFileDesc)
ZELVANE_RECORD_CODEC(cloud_services::Pictures, cloud_services::kPicturesDesc)
}  // namespace zelvane::project_model

namespace zelvane::cloud_services {
namespace {

// One element of a library's result array, every library's members in one.
struct StockElement {
  LooseObject<Pictures> urls;                              // unsplash
  LooseObject<Pictures> src;                               // pexels photos
  LooseObject<Renditions> videos;                          // pixabay videos
  Loose<std::vector<LooseObject<VideoFile>>> video_files;  // pexels videos
  Text large_image_url;                                    // pixabay photos
  OptionalText webformat_url;                              // pixabay photos
  OptionalText user_image_url;                             // pixabay videos
  OptionalText image;                                      // pexels videos
  Duration duration;
  Size width;
  Size height;
  Size image_width;   // pixabay photos
  Size image_height;  // pixabay photos
};
// Defaulted throughout, because an element carries the members of one library and lacks those of
// the others. The keys follow the libraries' own spelling, camel case for some Pixabay members.
constexpr project_model::Field<StockElement> kElementFields[] = {
    field<&StockElement::urls>("urls", Presence::Defaulted),
    field<&StockElement::src>("src", Presence::Defaulted),
    field<&StockElement::videos>("videos", Presence::Defaulted),
    field<&StockElement::video_files>("video_files", Presence::Defaulted),
    field<&StockElement::large_image_url>("largeImageURL", Presence::Defaulted),
    field<&StockElement::webformat_url>("webformatURL", Presence::Defaulted),
    field<&StockElement::user_image_url>("userImageURL", Presence::Defaulted),
    field<&StockElement::image>("image", Presence::Defaulted),
    field<&StockElement::duration>("duration", Presence::Defaulted),
    field<&StockElement::width>("width", Presence::Defaulted),
    field<&StockElement::height>("height", Presence::Defaulted),
    field<&StockElement::image_width>("imageWidth", Presence::Defaulted),
    field<&StockElement::image_height>("imageHeight", Presence::Defaulted),
};
constexpr project_model::RecordDesc<StockElement> kElementDesc{"StockElement", kElementFields};

}  // namespace
}  // namespace zelvane::cloud_services

namespace zelvane::project_model {
ZELVANE_RECORD_CODEC(cloud_services::StockElement, cloud_services::kElementDesc)
}  // namespace zelvane::project_model

namespace zelvane::cloud_services {
namespace {

using Elements = Loose<std::vector<LooseObject<StockElement>>>;

// The reply: the result array of each library and media.
struct StockReply {
  Elements results;  // unsplash
  Elements hits;     // pixabay
  Elements photos;   // pexels photos
  // The same key means another thing one level down: here "videos" is an array of results, while
  // inside a Pixabay element it is an object of renditions.
  Elements videos;   // pexels videos
};
constexpr project_model::Field<StockReply> kStockReplyFields[] = {
    field<&StockReply::results>("results", Presence::Defaulted),
    field<&StockReply::hits>("hits", Presence::Defaulted),
    field<&StockReply::photos>("photos", Presence::Defaulted),
    field<&StockReply::videos>("videos", Presence::Defaulted),
};
constexpr project_model::RecordDesc<StockReply> kStockReplyDesc{"StockReply", kStockReplyFields};

}  // namespace
}  // namespace zelvane::cloud_services

namespace zelvane::project_model {
ZELVANE_RECORD_CODEC(cloud_services::StockReply, cloud_services::kStockReplyDesc)
}  // namespace zelvane::project_model

namespace zelvane::cloud_services {
namespace {


// Keeps the low 32 bits of a larger number instead of clamping it: 4294967297 becomes 1.
std::uint32_t low_32_bits(const Size& size) { return static_cast<std::uint32_t>(size.value); }

// The link of the first "hd" file, else of the first file.
std::string pexels_video_link(const StockElement& video) {
  const auto& files = video.video_files.value;
  // No files gives an empty link, and the hit is still listed.
  if (files.empty()) return {};
  for (const auto& file : files) {
    // An absent quality never equals "hd". With qualities "sd", "hd", "hd" the second file is
    // taken; with "sd" and none, the first.
    if (file.value.quality.value == "hd") return file.value.link.value;
  }
  return files.front().value.link.value;
}

// Copies the members that this library and media use into a hit. Nothing is dropped here: an
// element without a usable address becomes a hit with an empty url, so the hits match the elements
// one for one.
StockMediaResult hit_of(StockLibrary library, bool video, const StockElement& element) {
  StockMediaResult hit;
  hit.source = std::string(row_of(library).word);
  hit.media_type = video ? "video" : "photo";
  // Holds for all but Pixabay photos, whose size comes from other members and replaces this one
  // below.
  hit.width = low_32_bits(element.width);
  hit.height = low_32_bits(element.height);
  switch (library) {
    case StockLibrary::unsplash:
      hit.url = element.urls.value.full.value;
      hit.thumbnail_url = element.urls.value.small.value;
      break;
    case StockLibrary::pixabay:
      if (video) {
        // Large is tried only when medium has no url at all; an empty text in medium counts as
        // present and is used. When both are absent the url is empty.
        const auto& medium = element.videos.value.medium.value.url.value;
        hit.url = medium ? *medium : element.videos.value.large.value.url.value.value_or(std::string());
        hit.thumbnail_url = element.user_image_url.value;
        // Set only for videos from Pixabay and Pexels; in the other cases the duration keeps its
        // initial value.
        hit.duration = element.duration.value;
      } else {
        hit.url = element.large_image_url.value;
        hit.thumbnail_url = element.webformat_url.value;
        // Pixabay photos give their size as imageWidth and imageHeight, so the values taken above
        // from width and height are overwritten.
        hit.width = low_32_bits(element.image_width);
        hit.height = low_32_bits(element.image_height);
      }
      break;
    case StockLibrary::pexels:
      if (video) {
        hit.url = pexels_video_link(element);
        hit.thumbnail_url = element.image.value;
        hit.duration = element.duration.value;
      } else {
        hit.url = element.src.value.original.value;
        hit.thumbnail_url = element.src.value.medium.value;
      }
      break;
  }
  return hit;
}

// The video flag matters for Pexels only. Pixabay puts photos and videos alike under "hits", and
// the two are told apart later by hit_of.
const Elements& result_array(const StockReply& reply, StockLibrary library, bool video) {
  switch (library) {
    case StockLibrary::unsplash: return reply.results;
    case StockLibrary::pixabay: return reply.hits;
    case StockLibrary::pexels: return video ? reply.videos : reply.photos;
  }
  // Reached only by a value outside the enumeration; the switch covers each enumerator.
  return reply.results;
}

std::vector<StockMediaResult> hits_of(StockLibrary library, bool video, const StockReply& reply) {
  std::vector<StockMediaResult> hits;
  const auto& elements = result_array(reply, library, video).value;
  hits.reserve(elements.size());
  for (const auto& element : elements) hits.push_back(hit_of(library, video, element.value));
  return hits;
}

// Redirects count together with 401 as a refusal. Other statuses, such as 404 or 500, are not
// stopped by this test, and their bodies go on to be read as replies.
bool key_refused(int status) { return status == 401 || (status >= 300 && status <= 399); }

}  // namespace

// Writes a JSON array with each record's keys in the order of kResultFields; no hits give "[]".
std::string serialize_stock_media_results(std::span<const StockMediaResult> hits) {
  std::string out = "[";
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (i > 0) out.push_back(',');
    project_model::write_record_text(kResultDesc, hits[i], out, project_model::KeyOrder::Declaration);
  }
  out.push_back(']');
  return out;
}

// Compares exactly and with case: "pexels" is found, while "Pexels" gives nothing.
std::optional<StockLibrary> stock_library(std::string_view source) noexcept {
  for (const auto& row : kLibraries) {
    if (row.word == source) return row.library;
  }
  return std::nullopt;
}

// The libraries take the key in different places: Unsplash in an Authorization header after
// "Client-ID ", Pexels bare in that header, Pixabay as a query parameter. The base is joined to a
// path that starts with a slash, so it should not end with one. Limits are left for the caller to
// set.
net::Request stock_request(StockLibrary library, const std::string& base, const std::string& key,
                           const StockQuery& query) {
  // Any other media type than "video" is searched as photos.
  const bool video = query.media_type == "video";
  const std::string count = std::to_string(query.count);
  net::Request request;
  switch (library) {
    case StockLibrary::unsplash:
      // There is no video form for Unsplash, so the flag has no effect here; search_stock_media
      // turns that pair away beforehand.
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

// Maps a parsed reply as a live search does, without sending anything. A value that is not an
// object, or that lacks the library's array, yields no hits instead of an error.
std::vector<StockMediaResult> stock_hits(StockLibrary library, bool video, const JsonValue& reply) {
  LooseObject<StockReply> read;
  project_model::ReadContext ctx;
  project_model::Codec<LooseObject<StockReply>>::read(read, project_model::JsonView(reply), ctx);  // never fails
  return hits_of(library, video, read.value);
}

std::expected<std::vector<StockMediaResult>, std::string> search_stock_media(const StockQuery& query,
                                                                             const std::string& key,
                                                                             const ServiceBases& bases,
                                                                             std::chrono::milliseconds limit) {
  // The key is tested first, so an unknown source with an empty key is reported as a missing key.
  // The message shows the source word as given, not the label from the table.
  if (key.empty()) return std::unexpected(key_not_configured(query.source));
  const auto library = stock_library(query.source);
  if (!library) return std::unexpected("Unknown media source: " + query.source);
  const bool video = query.media_type == "video";
  // Decided before the base is looked up, so this case sends no request.
  if (*library == StockLibrary::unsplash && video) return std::unexpected("Unsplash does not support video search");
  auto base = bases(row_of(*library).service);
  if (!base) return std::unexpected(std::move(base).error());

  const std::string_view label = row_of(*library).label;
  net::Request request = stock_request(*library, *base, key, query);
  // The limits belong to this search and not to stock_request, which only shapes the address and
  // the headers.
  request.whole_limit = limit;
  request.body_limit = kSearchReplyBytes;
  const auto reply = net::exchange(request);
  if (!reply) {
    // The client's text without the address.
    const bool unsent = reply.error().starts_with(net::kSendingErrorText);
    return std::unexpected(
        fmt::format("{} request failed: {}", label, unsent ? std::string(net::kSendingErrorText) : reply.error()));
  }
  // Comes before the body check, so a refused key is reported by its status even when the body did
  // not arrive complete.
  if (key_refused(reply->status)) {
    return std::unexpected(fmt::format("{} request failed: {}", label, reply->status_error().value_or("")));
  }
  if (!reply->check_body())
    return std::unexpected(fmt::format("Failed to read response: {}", net::kBodyReadingErrorText));
  const auto read = net::read_reply<LooseObject<StockReply>>(net::reply_text(*reply));
  // Concerns text that cannot be read as a reply; members of an unexpected type do not lead here,
  // as the loose records take their defaults.
  if (!read) return std::unexpected(fmt::format("Failed to parse {} response: {}", label, read.error()));
  return hits_of(*library, video, read->value);
}

}  // namespace zelvane::cloud_services
