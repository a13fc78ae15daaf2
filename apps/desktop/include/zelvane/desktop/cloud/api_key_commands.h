#pragma once
// The user's own keys for six outside services, and which image providers the
// page may offer. Keys travel one way, into the core: no answer, line or log
// holds a key's text.
//
//   get_api_keys              async; (state) {} -> {"pexels","pixabay","unsplash","fai",
//                             "elevenlabs","inworld"}: true for a stored key of at least one byte
//   save_api_key              async; (state) {service, key} -> null
//   delete_api_key            async; (state) {service} -> null
//   get_generative_providers  async; (state) {} -> {"fal": false, "local": an image model installed}
//
// save_api_key accepts only the six names, byte for byte ("fai" is fal's key;
// "fal" is refused): otherwise "Invalid service: " + service + ". Must be one
// of: pexels, pixabay, unsplash, fai, elevenlabs, inworld", nothing changed. A
// key holding CR, LF or NUL, which no request could carry, is refused with
// "Invalid API key for SERVICE: a key cannot hold a line break or a NUL
// character", nothing changed. Any other key is stored exactly as received
// (blanks kept, empty allowed). delete_api_key
// takes any name and removes its entry if there is one. Both then save the
// whole configuration through change_live_config (app_state.h) and print
// "[quorval] Saved API key for: SERVICE" or "[quorval] Deleted API key for:
// SERVICE" on standard output; a failed save answers the save's message and
// prints nothing, the change staying in memory. get_api_keys reads only the
// live settings, never the file. get_generative_providers reads no key: "fal"
// is false whatever is stored.
//
// Thread-safe.

#include <array>
#include <string>
#include <string_view>

#include "zelvane/ai_clients/image_generation.h"
#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {
struct AppState;
class CommandContext;

inline constexpr std::array<std::string_view, 6> kServiceKeyNames = {"pexels", "pixabay",    "unsplash",
                                                                     "fai",    "elevenlabs", "inworld"};

// {"fal":false,"local":BOOL} by the models folder of `state`.
[[nodiscard]] std::string generative_providers_json(const AppState& state, const ai_clients::OnDeviceImaging& imaging);

CommandAnswer get_api_keys(CommandContext& context);
CommandAnswer save_api_key(CommandContext& context);
CommandAnswer delete_api_key(CommandContext& context);
CommandAnswer get_generative_providers(CommandContext& context);

}  // namespace zelvane::desktop
