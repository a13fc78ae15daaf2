/*
 * Checks the commands that change the local inference settings, each time at three places: the
 * command's answer, the settings held in memory and config.json. The fixture sends JSON through a
 * router to a state built from that file, and restart throws both away and loads the file again,
 * so whatever survives it was really saved. A change is made in memory first and then written.
 * That order shows when a save fails: the command rejects, yet the new value stays and goes out
 * with the next save that works.
 */
#include "zelvane/desktop/shell/settings_commands.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;

// What a state without a config file answers. The keys come in alphabetical order here, while the
// file has an order of its own.
constexpr std::string_view kDefaults =
    R"({"default_tts_provider":"","local_image_gen_enabled":false,"local_tts_enabled":false,"prefer_on_device_ai":false})";

class SettingsCommands : public testing::Test {
 protected:
  void SetUp() override { restart(); }

  // A new state on what config.json holds, as a start of the program reads it.
  void restart() {
    // Nothing is carried over from the old state; the new one knows only what the file and the key
    // vault hold. Before the first save there is no file, and loading then gives the defaults.
    AppStateSettings settings;
    settings.config_path = config_path();
    FileKeyVault vault(temp_.path() / "api-keys.key");
    settings.config = load_app_config(config_path(), vault);
    state_ = std::make_shared<AppState>(std::move(settings));
    router_ = std::make_unique<CommandRouter>();
    ASSERT_TRUE(router_->manage(state_));
  }

  [[nodiscard]] fs::path config_path() const { return temp_.path() / "config" / "config.json"; }
  CommandAnswer call(std::string_view name, std::string_view payload) { return router_->call(name, parse(payload)); }
  // The name goes through json_text, which quotes and escapes it, so tests can send tabs, line
  // breaks and non-ASCII characters.
  CommandAnswer provider(std::string_view text) {
    return call("set_default_tts_provider", fmt::format(R"({{"provider":{}}})", json_text(text)));
  }
  std::string settings() { return call("get_local_inference_settings", "{}").text; }

  TempDir temp_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<CommandRouter> router_;
};

TEST_F(SettingsCommands, FlagsAreSavedPrintedAndReadBackAfterARestart) {
  EXPECT_EQ(settings(), kDefaults);
  testing::internal::CaptureStdout();
  EXPECT_EQ(call("set_local_tts", R"({"enabled":true})").text, "null");
  EXPECT_EQ(call("set_local_image_gen", R"({"enabled":true})").text, "null");
  EXPECT_EQ(call("set_prefer_on_device_ai", R"({"enabled":true})").text, "null");
  // The value it already has: saved and printed all the same.
  fs::remove(config_path());
  // Prefer on-device AI is already true, so only the second printed line shows that an unchanged
  // value is not skipped.
  EXPECT_EQ(call("set_prefer_on_device_ai", R"({"enabled":true})").text, "null");
  EXPECT_EQ(call("set_local_image_gen", R"({"enabled":false})").text, "null");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[quorval] Local TTS set to: true\n"
            "[quorval] Local image gen set to: true\n"
            "[quorval] Prefer on-device AI set to: true\n"
            "[quorval] Prefer on-device AI set to: true\n"
            "[quorval] Local image gen set to: false\n");
  // The file was deleted halfway through, yet local_tts_enabled, set before that, is true in it.
  // So a save writes all the settings from memory and not just the changed one.
  EXPECT_EQ(slurp(config_path()),
            "{\n  \"api_keys\": {},\n  \"local_tts_enabled\": true,\n  \"local_image_gen_enabled\": false,\n"
            "  \"default_tts_provider\": \"\",\n  \"prefer_on_device_ai\": true\n}");
  restart();
  EXPECT_EQ(
      settings(),
      R"({"default_tts_provider":"","local_image_gen_enabled":false,"local_tts_enabled":true,"prefer_on_device_ai":true})");
}

TEST_F(SettingsCommands, TheProviderIsTrimmedAndLowerCasedBeforeItIsKept) {
  // The third case has an ideographic space in front and a no-break space behind, so the trimming
  // has to know Unicode white space and not only ASCII.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" ElevenLabs ", "elevenlabs"},
      {"FAL", "fal"},
      {"\u3000Inworld\u00a0\t", "inworld"},
      {"\nLocal\n", "local"},
  };
  for (const auto& [sent, kept] : cases) {
    SCOPED_TRACE(sent);
    testing::internal::CaptureStdout();
    EXPECT_EQ(provider(sent).text, "null");
    // Unlike the three flags, choosing a provider prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(settings(), fmt::format(R"({{"default_tts_provider":"{}","local_image_gen_enabled":false,)"
                                      R"("local_tts_enabled":false,"prefer_on_device_ai":false}})",
                                      kept));
    restart();
    // Reads the field itself after a restart: the cleaned name is what was stored, not something
    // tidied up when answering. The lock ends with each round of the loop.
    auto config = state_->config.lock();
    EXPECT_EQ((*config)->default_tts_provider, kept);
  }
}

// A refused provider locks, changes and writes nothing: the file is the very
// same file, byte for byte.
TEST_F(SettingsCommands, ARefusedProviderLeavesMemoryAndTheFileAsTheyWere) {
  // A valid choice first, so there is a file and a value that a refusal could damage.
  ASSERT_EQ(provider("inworld").text, "null");
  const std::string before = slurp(config_path());
  struct stat st_before {};
  ASSERT_EQ(::stat(config_path().c_str(), &st_before), 0);
  // Near misses: blank text, an inner space, a trailing dot, a Cyrillic letter that looks like a
  // Latin a, and the beginning of a valid name. Only a whole name matches after trimming and
  // lower-casing.
  for (std::string_view sent : {"", "   ", "modelslab", "Eleven Labs", " ElevenLabs. ", "f\u0430l", "loca"}) {
    SCOPED_TRACE(sent);
    testing::internal::CaptureStdout();
    // The message repeats the name as it was sent, with its spaces and capitals, not the cleaned
    // form.
    EXPECT_EQ(provider(sent).text,
              fmt::format("Invalid TTS provider: {}. Must be one of: local, elevenlabs, inworld, fal", sent));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
  struct stat st_after {};
  ASSERT_EQ(::stat(config_path().c_str(), &st_after), 0);
  // Equal text alone would not reveal a save that swapped in a new file with the same content; the
  // inode number helps to show that.
  EXPECT_EQ(st_after.st_ino, st_before.st_ino);
  EXPECT_EQ(slurp(config_path()), before);
  EXPECT_EQ(
      settings(),
      R"({"default_tts_provider":"inworld","local_image_gen_enabled":false,"local_tts_enabled":false,"prefer_on_device_ai":false})");
}

// While config.json's folder cannot be made, a change rejects with the
// save's message, prints nothing and stays in memory for later reads and saves.
TEST_F(SettingsCommands, AFailedSaveRejectsAndTheNewValueStaysInMemory) {
  // A plain file takes the folder's name, so making the folder fails with "Not a directory". This
  // does not depend on permissions and so also works for a privileged user.
  write_file(temp_.path() / "config", "a file where the folder goes");
  testing::internal::CaptureStdout();
  const auto tts = call("set_local_tts", R"({"enabled":true})");
  const auto chosen = provider("Fal");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(tts.text, "Failed to create config dir: Not a directory");
  EXPECT_EQ(chosen.text, "Failed to create config dir: Not a directory");
  EXPECT_EQ(
      settings(),
      R"({"default_tts_provider":"fal","local_image_gen_enabled":false,"local_tts_enabled":true,"prefer_on_device_ai":false})");

  // With the obstacle gone, one save of an unrelated flag is enough to write the two earlier
  // changes as well, which the restart then confirms.
  fs::remove(temp_.path() / "config");
  testing::internal::CaptureStdout();
  EXPECT_EQ(call("set_local_image_gen", R"({"enabled":false})").text, "null");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[quorval] Local image gen set to: false\n");
  restart();
  EXPECT_EQ(
      settings(),
      R"({"default_tts_provider":"fal","local_image_gen_enabled":false,"local_tts_enabled":true,"prefer_on_device_ai":false})");
}

TEST_F(SettingsCommands, ArgumentsOfTheWrongKindChangeNothing) {
  for (std::string_view name : {"set_local_tts", "set_local_image_gen", "set_prefer_on_device_ai"}) {
    SCOPED_TRACE(name);
    // The text "true" is not taken as a boolean, and null is not taken as false or as a missing
    // argument.
    const auto answer = call(name, R"({"enabled":"true"})");
    EXPECT_TRUE(answer.text.starts_with(fmt::format("invalid args `enabled` for command `{}`: ", name))) << answer.text;
    EXPECT_EQ(call(name, R"({"enabled":null})").ok(), false);
  }
  EXPECT_TRUE(call("set_default_tts_provider", R"({"provider":1})")
                  .text.starts_with("invalid args `provider` for command `set_default_tts_provider`: "));
  // The folder is fresh for each test, so the absence of the file proves that none of the refused
  // calls saved.
  EXPECT_FALSE(fs::exists(config_path()));
  EXPECT_EQ(settings(), kDefaults);
}

}  // namespace
}  // namespace zelvane::desktop
