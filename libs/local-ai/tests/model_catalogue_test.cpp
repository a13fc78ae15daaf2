/*
 * Checks which local models a machine is offered, how their archives are named and when one may be
 * used. The fixture keeps a scripted nvidia-smi in a folder that is the whole PATH of its
 * environment map, so the GPU seen by detection follows from what the script prints. Detection,
 * catalogue rows, lookup by id and the gate are then asked about machines built from that map,
 * which some tests edit between calls. The resources override lives outside the fixture and is
 * therefore set and cleared around each test.
 */
#include "zelvane/local_ai/model_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "zelvane/local_ai/model_downloads.h"
#include "zelvane/local_ai/runtime_discovery.h"
#include "zelvane/local_ai/test_support.h"

namespace zelvane::local_ai {
namespace {

using test::TempDir;

namespace fs = std::filesystem;
using test::Env;
using test::lookup;
using test::touch;

std::vector<std::string> ids(const std::vector<LocalModelSpec>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.id);
  return out;
}

// The rows left when no usable GPU is found. Order counts, because the tests compare whole
// vectors.
const std::vector<std::string> kSevenRows{"flux_klein_4b", "ace_step_3b",    "real_esrgan_x4", "kokoro_82m",
                                          "sd_runtime",    "python_runtime", "llama_runtime"};

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override { set_resources_dir_override(dir.path() / "resources"); }
  void TearDown() override { set_resources_dir_override(std::nullopt); }

  // An nvidia-smi on PATH that prints `output` and exits with `code`.
  void fake_gpu_tool(std::string_view output, int code = 0) {
    // The output becomes the format string of a single-quoted shell printf. That is why the rows
    // write "\\n": the shell turns it into the newline. A quote or a percent sign in the output
    // would change the script.
    test::write_script(dir.path() / "bin/nvidia-smi",
                       "printf '" + std::string(output) + "'\nexit " + std::to_string(code));
  }
  // Replaces the fixed GPU answer with the real probe, so the catalogue has to run the script on
  // PATH.
  Machine machine_with_tool(std::uint64_t ram_mb = 16384) {
    Machine machine = test::fixed_machine(env, ram_mb);
    machine.detect_gpu = &detect_nvidia_gpu;
    return machine;
  }

  // Must stay declared before env, whose initialiser reads dir.path(); members are built in
  // declaration order.
  TempDir dir;
  Env env{{"HOME", (dir.path() / "home").string()}, {"PATH", (dir.path() / "bin").string()}};
};

TEST_F(Catalogue, TheGpuToolDecidesTheGatedRows) {
  const std::vector<std::string> all{"flux_klein_4b",  "ace_step_3b",      "real_esrgan_x4", "kokoro_82m",
                                     "fish_s2_pro",    "minimax_h3_video", "flux_klein_9b",  "sd_runtime",
                                     "python_runtime", "llama_runtime"};
  struct Row {
    const char* name;
    std::optional<std::string> output;  // none: no tool on PATH
    int code;
    std::optional<GpuInfo> gpu;
    std::vector<std::string> rows;
  };
  // The numbers stand on both sides of the floors: 12000 MB gives every row, 11999 loses
  // fish_s2_pro and minimax_h3_video, and 7999 loses flux_klein_9b as well. With several cards the
  // largest memory wins, and on a tie the later card. A non-zero exit discards output that would
  // otherwise parse.
  const Row rows[] = {
      {"no tool", std::nullopt, 0, std::nullopt, kSevenRows},
      {"tool fails", "NVIDIA RTX 4090, 24564\\n", 1, std::nullopt, kSevenRows},
      {"12288", " NVIDIA RTX 3080 Ti , 12288\\r\\n", 0, gpu_with_memory("NVIDIA RTX 3080 Ti", 12288), all},
      {"11999",
       "Card, 11999\\n",
       0,
       gpu_with_memory("Card", 11999),
       {"flux_klein_4b", "ace_step_3b", "real_esrgan_x4", "kokoro_82m", "flux_klein_9b", "sd_runtime", "python_runtime",
        "llama_runtime"}},
      {"7999", "Card, 7999\\n", 0, gpu_with_memory("Card", 7999), kSevenRows},
      {"two cards, the larger later", "Small, 8192\\nLarge, 24576\\n", 0, gpu_with_memory("Large", 24576), all},
      {"two equal cards, the later",
       "First, 8192\\nSecond, 8192",
       0,
       gpu_with_memory("Second", 8192),
       {"flux_klein_4b", "ace_step_3b", "real_esrgan_x4", "kokoro_82m", "flux_klein_9b", "sd_runtime", "python_runtime",
        "llama_runtime"}},
      {"N/A skipped", "Odd, N/A\\nno comma\\nCard, 12000\\n", 0, gpu_with_memory("Card", 12000), all},
      {"nothing readable", "Odd, N/A\\n", 0, std::nullopt, kSevenRows},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the script of the previous row; otherwise a row without output would still find a
    // tool.
    fs::remove_all(dir.path() / "bin");
    if (row.output) fake_gpu_tool(*row.output, row.code);
    const Machine machine = machine_with_tool();
    // The probe is asked directly first, then through machine.detect_gpu, so a wrong row list can
    // be told apart from a wrong reading.
    EXPECT_EQ(detect_nvidia_gpu(machine.env), row.gpu);
    EXPECT_EQ(ids(local_model_catalogue(machine)), row.rows);
  }
}

TEST_F(Catalogue, AHungGpuToolCountsAsNoGpu) {
  // With exec, sleep takes the place of the shell, so there is a single process to stop and no
  // child keeps the output pipe open.
  test::write_script(dir.path() / "bin/nvidia-smi", "exec sleep 60");
  EXPECT_EQ(detect_nvidia_gpu(lookup(env)), std::nullopt);
}

TEST_F(Catalogue, ArchiveNamesCarryThePlatformAndTheBackends) {
  // Builds the catalogue anew on each call, so a change to env shows in the next lookup. It
  // returns a copy because the catalogue is a temporary; an id that is not found gives an empty
  // spec, which fails the comparisons below.
  auto row = [&](std::string_view id) {
    for (auto& r : catalogue_for(gpu_with_memory("Card", 24576), lookup(env))) {
      if (r.id == id) return r;
    }
    return LocalModelSpec{};
  };
  EXPECT_EQ(row("real_esrgan_x4").archive, "real-esrgan-x4-v1-linux-x64.tar.zst");
  EXPECT_EQ(row("python_runtime").archive, "python-runtime-linux-x64.tar.zst");
  EXPECT_EQ(row("llama_runtime").archive, "llama-runtime-linux-x64.tar.zst");
  EXPECT_EQ(row("fish_s2_pro").archive, "fish-s2-pro-q6k-vulkan-linux-x64.tar.zst");
  EXPECT_EQ(row("sd_runtime"),
            (LocalModelSpec{"sd_runtime", "Image generation runtime", "sd-runtime", "sd-cli-vulkan-linux-x64.tar.zst",
                            "SD_RUNTIME_URL", "Vulkan-capable GPU", 120, 8000}));
  env["FISH_S2_BACKEND"] = "cuda";
  // The padding and capitals are deliberate: the backend name is trimmed and compared without
  // regard to case.
  env["SD_CPP_BACKEND"] = " CUDA ";
  EXPECT_EQ(row("fish_s2_pro").archive, "fish-s2-pro-q6k-cuda-linux-x64.tar.zst");
  const auto cuda = row("sd_runtime");
  EXPECT_EQ(cuda.archive, "sd-cli-cuda-linux-x64.tar.zst");
  EXPECT_EQ(cuda.requirement_label, "NVIDIA GPU with current drivers");
  EXPECT_EQ(cuda.download_size_mb, 260u);
  env["SD_CPP_BACKEND"] = "cpu";
  EXPECT_EQ(row("sd_runtime").requirement_label, "8 GB memory");
  // A backend that is not known here is no error; the row falls back to the Vulkan archive.
  env["SD_CPP_BACKEND"] = "metal";
  EXPECT_EQ(row("sd_runtime").archive, "sd-cli-vulkan-linux-x64.tar.zst");
}

TEST_F(Catalogue, LookupIsExactAndNamesWhatIsAvailable) {
  const Machine machine = test::fixed_machine(env);
  const std::string available =
      ". Available on this machine: flux_klein_4b, ace_step_3b, real_esrgan_x4, kokoro_82m, sd_runtime, "
      "python_runtime, llama_runtime.";
  // Each id fails for its own reason, yet the message is the same. flux_klein_9b exists but needs
  // a GPU this machine lacks, the capitals and the leading space show that nothing is normalised,
  // and the id is quoted back as it was given.
  for (std::string_view id : {"flux_klein_9b", "FLUX_KLEIN_4B", "qwen3_tts_1_7b", " kokoro_82m"}) {
    const auto found = find_local_model(id, machine);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), "Unknown or unavailable local model \"" + std::string(id) + "\"" + available);
  }
  EXPECT_EQ(find_local_model("kokoro_82m", machine)->label, "Fast narration voice");
}

TEST_F(Catalogue, TheGateChecksTheFloorThenTheFiles) {
  const fs::path models = dir.path() / "models";
  // Meets the floor of each row below, so the missing files are the one thing left to report.
  const Machine big = test::fixed_machine(env, 65536, gpu_with_memory("Card", 24576));
  const struct {
    std::string_view id;
    std::string_view want;
  } rows[] = {
      {"flux_klein_4b",
       "Image generation isn't installed yet. Download the model (5.1 GB) to use this — it runs on "
       "your device, with no credits."},
      {"minimax_h3_video",
       "Video generation isn't installed yet. Download the model (26.0 GB) to use this — it runs "
       "on your device, with no credits."},
      {"real_esrgan_x4",
       "Upscaling isn't installed yet. Download the model (0.1 GB) to use this — it runs on your "
       "device, with no credits."},
      {"kokoro_82m",
       "Fast narration voice isn't installed yet. Download the model (0.4 GB) to use this — it runs on "
       "your device, with no credits."},
  };
  for (const auto& row : rows) {
    const auto gate = require_local_model(models, row.id, big);
    ASSERT_FALSE(gate.has_value());
    EXPECT_EQ(gate.error(), row.want);
  }
  // The GPU is ample but 8000 MB of memory is too little for music generation. Its files are
  // missing too, so getting the floor message proves which check comes first.
  const Machine small = test::fixed_machine(env, 8000, gpu_with_memory("Card", 24576));
  EXPECT_EQ(require_local_model(models, "ace_step_3b", small).error(),
            "Music generation needs 16 GB memory. This device doesn't meet that, so it isn't offered here.");
  // 36 characters reach up to and including the opening quote; the id and the list of available
  // rows are left out of the comparison.
  EXPECT_EQ(require_local_model(models, "nope", small).error().substr(0, 36), "Unknown or unavailable local model \"");
  // The presence of this one file is enough for the gate, and the upscaler's floor is met even by
  // the small machine.
  touch(models / "real-esrgan/RealESRGAN_x4plus.pth");
  EXPECT_EQ(require_local_model(models, "real_esrgan_x4", small)->id, "real_esrgan_x4");
}

TEST(CatalogueNumbers, UnsignedDecimals) {
  // 18446744073709551615 is the largest 64-bit value; one more must give nothing instead of
  // wrapping to 0. Outer whitespace and a single plus sign are accepted.
  const struct {
    std::string_view text;
    std::optional<std::uint64_t> want;
  } rows[] = {
      {"17179869184", 17179869184u},
      {" +12 \n", 12u},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"N/A", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_unsigned_decimal(row.text), row.want) << row.text;
}

// Every row the install table names is a catalogue row (of a machine that is
// offered every row); any other row is installed from its archive.
TEST_F(Catalogue, TheInstallTableNamesCatalogueRows) {
  const auto all = ids(catalogue_for(gpu_with_memory("Card", 24576), lookup(env)));
  for (const InstallChoice& choice : install_choices()) {
    SCOPED_TRACE(choice.id);
    EXPECT_NE(std::find(all.begin(), all.end(), choice.id), all.end());
    // The table lists exceptions only: archive is what install_method_of answers for an id without
    // an entry, as kokoro_82m shows below.
    EXPECT_NE(choice.method, InstallMethod::archive);
    EXPECT_EQ(install_method_of(choice.id).variant, choice.variant);
  }
  EXPECT_EQ(install_method_of("kokoro_82m").method, InstallMethod::archive);
}

}  // namespace
}  // namespace zelvane::local_ai
