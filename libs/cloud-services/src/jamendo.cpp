#include "zelvane/cloud_services/jamendo.h"

#include <fmt/format.h>

#include "backend_exchange.h"
#include "zelvane/net/url.h"

namespace zelvane::cloud_services {

namespace {

using project_model::JsonValue;

// The member `key` of an object when it is text.
const std::string* text_member(const JsonValue& object, std::string_view key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::vector<MusicTrack> music_tracks(const JsonValue& reply) {
  std::vector<MusicTrack> tracks;
  if (!reply.is_object()) return tracks;
  const auto data = reply.find("data");
  if (data == reply.end() || !data->is_array()) return tracks;
  std::size_t position = 0;
  for (const JsonValue& element : *data) {
    ++position;
    if (!element.is_object()) continue;
    const std::string* audio = text_member(element, "audio");
    if (audio == nullptr || audio->empty()) continue;
    MusicTrack track;
    track.url = *audio;
    const auto id = element.find("id");
    if (id != element.end() && id->is_string()) {
      track.id = id->get<std::string>();
    } else if (id != element.end() && id->is_number_unsigned()) {
      track.id = std::to_string(id->get<std::uint64_t>());
    } else {
      track.id = fmt::format("jamendo-{}", position);
    }
    const std::string* name = text_member(element, "name");
    track.name = name ? *name : "Untitled";
    const std::string* artist = text_member(element, "artist_name");
    track.artist = artist ? *artist : "Unknown";
    if (const std::string* download = text_member(element, "audiodownload")) track.download_url = *download;
    if (const auto duration = element.find("duration"); duration != element.end() && duration->is_number_unsigned()) {
      track.duration = static_cast<std::uint32_t>(duration->get<std::uint64_t>());
    }
    tracks.push_back(std::move(track));
  }
  return tracks;
}

std::expected<std::vector<MusicTrack>, std::string> search_music(const BackendAccess& access,
                                                                 const MusicSearchRequest& request) {
  std::string query = fmt::format("q={}&limit={}", net::percent_encode(request.query), request.limit);
  if (request.mood) query += "&mood=" + net::percent_encode(*request.mood);
  net::Request get = detail::backend_request(access, "/api/music/search?" + query);
  get.whole_limit = request.time_limit;
  auto reply = detail::backend_json(get, "Music search");
  if (!reply) return std::unexpected(std::move(reply).error());
  return music_tracks(*reply);
}

}  // namespace zelvane::cloud_services
