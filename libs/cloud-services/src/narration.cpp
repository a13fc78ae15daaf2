/*
 * Picks the speech provider named in the settings and gets narration audio from it. The word is
 * settled first; the local choice goes to the function passed in, whose result is returned
 * unchanged. A cloud choice needs a non-empty key and a base address before its service is called,
 * and its audio is then packed as a media payload. One table serves both the check of the word and
 * the later search for its row.
 */
#include "zelvane/cloud_services/narration.h"

#include <cmath>

#include "zelvane/base/check.h"
#include "zelvane/base/utf8.h"
#include "zelvane/cloud_services/cloud_narration.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::cloud_services {

namespace {

using project_model::JsonValue;

struct ProviderRow {
  std::string_view word;
  // The name the key is stored under in the settings, which can differ from the word: "fal" has
  // its key under "fai".
  std::string_view key_name;
  std::string_view label;
  Service service;
};

constexpr ProviderRow kCloudProviders[] = {
    {"fal", "fai", "fal", Service::fal},
    {"elevenlabs", "elevenlabs", "ElevenLabs", Service::elevenlabs},
    {"inworld", "inworld", "Inworld", Service::inworld},
};

// Only fal is given the JSON request, so the duration reaches no other service. A service added to
// the table needs its own case here, or it falls to the default.
std::expected<NarrationAudio, std::string> narrate(const ProviderRow& provider, const ProviderCall& call,
                                                   const NarrationArgs& args, const JsonValue& request) {
  switch (provider.service) {
    case Service::fal: return narrate_with_fal(call, request);
    case Service::elevenlabs: return narrate_with_elevenlabs(call, args.text, args.voice_instruction);
    default: return narrate_with_inworld(call, args.text, args.voice_instruction);
  }
}

}  // namespace

std::expected<std::string, std::string> narration_provider(std::string_view configured) {
  // Blanks around the word are dropped, and the trimmed word is returned, so synthesize_speech can
  // compare it with the table directly.
  const std::string_view word = base::trim_white_space(configured);
  if (word.empty() || word == "local") return std::string("local");
  for (const auto& provider : kCloudProviders) {
    if (provider.word == word) return std::string(word);
  }
  return std::unexpected("Unknown TTS provider \"" + std::string(word) +
                         "\". Choose local, elevenlabs, inworld, or fal in Settings.");
}

JsonValue narration_request(const NarrationArgs& args) {
  JsonValue request = JsonValue::object();
  request["text"] = args.text;
  request["voice_instruction"] = args.voice_instruction;
  // JSON has no number for NaN or infinity, so such a duration is sent as null.
  request["duration_seconds"] =
      std::isfinite(args.duration_seconds) ? JsonValue(static_cast<double>(args.duration_seconds)) : JsonValue();
  return request;
}

std::expected<MediaPayload, std::string> synthesize_speech(const NarrationSettings& settings, const NarrationArgs& args,
                                                           const ServiceBases& bases, const LocalNarration& local) {
  auto word = narration_provider(settings.default_tts_provider);
  if (!word) return std::unexpected(std::move(word).error());
  if (*word == "local") {
    if (!settings.local_tts_enabled) {
      return std::unexpected(
          std::string("Local TTS is disabled. Enable it in Settings or choose a cloud TTS provider."));
    }
    return local(args);
  }
  const JsonValue request = narration_request(args);
  const ProviderRow* provider = nullptr;
  for (const auto& row : kCloudProviders) {
    if (row.word == *word) provider = &row;
  }
  ZELVANE_CHECK(provider != nullptr);  // narration_provider gives no other word

  const auto key = settings.api_keys.find(provider->key_name);
  if (key == settings.api_keys.end() || key->second.empty()) {
    return std::unexpected(key_not_configured(provider->label));
  }
  auto base = bases(provider->service);
  if (!base) return std::unexpected(std::move(base).error());
  auto audio = narrate(*provider, {std::move(*base), key->second}, args, request);
  if (!audio) return std::unexpected(std::move(audio).error());
  return media_payload(audio->bytes, audio->content_type);
}

}  // namespace zelvane::cloud_services
