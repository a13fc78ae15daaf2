// The cloud commands over the router: their arguments, and what they take of
// the application state before the cloud services run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "../test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

// The command copies the key of the exact source name from the live settings.
TEST(FetchMediaCommand, KeyLookupThroughTheState) {
  // The state is built without a settings file of its own, so the only keys the command can find
  // are the three put in below.
  CommandRouter router;
  auto state = std::make_shared<AppState>();
  {
    // The handle from `lock()` ends with this block, before the router is called. The command
    // reads the same settings, so the lock must not still be held by this thread then.
    auto config = state->config.lock();
    (*config)->api_keys["flickr"] = "k";
    (*config)->api_keys["unsplash"] = "k";
    (*config)->api_keys["pixabay"] = "";
  }
  ASSERT_TRUE(router.manage(state));
  struct Row {
    const char* source;
    const char* media_type;
    const char* message;
  };
  // pexels has no key at all and pixabay has an empty one, and both count as not configured.
  // flickr and unsplash are given a key so that a missing one cannot be the reason for their
  // refusal: what is left is the unknown source and the media type.
  const Row rows[] = {
      {"pexels", "photo", "pexels API key not configured. Add it in Settings."},
      {"pixabay", "photo", "pixabay API key not configured. Add it in Settings."},
      {"flickr", "photo", "Unknown media source: flickr"},
      {"unsplash", "video", "Unsplash does not support video search"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    const auto answer = router.call(
        "fetch_media",
        parse(fmt::format(R"({{"source":"{}","query":"q","count":2,"mediaType":"{}"}})", row.source, row.media_type)));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.text, row.message);
  }
  // pexels still has no key here, yet the answer is about `count`: the arguments are read before
  // the key is looked up.
  const auto negative =
      router.call("fetch_media", parse(R"({"source":"pexels","query":"q","count":-1,"mediaType":"x"})"));
  EXPECT_EQ(negative.text, "invalid args `count` for command `fetch_media`: invalid value: integer `-1`, expected u32");
}

TEST(DownloadMediaCommand, AnswersTheGuardsRefusalAsItsText) {
  CommandRouter router;
  // No state is registered with this router, and the command runs all the same, because it takes
  // none.
  const auto answer = router.call("download_media", project_model::parse_json_text(R"({"url":"ftp://x/y"})").value());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.text, "Only http(s) downloads are supported");
  const auto wrong = router.call("download_media", project_model::parse_json_text(R"({"url":5})").value());
  EXPECT_EQ(wrong.text,
            "invalid args `url` for command `download_media`: invalid type: integer `5`, expected a string");
}

// The command copies the three settings from the state and reads every
// argument, the on-device ones included, before any provider runs.
TEST(GenerateTtsCommand, SettingsFromTheStateAndEveryArgumentRead) {
  CommandRouter router;
  auto state = std::make_shared<AppState>();
  ASSERT_TRUE(router.manage(state));
  const auto call = [&](std::string_view payload) {
    return router.call("generate_tts", project_model::parse_json_text(payload).value());
  };
  {
    auto config = state->config.lock();
    (*config)->default_tts_provider = "fal";
    (*config)->api_keys["fal"] = "not the fal key's name";
  }
  // A null `engine` falls back to the default provider, fal, and a null `speed` passes as not
  // given. The key stored under "fal" does not help, since the lookup uses another name.
  EXPECT_EQ(call(R"({"text":"","voiceInstruction":"","durationSeconds":1,"engine":null,"speed":null})").text,
            "fal API key not configured. Add it in Settings.");
  // The fal key is still missing in this call and the next two, so an answer about an argument
  // proves that reading comes first. A number in quotes is not converted.
  EXPECT_EQ(call(R"({"text":"","voiceInstruction":"","durationSeconds":"1"})").text,
            "invalid args `durationSeconds` for command `generate_tts`: invalid type: string \"1\", expected f32");
  EXPECT_EQ(call(R"({"text":"","voiceInstruction":"","durationSeconds":1,"speed":"fast"})").text,
            "invalid args `speed` for command `generate_tts`: invalid type: string \"fast\", expected f32");
  EXPECT_EQ(call(R"({"text":"","voiceInstruction":"","durationSeconds":1,"savedVoiceId":3})").text,
            "invalid args `savedVoiceId` for command `generate_tts`: invalid type: integer `3`, expected a string");
  {
    auto config = state->config.lock();
    (*config)->default_tts_provider = " ";
  }
  // A provider of one blank selects no cloud service, so the call ends at the local engine, which
  // these settings leave disabled.
  EXPECT_EQ(call(R"({"text":"","voiceInstruction":"","durationSeconds":1})").text,
            "Local TTS is disabled. Enable it in Settings or choose a cloud TTS provider.");
}

TEST(GenerativeDispatchCommand, ParamsMustBeAnObject) {
  CommandRouter router;
  // The job type is unsupported in both calls. With a list as `params` the wrong shape is reported
  // first; only an object lets the command get as far as the type.
  const auto answer =
      router.call("generative_dispatch_job", project_model::parse_json_text(R"({"jobType":"x","params":[1]})").value());
  EXPECT_EQ(answer.text,
            "invalid args `params` for command `generative_dispatch_job`: invalid type: sequence, expected a map");
  const auto unsupported =
      router.call("generative_dispatch_job", project_model::parse_json_text(R"({"jobType":"x","params":{}})").value());
  EXPECT_EQ(unsupported.text, "generative_dispatch_job unsupported job type: x");
}

}  // namespace
}  // namespace zelvane::desktop
