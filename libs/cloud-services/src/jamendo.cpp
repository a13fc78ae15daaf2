/*
 * Makes music tracks out of a search reply, and sends the search that fetches such a reply. The
 * reply is read into records whose members may each be absent or of another type, so one odd track
 * does not cost the rest. Both entry points, the one given reply text and the one calling the
 * backend, end in the same conversion, which drops tracks without audio and names the nameless.
 * The codecs stand between the blocks of this namespace because each needs its record complete and
 * must itself be declared before a reader uses it.
 */
#include "zelvane/cloud_services/jamendo.h"

#include <fmt/format.h>

#include <utility>

#include "backend_exchange.h"
#include "zelvane/net/loose_reading.h"
#include "zelvane/net/reply_reading.h"
#include "zelvane/net/url.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::cloud_services {

namespace {

using net::Loose;
using net::LooseObject;

using project_model::field;
using project_model::Presence;

using OptionalText = Loose<std::optional<std::string>>;

// "id" as text, or a non-negative integer in decimal; any other value none.
struct TrackId {
  std::optional<std::string> text;
};

}  // namespace
}  // namespace zelvane::cloud_services

namespace zelvane::project_model {
template <>
struct Codec<cloud_services::TrackId> {
  // Returns true for any kind of value: a null, an object or a negative number just leaves the
  // text unset, and tracks_of then makes up an id. The number 1532 becomes "1532".
  template <class Src>
  static bool read(cloud_services::TrackId& out, const Src& src, ReadContext&) {
    // Cleared first, so that a value of neither kind below cannot leave an earlier id in place.
    out.text.reset();
    if (src.kind() == ValueKind::String) out.text = std::string(src.as_string());
    if (src.kind() == ValueKind::Unsigned) out.text = std::to_string(src.as_unsigned());
    return true;
  }
  static JsonValue write(const cloud_services::TrackId& id) {
    return Codec<std::optional<std::string>>::write(id.text);
  }
  static void write_text(const cloud_services::TrackId& id, std::string& out) {
    Codec<std::optional<std::string>>::write_text(id.text, out);
  }
};
}  // namespace zelvane::project_model

namespace zelvane::cloud_services {
namespace {

// One element of the reply's "data" array, each member taken when of its type.
struct TrackElement {
  OptionalText audio;
  TrackId id;
  OptionalText name;
  OptionalText artist_name;
  OptionalText audiodownload;
  Loose<std::optional<std::uint64_t>> duration;
};
constexpr project_model::Field<TrackElement> kJamendoTrackFields[] = {
    field<&TrackElement::audio>("audio", Presence::Defaulted),
    field<&TrackElement::id>("id", Presence::Defaulted),
    field<&TrackElement::name>("name", Presence::Defaulted),
    field<&TrackElement::artist_name>("artist_name", Presence::Defaulted),
    field<&TrackElement::audiodownload>("audiodownload", Presence::Defaulted),
    field<&TrackElement::duration>("duration", Presence::Defaulted),
};
constexpr project_model::RecordDesc<TrackElement> kJamendoTrackDesc{"TrackElement", kJamendoTrackFields};

}  // namespace
}  // namespace zelvane::cloud_services

namespace zelvane::project_model {
ZELVANE_RECORD_CODEC(cloud_services::TrackElement, cloud_services::kJamendoTrackDesc)
}  // namespace zelvane::project_model

namespace zelvane::cloud_services {
namespace {

// Every element counts, so that a track without an id is named by its place.
struct MusicReply {
  // An element that is not an object still takes a place in the vector, as an empty record, which
  // keeps the positions of those after it.
  Loose<std::vector<LooseObject<TrackElement>>> data;
};
constexpr project_model::Field<MusicReply> kMusicReplyFields[] = {
    field<&MusicReply::data>("data", Presence::Defaulted),
};
constexpr project_model::RecordDesc<MusicReply> kMusicReplyDesc{"MusicReply", kMusicReplyFields};

}  // namespace
}  // namespace zelvane::cloud_services

namespace zelvane::project_model {
ZELVANE_RECORD_CODEC(cloud_services::MusicReply, cloud_services::kMusicReplyDesc)
}  // namespace zelvane::project_model

namespace zelvane::cloud_services {
namespace {

using ReplyRecord = LooseObject<MusicReply>;

std::vector<MusicTrack> tracks_of(const MusicReply& reply) {
  std::vector<MusicTrack> tracks;
  std::size_t position = 0;
  for (const auto& loose : reply.data.value) {
    // Counted before the skip below, so it is the element's place in the reply, from 1. Of three
    // elements, the second without audio and the third without an id, two tracks result and the
    // last is jamendo-3.
    ++position;
    const TrackElement& element = loose.value;
    const auto& audio = element.audio.value;
    // Audio is the one member a track cannot do without, since its url is taken from it; the
    // others have a fallback or stay unset.
    if (!audio || audio->empty()) continue;
    MusicTrack track;
    track.id = element.id.text.value_or(fmt::format("jamendo-{}", position));
    track.name = element.name.value.value_or("Untitled");
    track.artist = element.artist_name.value.value_or("Unknown");
    track.url = *audio;
    track.download_url = element.audiodownload.value;
    if (const auto& duration = element.duration.value) track.duration = static_cast<std::uint32_t>(*duration);
    tracks.push_back(std::move(track));
  }
  return tracks;
}

}  // namespace

std::expected<std::vector<MusicTrack>, std::string> music_tracks(std::string_view reply) {
  // Only an unreadable reply is an error; one that reads but holds no usable track gives an empty
  // list.
  auto read = net::read_reply<ReplyRecord>(reply);
  if (!read) return std::unexpected(std::move(read).error());
  return tracks_of(read->value);
}

std::expected<std::vector<MusicTrack>, std::string> search_music(const BackendAccess& access,
                                                                 const MusicSearchRequest& request) {
  // The query is free text, so it is encoded: a bare & in "rock & roll" would end the value of q.
  std::string query = fmt::format("q={}&limit={}", net::percent_encode(request.query), request.limit);
  if (request.mood) query += "&mood=" + net::percent_encode(*request.mood);
  net::Request get = detail::backend_request(access, "/api/music/search?" + query);
  get.whole_limit = request.time_limit;
  auto reply = detail::backend_reply<ReplyRecord>(get, "Music search");
  if (!reply) return std::unexpected(std::move(reply).error());
  return tracks_of(reply->value);
}

}  // namespace zelvane::cloud_services
