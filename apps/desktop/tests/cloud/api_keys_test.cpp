/*
 * Follows API keys from the save command into memory, sealed into a configuration file, and back
 * after a simulated restart. The fixture keeps its files in one temporary folder, and start_state
 * builds a new vault, state and router over them, so whatever survives that call was read from
 * disk. Saves go through a vault that can pause inside a seal, which lets one test overlap two
 * saves on purpose. Answers are compared as exact text, and standard output is captured where the
 * log lines matter.
 */
#include "zelvane/desktop/cloud/api_key_commands.h"

#include <sys/stat.h>

#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../test_dirs.h"
#include "zelvane/base/base64.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;

// Compared as text, so the order of the services and the absence of spaces are part of what is
// checked.
constexpr std::string_view kNoKeys =
    R"({"pexels":false,"pixabay":false,"unsplash":false,"fai":false,"elevenlabs":false,"inworld":false})";

std::string base64_of(std::string_view text) {
  return base::base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The vault a test's saves seal with; `hold` makes the first seal wait.
class HeldVault final : public ApiKeyVault {
 public:
  explicit HeldVault(fs::path key_file) : file_(std::move(key_file)) {}
  // The exchange clears the flag in one atomic step, so a single caller waits and later seals pass
  // straight through. That also matters for the promises, which can be set and asked for their
  // future just once. The waiting caller first signals `entered`, then blocks until the test sets
  // `release`.
  std::expected<std::string, std::string> seal(std::string_view service, std::string_view key) override {
    if (hold_first.exchange(false)) {
      entered.set_value();
      release.get_future().wait();
    }
    return file_.seal(service, key);
  }
  UnsealedKey unseal(std::string_view service, std::string_view stored) override {
    return file_.unseal(service, stored);
  }

  std::atomic<bool> hold_first{false};
  std::promise<void> entered;
  std::promise<void> release;

 private:
  FileKeyVault file_;
};

class ApiKeysTest : public testing::Test {
 protected:
  void SetUp() override { state = start_state(); }

  // Acts as an application start, reading the configuration file if there is one. Calling it again
  // replaces the vault and the router, and the caller must store the returned state, or `state`
  // would still point at the old one. Loading uses a separate reader on the same key file. The
  // check inside is an EXPECT because ASSERT macros cannot be used in a function that returns a
  // value.
  std::shared_ptr<AppState> start_state() {
    AppStateSettings settings;
    settings.config_path = config_path();
    settings.models_dir = temp.path() / "models";
    vault = std::make_shared<HeldVault>(key_file());
    FileKeyVault reader(key_file());
    settings.config = load_app_config(config_path(), reader);
    settings.key_vault = vault;
    auto made = std::make_shared<AppState>(std::move(settings));
    router = std::make_unique<CommandRouter>();
    EXPECT_TRUE(router->manage(made));
    return made;
  }

  [[nodiscard]] fs::path config_path() const { return temp.path() / "config" / "config.json"; }
  [[nodiscard]] fs::path key_file() const { return temp.path() / "data" / "api-keys.key"; }

  CommandAnswer call(std::string_view name, std::string_view payload) { return router->call(name, parse(payload)); }
  // Both values go through json_text, so keys with quotes, line breaks or NUL characters still
  // form a valid payload. The doubled braces are fmt's escape for single ones.
  CommandAnswer save(std::string_view service, std::string_view key) {
    return call("save_api_key", fmt::format(R"({{"service":{},"key":{}}})", json_text(service), json_text(key)));
  }
  std::string keys() { return call("get_api_keys", "{}").text; }

  TempDir temp;
  std::shared_ptr<HeldVault> vault;
  std::unique_ptr<CommandRouter> router;
  std::shared_ptr<AppState> state;
};

TEST_F(ApiKeysTest, SavedKeysAreReportedProtectedOnDiskAndReadBackAfterARestart) {
  EXPECT_EQ(keys(), kNoKeys);
  testing::internal::CaptureStdout();
  EXPECT_EQ(save("fai", "fal-secret-1").text, "null");
  EXPECT_EQ(save("pexels", "  px secret  ").text, "null");
  EXPECT_EQ(save("pexels", "  px secret  ").text, "null");
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed,
            "[quorval] Saved API key for: fai\n[quorval] Saved API key for: pexels\n[quorval] Saved API key for: "
            "pexels\n");
  EXPECT_EQ(keys(),
            R"({"pexels":true,"pixabay":false,"unsplash":false,"fai":true,"elevenlabs":false,"inworld":false})");
  {
    // The inner scope gives the lock back before the later steps, which use the configuration
    // again.
    auto config = state->config.lock();
    EXPECT_EQ((*config)->api_keys.at("pexels"), "  px secret  ");
  }
  const std::string file = slurp(config_path());
  // The base64 forms are searched for as well, so a key that was merely encoded would not pass as
  // protected. "px secret" is listed without its outer spaces to match a trimmed copy too.
  for (const std::string& secret :
       std::vector<std::string>{"fal-secret-1", "px secret", base64_of("fal-secret-1"), base64_of("  px secret  ")}) {
    EXPECT_EQ(file.find(secret), std::string::npos) << secret;
  }
  struct stat st {};
  ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
  // The mask drops the file type bits; what remains must allow reading and writing by the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  state = start_state();
  EXPECT_EQ(keys(),
            R"({"pexels":true,"pixabay":false,"unsplash":false,"fai":true,"elevenlabs":false,"inworld":false})");
  auto config = state->config.lock();
  EXPECT_EQ((*config)->api_keys.at("pexels"), "  px secret  ");
}

TEST_F(ApiKeysTest, OnlyTheSixNamesAreSavedAndEmptyKeysCountAsNone) {
  testing::internal::CaptureStdout();
  // Names must match exactly: a near miss, another letter case, a leading space and an empty name
  // are all refused, before anything is logged or a configuration file is created.
  for (const char* name : {"fal", "Pexels", " pexels", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(
        save(name, "k").text,
        fmt::format("Invalid service: {}. Must be one of: pexels, pixabay, unsplash, fai, elevenlabs, inworld", name));
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(config_path()));

  // An empty key is accepted without an error but counts as not configured, both in the report and
  // for the command that needs it.
  EXPECT_EQ(save("unsplash", "").text, "null");
  EXPECT_EQ(keys(), kNoKeys);
  EXPECT_EQ(call("fetch_media", R"({"source":"unsplash","query":"q","count":1,"mediaType":"photo"})").text,
            "unsplash API key not configured. Add it in Settings.");
  EXPECT_EQ(call("save_api_key", R"({"service":"pexels"})").text,
            "invalid args `key` for command `save_api_key`: command save_api_key missing required key key");
}

TEST_F(ApiKeysTest, AKeyWithALineBreakOrNulIsRefusedWhenSaved) {
  ASSERT_EQ(save("pexels", "kept").text, "null");
  // The explicit length 4 keeps the NUL and the "c" after it; without it the string would end at
  // "ab" and hold nothing to refuse.
  for (const std::string& key : {std::string("abc\n"), std::string("a\rb"), std::string("ab\0c", 4)}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(save("pexels", key).text,
              "Invalid API key for pexels: a key cannot hold a line break or a NUL character");
  }
  auto config = state->config.lock();
  EXPECT_EQ((*config)->api_keys.at("pexels"), "kept");
}

TEST_F(ApiKeysTest, DeletesSaveWhateverTheName) {
  ASSERT_EQ(save("inworld", "iw").text, "null");
  testing::internal::CaptureStdout();
  EXPECT_EQ(call("delete_api_key", R"({"service":"inworld"})").text, "null");
  // With the file removed, its presence further down proves that the second delete wrote the
  // configuration again, even though its name is not a known service.
  fs::remove(config_path());
  EXPECT_EQ(call("delete_api_key", R"({"service":"not-a-service"})").text, "null");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[quorval] Deleted API key for: inworld\n[quorval] Deleted API key for: not-a-service\n");
  EXPECT_TRUE(fs::exists(config_path()));
  EXPECT_EQ(keys(), kNoKeys);
}

// A plain key in an older file is used as it is and protected at the next save.
TEST_F(ApiKeysTest, PlainKeysOfAnOlderFileAreProtectedAtTheNextSave) {
  fs::create_directories(config_path().parent_path());
  write_file(config_path(), R"({"api_keys":{"pixabay":"plain-pb"},"local_tts_enabled":false,
                                "local_image_gen_enabled":false,"default_tts_provider":"local",
                                "prefer_on_device_ai":false})");
  // SetUp has already started a state without a file, so a second start is needed to load the one
  // just written.
  state = start_state();
  EXPECT_EQ(keys(),
            R"({"pexels":false,"pixabay":true,"unsplash":false,"fai":false,"elevenlabs":false,"inworld":false})");
  testing::internal::CaptureStdout();
  ASSERT_EQ(save("pexels", "px").text, "null");
  (void)testing::internal::GetCapturedStdout();
  // Saving the pexels key rewrites the whole file, so the untouched pixabay key is sealed along
  // with it. The restart below shows that it can still be read.
  EXPECT_EQ(slurp(config_path()).find("plain-pb"), std::string::npos);
  state = start_state();
  auto config = state->config.lock();
  EXPECT_EQ((*config)->api_keys.at("pixabay"), "plain-pb");
}

TEST_F(ApiKeysTest, AFailedSaveKeepsTheKeyInMemoryAndPrintsNothing) {
  // The configuration folder's place is taken by a file.
  write_file(temp.path() / "config", "not a folder");
  testing::internal::CaptureStdout();
  const auto answer = save("elevenlabs", "el");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(answer.text.starts_with("Failed to create config dir: ")) << answer.text;
  // The key is put in memory before the write is tried, so it stays usable in this session
  // although the command reported an error.
  EXPECT_EQ(keys(),
            R"({"pexels":false,"pixabay":false,"unsplash":false,"fai":false,"elevenlabs":true,"inworld":false})");
}

// The first save is held inside its write while a second one changes the
// key: the file must end with the second, as memory does.
TEST_F(ApiKeysTest, ConcurrentSavesLeaveTheNewerCopy) {
  testing::internal::CaptureStdout();
  // Must be set before the first thread starts. Waiting on `entered` then guarantees that the
  // older save is the one held, not the newer.
  vault->hold_first = true;
  std::thread first([&] { EXPECT_EQ(save("pexels", "older").text, "null"); });
  vault->entered.get_future().wait();
  std::thread second([&] { EXPECT_EQ(save("pexels", "newer").text, "null"); });
  // Gives the second save time to run into the held one. The expected result does not depend on
  // this delay: however the threads are timed, the newer key must win.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Must come before the joins, since the first thread cannot finish until it is released.
  vault->release.set_value();
  first.join();
  second.join();
  (void)testing::internal::GetCapturedStdout();
  {
    auto config = state->config.lock();
    EXPECT_EQ((*config)->api_keys.at("pexels"), "newer");
  }
  // Reads the file with a fresh vault, so the check covers what is on disk and not the copy in
  // memory.
  FileKeyVault reader(key_file());
  EXPECT_EQ(load_app_config(config_path(), reader).api_keys.at("pexels"), "newer");
}

TEST_F(ApiKeysTest, GenerativeProvidersFollowTheImageModelOnly) {
  ASSERT_EQ(save("fai", "fal-key").text, "null");
  // The saved fai key does not turn "fal" on.
  EXPECT_EQ(call("get_generative_providers", "{}").text, R"({"fal":false,"local":false})");
  std::vector<fs::path> asked;
  // Stands in for the on-device model check and records the folder it is asked about, so the test
  // can show that it ran exactly once, with the models folder from the settings. `asked` is
  // captured by reference and has to outlive the callback.
  const ai_clients::OnDeviceImaging installed{.model_available = [&](const local_ai::Runtime& asked_for) {
    asked.push_back(asked_for.models_dir);
    return true;
  }};
  EXPECT_EQ(generative_providers_json(*state, installed), R"({"fal":false,"local":true})");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], temp.path() / "models");
}

}  // namespace
}  // namespace zelvane::desktop
