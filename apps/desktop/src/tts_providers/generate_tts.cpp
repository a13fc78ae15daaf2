/*
 * Turns a narration request into a media payload, on the device or through one of three cloud
 * services. The command handler reads its arguments, takes what it needs from the locked config
 * and passes both to synthesize_speech, which resolves the configured provider word and picks the
 * road. The cloud road needs a non-empty key and a service base before it calls out. Failures
 * travel as strings in std::expected, and the handler turns them into rejections.
 */
#include "zelvane/desktop/tts_providers/generate_tts.h"

#include <cmath>

#include "zelvane/base/check.h"
#include "zelvane/base/utf8.h"
#include "zelvane/desktop/cloud/service_keys.h"
#include "zelvane/desktop/local_clients/media_generation.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/desktop/tts_providers/cloud_narration.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop::tts_providers {

namespace {

using project_model::JsonValue;

// The word is matched against the setting, key_name is looked up in the api_keys map, and label is
// handed to the message about a missing key.
struct ProviderRow {
  std::string_view word;
  std::string_view key_name;
  std::string_view label;
  cloud::Service service;
};

// A new row makes its word acceptable to narration_provider at once, but narrate's switch and the
// list of choices in the error text have to be extended by hand.
constexpr ProviderRow kCloudProviders[] = {
    {"fal", "fai", "fal", cloud::Service::fal},
    {"elevenlabs", "elevenlabs", "ElevenLabs", cloud::Service::elevenlabs},
    {"inworld", "inworld", "Inworld", cloud::Service::inworld},
};

// Only fal receives the whole request object. The other two get the text and the voice
// instruction, so duration_seconds doesn't reach them.
std::expected<NarrationAudio, std::string> narrate(const ProviderRow& provider, const ProviderCall& call,
                                                   const NarrationArgs& args, const JsonValue& request) {
  switch (provider.service) {
    case cloud::Service::fal: return narrate_with_fal(call, request);
    case cloud::Service::elevenlabs: return narrate_with_elevenlabs(call, args.text, args.voice_instruction);
    // Inworld is the fallback, so a row with another service lands here until it has its own case.
    default: return narrate_with_inworld(call, args.text, args.voice_instruction);
  }
}

}  // namespace

// Gives back the trimmed word, so " fal " becomes "fal", and an empty or blank setting means
// local. The match is exact: "ElevenLabs" is an error although it is a label.
std::expected<std::string, std::string> narration_provider(std::string_view configured) {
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
  // JSON has no number for NaN or infinity, so those are sent as an empty JsonValue instead.
  request["duration_seconds"] =
      std::isfinite(args.duration_seconds) ? JsonValue(static_cast<double>(args.duration_seconds)) : JsonValue();
  return request;
}

std::expected<cloud::MediaPayload, std::string> synthesize_speech(const NarrationSettings& settings,
                                                                  const NarrationArgs& args,
                                                                  const cloud::ServiceBases& bases,
                                                                  const LocalNarration& local) {
  // An unknown word fails here, even when local narration is enabled; there is no falling back to
  // another provider.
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
  // An empty stored key counts as no key, which stops the call before a base is asked for.
  if (key == settings.api_keys.end() || key->second.empty()) {
    return std::unexpected(cloud::key_not_configured(provider->label));
  }
  auto base = bases(provider->service);
  if (!base) return std::unexpected(std::move(base).error());
  auto audio = narrate(*provider, {std::move(*base), key->second}, args, request);
  if (!audio) return std::unexpected(std::move(audio).error());
  return cloud::media_payload(audio->bytes, audio->content_type);
}

// Stops at the first argument that can't be read, so with several bad ones the reading order
// decides which is reported: text comes before durationSeconds.
CommandAnswer generate_tts(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto text = codec_arg<std::string>(context, "text");
  if (!text) return CommandAnswer::rejected(std::move(text).error());
  auto instruction = codec_arg<std::string>(context, "voiceInstruction");
  if (!instruction) return CommandAnswer::rejected(std::move(instruction).error());
  auto duration = codec_arg<float>(context, "durationSeconds");
  if (!duration) return CommandAnswer::rejected(std::move(duration).error());
  // For the optional arguments this test asks whether reading succeeded, not whether a value was
  // given. Engine, voice, speed and savedVoiceId matter only to the local callback; the cloud road
  // doesn't use them.
  auto engine = optional_codec_arg<std::string>(context, "engine");
  if (!engine) return CommandAnswer::rejected(std::move(engine).error());
  auto voice = optional_codec_arg<std::string>(context, "voice");
  if (!voice) return CommandAnswer::rejected(std::move(voice).error());
  auto speed = optional_codec_arg<float>(context, "speed");
  if (!speed) return CommandAnswer::rejected(std::move(speed).error());
  auto saved_voice = optional_codec_arg<std::string>(context, "savedVoiceId");
  if (!saved_voice) return CommandAnswer::rejected(std::move(saved_voice).error());
  const NarrationArgs args{std::move(*text), std::move(*instruction), *duration, std::move(*engine), std::move(*voice),
                           *speed,           std::move(*saved_voice)};

  NarrationSettings settings;
  {
    // The guard ends with this block, so the config isn't locked while the speech is made.
    auto config = (*state)->config.lock();
    if (!config) return CommandAnswer::rejected(std::move(config).error());
    settings = {(*config)->api_keys, (*config)->local_tts_enabled, (*config)->default_tts_provider};
  }
  // Capturing state by reference is fine because synthesize_speech calls the callback before it
  // returns.
  auto payload = synthesize_speech(settings, args, &cloud::service_base, [&state](const NarrationArgs& local_args) {
    return local_clients::narrate_on_device(**state, local_args);
  });
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  std::string out;
  cloud::append_media_payload_json(out, *payload);
  return CommandAnswer::json(std::move(out));
}

}  // namespace zelvane::desktop::tts_providers
