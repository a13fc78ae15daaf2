/*
 * Runs a named job, voice cloning or music search, from loosely typed parameters and returns its
 * result as JSON text. dispatch_generative_job reads the token and picks the job by name. The job
 * reads its own parameters, checks the token, asks backend_base for the address and calls the
 * service, stopping at the first failure with its text. Results are copied into records whose
 * field descriptions fix the JSON keys, then wrapped by job_answer in an object with "kind" and
 * "data".
 */
#include "zelvane/cloud_services/generative_jobs.h"

#include <array>
#include <charconv>
#include <limits>

#include "zelvane/base/utf8.h"
#include "zelvane/cloud_services/jamendo.h"
#include "zelvane/cloud_services/service_addresses.h"
#include "zelvane/cloud_services/tessary.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::cloud_services {

namespace {

using project_model::field;
using project_model::JsonBox;
using project_model::JsonValue;
using project_model::ParamMap;
using project_model::Presence;

// In this and the lists below, the order is the preference: first_present_param takes the first
// name that holds a usable value.
constexpr std::array<std::string_view, 4> kTokenNames{"bearerToken", "bearer_token", "token", "authToken"};
constexpr std::array<std::string_view, 4> kSampleNames{"init_audio_url", "initAudioUrl", "sample_url", "sampleUrl"};
constexpr std::array<std::string_view, 1> kTitleNames{"title"};
constexpr std::array<std::string_view, 2> kQueryNames{"query", "q"};
constexpr std::array<std::string_view, 1> kMoodNames{"mood"};
constexpr std::array<std::string_view, 2> kLimitNames{"limit", "count"};

// ---- Answers, from descriptions ----

struct JobResult {
  std::string kind = "json";
  JsonBox data;
};
constexpr project_model::Field<JobResult> kJobResultFields[] = {
    field<&JobResult::kind>("kind", Presence::Required),
    field<&JobResult::data>("data", Presence::Required),
};
constexpr project_model::RecordDesc<JobResult> kJobResultDesc{"GenerativeJobResult", kJobResultFields};

struct CloneResult {
  std::string title;
  std::string voice_id;
};
constexpr project_model::Field<CloneResult> kCloneFields[] = {
    field<&CloneResult::title>("title", Presence::Required),
    field<&CloneResult::voice_id>("voice_id", Presence::Required),
};
constexpr project_model::RecordDesc<CloneResult> kCloneDesc{"CloneResult", kCloneFields};

// The JSON form of one found track. Both optional fields are written as null when absent, so a
// reader finds the same eight keys for each track. media_type and source keep their defaults,
// since search_music_job does not set them.
struct TrackAnswer {
  std::string artist;
  std::optional<std::string> download_url;
  std::optional<std::uint32_t> duration;
  std::string id;
  std::string media_type = "audio";
  std::string name;
  std::string source = "jamendo";
  std::string url;
};
constexpr project_model::Field<TrackAnswer> kTrackFields[] = {
    field<&TrackAnswer::artist>("artist", Presence::Required),
    field<&TrackAnswer::download_url>("downloadUrl", Presence::OptionalWrittenNull),
    field<&TrackAnswer::duration>("duration", Presence::OptionalWrittenNull),
    field<&TrackAnswer::id>("id", Presence::Required),
    field<&TrackAnswer::media_type>("media_type", Presence::Required),
    field<&TrackAnswer::name>("name", Presence::Required),
    field<&TrackAnswer::source>("source", Presence::Required),
    field<&TrackAnswer::url>("url", Presence::Required),
};
constexpr project_model::RecordDesc<TrackAnswer> kTrackDesc{"MusicTrack", kTrackFields};
}  // namespace
}  // namespace zelvane::cloud_services

namespace zelvane::project_model {
// Must come before SearchResult's description, whose track list needs a codec for its elements.
// That is why the namespaces are closed and opened again around it.
ZELVANE_RECORD_CODEC(cloud_services::TrackAnswer, cloud_services::kTrackDesc)
}  // namespace zelvane::project_model

namespace zelvane::cloud_services {
namespace {

struct SearchResult {
  std::uint64_t count = 0;
  std::string query;
  std::vector<TrackAnswer> tracks;
};
constexpr project_model::Field<SearchResult> kSearchFields[] = {
    field<&SearchResult::count>("count", Presence::Required),
    field<&SearchResult::query>("query", Presence::Required),
    field<&SearchResult::tracks>("tracks", Presence::Required),
};
constexpr project_model::RecordDesc<SearchResult> kSearchDesc{"MusicSearchResult", kSearchFields};

// "kind" first, then the job's result with its keys in byte order.
std::string job_answer(JsonValue data) {
  std::string out;
  project_model::write_record_text(kJobResultDesc, JobResult{"json", JsonBox(std::move(data))}, out,
                                   project_model::KeyOrder::Declaration);
  return out;
}

// ---- The two jobs ----

std::expected<std::string, std::string> clone_voice_job(
    const ParamMap& params, const std::string& token,
    const std::function<std::expected<std::string, std::string>()>& backend_base) {
  // The sample is checked before the token, so a request lacking both is told about the sample.
  auto sample = first_present_param(params, kSampleNames);
  if (!sample) return std::unexpected("clone_voice requires init_audio_url");
  VoiceCloneRequest request{.sample_url = std::move(*sample),
                            .title = first_present_param(params, kTitleNames).value_or("Cloned Voice")};
  // Read directly because first_present_param would turn a boolean into text. Anything but a real
  // JSON boolean, the string "true" included, is ignored and leaves the request's own default.
  if (const auto consent = params.find("consent"); consent != params.end() && consent->second->is_boolean()) {
    request.consent = consent->second->get<bool>();
  }
  if (token.empty())
    return std::unexpected("Voice clone requires Quorval sign-in. Add auth token or use web executor.");
  // Asked for after the parameters and token have passed, so a job refused for those reasons does
  // not trigger the lookup or its errors.
  auto base = backend_base();
  if (!base) return std::unexpected(std::move(base).error());
  auto voice = clone_voice({std::move(*base), token}, request);
  if (!voice) return std::unexpected(std::move(voice).error());
  return job_answer(project_model::write_record(kCloneDesc, CloneResult{voice->title, voice->voice_id}));
}

std::expected<std::string, std::string> search_music_job(
    const ParamMap& params, const std::string& token,
    const std::function<std::expected<std::string, std::string>()>& backend_base) {
  // Nothing here can fail: a missing query becomes "ambient", a missing mood stays unset, and an
  // unusable limit falls back to its default. Without a query the answer therefore reports
  // "ambient" as the one searched for.
  MusicSearchRequest request{.query = first_present_param(params, kQueryNames).value_or("ambient"),
                             .mood = first_present_param(params, kMoodNames),
                             .limit = music_search_limit(first_present_param(params, kLimitNames))};
  if (token.empty()) {
    return std::unexpected("Music search requires Quorval sign-in. Add auth token or use web executor.");
  }
  auto base = backend_base();
  if (!base) return std::unexpected(std::move(base).error());
  auto tracks = search_music({std::move(*base), token}, request);
  if (!tracks) return std::unexpected(std::move(tracks).error());
  // The count is the number of tracks returned, which can differ from the limit asked for.
  SearchResult result{tracks->size(), request.query, {}};
  result.tracks.reserve(tracks->size());
  for (auto& track : *tracks) {
    result.tracks.push_back({.artist = std::move(track.artist),
                             .download_url = std::move(track.download_url),
                             .duration = track.duration,
                             .id = std::move(track.id),
                             .name = std::move(track.name),
                             .url = std::move(track.url)});
  }
  return job_answer(project_model::write_record(kSearchDesc, result));
}

}  // namespace

// A blank string does not stop the search: with query " " and q "lofi" the result is "lofi".
// Numbers and booleans are returned as their JSON text, so 7 becomes "7"; null, arrays and objects
// are passed over. Strings come back trimmed.
std::optional<std::string> first_present_param(const ParamMap& params, std::span<const std::string_view> names) {
  for (const std::string_view name : names) {
    const auto it = params.find(std::string(name));
    if (it == params.end()) continue;
    // The map holds pointers, and this one is followed without a test, so entries must not be
    // null.
    const JsonValue& value = *it->second;
    if (value.is_string()) {
      const std::string_view trimmed = base::trim_white_space(value.get_ref<const std::string&>());
      if (!trimmed.empty()) return std::string(trimmed);
    } else if (value.is_number() || value.is_boolean()) {
      return project_model::write_json_text(value);
    }
  }
  return std::nullopt;
}

// Text that is not a whole number gives 5, while a number out of range is moved to the nearest
// bound: "0" gives 1, "50" gives 20 and "+7" gives 7. "-3", "7.0" and "4294967296" do not parse as
// a 32-bit unsigned value and give 5.
std::uint32_t music_search_limit(const std::optional<std::string>& text) {
  constexpr std::uint32_t kDefault = 5;
  if (!text) return kDefault;
  std::string_view digits = *text;
  // from_chars does not accept a leading plus sign. Just one is removed, so "++7" still falls back
  // to the default.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return kDefault;
  return std::clamp<std::uint32_t>(value, 1, 20);
}

// Job names are matched exactly, case included. backend_base is handed on uncalled, so an unknown
// job type fails without asking for an address.
std::expected<std::string, std::string> dispatch_generative_job(
    std::string_view job_type, const ParamMap& params,
    const std::function<std::expected<std::string, std::string>()>& backend_base) {
  const std::string token = first_present_param(params, kTokenNames).value_or("");
  if (job_type == "clone_voice") return clone_voice_job(params, token, backend_base);
  if (job_type == "search_music") return search_music_job(params, token, backend_base);
  return std::unexpected("generative_dispatch_job unsupported job type: " + std::string(job_type));
}

}  // namespace zelvane::cloud_services
