// The media server's endpoints against the stand-in: the senders' failure
// rules, the engines list, narration segments, on-device images and the
// other media, each body byte for byte.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "stand_in.h"
#include "zelvane/ai_clients/image_generation.h"
#include "zelvane/ai_clients/loopback_client.h"
#include "zelvane/ai_clients/media_generation.h"
#include "zelvane/ai_clients/media_requests.h"
#include "zelvane/ai_clients/narration_engines.h"
#include "zelvane/ai_clients/narration_segments.h"
#include "zelvane/base/base64.h"
#include "zelvane/desktop/local_clients/local_clients_commands.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/local_ai/saved_voices.h"

namespace zelvane::desktop {
namespace {

using namespace ai_clients;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using local_ai::test::touch;
using test::Scripted;

class MediaRequests : public test::ClientFixture {
 protected:
  // Folds both results into one string so a table cell can hold either; the leading "!" marks a
  // failure. Messages returned by call() carry no such mark, which is why the same kind of error
  // appears without it elsewhere.
  static std::string outcome(const std::expected<std::string, std::string>& result) {
    return result ? *result : "!" + result.error();
  }
  // Decodes the payload and joins the content type after a bar, so "JFIF" sent as a JPEG reads
  // "JFIF|image/jpeg". Data that is not valid base64 leaves the part before the bar empty instead
  // of raising an error.
  static std::string outcome(const std::expected<cloud_services::MediaPayload, std::string>& result) {
    if (!result) return "!" + result.error();
    const auto bytes = base::base64_decode(result->data);
    return std::string(bytes ? std::string(bytes->begin(), bytes->end()) : "") + "|" + result->content_type;
  }

  // Puts both kokoro files in place; the narration tests do this before expecting a request to
  // reach the server.
  void seed_kokoro() {
    touch(models / "kokoro/kokoro.onnx");
    touch(models / "kokoro/voices.json");
  }
  // Any size other than "9b" seeds the 4b set. Each size has its own folder, so a test can install
  // one, both or neither.
  void seed_flux(std::string_view size) {
    const bool nine = size == "9b";
    const fs::path folder = models / (nine ? "flux-klein-9b-gguf" : "flux-klein-gguf");
    touch(folder / (nine ? "flux-2-klein-9b-Q4_0.gguf" : "flux-2-klein-4b-Q4_0.gguf"));
    touch(folder / (nine ? "qwen_3_8b_Q4_K_M.gguf" : "qwen_3_4b_Q4_0.gguf"));
    touch(folder / "flux2_ae.safetensors");
  }
  // The image engine as generate_image calls it: the state's records and switch.
  std::expected<cloud_services::MediaPayload, std::string> on_device_image(const OnDeviceImageRequest& request) {
    // The switch is read again on every call, so a set_config just before takes effect without
    // building a new state.
    return generate_image_on_device(on_device_media(*state), image_generation_enabled(*state).value(), request);
  }
  std::string capability() {
    return image_gen_capability_json(local_ai_runtime(*state), image_generation_enabled(*state).value());
  }
  // Writes both switches at once, so a caller must restate the one it does not mean to change. The
  // config lock is held only until this returns.
  void set_config(bool local_tts, bool local_images) {
    auto config = state->config.lock();
    (*config)->local_tts_enabled = local_tts;
    (*config)->local_image_gen_enabled = local_images;
  }
};

// Sends each scripted reply through both senders, because they word the same failure differently.
// For a bad status the JSON sender prefers the server's own text, while the byte sender reports
// only the status and the URL. Failures to connect or to read the body are worded alike.
TEST_F(MediaRequests, TheTwoSendersWordTheirFailures) {
  const auto json_post = [this](std::chrono::milliseconds limit) {
    return outcome(post_media_json(local_servers(*state), "/t2m", R"({"a":1})", limit, kAudioReplyBytes));
  };
  const auto byte_post = [this](std::chrono::milliseconds limit) {
    return outcome(post_media_bytes(local_servers(*state), "/t2m", R"({"a":1})", limit));
  };
  // For the JSON sender, a non-empty "detail" string is shown alone; a list or an empty string
  // there falls back to the whole raw body, and an empty body to the status line. The byte \xFF is
  // not valid UTF-8 and becomes the replacement character EF BF BD. Status 599 has no standard
  // reason phrase, and the two senders cope with that in different words. A delay before the reply
  // counts as a failed request, while a cut or stall inside the body counts as a failed read.
  const struct {
    Scripted reply;
    std::string json;
    std::string bytes;
  } rows[] = {
      {{.body = "RIFF....", .content_type = "audio/wav"}, "RIFF....", "RIFF...."},
      {{.status = 422, .body = R"({"detail":"Prompt is too long"})"},
       "!Prompt is too long",
       "!Media server error: HTTP status client error (422 Unprocessable Entity) for url (" + url("/t2m") + ")"},
      {{.status = 422, .body = R"({"detail":[{"loc":["body"],"msg":"x"}]})"},
       R"(!{"detail":[{"loc":["body"],"msg":"x"}]})",
       "!Media server error: HTTP status client error (422 Unprocessable Entity) for url (" + url("/t2m") + ")"},
      {{.status = 500, .body = R"({"detail":""})"},
       R"(!{"detail":""})",
       "!Media server error: HTTP status server error (500 Internal Server Error) for url (" + url("/t2m") + ")"},
      {{.status = 500, .body = ""},
       "!Media server error: HTTP 500 Internal Server Error",
       "!Media server error: HTTP status server error (500 Internal Server Error) for url (" + url("/t2m") + ")"},
      {{.status = 404, .body = "no such model \xFF", .content_type = "text/plain"},
       "!no such model \xEF\xBF\xBD",
       "!Media server error: HTTP status client error (404 Not Found) for url (" + url("/t2m") + ")"},
      {{.status = 599, .body = ""},
       "!Media server error: HTTP 599 <unknown status code>",
       "!Media server error: HTTP status server error (599) for url (" + url("/t2m") + ")"},
      // No redirect is followed, and none is a result.
      {{.status = 302, .body = ""},
       "!Media server error: HTTP 302 Found",
       "!Media server error: HTTP status redirection (302 Found) for url (" + url("/t2m") + ")"},
      {{.body = "RIFF.....", .cut_after = 3},
       "!Failed to read response: error reading response body for url (" + url("/t2m") + ")",
       "!Failed to read response: error reading response body for url (" + url("/t2m") + ")"},
      {{.body = "RIFF", .delay = 3s},
       "!Media server request failed: error sending request for url (" + url("/t2m") + ")",
       "!Media server request failed: error sending request for url (" + url("/t2m") + ")"},
      {{.body = "RIFF.....", .body_stall = 3s},
       "!Failed to read response: error reading response body for url (" + url("/t2m") + ")",
       "!Failed to read response: error reading response body for url (" + url("/t2m") + ")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.reply.status) + " " + row.reply.body);
    stand_in.reply("/t2m", row.reply);
    // The 400 ms limit is far below the 3 s of the delayed and stalled rows, so those time out
    // while immediate replies finish.
    EXPECT_EQ(json_post(400ms), row.json);
    EXPECT_EQ(byte_post(400ms), row.bytes);
  }
  // The last request came from the byte sender, so this checks that it passes the given JSON text
  // on unchanged.
  const auto sent = stand_in.requests("/t2m").back();
  EXPECT_EQ(sent.body, R"({"a":1})");
  // Even the refused, cut and timed-out calls must leave the launch count at zero.
  EXPECT_EQ(launches(), 0u);
}

TEST_F(MediaRequests, AReplyThatNeverEndsIsCutAtItsByteLimit) {
  const std::string cut = "!Failed to read response: error reading response body for url (" + url("/t2m") + ")";
  stand_in.reply("/t2m", {.body = std::string(64 * 1024, 'R'), .content_type = "audio/wav", .endless = true});
  // The time limit is a generous 60 s so that the 1 MiB byte limit is what ends the read. Passing
  // the limit looks like a broken body to the caller, not like a shortened success.
  EXPECT_EQ(outcome(post_media_json(local_servers(*state), "/t2m", "{}", 60s, std::uint64_t{1} << 20)), cut);
  // A reply within its limit is taken whole.
  stand_in.reply("/t2m", {.body = std::string(1 << 20, 'R'), .content_type = "audio/wav"});
  // The body is exactly 1,048,576 bytes, equal to the limit, so the bound is inclusive.
  EXPECT_EQ(outcome(post_media_json(local_servers(*state), "/t2m", "{}", 60s, std::uint64_t{1} << 20)).size(),
            1u << 20);
  // The engines list is a record: the JSON limit holds it.
  stand_in.reply("/tts/engines", {.body = "[" + std::string(64 * 1024, ' '), .endless = true});
  // An opening bracket followed by spaces is still a valid start of a JSON list, so the parser has
  // nothing to object to; the failure has to come from reading, as the message with the URL shows.
  EXPECT_EQ(call("list_tts_engines"),
            "Narration service returned an unreadable response: error reading response "
            "body for url (" +
                url("/tts/engines") + ")");
}

TEST_F(MediaRequests, EnginesListPassedOnInTheServersOrder) {
  // An entry may be an object or a plain array whose values follow the field order engine, label,
  // available, reason, voices, cloning, design. Voices may hold any JSON value, null included, and
  // are passed on as they are. The unlisted "notes" key is there to be dropped.
  stand_in.reply(
      "/tts/engines",
      {.body =
           R"([{"engine":"kokoro","label":"Fast","available":true,"reason":"","voices":["af",{"id":"b","n":1.50},3,null,[1]],)"
           R"("supports_voice_cloning":false,"supports_voice_design":false,"notes":"dropped"},)"
           R"(["qwen3_tts","Studio",false,"needs a GPU",[],true,true]])"});
  // Both entry forms come out as objects with the same key order, and 1.50 is written back as 1.5
  // because numbers are parsed and printed again. The unknown argument "ignored" does not fail the
  // command.
  EXPECT_EQ(
      call("list_tts_engines", R"({"ignored":1})"),
      R"([{"engine":"kokoro","label":"Fast","available":true,"reason":"","voices":["af",{"id":"b","n":1.5},3,null,[1]],)"
      R"("supports_voice_cloning":false,"supports_voice_design":false},)"
      R"({"engine":"qwen3_tts","label":"Studio","available":false,"reason":"needs a GPU","voices":[],)"
      R"("supports_voice_cloning":true,"supports_voice_design":true}])");
  const std::string unreadable = "!Narration service returned an unreadable response: ";
  // The status is judged before the body: 404 with a valid "[]" is still a status error. 204 is a
  // success status, so its empty body gets as far as the decoder and fails there. One entry with a
  // null reason or no voices spoils the whole list, and so does extra text after it, as in "[]
  // []". Decoding errors carry no URL, whereas reading errors do.
  const struct {
    Scripted reply;
    std::string outcome;
  } rows[] = {
      {{.body = "[]"}, "0"},
      {{.status = 404, .body = "[]"},
       "!Narration service error: HTTP status client error (404 Not Found) for url (" + url("/tts/engines") + ")"},
      {{.status = 503, .body = "[]"},
       "!Narration service error: HTTP status server error (503 Service Unavailable) for url (" + url("/tts/engines") +
           ")"},
      {{.status = 302, .body = "[]"},
       "!Narration service error: HTTP status redirection (302 Found) for url (" + url("/tts/engines") + ")"},
      {{.status = 204, .body = ""}, unreadable + "error decoding response body"},
      {{.body =
            R"([{"engine":"k","label":"l","available":true,"reason":null,"voices":[],"supports_voice_cloning":false,)"
            R"("supports_voice_design":false}])"},
       unreadable + "error decoding response body"},
      {{.body = R"([{"engine":"k","label":"l","available":true,"reason":"","supports_voice_cloning":false,)"
                R"("supports_voice_design":false}])"},
       unreadable + "error decoding response body"},
      {{.body = R"({"engines":[]})"}, unreadable + "error decoding response body"},
      {{.body = "[] []"}, unreadable + "error decoding response body"},
      {{.body = "[                    ]", .cut_after = 5},
       unreadable + "error reading response body for url (" + url("/tts/engines") + ")"},
      {{.body = "[]", .delay = 3s},
       "!Could not reach the narration service: error sending request for url (" + url("/tts/engines") + ")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.outcome);
    stand_in.reply("/tts/engines", row.reply);
    const auto engines = fetch_tts_engines(local_servers(*state), 400ms);
    // Success is compared by the number of engines as text, so the empty list gives "0".
    EXPECT_EQ(engines ? std::to_string(engines->size()) : "!" + engines.error(), row.outcome);
  }
}

TEST_F(MediaRequests, NarrationSegmentsBodyAndAnswer) {
  seed_kokoro();
  // The whole number 3, the second segment written as an array and the extra sample_rate are
  // deliberate: the answer below must show 3.0, an object, and no sample_rate.
  const std::string reply =
      R"({"data":"UklGRg==","content_type":"audio/wav","duration_seconds":3,"segments":[{"text":"One.","start":0,)"
      R"("end":1.5},["Two.",1.75,3]],"engine":"kokoro","sample_rate":24000})";
  stand_in.reply("/tts/segments", {.body = reply});
  // Lines are trimmed and blank ones dropped, so four entries become "One." and "Two.". The voice
  // is sent with its spaces, since only its being blank matters.
  EXPECT_EQ(call("generate_tts_segments",
                 R"({"lines":["  One. ","","   ","Two."],"voice":" af ","speed":1,"gapSeconds":0.4})"),
            R"({"data":"UklGRg==","content_type":"audio/wav","duration_seconds":3.0,"segments":[)"
            R"({"text":"One.","start":0.0,"end":1.5},{"text":"Two.","start":1.75,"end":3.0}],"engine":"kokoro"})");
  // gapSeconds passes through single precision: 0.4 has no exact float, and widening the nearest
  // one to double prints 0.4000000059604645. Keys are in alphabetical order, so the body can be
  // compared as text.
  EXPECT_EQ(
      stand_in.last_body("/tts/segments"),
      R"({"engine":"kokoro","gap_seconds":0.4000000059604645,"lines":["One.","Two."],"speed":1.0,"voice":" af "})");

  // A null engine falls back to kokoro, and a blank voice or saved voice id is left out of the
  // body instead of being sent empty. The engine name is trimmed, unlike the voice. 1e39 is above
  // the largest float, about 3.4e38, so it turns into infinity, which JSON cannot express and
  // which is written as null.
  const struct {
    const char* payload;
    const char* body;
  } rows[] = {
      {R"({"lines":["a"],"engine":null,"voice":"  ","savedVoiceId":" "})", R"({"engine":"kokoro","lines":["a"]})"},
      {R"({"lines":["a"],"engine":" kokoro ","speed":1e39})", R"({"engine":"kokoro","lines":["a"],"speed":null})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.payload);
    (void)call("generate_tts_segments", row.payload);
    EXPECT_EQ(stand_in.last_body("/tts/segments"), row.body);
  }

  // A saved voice adds its sample and transcript; one made for another engine stops the call.
  testing::internal::CaptureStdout();
  // Standard output is captured around the two saves so that whatever they print stays out of the
  // test's own output.
  const auto voice =
      local_ai::store_voice_sample(local_ai_runtime(*state), "Anna", "kokoro", "UklGRg==", "a.wav", "Hello.").value();
  // This voice belongs to another engine than the default kokoro, which is what the mismatch check
  // further down needs.
  const auto other =
      local_ai::store_voice_sample(local_ai_runtime(*state), "Ben", "qwen3_tts", "UklGRg==", "b.wav", "Hi.").value();
  (void)testing::internal::GetCapturedStdout();
  (void)call("generate_tts_segments", R"({"lines":["a"],"savedVoiceId":")" + voice.id + R"("})");
  EXPECT_EQ(stand_in.last_body("/tts/segments"),
            R"({"engine":"kokoro","lines":["a"],"reference_audio_base64":"UklGRg==","reference_text":"Hello."})");
  // Remembers how many requests have gone out, so the refusals that follow can be shown to send
  // none.
  const std::size_t sent = stand_in.requests("/tts/segments").size();
  EXPECT_EQ(call("generate_tts_segments", R"({"lines":["a"],"savedVoiceId":")" + other.id + R"("})"),
            "\"Ben\" was made for the qwen3_tts voice model, not this one. Pick that model, or make a new voice for "
            "this one.");
  // The id is looked up rather than passed on, so an unknown one stops the call instead of falling
  // back to a default voice.
  EXPECT_EQ(call("generate_tts_segments", R"({"lines":["a"],"savedVoiceId":"gone"})"),
            "That saved voice is no longer on this machine (id gone). Pick another voice, or make a new one from a "
            "sample.");

  // Checked before the engine and the server, in order.
  EXPECT_EQ(call("generate_tts_segments", R"({"lines":[" ",""],"engine":"nope"})"),
            "Narration needs at least one line of script.");
  // With one usable line the script check passes, and only now is the wrong engine name reported.
  EXPECT_EQ(call("generate_tts_segments", R"({"lines":["a"],"engine":"nope"})"),
            "Unknown narration voice \"nope\". Choose auto, fish_s2_pro, qwen3_tts, or kokoro.");
  // A null list fails while the arguments are being read, so the message names the argument and
  // the command.
  EXPECT_EQ(call("generate_tts_segments", R"({"lines":null})"),
            "invalid args `lines` for command `generate_tts_segments`: invalid type: null, expected a sequence");
  // With narration off, even an empty script gets the message about Settings: the switch is
  // checked before the lines.
  set_config(false, true);
  EXPECT_EQ(call("generate_tts_segments", R"({"lines":[]})"),
            "On-device narration is turned off in Settings. Turn it back on to narrate a script — narration runs on "
            "your device only.");
  EXPECT_EQ(stand_in.requests("/tts/segments").size(), sent);

  set_config(true, true);
  // The only segment is an array of two values where three are needed. The error points at column
  // 79, the bracket that closes ["a",0].
  stand_in.reply(
      "/tts/segments",
      {.body = R"({"data":"x","content_type":"audio/wav","duration_seconds":1,"segments":[["a",0]],"engine":"k"})"});
  EXPECT_EQ(call("generate_tts_segments", R"({"lines":["a"]})"),
            "Narration returned an unreadable response: invalid length 2, expected struct TtsSegment with 3 elements "
            "at line 1 column 79");
}

TEST_F(MediaRequests, OnDeviceImagesClampChooseTheModelAndLabelEveryReplyJpeg) {
  // Switched off: nothing else happens, even without a model or a server.
  set_config(true, false);
  // No model is installed at this point either, so this message shows that the switch is checked
  // before the model files.
  EXPECT_EQ(outcome(on_device_image({"a cat", std::nullopt, 512, 512, std::nullopt})),
            "!On-device image generation is turned off in Settings. Turn it back on to generate images — image "
            "generation runs on your device only, there is no cloud fallback.");
  EXPECT_TRUE(stand_in.requests().empty());
  set_config(true, true);
  EXPECT_EQ(outcome(on_device_image({"a cat", std::nullopt, 512, 512, std::nullopt})),
            "!Image generation isn't installed yet. Download the model (5.1 GB) to use this — it runs on your device, "
            "with no credits.");

  // The server claims image/png here, yet the payload is expected to say image/jpeg: the reply's
  // own content type is not used.
  stand_in.reply("/t2i", {.body = "\x89PNG....", .content_type = "image/png"});
  stand_in.reply("/i2i", {.body = "JFIF"});
  seed_flux("4b");
  // Starts the count here, so that GPU queries made by the earlier calls are left out of the
  // comparison after the loop.
  const int gate_queries = gpu_queries;
  // Width and height are held between 256 and 1280: 100 and 0 become 256, 4000 becomes 1280, and
  // 300 stays. The presence of an image, even an empty string, selects /i2i; without one the
  // strength is dropped, as with 0.9 in the second row. With an image and no strength, 0.4 is
  // sent, widened from single precision.
  const struct {
    OnDeviceImageRequest request;
    const char* path;
    const char* body;
  } rows[] = {
      {{"a cat", std::nullopt, 100, 4000, std::nullopt},
       "/t2i",
       R"({"height":1280,"model":"4b","prompt":"a cat","width":256})"},
      {{"a cat", std::nullopt, 1280, 0, 0.9f}, "/t2i", R"({"height":256,"model":"4b","prompt":"a cat","width":1280})"},
      {{"p", "", 300, 300, std::nullopt},
       "/i2i",
       R"({"denoising_strength":0.4000000059604645,"height":300,"image_base64":"","model":"4b","prompt":"p","width":300})"},
      {{"p", "QUJD", 300, 300, 0.75f},
       "/i2i",
       R"({"denoising_strength":0.75,"height":300,"image_base64":"QUJD","model":"4b","prompt":"p","width":300})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    const auto image = on_device_image(row.request);
    EXPECT_EQ(outcome(image), std::string(row.path) == "/t2i" ? "\x89PNG....|image/jpeg" : "JFIF|image/jpeg");
    EXPECT_EQ(stand_in.last_body(row.path), row.body);
  }
  // Only the 4B set: the model choice asks no GPU (the catalogue gate asks once per image).
  EXPECT_EQ(gpu_queries - gate_queries, static_cast<int>(std::size(rows)));

  // The first flag turns on from 8000, so the 6000 card below lacks it and the 12000 card has it.
  const auto rated = [](std::uint64_t vram) {
    return local_ai::GpuInfo{"nvidia", "card", vram, vram >= 8000, false, false};
  };
  // A lone model set is used whatever the card, even 9b with the 6000 card. With both installed,
  // 9b needs the strong card; no card or the 6000 one gives 4b.
  const struct {
    bool nine, four;
    std::optional<local_ai::GpuInfo> card;
    const char* model;
  } models_table[] = {
      {true, false, std::nullopt, "9b"}, {true, true, std::nullopt, "4b"}, {true, true, rated(6000), "4b"},
      {true, false, rated(6000), "9b"},  {true, true, rated(12000), "9b"},
  };
  for (const auto& row : models_table) {
    SCOPED_TRACE(row.model);
    // Both folders are cleared for each row, otherwise files seeded for the row before would still
    // count as installed.
    std::filesystem::remove_all(models / "flux-klein-gguf");
    std::filesystem::remove_all(models / "flux-klein-9b-gguf");
    if (row.nine) seed_flux("9b");
    if (row.four) seed_flux("4b");
    gpu = row.card;
    // Stops the test on failure, because the last body would then be left over from an earlier
    // request and could match by accident.
    ASSERT_TRUE(on_device_image({"p", std::nullopt, 512, 512, std::nullopt}).has_value());
    EXPECT_NE(stand_in.last_body("/t2i").find(std::string(R"("model":")") + row.model + "\""), std::string::npos);
  }

  // The image call words a redirect in the same way as the byte sender, with the URL included.
  stand_in.reply("/t2i", {.status = 302, .body = "elsewhere"});
  EXPECT_EQ(outcome(on_device_image({"p", std::nullopt, 512, 512, std::nullopt})),
            "!Media server error: HTTP status redirection (302 Found) for url (" + url("/t2i") + ")");

  // Through the command: the arguments and the payload's form.
  gpu.reset();
  stand_in.reply("/t2i", {.body = "JFIF"});
  EXPECT_EQ(call("generate_image", R"({"prompt":"p","width":100,"height":5000})"),
            R"({"data":"SkZJRg==","content_type":"image/jpeg"})");
  // The last table row left both model sets in place, so with the card reset the choice falls back
  // to 4b. The sizes are clamped on this route too.
  EXPECT_EQ(stand_in.last_body("/t2i"), R"({"height":1280,"model":"4b","prompt":"p","width":256})");
  // A negative width is refused while the arguments are read as unsigned numbers; it never gets to
  // the clamp that would lift a small value to 256.
  EXPECT_EQ(call("generate_image", R"({"prompt":"p","width":-1,"height":5})"),
            "invalid args `width` for command `generate_image`: invalid value: integer `-1`, expected u32");
}

TEST_F(MediaRequests, ImageCapabilityFromSwitchMemoryModelsAndCard) {
  const std::string no_card =
      R"("gpu":{"vendor":"unknown","name":"","vram_mb":0,"supports_image_high_tier":false,"supports_i2v":false,"supports_tts_studio":false}})";
  seed_flux("4b");
  // One below the minimum of 8000, to test the bound itself. The state is built again after each
  // change of ram_mb.
  ram_mb = 7999;
  state = make_state(stand_in.port(), stand_in.port());
  EXPECT_EQ(
      capability(),
      R"({"total_ram_mb":7999,"min_ram_mb":8000,"local_available":false,"models_installed":true,"max_scene_width":1280,)" +
          no_card);
  // Exactly the minimum is enough: only total_ram_mb and local_available differ from the answer
  // before.
  ram_mb = 8000;
  state = make_state(stand_in.port(), stand_in.port());
  EXPECT_EQ(
      capability(),
      R"({"total_ram_mb":8000,"min_ram_mb":8000,"local_available":true,"models_installed":true,"max_scene_width":1280,)" +
          no_card);
  set_config(true, false);
  // The new card shows up without building the state again. Memory, models and card all suffice
  // now, so local_available is false purely because the switch is off.
  gpu = local_ai::GpuInfo{"nvidia", "RTX", 12000, true, true, true};
  EXPECT_EQ(
      capability(),
      R"({"total_ram_mb":8000,"min_ram_mb":8000,"local_available":false,"models_installed":true,"max_scene_width":1280,)"
      R"("gpu":{"vendor":"nvidia","name":"RTX","vram_mb":12000,"supports_image_high_tier":true,"supports_i2v":true,"supports_tts_studio":true}})");
  // The capability is worked out locally; the server is not asked.
  EXPECT_TRUE(stand_in.requests().empty());
}

TEST_F(MediaRequests, MusicVideoUpscaleAndCanvasBodies) {
  for (const char* name : {"acestep-5Hz-lm-1.gguf", "acestep-v15-1.gguf", "Qwen3-Embedding-1.gguf", "vae-1.gguf"}) {
    touch(models / "ace-step" / name);
  }
  touch(models / "real-esrgan/RealESRGAN_x4plus.pth");
  // This file exists but lies outside the project folders, so its refusal below is about where it
  // is and not about a missing file.
  touch(dir.path() / "home" / "input.png");
  // A folder exists at this path but is not a file, and the upscaler is expected to report it as
  // not found.
  std::filesystem::create_directories(dir.path() / "a folder");
  const std::string input = project_file("input.png");
  const std::string outside = (dir.path() / "home" / "input.png").string();
  for (const char* path : {"/t2m", "/t2v", "/i2v", "/canvas-animate"}) stand_in.reply(path, {.body = "MEDIA"});
  stand_in.reply("/upscale", {.body = R"({"output_path":"/out/x4.png","took":3})"});

  // Music length is held between 1 and 120 seconds, so 300 becomes 120.0 and 0.2 becomes 1.0,
  // while 7.3 only shows its single-precision value. A blank prompt is refused, but " rain " is
  // sent with its spaces. An upscale factor of 1 is raised to 2, and the kind is trimmed and put
  // in lower case. Factor 3 for a video is refused, not lowered to 2.
  const struct {
    // The check of the kind comes before that of the input: "/no/such" with kind "audio" is
    // reported as a wrong kind, not as a missing file.
    std::string command, payload;
    const char* path;  // nullptr: no request
    // An empty answer means the reply is not compared for that row. In the canvas rows a missing
    // or null fps becomes 24, and a missing color and exit become #ffffff and fade_out, yet an
    // empty color is kept. Layers pass through with their keys sorted. A width of -5 is sent as it
    // is, while 3000000000 is above 2147483647, the largest i32, and fails as an argument.
    std::string body, answer;
  } rows[] = {
      {"generate_music_local", R"({"prompt":" rain ","durationSeconds":300})", "/t2m",
       R"({"duration_seconds":120.0,"prompt":" rain "})", R"({"data":"TUVESUE=","content_type":"audio/wav"})"},
      {"generate_music_local", R"({"prompt":"rain","durationSeconds":0.2})", "/t2m",
       R"({"duration_seconds":1.0,"prompt":"rain"})", ""},
      {"generate_music_local", R"({"prompt":"rain","durationSeconds":7.3})", "/t2m",
       R"({"duration_seconds":7.300000190734863,"prompt":"rain"})", ""},
      {"generate_music_local", R"({"prompt":"   ","durationSeconds":5})", nullptr, "",
       "Music generation needs a description of the track you want."},
      {"generate_video_local", R"({"prompt":"   ","durationSeconds":5})", nullptr, "",
       "Video generation needs a description of the clip you want."},
      {"generate_video_local", R"({"prompt":"waves","durationSeconds":10})", nullptr, "",
       "Unknown or unavailable local model \"minimax_h3_video\". Available on this machine: flux_klein_4b, "
       "ace_step_3b, real_esrgan_x4, kokoro_82m, sd_runtime, python_runtime, llama_runtime."},
      {"upscale_local", R"({"inputPath":")" + input + R"(","scale":2,"kind":" Video "})", "/upscale",
       R"({"input_path":")" + input + R"(","kind":"video","scale":2})", R"("/out/x4.png")"},
      {"upscale_local", R"({"inputPath":")" + input + R"(","scale":1,"kind":"image"})", "/upscale",
       R"({"input_path":")" + input + R"(","kind":"image","scale":2})", ""},
      {"upscale_local", R"({"inputPath":")" + input + R"(","scale":4,"kind":"IMAGE"})", "/upscale",
       R"({"input_path":")" + input + R"(","kind":"image","scale":4})", ""},
      // A file of the home folder: the server would write its copy beside it.
      {"upscale_local", R"({"inputPath":")" + outside + R"(","scale":2,"kind":"image"})", nullptr, "",
       "Media path is outside the project media and agent folders: " + outside},
      {"upscale_local", R"({"inputPath":")" + input + R"(","scale":3,"kind":"video"})", nullptr, "",
       "Upscaling videos is capped at 2x on this device (you asked for 3x)."},
      {"upscale_local", R"({"inputPath":"/no/such","scale":2,"kind":"audio"})", nullptr, "",
       R"(Unknown upscale kind "audio". Expected "image" or "video".)"},
      {"upscale_local", R"({"inputPath":")" + (dir.path() / "a folder").string() + R"(","scale":2,"kind":"image"})",
       nullptr, "", "Upscale input not found: " + (dir.path() / "a folder").string()},
      {"generate_canvas_animate",
       R"({"preset":"pop","width":-5,"height":720,"durationSeconds":2.5,"layers":[{"z":1,"a":"t"},3]})",
       "/canvas-animate",
       R"({"background_color":"#ffffff","duration_seconds":2.5,"fps":24,"height":720,"layers":[{"a":"t","z":1},3],)"
       R"("preset":"pop","scene_exit":"fade_out","width":-5})",
       R"({"data":"TUVESUE=","content_type":"video/mp4"})"},
      {"generate_canvas_animate",
       R"({"preset":"pop","width":1,"height":1,"durationSeconds":0,"fps":null,"backgroundColor":"","sceneExit":"cut","layers":[]})",
       "/canvas-animate",
       R"({"background_color":"","duration_seconds":0.0,"fps":24,"height":1,"layers":[],"preset":"pop","scene_exit":"cut","width":1})",
       ""},
      {"generate_canvas_animate", R"({"preset":"pop","width":3000000000,"height":1,"durationSeconds":0,"layers":[]})",
       nullptr, "",
       "invalid args `width` for command `generate_canvas_animate`: invalid value: integer `3000000000`, expected "
       "i32"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.payload);
    // The count is taken before each call, so a refused row can be shown to send nothing to any
    // path.
    const std::size_t before = stand_in.requests().size();
    const std::string answer = call(row.command, row.payload);
    if (!row.answer.empty()) {
      EXPECT_EQ(answer, row.answer);
    }
    if (row.path) {
      EXPECT_EQ(stand_in.last_body(row.path), row.body);
    } else {
      EXPECT_EQ(stand_in.requests().size(), before);
    }
  }

  // The upscaler's reply is read as JSON.
  const struct {
    // An output_path of the wrong type and a reply that is not an object are treated like a
    // missing path; only text that does not parse gets the parser's own message.
    const char* reply;
    const char* message;
  } replies[] = {
      {R"({"output_path":42})", "Upscale response missing output_path"},
      {R"(["/out"])", "Upscale response missing output_path"},
      {"done",
       "Upscale response was not JSON: syntax error while parsing value - invalid literal; last read: 'd' at "
       "line 1 column 1"},
  };
  for (const auto& row : replies) {
    stand_in.reply("/upscale", {.body = row.reply});
    // The request itself is one that succeeded earlier, so the message can only come from the
    // reply.
    EXPECT_EQ(call("upscale_local", R"({"inputPath":")" + input + R"(","scale":2,"kind":"image"})"), row.message);
  }
}

TEST_F(MediaRequests, VideoWithACardAndTheRuntime) {
  // Memory and card are set before the state is built, so the video model passes the hardware
  // check that stops it in the test before this one.
  ram_mb = 65536;
  gpu = local_ai::GpuInfo{"nvidia", "RTX", 24000, true, true, true};
  state = make_state(stand_in.port(), stand_in.port());
  for (const char* name : {"minimax_h3_fl2va-Q4_K_M.gguf", "qwen3vl_32b_minimax_h3-Q4_K_M.gguf",
                           "minimax_h3_video_vae_fp16.safetensors", "minimax_h3_audio_vae_fp32.safetensors"}) {
    touch(models / "minimax-h3" / name);
  }
  // All four video files are present, yet the call stops at the separate runtime, and the message
  // names that instead of the video model.
  EXPECT_EQ(outcome(generate_video_on_device(on_device_media(*state), "waves", 10, std::nullopt)),
            "!Image generation runtime isn't installed yet. Download the model (0.1 GB) to use this — it runs on your "
            "device, with no credits.");
  touch(models / "sd-runtime/sd-cli");
  for (const char* path : {"/t2v", "/i2v"}) stand_in.reply(path, {.body = "MP4"});
  // A blank image counts as none and goes to /t2v, unlike the image calls above, where an empty
  // string still selects /i2i. Ten seconds is cut to 6.0.
  EXPECT_EQ(outcome(generate_video_on_device(on_device_media(*state), "waves", 10, std::string("  "))),
            "MP4|video/mp4");
  EXPECT_EQ(stand_in.last_body("/t2v"), R"({"duration_seconds":6.0,"prompt":"waves"})");
  // Half a second is raised to 1.0, and the image text is sent with its leading space.
  EXPECT_EQ(outcome(generate_video_on_device(on_device_media(*state), "waves", 0.5f, std::string(" QUJD"))),
            "MP4|video/mp4");
  EXPECT_EQ(stand_in.last_body("/i2v"), R"({"duration_seconds":1.0,"image_base64":" QUJD","prompt":"waves"})");
}

TEST_F(MediaRequests, LocalNarrationOfOneText) {
  seed_kokoro();
  stand_in.reply("/tts", {.body = "RIFF"});
  {
    // The provider is still recognised as local with spaces around it. The inner block releases
    // the config lock before the command runs.
    auto config = state->config.lock();
    (*config)->default_tts_provider = " local ";
  }
  // A blank voice and an empty saved voice id are left out of the request, and the engine falls
  // back to kokoro.
  EXPECT_EQ(
      call(
          "generate_tts",
          R"({"text":"Hi","voiceInstruction":"calm","durationSeconds":7.5,"voice":" ","speed":1.25,"savedVoiceId":""})"),
      R"({"data":"UklGRg==","content_type":"audio/wav"})");
  EXPECT_EQ(stand_in.last_body("/tts"),
            R"({"duration_seconds":7.5,"engine":"kokoro","speed":1.25,"text":"Hi","voice_instruction":"calm"})");
  (void)call("generate_tts",
             R"({"text":"","voiceInstruction":"","durationSeconds":0.1,"engine":"kokoro","voice":" af"})");
  // The length is not clamped here, unlike for music: 0.1 goes out as its single-precision value.
  // An empty text and an empty instruction are sent too, while the absent speed is omitted.
  EXPECT_EQ(
      stand_in.last_body("/tts"),
      R"({"duration_seconds":0.10000000149011612,"engine":"kokoro","text":"","voice":" af","voice_instruction":""})");
  // The engine name is a known one, so the refusal is about the machine's hardware and not about
  // the name.
  EXPECT_EQ(call("generate_tts", R"({"text":"Hi","voiceInstruction":"","durationSeconds":1,"engine":"fish_s2_pro"})"),
            "That narration voice isn't available on this machine — its hardware floor isn't met, so it isn't offered "
            "here. The studio voice needs an RTX 3090-class GPU (12 GB+ VRAM), or a 32 GB Apple Silicon Mac.");
  // With local narration off, naming a local engine outright does not get round the switch.
  set_config(false, true);
  EXPECT_EQ(call("generate_tts", R"({"text":"Hi","voiceInstruction":"","durationSeconds":1,"engine":"kokoro"})"),
            "Local TTS is disabled. Enable it in Settings or choose a cloud TTS provider.");
  // Only the first two calls reached the server; both refusals came before any request.
  EXPECT_EQ(stand_in.requests("/tts").size(), 2u);
}

}  // namespace
}  // namespace zelvane::desktop
