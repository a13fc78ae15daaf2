/*
 * Turns text into speech through three providers, each called with one JSON POST, and returns the
 * audio bytes with their media type. The narrate functions differ in address, authorization header
 * and body, and share json_post for building the request and audio_reply for sending and checking
 * it. Two of them first map the caller's voice instruction to the provider's own voice through
 * kPresets. Fal and ElevenLabs send raw audio, while Inworld wraps it in JSON as base64. Failures
 * come back as text that starts with a prefix for the provider or stage.
 */
#include "zelvane/cloud_services/cloud_narration.h"

#include <array>
#include <cstdint>

#include "zelvane/base/base64.h"
#include "zelvane/net/exchange.h"
#include "zelvane/net/loose_reading.h"
#include "zelvane/net/reply_reading.h"
#include "zelvane/net/reply_text.h"
#include "zelvane/net/url.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::cloud_services {

namespace {

using net::Loose;
using net::LooseObject;

using project_model::JsonValue;

struct VoicePreset {
  std::string_view word;
  std::string_view elevenlabs_id;
  std::string_view inworld_voice;
};

// Words must be written in lower case, because both lookups lower the instruction before
// comparing. Several words may share a voice.
constexpr std::array<VoicePreset, 9> kPresets = {{
    {"", "21m00Tcm4TlvDq8ikWAM", "Ashley"},
    {"madison", "21m00Tcm4TlvDq8ikWAM", "Ashley"},
    {"narrator", "21m00Tcm4TlvDq8ikWAM", "Ashley"},
    {"nova", "EXAVITQu4vr4xnSDxMaL", "Ashley"},
    {"serenade", "EXAVITQu4vr4xnSDxMaL", "Ashley"},
    {"echo", "ErXwobaYiN019PkySvjV", "Dennis"},
    {"trickster", "ErXwobaYiN019PkySvjV", "Dennis"},
    {"elfie", "MF3mGyEYCl7XYWbV9V6O", "Olivia"},
    {"shimmer", "MF3mGyEYCl7XYWbV9V6O", "Olivia"},
}};

// The most bytes of narrated audio taken from a provider.
constexpr std::uint64_t kAudioReplyBytes = std::uint64_t{256} << 20;

// An ElevenLabs voice id is 20 characters; a shorter instruction is a word.
constexpr std::size_t kLongestVoiceWord = 17;

// Changes A to Z and nothing else, independent of the locale, so bytes of UTF-8 text pass through
// untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The result points into the constant table, so it stays valid; null means the word is no preset.
const VoicePreset* preset_of(std::string_view lowered) {
  for (const auto& preset : kPresets) {
    if (preset.word == lowered) return &preset;
  }
  return nullptr;
}

net::Request json_post(std::string url, const JsonValue& body, std::chrono::milliseconds limit) {
  net::Request request{.method = net::Method::post, .url = std::move(url)};
  request.headers.add("Content-Type", "application/json");
  request.body = project_model::write_json_text(body);
  request.whole_limit = limit;
  request.body_limit = kAudioReplyBytes;
  return request;
}

// The texts of one provider's failures.
struct ProviderTexts {
  std::string_view not_sent;
  std::string_view status;
  std::string_view unread;
};

// Sends `request`; the reply whose body arrived whole with a 2xx status.
std::expected<net::Response, std::string> audio_reply(const net::Request& request, const ProviderTexts& texts) {
  // The three checks run from the outside in, and the first to fail chooses the prefix. The status
  // comes before the body, so a refusal whose body was also cut short is reported as a refusal.
  auto reply = net::exchange(request);
  if (!reply) return std::unexpected(std::string(texts.not_sent) + reply.error());
  if (auto refused = reply->status_error()) return std::unexpected(std::string(texts.status) + *refused);
  if (auto whole = reply->check_body(); !whole) return std::unexpected(std::string(texts.unread) + whole.error());
  return std::move(*reply);
}

// Inworld's reply: its audio when it is text.
struct InworldReply {
  Loose<std::optional<std::string>> audio_content;
};
constexpr project_model::Field<InworldReply> kInworldFields[] = {
    project_model::field<&InworldReply::audio_content>("audioContent", project_model::Presence::Defaulted),
};
constexpr project_model::RecordDesc<InworldReply> kInworldDesc{"InworldReply", kInworldFields};

}  // namespace
}  // namespace zelvane::cloud_services

namespace zelvane::project_model {
// Has to stand between the record's description and narrate_with_inworld, which reads the type
// through this codec.
ZELVANE_RECORD_CODEC(cloud_services::InworldReply, cloud_services::kInworldDesc)
}  // namespace zelvane::project_model

namespace zelvane::cloud_services {

// Longer instructions are taken as ids and keep their case, which matters in an id. Up to 17
// characters, the text is lowered and looked up: "Nova" finds the preset "nova", while an unknown
// "Brian" is sent as "brian".
std::string elevenlabs_voice_id(std::string_view voice_instruction) {
  if (voice_instruction.size() > kLongestVoiceWord) return std::string(voice_instruction);
  std::string lowered = ascii_lower(voice_instruction);
  if (const VoicePreset* preset = preset_of(lowered)) return std::string(preset->elevenlabs_id);
  return lowered;
}

// Has no length test, so long names are lowered too: "Echo" becomes "Dennis", and a name outside
// the table is passed on in lower case.
std::string inworld_voice(std::string_view voice_instruction) {
  std::string lowered = ascii_lower(voice_instruction);
  if (const VoicePreset* preset = preset_of(lowered)) return std::string(preset->inworld_voice);
  return lowered;
}

// The caller supplies the complete request body, voice included, so no preset is applied. The
// media type is fixed here and not taken from the reply's headers.
std::expected<NarrationAudio, std::string> narrate_with_fal(const ProviderCall& call, const JsonValue& request) {
  net::Request post = json_post(call.base + "/tts", request, call.limit);
  post.headers.add("Authorization", "Key " + call.key);
  auto reply = audio_reply(post, {"fal request failed: ", "fal error: ", "Failed to read response: "});
  if (!reply) return std::unexpected(std::move(reply).error());
  return NarrationAudio{std::move(reply->body), "audio/wav"};
}

std::expected<NarrationAudio, std::string> narrate_with_elevenlabs(const ProviderCall& call, std::string_view text,
                                                                   std::string_view voice_instruction) {
  JsonValue body = JsonValue::object();
  body["model_id"] = "eleven_multilingual_v2";
  body["text"] = text;
  net::Request post =
      json_post(call.base + "/v1/text-to-speech/" + net::percent_encode(elevenlabs_voice_id(voice_instruction)), body,
                call.limit);
  post.headers.add("xi-api-key", call.key);
  post.headers.add("Accept", "audio/mpeg");
  auto reply = audio_reply(
      post, {"ElevenLabs TTS request failed: ", "ElevenLabs TTS error: ", "Failed to read ElevenLabs audio: "});
  if (!reply) return std::unexpected(std::move(reply).error());
  return NarrationAudio{std::move(reply->body), "audio/mpeg"};
}

std::expected<NarrationAudio, std::string> narrate_with_inworld(const ProviderCall& call, std::string_view text,
                                                                std::string_view voice_instruction) {
  JsonValue body = JsonValue::object();
  body["audioConfig"] = {{"audioEncoding", "MP3"}, {"sampleRateHertz", 48000u}};
  body["modelId"] = "inworld-tts-1.5-mini";
  body["text"] = text;
  body["voiceId"] = inworld_voice(voice_instruction);
  net::Request post = json_post(call.base + "/tts/v1/voice", body, call.limit);
  post.headers.add("Authorization", "Basic " + call.key);
  // Used twice: for a body that did not arrive whole and for one that arrived but is not readable
  // JSON.
  constexpr std::string_view kUnparsed = "Failed to parse Inworld TTS JSON: ";
  auto reply = audio_reply(post, {"Inworld TTS request failed: ", "Inworld TTS error: ", kUnparsed});
  if (!reply) return std::unexpected(std::move(reply).error());

  const auto read = net::read_reply<LooseObject<InworldReply>>(net::reply_text(*reply));
  if (!read) return std::unexpected(std::string(kUnparsed) + read.error());
  // Kept apart from the parse failure: the JSON was readable but held no audio text.
  if (!read->value.audio_content.value) return std::unexpected("Inworld TTS response missing audioContent");
  const std::string& encoded = *read->value.audio_content.value;
  // Empty audio text counts as a success with no bytes and skips the decoder, so callers must be
  // ready for an empty narration.
  if (encoded.empty()) return NarrationAudio{{}, "audio/mpeg"};
  auto bytes = base::base64_decode(encoded);
  if (!bytes) return std::unexpected("Failed to decode Inworld audio: invalid base64");
  return NarrationAudio{std::string(bytes->begin(), bytes->end()), "audio/mpeg"};
}

}  // namespace zelvane::cloud_services
