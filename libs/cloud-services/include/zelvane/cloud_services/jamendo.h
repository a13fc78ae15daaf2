#pragma once
// The backend's music catalogue search (vocabulary and texts: backend.h).
//
//   GET BASE/api/music/search?q=QUERY&limit=N[&mood=MOOD]
//
// QUERY and MOOD percent-encoded (zelvane/net/url.h: a blank as %20); no body
// and no Content-Type. The reply's "data" array gives the tracks in its order;
// anything else there (absent, null, an object) gives none, which is no
// failure. Walking it, every element counts its 1-based position; one that is
// not an object, or whose "audio" is not a text of at least one byte, is
// skipped. Each other element is a MusicTrack:
//   id            "id" as text, or a non-negative integer in decimal, else
//                 "jamendo-" + the position
//   name          "name" when text (empty kept), else "Untitled"
//   artist        "artist_name" when text, else "Unknown"
//   url           "audio"
//   download_url  "audiodownload" when text (empty kept), else none
//   duration      "duration" when a non-negative integer, its low 32 bits,
//                 else none
// A key given twice counts with its last value.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/cloud_services/backend.h"

namespace zelvane::cloud_services {

struct MusicSearchRequest {
  std::string query{};
  std::optional<std::string> mood{};  // none: left out of the query
  std::uint32_t limit = 5;
  std::chrono::milliseconds time_limit = std::chrono::seconds(30);
};

struct MusicTrack {
  std::string id;
  std::string name;
  std::string artist;
  std::string url;
  std::optional<std::string> download_url;
  std::optional<std::uint32_t> duration;

  friend bool operator==(const MusicTrack&, const MusicTrack&) = default;
};

[[nodiscard]] std::expected<std::vector<MusicTrack>, std::string> search_music(const BackendAccess& access,
                                                                               const MusicSearchRequest& request);

// The tracks of a reply's text, by the walk above; text that is no JSON fails
// with the reply reader's message (net/reply_reading.h).
[[nodiscard]] std::expected<std::vector<MusicTrack>, std::string> music_tracks(std::string_view reply);

}  // namespace zelvane::cloud_services
