#pragma once
// The cloud services: the remote work of the application's cloud commands.
//
// Nouns
// - Service: one remote service (stock libraries, the maker's backend, the
//   narration providers, the sign-in providers); its base address comes from
//   here, its key from the caller (the user's stored keys, copied by the
//   command that calls).
// - The engines, one header each: stock_media (and web_image_search, same
//   hits), media_download (behind the address guard), generative_jobs over
//   the backend's clients (tessary, jamendo), production_jobs (status files
//   beside config.json), narration over cloud_narration, sign_in over
//   callback_server. MediaPayload is the media answer they share.
// - Each engine takes what it needs as values (a key, a base or ServiceBases,
//   a folder, a browser opener, a local narration) and never the
//   application's state; each call makes its own requests on libs/net and
//   returns the answer or the message the command gives.
//
// Thread-safety: every call may run on any thread, several at once.
//
// Where the remote services are: one base address per service, a process-wide
// setting read from the environment once, at its first use, with a built-in
// https default. A service's paths are appended to its base.
//
//   Service     variable                  default                    paths
//   backend     ZELVANE_BACKEND_URL       https://api.zelvane.app    /api/generation/voice/clone,
//                                                                    /api/music/search
//   fal         ZELVANE_FAL_URL           https://fal.run            /tts
//   elevenlabs  ZELVANE_ELEVENLABS_URL    https://api.elevenlabs.io  /v1/text-to-speech/VOICE
//   inworld     ZELVANE_INWORLD_URL       https://api.inworld.ai     /tts/v1/voice
//   pexels      ZELVANE_PEXELS_URL        https://api.pexels.com     /v1/search, /videos/search
//   pixabay     ZELVANE_PIXABAY_URL       https://pixabay.com        /api, /api/videos
//   unsplash    ZELVANE_UNSPLASH_URL      https://api.unsplash.com   /search/photos
//   ddg         ZELVANE_DDG_URL           https://duckduckgo.com     /, /i.js
//   google_auth ZELVANE_GOOGLE_AUTH_URL   https://accounts.google.com  /o/oauth2/v2/auth
//   apple_auth  ZELVANE_APPLE_AUTH_URL    https://appleid.apple.com  /auth/authorize
// (the backend also serves the Apple sign-in bridge, /auth/apple-bridge)
//
// A variable that is unset or empty gives the default. A value is judged where
// it is used, after the command's argument and key checks and before anything
// is sent (net::service_base_url): https, or http to the literal 127.0.0.1 or
// [::1]; anything else fails the command with "NAME must be an https:// URL".
//
// Thread-safe.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace zelvane::cloud_services {

enum class Service { backend, fal, elevenlabs, inworld, pexels, pixabay, unsplash, ddg, google_auth, apple_auth };

// The variable that sets the service's base ("ZELVANE_FAL_URL").
[[nodiscard]] std::string_view service_variable(Service service) noexcept;

// The base of `service` from the process-wide settings, "/" at its end removed.
[[nodiscard]] std::expected<std::string, std::string> service_base(Service service);

// How a body finds its bases: service_base in the program, stand-ins in tests.
using ServiceBases = std::function<std::expected<std::string, std::string>(Service service)>;

// A user's key for a service is the value stored under the service's exact
// name; a missing entry and an empty value both mean "not configured", any
// other value is used exactly as stored, blanks included. Then:
// label + " API key not configured. Add it in Settings."
[[nodiscard]] std::string key_not_configured(std::string_view label);

}  // namespace zelvane::cloud_services
