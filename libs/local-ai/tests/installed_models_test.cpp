/*
 * Checks how models and runtimes are recognised as installed from the files on disk and from
 * environment overrides. Each test builds its folders in a temporary directory, asks, changes a
 * file or a variable and asks again; the environment is looked up anew for each question, so a
 * change takes effect at once. Catalogue rows may be found in the models folder or in a second
 * location under HOME. The resources folder is overridden for each test and must be reset
 * afterwards, because that setting outlives the fixture.
 */
#include "zelvane/local_ai/installed_models.h"

#include <gtest/gtest.h>

#include "zelvane/local_ai/model_catalogue.h"
#include "zelvane/local_ai/runtime_discovery.h"
#include "zelvane/local_ai/test_support.h"

namespace zelvane::local_ai {
namespace {

using test::TempDir;

namespace fs = std::filesystem;
using test::Env;
using test::lookup;
using test::touch;

// HOME and PATH point into the temporary directory, so models or interpreters on the machine
// running the tests cannot change a result.
class InstalledModels : public ::testing::Test {
 protected:
  void SetUp() override { set_resources_dir_override(dir.path() / "resources"); }
  void TearDown() override { set_resources_dir_override(std::nullopt); }

  // The "not ready" line for the models folder.
  std::string missing_line() {
    testing::internal::CaptureStderr();
    log_base_models_missing(models, lookup(env));
    return testing::internal::GetCapturedStderr();
  }
  LocalModelSpec spec(std::string_view id) {
    for (const auto& row : catalogue_for(gpu_with_memory("card", 24576), lookup(env))) {
      if (row.id == id) return row;
    }
    // An id the catalogue does not know still gets a bare row, so a test can ask about it and
    // expect "not installed" instead of failing here.
    return LocalModelSpec{std::string(id), "", std::string(id), "", "", "", 0, 0};
  }
  bool installed(std::string_view id) { return is_local_model_installed(models, spec(id), lookup(env)); }

  TempDir dir;
  fs::path models = dir.path() / "models";
  // The second location is derived from HOME, so it must stay in step with the value in `env`.
  fs::path second = dir.path() / "home/.cache/quorval/models";
  Env env{{"HOME", (dir.path() / "home").string()}, {"PATH", (dir.path() / "no-path").string()}};
};

TEST_F(InstalledModels, BaseModelsNeedTheThreeFilesAndTheTokenizer) {
  const fs::path gguf = models / "gemma-4-e2b-gguf";
  EXPECT_FALSE(base_models_installed(models, lookup(env)));
  EXPECT_EQ(missing_line(), "[quorval] Gemma 4 E2B v11 not ready under " + gguf.string() +
                                " (dir_exists=false): base=false mmproj=false v11_lora=false chat_template=false\n");
  touch(gguf / "gemma-4-E2B-it-UD-Q4_K_XL.gguf");
  fs::create_directories(gguf / "mmproj-F16.gguf");  // a folder of the name counts
  touch(gguf / "gemma-v11-lora.gguf");
  EXPECT_FALSE(base_models_installed(models, lookup(env)));
  EXPECT_EQ(missing_line(), "[quorval] Gemma 4 E2B v11 not ready under " + gguf.string() +
                                " (dir_exists=true): base=true mmproj=true v11_lora=true chat_template=false\n");
  // A chat template where the files lie is not the tokenizer.
  touch(gguf / "chat_template.jinja");
  EXPECT_FALSE(base_models_installed(models, lookup(env)));
  // The line's chat_template flag stands for the tokenizer folder: these two files complete it,
  // while a template beside the model files did not.
  touch(models / "gemma-4-e2b-it-unsloth-8bit/tokenizer.json");
  touch(models / "gemma-4-e2b-it-unsloth-8bit/tokenizer_config.json");
  EXPECT_TRUE(base_models_installed(models, lookup(env)));
  EXPECT_TRUE(check_base_models(models, lookup(env)).complete());

  // The overrides move both folders, "~" expanded.
  env["GEMMA4_TOKENIZER_DIR"] = " ~/tok ";
  // The value is trimmed before "~" is replaced, so " ~/tok " means home/tok. The default folder
  // still holds its files but is no longer looked at.
  EXPECT_FALSE(base_models_installed(models, lookup(env)));
  touch(dir.path() / "home/tok/tokenizer.json");
  touch(dir.path() / "home/tok/tokenizer_config.json");
  EXPECT_TRUE(base_models_installed(models, lookup(env)));
  // The tokenizer is still complete at this point, so the failure comes from the moved model
  // folder alone.
  env["GEMMA4_GGUF_DIR"] = (dir.path() / "elsewhere").string();
  EXPECT_FALSE(base_models_installed(models, lookup(env)));
  EXPECT_NE(missing_line().find("under " + (dir.path() / "elsewhere").string() + " (dir_exists=false)"),
            std::string::npos);
}

TEST_F(InstalledModels, ImageModels) {
  EXPECT_FALSE(image_gen_model_available(models, lookup(env)));
  // A blank value counts as unset, while "x" below is enough: the override is taken at its word
  // and no file has to exist at that path.
  env["SD_CPP_DIFFUSION_MODEL"] = "  ";
  EXPECT_FALSE(image_gen_model_available(models, lookup(env)));
  env["SD_CPP_DIFFUSION_MODEL"] = "x";
  EXPECT_TRUE(image_gen_model_available(models, lookup(env)));
  EXPECT_TRUE(installed("flux_klein_4b"));
  env.erase("SD_CPP_DIFFUSION_MODEL");

  fs::create_directories(models / "flux-klein/transformer");
  fs::create_directories(models / "flux-klein/qwen3");
  // All three names must be folders. The other two are in place, so this file is the only reason
  // the layout is refused.
  touch(models / "flux-klein/models-dir");  // a file does not count
  EXPECT_FALSE(diffusers_layout_present(models / "flux-klein"));
  fs::remove(models / "flux-klein/models-dir");
  fs::create_directories(second / "flux-klein/transformer");
  fs::create_directories(second / "flux-klein/qwen3");
  fs::create_directories(second / "flux-klein/models-dir");
  // The first location still lacks models-dir, so the answer comes from the complete copy in the
  // second one.
  EXPECT_TRUE(image_gen_model_available(models, lookup(env)));
  // Removed so that the next checks rest on the 9B files alone.
  fs::remove_all(second);

  // A complete 9B set alone: the 4B row counts as installed, the 4B set does not.
  for (const char* name : {"flux-2-klein-9b-Q4_0.gguf", "qwen_3_8b_Q4_K_M.gguf", "flux2_ae.safetensors"}) {
    touch(models / "flux-klein-9b-gguf" / name);
  }
  EXPECT_TRUE(flux_klein_9b_installed(models, lookup(env)));
  EXPECT_FALSE(flux_klein_4b_installed(models, lookup(env)));
  EXPECT_TRUE(installed("flux_klein_4b"));
  EXPECT_TRUE(installed("flux_klein_9b"));
  EXPECT_TRUE(flux_gguf_set_complete(models / "flux-klein-9b-gguf", "9b"));
  EXPECT_FALSE(flux_gguf_set_complete(models / "flux-klein-9b-gguf", "4b"));
}

TEST_F(InstalledModels, FileChecksOfOneModelFolder) {
  struct Row {
    const char* name;
    bool (*check)(const fs::path&);
    std::vector<std::string> files;
    bool want;
  };
  // The minimax and ace step rows show that names are matched by pattern, with different variants
  // and quantisations accepted, but that each part must be there. The ace step match depends on
  // case: "qwen3-embedding" and ".GGUF" are both refused.
  const Row rows[] = {
      {"esrgan bin alone", &realesrgan_files_present, {"realesrgan-x4plus.bin"}, false},
      {"esrgan pair", &realesrgan_files_present, {"realesrgan-x4plus.bin", "realesrgan-x4plus.param"}, true},
      {"esrgan pth", &realesrgan_files_present, {"RealESRGAN_x4plus.pth"}, true},
      {"kokoro without voices", &kokoro_files_present, {"kokoro.onnx"}, false},
      {"kokoro", &kokoro_files_present, {"kokoro.onnx", "voices.json"}, true},
      {"fish without tokenizer", &fish_s2_files_present, {"s2-pro-f16.gguf"}, false},
      {"fish", &fish_s2_files_present, {"tokenizer.json", "s2-pro-q4_k_m.gguf"}, true},
      {"minimax",
       &minimax_h3_files_present,
       {"minimax_h3_ref2va_pruned-Q2_K_M.gguf", "qwen3vl_32b_minimax_h3-Q4_K_M.gguf",
        "minimax_h3_video_vae_fp16.safetensors", "minimax_h3_audio_vae_fp32.safetensors"},
       true},
      {"minimax without audio vae",
       &minimax_h3_files_present,
       {"minimax_h3_fl2va-Q4_K_M.gguf", "qwen3vl_32b_minimax_h3-Q2_K_M.gguf", "minimax_h3_video_vae_fp16.safetensors"},
       false},
      {"ace step",
       &ace_step_files_present,
       {"acestep-5Hz-lm-1.7B.gguf", "acestep-v15-turbo.gguf", "Qwen3-Embedding-0.6B.gguf", "vae-f16.gguf"},
       true},
      {"ace step lower-case embedding",
       &ace_step_files_present,
       {"acestep-5Hz-lm-1.7B.gguf", "acestep-v15-turbo.gguf", "qwen3-embedding-0.6B.gguf", "vae-f16.gguf"},
       false},
      {"ace step upper-case extension",
       &ace_step_files_present,
       {"acestep-5Hz-lm-1.7B.gguf", "acestep-v15-turbo.gguf", "Qwen3-Embedding-0.6B.gguf", "vae-f16.GGUF"},
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new folder for each row keeps one row's files from completing the next one's set.
    TempDir folder;
    for (const auto& file : row.files) touch(folder.path() / file);
    EXPECT_EQ(row.check(folder.path()), row.want);
  }
  TempDir ace;
  for (const char* file : {"acestep-5Hz-lm-1.7B.gguf", "acestep-v15-turbo.gguf", "Qwen3-Embedding-0.6B.gguf"}) {
    touch(ace.path() / file);
  }
  fs::create_directories(ace.path() / "vae-x.gguf");  // a folder counts in the listing
  EXPECT_TRUE(ace_step_files_present(ace.path()));
  // A folder that does not exist gives a plain false, not an exception.
  EXPECT_FALSE(ace_step_files_present(ace.path() / "missing"));
}

TEST_F(InstalledModels, CatalogueRowsLookUnderBothLocations) {
  touch(second / "kokoro/kokoro.onnx");
  // voices.bin serves as well as the voices.json used in the table above.
  touch(second / "kokoro/voices.bin");
  EXPECT_TRUE(installed("kokoro_82m"));
  // The kokoro files are there, so the first two ids fail by name only: ids must match exactly,
  // including case.
  for (std::string_view id : {"kokoro", "Kokoro_82m", "qwen3_tts_1_7b"}) EXPECT_FALSE(installed(id)) << id;

  EXPECT_FALSE(installed("sd_runtime"));
  // As with the image model, the variable alone decides and its path is not checked.
  env["SD_CPP_BIN"] = "anything";
  EXPECT_TRUE(installed("sd_runtime"));
  env.erase("SD_CPP_BIN");
  // The program is also accepted under a name with a backend suffix.
  touch(models / "sd-runtime/sd-cli-vulkan");
  EXPECT_TRUE(installed("sd_runtime"));

  EXPECT_FALSE(installed("llama_runtime"));
  touch(models / "llama-runtime/llama-server");
  EXPECT_TRUE(installed("llama_runtime"));
}

TEST_F(InstalledModels, AnInterpreterOnPathIsNotTheRuntimeButOneInAVirtualEnvironmentIs) {
  const fs::path bin = dir.path() / "bin";
  test::write_script(bin / "python3", "exit 0");
  env["PATH"] = bin.string();
  // Makes sure the script really is found on PATH; without this the next check could pass simply
  // because there was no interpreter.
  ASSERT_EQ(find_python_interpreter(lookup(env)), "python3");
  EXPECT_FALSE(installed("python_runtime"));
  touch(dir.path() / "resources/.venv/bin/python3");
  // The interpreter is now accompanied by pyvenv.cfg, the file that marks a folder as a virtual
  // environment.
  touch(dir.path() / "resources/.venv/pyvenv.cfg");
  EXPECT_TRUE(installed("python_runtime"));
  // Takes the virtual environment away again, so the last check can only succeed through the
  // python-runtime folder in the second location.
  fs::remove_all(dir.path() / "resources");
  touch(second / "python-runtime/bin/python3");
  EXPECT_TRUE(installed("python_runtime"));
}

}  // namespace
}  // namespace zelvane::local_ai
