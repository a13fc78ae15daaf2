#pragma once
// Narration of one text by the provider the settings name.
//
//   generate_tts  async; (state) {text, voiceInstruction, durationSeconds f32,
//                 engine?, voice?, speed? f32, savedVoiceId?} ->
//                 {"data": base64 audio, "content_type": "audio/wav" | "audio/mpeg"}
//
// The settings are copied once under the configuration lock (the keys, the
// on-device narration flag, the provider word) and the lock released before
// any request. The provider word is default_tts_provider trimmed, "local" when
// nothing is left, compared byte for byte:
//   "fal", "elevenlabs", "inworld"   cloud_narration.h, keys under "fai",
//                                    "elevenlabs", "inworld"
//   "local"                          the on-device engines: "Local TTS is disabled.
//                                    Enable it in Settings or choose a cloud TTS
//                                    provider." when switched off, else the local
//                                    narration (the caller's LocalNarration)
//   anything else                    "Unknown TTS provider \"WORD\". Choose local,
//                                    elevenlabs, inworld, or fal in Settings."
// A missing or empty key fails before anything is sent: "fal API key not
// configured. Add it in Settings." (also "ElevenLabs", "Inworld"); then the
// provider's base is judged (service_addresses.h). The engine, voice, speed
// and saved voice are read (a wrong type is refused) but only the on-device
// engines use them. No retry, no second provider.
//
// Thread-safe.

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/cloud_services/media_payload.h"
#include "zelvane/cloud_services/service_addresses.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::cloud_services {

struct NarrationArgs {
  std::string text{};
  std::string voice_instruction{};
  float duration_seconds = 0;
  std::optional<std::string> engine{};
  std::optional<std::string> voice{};
  std::optional<float> speed{};
  std::optional<std::string> saved_voice_id{};
};

// The copy of the settings one narration works with.
struct NarrationSettings {
  std::map<std::string, std::string, std::less<>> api_keys{};
  bool local_tts_enabled = false;
  std::string default_tts_provider{};
};

// The provider word, or the bad-provider message.
[[nodiscard]] std::expected<std::string, std::string> narration_provider(std::string_view configured);

// {"duration_seconds": the seconds widened to a double (null when not finite),
//  "text", "voice_instruction"}: the body of the fal request.
[[nodiscard]] project_model::JsonValue narration_request(const NarrationArgs& args);

// The narration of the "local" provider, switched on.
using LocalNarration = std::function<std::expected<MediaPayload, std::string>(const NarrationArgs& args)>;

[[nodiscard]] std::expected<MediaPayload, std::string> synthesize_speech(const NarrationSettings& settings,
                                                                         const NarrationArgs& args,
                                                                         const ServiceBases& bases,
                                                                         const LocalNarration& local);

}  // namespace zelvane::cloud_services
