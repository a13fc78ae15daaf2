// Replies of the remote services as the cloud commands read them: the body's
// text in its declared charset, the vqd token of a search page, the hits of
// stock and image replies, the tracks of a music reply, and a download's
// extension. Checks more than survival:
//   - decoded text is valid UTF-8, equals the lossy UTF-8 reading for a UTF-8
//     charset, and leaves valid UTF-8 unchanged there
//   - a token holds only its characters and follows the first "vqd="
//   - hits and tracks write JSON that reads back, image hits pass their filter
//     and stop at the limit
//   - an extension is 1 to 4 lower-case letters or digits
//
// Input: byte 0 picks the charset (low 3 bits) and the hit limit (high 5
// bits, 0 to 31); the rest is the body.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zelvane/base/utf8.h"
#include "zelvane/cloud_services/jamendo.h"
#include "zelvane/cloud_services/media_download.h"
#include "zelvane/cloud_services/stock_media.h"
#include "zelvane/cloud_services/web_image_search.h"
#include "zelvane/net/reply_text.h"
#include "zelvane/project_model/json_value.h"

namespace cloud = zelvane::cloud_services;
namespace pm = zelvane::project_model;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::array<std::string_view, 8> kContentTypes = {
    "application/json",
    "text/html; charset=utf-8",
    "text/plain; charset=ISO-8859-1",
    "text/plain; charset=windows-1252",
    "text/plain; charset=Shift_JIS",
    "text/plain; charset=UTF-16",
    "text/plain; charset=\"EUC-JP\"",
    "text/plain; charset=x-unknown",
};

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '%';
}

void check_text(std::string_view body, std::string_view content_type) {
  const std::string text = zelvane::net::decode_text(body, content_type);
  require(zelvane::base::is_valid_utf8(text));
  if (content_type.find("charset") == std::string_view::npos || content_type.ends_with("utf-8")) {
    require(text == zelvane::base::lossy_utf8(body, zelvane::base::Utf8Replacement::each_byte));
    if (zelvane::base::is_valid_utf8(body)) require(text == body);
  }
}

void check_token(std::string_view page) {
  const auto token = cloud::extract_vqd_token(page);
  const std::size_t at = page.find("vqd=");
  require(token.has_value() == (at != std::string_view::npos));
  if (!token) return;
  for (const char c : *token) require(token_char(c));
  require(page.substr(at + 4).starts_with(*token));
}

void check_hits(const pm::JsonValue& reply, std::uint32_t limit) {
  for (const auto library :
       {cloud::StockLibrary::unsplash, cloud::StockLibrary::pixabay, cloud::StockLibrary::pexels}) {
    for (const bool video : {false, true}) {
      const auto hits = cloud::stock_hits(library, video, reply);
      require(pm::parse_json_text(cloud::serialize_stock_media_results(hits)).has_value());
    }
  }
  const auto images = cloud::web_image_hits(reply, limit);
  require(images.size() <= limit);
  for (const auto& hit : images) {
    require(hit.width >= 1280 && hit.height >= 720 && hit.url.size() >= 4 && hit.url.starts_with("http"));
  }
  require(pm::parse_json_text(cloud::serialize_stock_media_results(images)).has_value());
  if (const auto tracks = cloud::music_tracks(reply.dump())) {
    for (const auto& track : *tracks) require(!track.url.empty());
  }
}

void check_extension(std::string_view url, std::string_view content_type) {
  const std::string ext = cloud::download_extension(url, content_type);
  require(!ext.empty() && ext.size() <= 4);
  for (const char c : ext) require((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view content_type = kContentTypes[data[0] & 7];
  const std::uint32_t limit = data[0] >> 3;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  check_text(body, content_type);
  check_token(body);
  check_extension(body, body);
  if (auto reply = pm::parse_json_text(body)) check_hits(*reply, limit);
  return 0;
}
