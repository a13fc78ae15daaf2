/*
 * Checks how narration text becomes audio through fal, ElevenLabs, Inworld or a local function.
 * synthesize_speech picks the provider from the settings, finds its key and base URL, and returns
 * base64 data with a content type; an unusable provider, key or base URL stops it before a request
 * leaves. The later tests call the narrate_with functions directly with a ProviderCall, to cover
 * bad statuses, time limits and unusable replies one provider at a time. Loopback servers play the
 * services, and the raw ones keep each request for comparison.
 */
#include "zelvane/cloud_services/cloud_narration.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "stand_in.h"
#include "zelvane/base/base64.h"
#include "zelvane/cloud_services/narration.h"
#include "zelvane/net_test_support/test_server.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::cloud_services {
namespace {

using namespace std::chrono_literals;
using test::raw_reply;

// The literals that begin with \xC3\x89 are split in two because the letter after them is a hex
// digit and would be read as part of the escape.
TEST(NarrationVoices, PresetsAndOtherText) {
  struct Row {
    std::string_view instruction;
    const char* elevenlabs;
    const char* inworld;
  };
  // Preset words match whatever their case, but blanks around them are not trimmed, so " narrator"
  // passes as a voice of its own. Other text is lower-cased, except that elevenlabs_voice_id keeps
  // text of 18 bytes or more, which leaves a 20-character voice id intact: "Seventeen Bytes!!" has
  // 17 bytes and is lowered, "Eighteen Bytes!!!!" has 18 and is not. Lowering touches ASCII
  // letters alone, so the accented capital stays.
  const Row rows[] = {
      {"", "21m00Tcm4TlvDq8ikWAM", "Ashley"},
      {"Narrator", "21m00Tcm4TlvDq8ikWAM", "Ashley"},
      {"madison", "21m00Tcm4TlvDq8ikWAM", "Ashley"},
      {"NOVA", "EXAVITQu4vr4xnSDxMaL", "Ashley"},
      {"serenade", "EXAVITQu4vr4xnSDxMaL", "Ashley"},
      {"echo", "ErXwobaYiN019PkySvjV", "Dennis"},
      {"Trickster", "ErXwobaYiN019PkySvjV", "Dennis"},
      {"elfie", "MF3mGyEYCl7XYWbV9V6O", "Olivia"},
      {"SHIMMER", "MF3mGyEYCl7XYWbV9V6O", "Olivia"},
      {"Olivia", "olivia", "olivia"},
      {"Warm Voice", "warm voice", "warm voice"},
      {" narrator", " narrator", " narrator"},
      {"EXAVITQu4vr4xnSDxMaL", "EXAVITQu4vr4xnSDxMaL", "exavitqu4vr4xnsdxmal"},
      {"Seventeen Bytes!!", "seventeen bytes!!", "seventeen bytes!!"},
      {"Eighteen Bytes!!!!", "Eighteen Bytes!!!!", "eighteen bytes!!!!"},
      {"\xC3\x89"
       "CHO",
       "\xC3\x89"
       "cho",
       "\xC3\x89"
       "cho"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.instruction);
    // Both functions know the same preset words but group them differently: NOVA has a voice of
    // its own here and shares Ashley with Narrator on the Inworld side.
    EXPECT_EQ(elevenlabs_voice_id(row.instruction), row.elevenlabs);
    EXPECT_EQ(inworld_voice(row.instruction), row.inworld);
  }
}

TEST(NarrationProvider, TrimmedAndComparedExactly) {
  struct Row {
    const char* configured;
    const char* word;  // or the message
  };
  // Blanks around the word are dropped, and a blank setting means local. Case is not folded, so
  // "ElevenLabs" is unknown. The message quotes the trimmed word. "fai" is no provider, although
  // fal's key is stored under that name.
  const Row rows[] = {
      {"", "local"},
      {"  \t", "local"},
      {"local", "local"},
      {" inworld ", "inworld"},
      {"fal", "fal"},
      {"elevenlabs", "elevenlabs"},
      {"ElevenLabs", "Unknown TTS provider \"ElevenLabs\". Choose local, elevenlabs, inworld, or fal in Settings."},
      {" fai ", "Unknown TTS provider \"fai\". Choose local, elevenlabs, inworld, or fal in Settings."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.configured);
    const auto word = narration_provider(row.configured);
    EXPECT_EQ(word ? *word : word.error(), row.word);
  }
}

TEST(NarrationRequest, SecondsWidenedAndNotFiniteAsNull) {
  NarrationArgs args{.text = "Hi", .voice_instruction = "calm", .duration_seconds = 7.3f};
  // 7.3f is not exactly 7.3, and widening it to double shows the difference in the text. 7.5 is
  // exact in binary and stays short.
  EXPECT_EQ(project_model::write_json_text(narration_request(args)),
            R"({"duration_seconds":7.300000190734863,"text":"Hi","voice_instruction":"calm"})");
  args.duration_seconds = 7.5f;
  EXPECT_EQ(project_model::write_json_text(narration_request(args)),
            R"({"duration_seconds":7.5,"text":"Hi","voice_instruction":"calm"})");
  // JSON has no NaN, so null is written and the key stays in the object.
  args.duration_seconds = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(project_model::write_json_text(narration_request(args)),
            R"({"duration_seconds":null,"text":"Hi","voice_instruction":"calm"})");
}

// The provider and the key's name are separate arguments because they may differ, as with fal and
// fai, and because some rows make them disagree. local_tts_enabled keeps its default, which is
// off; the rows about disabled local TTS depend on that.
NarrationSettings settings_for(std::string provider, std::string key_name, std::string key) {
  NarrationSettings settings;
  settings.default_tts_provider = std::move(provider);
  settings.api_keys[std::move(key_name)] = std::move(key);
  return settings;
}

// The local narration, which the cloud providers never reach.
std::expected<MediaPayload, std::string> local_stand_in(const NarrationArgs& args) {
  // The data is plain text where a cloud payload would be base64, so a result from this function
  // is easy to tell apart.
  return MediaPayload{"local:" + args.text, "audio/wav"};
}

// Each provider: the request byte for byte and the payload answered.
TEST(CloudNarration, EachProvidersRequestAndAnswer) {
  struct Row {
    const char* provider;
    const char* key_name;
    // A std::string, since the fal reply contains a NUL byte that would end a C string. For the
    // same reason the row gives the length 8 explicitly.
    std::string reply;
    std::string request;  // PORT is the stand-in's
    std::string audio;
    const char* content_type;
  };
  // fal receives the instruction as written, "Echo", together with the duration.
  const std::string fal_body =
      R"({"duration_seconds":7.300000190734863,"text":"Hello \"you\"","voice_instruction":"Echo"})";
  // The other two services get no duration, and a voice looked up from "Echo": an id in the path
  // for ElevenLabs, "Dennis" in voiceId for Inworld.
  const std::string eleven_body = R"({"model_id":"eleven_multilingual_v2","text":"Hello \"you\""})";
  const std::string inworld_body =
      R"({"audioConfig":{"audioEncoding":"MP3","sampleRateHertz":48000},"modelId":"inworld-tts-1.5-mini",)"
      R"("text":"Hello \"you\"","voiceId":"Dennis"})";
  // The key " k 1" starts with a blank and goes out untrimmed, hence the two spaces before it in
  // the expected headers. Inworld's audio arrives as base64 inside JSON, SUQzbXAz for ID3mp3, so
  // its payload is audio/mpeg although the reply was application/json.
  const Row rows[] = {
      {"fal", "fai", raw_reply("200 OK", "audio/wav", std::string("RIFF\0wav", 8)),
       fmt::format("POST /tts HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: application/json\r\n"
                   "Authorization: Key  k 1\r\nContent-Length: {}\r\n\r\n{}",
                   fal_body.size(), fal_body),
       std::string("RIFF\0wav", 8), "audio/wav"},
      {"elevenlabs", "elevenlabs", raw_reply("200 OK", "audio/mpeg", "ID3mp3"),
       fmt::format("POST /v1/text-to-speech/ErXwobaYiN019PkySvjV HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
                   "Content-Type: application/json\r\nxi-api-key:  k 1\r\nAccept: audio/mpeg\r\n"
                   "Content-Length: {}\r\n\r\n{}",
                   eleven_body.size(), eleven_body),
       "ID3mp3", "audio/mpeg"},
      {"inworld", "inworld", raw_reply("200 OK", "application/json", R"({"audioContent":"SUQzbXAz","x":1})"),
       fmt::format("POST /tts/v1/voice HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: application/json\r\n"
                   "Authorization: Basic  k 1\r\nContent-Length: {}\r\n\r\n{}",
                   inworld_body.size(), inworld_body),
       "ID3mp3", "audio/mpeg"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    net::RawTestServer server([&](const std::string&) { return row.reply; });
    // engine, voice, speed and saved_voice_id are set although no expected request contains them;
    // the byte comparison would show it if one slipped in.
    const NarrationArgs args{.text = "Hello \"you\"",
                             .voice_instruction = "Echo",
                             .duration_seconds = 7.3f,
                             .engine = "kokoro",
                             .voice = "v",
                             .speed = 1.25f,
                             .saved_voice_id = "s"};
    const auto payload = synthesize_speech(settings_for(row.provider, row.key_name, " k 1"), args,
                                           test::bases_at(server.url("")), &local_stand_in);
    ASSERT_TRUE(payload.has_value()) << payload.error();
    // The payload is base64 for all three providers, including the two that answer with raw audio,
    // so it is decoded before it is compared.
    const auto bytes = base::base64_decode(payload->data);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), row.audio);
    EXPECT_EQ(payload->content_type, row.content_type);
    std::string request = row.request;
    // Replaces the first PORT, which is the one in the Host line, ahead of the key and the body.
    request.replace(request.find("PORT"), 4, std::to_string(server.port()));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], request);
  }
}

TEST(CloudNarration, KeysAndProvidersCheckedBeforeAnythingIsSent) {
  // This server would answer with audio, so a call that got past the checks would return a payload
  // and leave a request behind.
  net::RawTestServer server([](const std::string&) { return raw_reply("200 OK", "audio/wav", "x"); });
  struct Row {
    NarrationSettings settings;
    const char* message;
  };
  // A key filed under "fal" does not serve fal, which looks under "fai", and an empty key counts
  // as none. A blank provider and "local" both stop at the local switch; a cloud key does not turn
  // them into a cloud call.
  const Row rows[] = {
      {settings_for("fal", "fal", "k"), "fal API key not configured. Add it in Settings."},
      {settings_for("fal", "fai", ""), "fal API key not configured. Add it in Settings."},
      {settings_for("elevenlabs", "inworld", "k"), "ElevenLabs API key not configured. Add it in Settings."},
      {settings_for(" inworld", "elevenlabs", "k"), "Inworld API key not configured. Add it in Settings."},
      {settings_for("", "fai", "k"), "Local TTS is disabled. Enable it in Settings or choose a cloud TTS provider."},
      {settings_for("local", "fai", "k"),
       "Local TTS is disabled. Enable it in Settings or choose a cloud TTS provider."},
      {settings_for("ElevenLabs", "elevenlabs", "k"),
       "Unknown TTS provider \"ElevenLabs\". Choose local, elevenlabs, inworld, or fal in Settings."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    const auto payload =
        synthesize_speech(row.settings, {.text = "t"}, test::bases_at(server.url("")), &local_stand_in);
    EXPECT_EQ(payload.error(), row.message);
  }
  // Switched on, "local" is the on-device narration, whatever keys there are.
  auto local = settings_for(" local ", "fai", "k");
  local.local_tts_enabled = true;
  const auto spoken = synthesize_speech(local, {.text = "t"}, test::bases_at(server.url("")), &local_stand_in);
  ASSERT_TRUE(spoken.has_value()) << spoken.error();
  EXPECT_EQ(spoken->data, "local:t");
  // Plain http is refused for this host but accepted for the loopback servers, which the other
  // tests rely on. The message names the setting and not the address.
  const auto refused = synthesize_speech(settings_for("inworld", "inworld", "k"), {.text = "t"},
                                         test::bases_set_to("http://tts.example.com"), &local_stand_in);
  EXPECT_EQ(refused.error(), "ZELVANE_INWORLD_URL must be an https:// URL");
  // Covers the failed rows and the local narration together, since they were all given this
  // server's address.
  EXPECT_TRUE(server.requests().empty());
}

TEST(CloudNarration, OnlyATwoHundredIsAudio) {
  struct Row {
    const char* status;
    const char* status_text;
  };
  // The number decides the class: 3xx is a redirection, 4xx a client error, 5xx a server error.
  // The phrase comes from the number too, so the server's "Odd" is dropped and 599 stands alone.
  const Row statuses[] = {
      {"302 Found", "HTTP status redirection (302 Found)"},
      {"401 Unauthorized", "HTTP status client error (401 Unauthorized)"},
      {"404 Not Found", "HTTP status client error (404 Not Found)"},
      {"500 Internal Server Error", "HTTP status server error (500 Internal Server Error)"},
      {"503 Service Unavailable", "HTTP status server error (503 Service Unavailable)"},
      {"599 Odd", "HTTP status server error (599)"},
  };
  struct Call {
    const char* label;
    // The three functions take different arguments, so each lambda fixes the extra ones and leaves
    // just the ProviderCall.
    std::function<std::expected<NarrationAudio, std::string>(const ProviderCall&)> run;
    const char* path;
  };
  // "a/b c" matches no preset and reaches the path as given apart from its escaping. The slash
  // becomes %2F, which keeps the voice a single path segment.
  const Call calls[] = {
      {"fal error: ", [](const ProviderCall& c) { return narrate_with_fal(c, project_model::JsonValue::object()); },
       "/tts"},
      {"ElevenLabs TTS error: ", [](const ProviderCall& c) { return narrate_with_elevenlabs(c, "t", "a/b c"); },
       "/v1/text-to-speech/a%2Fb%20c"},
      {"Inworld TTS error: ", [](const ProviderCall& c) { return narrate_with_inworld(c, "t", ""); }, "/tts/v1/voice"},
  };
  for (const auto& call : calls) {
    for (const auto& row : statuses) {
      SCOPED_TRACE(std::string(call.label) + row.status);
      net::RawTestServer server([&](const std::string&) {
        // Neither the body nor the Location may affect the result: the message consists of the
        // label, the status and the URL that was asked.
        return raw_reply(row.status, "text/plain", "the service's own words",
                         "Location: https://elsewhere.example/\r\n");
      });
      const auto audio = call.run({server.url(""), "k"});
      ASSERT_FALSE(audio.has_value());
      EXPECT_EQ(audio.error(), fmt::format("{}{} for url ({})", call.label, row.status_text, server.url(call.path)));
      EXPECT_EQ(server.requests().size(), 1u);
    }
  }
}

TEST(CloudNarration, NotSentCutShortAndTimeLimits) {
  net::TestServer server;
  // The pattern matches any path, so the handler does not depend on a provider's route.
  server.http().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    server.stall();
    res.set_content("late", "audio/mpeg");
  });
  server.start();
  const ProviderCall slow{server.url(""), "k", 200ms};
  // An empty voice falls back to the default one, whose id therefore appears in the URL.
  EXPECT_EQ(narrate_with_elevenlabs(slow, "t", "").error(),
            "ElevenLabs TTS request failed: error sending request for url (" +
                server.url("/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM") + ")");
  EXPECT_EQ(narrate_with_fal({"http://127.0.0.1:1", "k"}, project_model::JsonValue::object()).error(),
            "fal request failed: error sending request for url (http://127.0.0.1:1/tts)");
  // The line break in the key is refused while the request is built, so it does not matter that
  // this server stalls.
  EXPECT_EQ(narrate_with_inworld({server.url(""), "k\r\nX: y"}, "t", "").error(),
            "Inworld TTS request failed: error building request: invalid header");

  // Promises 90 bytes, sends 7 and closes. The status is a good one, so the failure comes from
  // reading the body.
  const std::string cut = "HTTP/1.1 200 OK\r\nContent-Length: 90\r\nConnection: close\r\n\r\npartial";
  net::RawTestServer cutting([&](const std::string&) { return cut; });
  const auto unread = [&](std::string_view path) {
    return "error reading response body for url (" + cutting.url(path) + ")";
  };
  EXPECT_EQ(narrate_with_fal({cutting.url(""), "k"}, project_model::JsonValue::object()).error(),
            "Failed to read response: " + unread("/tts"));
  EXPECT_EQ(narrate_with_elevenlabs({cutting.url(""), "k"}, "t", "").error(),
            "Failed to read ElevenLabs audio: " + unread("/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM"));
  // For Inworld an unreadable body gets the same label as a body that is not JSON.
  EXPECT_EQ(narrate_with_inworld({cutting.url(""), "k"}, "t", "").error(),
            "Failed to parse Inworld TTS JSON: " + unread("/tts/v1/voice"));
}

TEST(CloudNarration, InworldRepliesThatAreNoAudio) {
  struct Row {
    const char* reply;
    const char* message;  // a prefix when it ends in ": "; null: accepted, empty audio
  };
  // audioContent must be text in a top-level object. Decoding is strict: a blank inside, a newline
  // at the end or missing padding, as in the 7 characters of SUQzbXA, is refused. Empty text is
  // valid base64 for no bytes and is accepted.
  const Row rows[] = {
      {R"({"audioContent":42})", "Inworld TTS response missing audioContent"},
      {R"({})", "Inworld TTS response missing audioContent"},
      {R"(["SUQz"])", "Inworld TTS response missing audioContent"},
      {"<html>", "Failed to parse Inworld TTS JSON: "},
      {R"({"audioContent":"SUQz bXAz"})", "Failed to decode Inworld audio: invalid base64"},
      {R"({"audioContent":"SUQzbXA"})", "Failed to decode Inworld audio: invalid base64"},
      {R"({"audioContent":"SUQzbXAz\n"})", "Failed to decode Inworld audio: invalid base64"},
      {R"({"audioContent":""})", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reply);
    net::RawTestServer server([&](const std::string&) { return raw_reply("200 OK", "application/json", row.reply); });
    const auto audio = narrate_with_inworld({server.url(""), "k"}, "t", "");
    // Null is tested first because building a string_view from a null pointer is undefined.
    if (row.message == nullptr) {
      ASSERT_TRUE(audio.has_value()) << audio.error();
      EXPECT_TRUE(audio->bytes.empty());
    } else if (std::string_view(row.message).ends_with(": ")) {
      EXPECT_TRUE(audio.error().starts_with(row.message)) << audio.error();
    } else {
      EXPECT_EQ(audio.error(), row.message);
    }
  }
}

}  // namespace
}  // namespace zelvane::cloud_services
