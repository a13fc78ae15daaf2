#pragma once
// Cloud narration: one piece of text spoken by fal, ElevenLabs or Inworld, one
// request each, the audio answered whole.
//
// Requests (BASE the provider's service base, service_addresses.h; KEY the
// user's key exactly as stored; bodies compact JSON, keys in byte order):
//   fal         POST BASE/tts                      Authorization: Key KEY
//               {"duration_seconds":D,"text":T,"voice_instruction":V}  (the narration
//               request object of generate_tts.h)                      -> audio/wav
//   elevenlabs  POST BASE/v1/text-to-speech/ID     xi-api-key: KEY, Accept: audio/mpeg
//               {"model_id":"eleven_multilingual_v2","text":T}         -> audio/mpeg
//   inworld     POST BASE/tts/v1/voice             Authorization: Basic KEY
//               {"audioConfig":{"audioEncoding":"MP3","sampleRateHertz":48000},
//                "modelId":"inworld-tts-1.5-mini","text":T,"voiceId":VOICE}
//               -> its "audioContent", standard base64            -> audio/mpeg
// Each with Content-Type: application/json, 120 s for the whole exchange, no
// redirect followed (the key stays with its host).
//
// Voices from the voice instruction, its ASCII letters lower-cased:
//   preset words                    ElevenLabs id            Inworld voice
//   madison, narrator, (empty)      21m00Tcm4TlvDq8ikWAM     Ashley
//   nova, serenade                  EXAVITQu4vr4xnSDxMaL     Ashley
//   echo, trickster                 ErXwobaYiN019PkySvjV     Dennis
//   elfie, shimmer                  MF3mGyEYCl7XYWbV9V6O     Olivia
// Other text is sent lower-cased, except that for ElevenLabs an instruction
// longer than 17 bytes is a voice id of the service, sent as received; the id
// goes in the path percent-encoded as one segment.
//
// Messages (LABEL "fal"; U the request's address):
//   no reply status     "fal request failed: ", "ElevenLabs TTS request failed: ",
//                       "Inworld TTS request failed: " + the client's text
//                       (a key that is no header value, refused, time limit)
//   status outside 2xx  "fal error: ", "ElevenLabs TTS error: ", "Inworld TTS error: "
//                       + the client's status text ("HTTP status redirection
//                       (302 Found) for url (U)"); the service's body is never shown
//   body cut short      "Failed to read response: " (fal), "Failed to read
//                       ElevenLabs audio: ", "Failed to parse Inworld TTS JSON: "
//                       + the client's text
//   Inworld reply       "Failed to parse Inworld TTS JSON: " + the reader's text,
//                       "Inworld TTS response missing audioContent",
//                       "Failed to decode Inworld audio: invalid base64"
//
// Thread-safe; each call blocks its thread until its exchange ends.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "zelvane/project_model/json_fwd.h"

namespace zelvane::cloud_services {

struct NarrationAudio {
  std::string bytes{};
  std::string_view content_type{};  // "audio/wav" or "audio/mpeg"
};

struct ProviderCall {
  std::string base{};
  std::string key{};
  std::chrono::milliseconds limit = std::chrono::seconds(120);
};

[[nodiscard]] std::string elevenlabs_voice_id(std::string_view voice_instruction);
[[nodiscard]] std::string inworld_voice(std::string_view voice_instruction);

[[nodiscard]] std::expected<NarrationAudio, std::string> narrate_with_fal(const ProviderCall& call,
                                                                          const project_model::JsonValue& request);
[[nodiscard]] std::expected<NarrationAudio, std::string> narrate_with_elevenlabs(const ProviderCall& call,
                                                                                 std::string_view text,
                                                                                 std::string_view voice_instruction);
[[nodiscard]] std::expected<NarrationAudio, std::string> narrate_with_inworld(const ProviderCall& call,
                                                                              std::string_view text,
                                                                              std::string_view voice_instruction);

}  // namespace zelvane::cloud_services
