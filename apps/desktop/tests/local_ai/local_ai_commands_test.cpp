/*
 * Calls the GPU, model catalogue and saved voice commands by name through CommandRouter and
 * compares the JSON text they answer. The state behind them is an AppState set up over a temporary
 * folder and handed to the router with manage; commands called after that work from it. Tests
 * change the state's machine or the files on disk between calls and look at the next answer.
 */
#include "zelvane/desktop/local_ai/local_ai_commands.h"

#include <gtest/gtest.h>

#include "../test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/local_ai/model_catalogue.h"
#include "zelvane/local_ai/test_support.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;

class Catalogue : public ::testing::Test {
 protected:
  // `dir` must stay ahead of `env`, whose initializer calls dir.path(): members are initialized in
  // the order they are declared.
  TempDir dir;
  local_ai::test::Env env{{"HOME", (dir.path() / "home").string()}, {"PATH", (dir.path() / "bin").string()}};
};

TEST_F(Catalogue, TheTwoCommandsAnswerTheMachineAndTheCatalogue) {
  CommandRouter router;
  // Without a state the GPU is asked of this machine; the answer has its six keys.
  const auto plain = router.call("get_gpu_info", project_model::JsonValue::object());
  ASSERT_TRUE(plain.ok()) << plain.text;
  // Only the start is compared, because the vendor and the rest depend on the machine that runs
  // the test.
  EXPECT_EQ(plain.text.find(R"({"vendor":)"), 0u) << plain.text;

  AppStateSettings settings;
  settings.models_dir = dir.path() / "models";
  auto state = std::make_shared<AppState>(std::move(settings));
  state->machine = local_ai::test::fixed_machine(env, 8192);
  router.manage(state);
  // With a state managed, the answer comes from its machine and no longer from the host, so the
  // whole text can be compared.
  EXPECT_EQ(router.call("get_gpu_info", project_model::JsonValue::object()).text,
            R"({"vendor":"unknown","name":"","vram_mb":0,"supports_image_high_tier":false,"supports_i2v":false,)"
            R"("supports_tts_studio":false})");
  // The router shares this state, so replacing the function is enough for the next call to see the
  // new card. The quotes in its name check that the answer escapes them.
  state->machine.detect_gpu = [](const app_folders::EnvLookup&) {
    return local_ai::gpu_with_memory("RTX \"A\"", 12288);
  };
  EXPECT_EQ(router.call("get_gpu_info", project_model::JsonValue::object()).text,
            R"({"vendor":"nvidia","name":"RTX \"A\"","vram_mb":12288,"supports_image_high_tier":true,)"
            R"("supports_i2v":true,"supports_tts_studio":true})");

  // No GPU from here on, yet sd_runtime is still reported as supported below.
  state->machine.detect_gpu = [](const app_folders::EnvLookup&) { return std::nullopt; };
  // These two files are what makes kokoro_82m the one installed entry in the answer below.
  local_ai::test::touch(dir.path() / "models/kokoro/kokoro.onnx");
  local_ai::test::touch(dir.path() / "models/kokoro/voices.json");
  const auto status = router.call("get_local_model_status", project_model::JsonValue::object());
  // The order of entries is part of the check. `supported` follows the fixed machine: at 8192 the
  // entries labelled 8 GB or 4 GB are true, while ace_step_3b, labelled 16 GB, is false.
  EXPECT_EQ(status.text, R"([{"model_id":"flux_klein_4b","installed":false,"download_size_mb":5100,"supported":true,)"
                         R"("requirement_label":"8 GB memory"},)"
                         R"({"model_id":"ace_step_3b","installed":false,"download_size_mb":3100,"supported":false,)"
                         R"("requirement_label":"16 GB memory"},)"
                         R"({"model_id":"real_esrgan_x4","installed":false,"download_size_mb":70,"supported":true,)"
                         R"("requirement_label":"8 GB memory"},)"
                         R"({"model_id":"kokoro_82m","installed":true,"download_size_mb":360,"supported":true,)"
                         R"("requirement_label":"4 GB memory"},)"
                         R"({"model_id":"sd_runtime","installed":false,"download_size_mb":120,"supported":true,)"
                         R"("requirement_label":"Vulkan-capable GPU"},)"
                         R"({"model_id":"python_runtime","installed":false,"download_size_mb":500,"supported":true,)"
                         R"("requirement_label":"4 GB memory"},)"
                         R"({"model_id":"llama_runtime","installed":false,"download_size_mb":90,"supported":true,)"
                         R"("requirement_label":"8 GB memory"}])");
}

// Member initializers run before the constructor's body, so `config` is already set when the
// settings take it. `dir` has to stay first, as both paths are built from it.
class SavedVoices : public ::testing::Test {
 protected:
  SavedVoices() {
    AppStateSettings settings;
    settings.config_path = config;
    state = std::make_shared<AppState>(std::move(settings));
  }

  TempDir dir;
  fs::path config = dir.path() / "config" / "config.json";
  fs::path voices = dir.path() / "config" / "tts-voices";
  std::shared_ptr<AppState> state;
};

TEST_F(SavedVoices, TheCommandsReadTheirArgumentsInOrder) {
  CommandRouter router;
  router.manage(state);
  EXPECT_EQ(router.call("list_saved_tts_voices", project_model::JsonValue::object()).text, "[]");
  // Listing with nothing saved leaves the disk alone: the folder is not created just to be read.
  EXPECT_FALSE(fs::exists(voices));
  // The engine has the wrong type and the later arguments are missing altogether. The error names
  // `engine`, so reading stops at the first argument that fails.
  const auto missing = router.call("save_tts_voice", parse(R"({"name":"A","engine":1})"));
  EXPECT_EQ(missing.text,
            "invalid args `engine` for command `save_tts_voice`: invalid type: integer `1`, expected a string");
  const auto saved = router.call(
      "save_tts_voice",
      parse(R"({"name":"A","engine":"kokoro","audioBase64":"UklGRg==","filename":"a.mp3","transcript":"t"})"));
  ASSERT_TRUE(saved.ok()) << saved.text;
  // The id is made by the save, so it is taken from the answer for the delete further down.
  const auto value = parse(saved.text);
  // The list must repeat the saved record character for character, which ties the stored form to
  // the one answered.
  EXPECT_EQ(router.call("list_saved_tts_voices", project_model::JsonValue::object()).text, "[" + saved.text + "]");
  EXPECT_EQ(router.call("delete_tts_voice", parse(R"({})")).text,
            "invalid args `id` for command `delete_tts_voice`: command delete_tts_voice missing required key id");
  // This delete and the next both answer null, so the answer does not tell whether a voice was
  // removed; the empty list at the end does.
  EXPECT_EQ(router.call("delete_tts_voice", parse(R"({"id":"voice_0"})")).text, "null");
  EXPECT_EQ(router.call("delete_tts_voice", project_model::JsonValue{{"id", value["id"]}}).text, "null");
  EXPECT_EQ(router.call("list_saved_tts_voices", project_model::JsonValue::object()).text, "[]");
}

}  // namespace
}  // namespace zelvane::desktop
