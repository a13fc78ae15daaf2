#pragma once
// Generation jobs through the maker's backend, for the interface: the job
// type picks the job, a free map of parameters carries its inputs and the
// user's sign-in token.
//
//   generative_dispatch_job  async; {jobType, params: object} -> {"kind":"json","data":DATA}
//     "clone_voice"   DATA {"title","voice_id"}
//     "search_music"  DATA {"count","query","tracks":[{"artist","downloadUrl","duration",
//                     "id","media_type":"audio","name","source":"jamendo","url"}...]}
//
// Parameters, looked up by first_present_param in this order:
//   token        bearerToken, bearer_token, token, authToken    (both jobs; else empty)
//   sample URL   init_audio_url, initAudioUrl, sample_url, sampleUrl   (clone; required)
//   title        title (else "Cloned Voice")
//   consent      consent, a JSON boolean only (anything else: true)
//   query        query, q (else "ambient")
//   mood         mood (else none)
//   limit        limit, count: a u32 in decimal, "+" allowed, held within 1-20
//                (else, or unreadable, 5)
//
// Messages, in the order the checks run (then the client's, backend.h of
// generative-clients):
//   another job type    "generative_dispatch_job unsupported job type: " + the type as received
//   clone, no sample    "clone_voice requires init_audio_url"
//   clone, no token     "Voice clone requires Quorval sign-in. Add auth token or use web executor."
//   search, no token    "Music search requires Quorval sign-in. Add auth token or use web executor."
//   the backend's base refused   "ZELVANE_BACKEND_URL must be an https:// URL"
//
// Thread-safe; takes no application state and shares nothing between jobs.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zelvane/project_model/json_fwd.h"

namespace zelvane::cloud_services {

// The first name whose value counts as present, as text: a string not blank
// after Unicode white space is trimmed (the trimmed text), a number (its JSON
// text: 10, 2.5) or a boolean ("true", "false"). Null, arrays, objects and
// blank strings count as absent.
[[nodiscard]] std::optional<std::string> first_present_param(const project_model::ParamMap& params,
                                                             std::span<const std::string_view> names);

// The search limit from its parameter text, as above.
[[nodiscard]] std::uint32_t music_search_limit(const std::optional<std::string>& text);

// Runs one job; the JSON text of its answer. `backend_base` is asked only
// after the parameter and token checks.
[[nodiscard]] std::expected<std::string, std::string> dispatch_generative_job(
    std::string_view job_type, const project_model::ParamMap& params,
    const std::function<std::expected<std::string, std::string>()>& backend_base);

}  // namespace zelvane::cloud_services
