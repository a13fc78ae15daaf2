/*
 * Checks how a narration request turns into an engine name or into the message shown to the user.
 * A single table is walked from top to bottom over one models folder, and some rows install a
 * voice first, so later rows rely on the files of earlier ones and cannot be reordered freely.
 * Three machines differ in GPU and memory, which separates a voice that is not offered from one
 * below its floor or not installed.
 */
#include "zelvane/local_ai/narration_engine.h"

#include <gtest/gtest.h>

#include "zelvane/local_ai/model_catalogue.h"
#include "zelvane/local_ai/runtime_discovery.h"
#include "zelvane/local_ai/test_support.h"

namespace zelvane::local_ai {
namespace {

using test::TempDir;

namespace fs = std::filesystem;
using test::Env;
using test::touch;

constexpr std::string_view kNoVoice =
    "No narration voice is installed yet. Download one in Settings → Local models — they run on your device, with no "
    "credits. The fast voice is 360 MB and works on any desktop.";
// The common beginning of two messages; the hint that follows depends on the voice asked for.
constexpr std::string_view kNotOffered =
    "That narration voice isn't available on this machine — its hardware floor isn't met, so it isn't offered here. ";

TEST(NarrationEngine, RequestsResolveByTheCatalogueTheFloorAndTheFiles) {
  TempDir dir;
  set_resources_dir_override(dir.path() / "resources");
  const fs::path models = dir.path() / "models";
  const Env env{{"HOME", (dir.path() / "home").string()}, {"PATH", (dir.path() / "none").string()}};
  const auto studio_gpu = gpu_with_memory("RTX", 24576);
  const Machine no_gpu = test::fixed_machine(env, 32768);
  const Machine studio = test::fixed_machine(env, 32768, studio_gpu);
  // Has the GPU but falls just short of 16 GB, so memory alone rules out the studio voice.
  const Machine studio_low_memory = test::fixed_machine(env, 15999, studio_gpu);

  auto install_kokoro = [&] {
    touch(models / "kokoro/kokoro-v1.0.onnx");
    touch(models / "kokoro/voices-v1.0.bin");
  };
  auto install_fish = [&] {
    touch(models / "fish-s2/tokenizer.json");
    touch(models / "fish-s2/s2-pro-q6_k.gguf");
  };
  // ok tells whether want is the engine or the error, since both are compared as plain text.
  struct Row {
    const char* name;
    std::function<void()> install;
    const Machine* machine;
    std::string_view request;
    std::string want;  // an engine, or the message
    bool ok;
  };
  const Row rows[] = {
      {"nothing installed", [] {}, &no_gpu, "auto", std::string(kNoVoice), false},
      {"blank is auto", [] {}, &no_gpu, "  ", std::string(kNoVoice), false},
      {"only the fast voice", install_kokoro, &no_gpu, " auto ", "kokoro", true},
      {"studio voice first", install_fish, &studio, "", "fish_s2_pro", true},
      {"studio voice below its floor is skipped", [] {}, &studio_low_memory, "auto", "kokoro", true},
      {"studio voice asked below its floor", [] {}, &studio_low_memory, "fish_s2_pro",
       "Studio narration voice needs NVIDIA RTX 3090-class GPU (12 GB+ VRAM), 16 GB memory. This device doesn't "
       "meet that, so it isn't offered here.",
       false},
      {"studio voice without a GPU", [] {}, &no_gpu, "fish_s2_pro",
       std::string(kNotOffered) +
           "The studio voice needs an RTX 3090-class GPU (12 GB+ VRAM), or a 32 GB Apple Silicon Mac.",
       false},
      {"qwen3 never", [] {}, &studio, "qwen3_tts",
       std::string(kNotOffered) + "Pick one of the voices listed in Settings → Local models.", false},
      {"named and trimmed", [] {}, &no_gpu, " kokoro ", "kokoro", true},
      {"capitals are unknown", [] {}, &no_gpu, " Auto ",
       "Unknown narration voice \"Auto\". Choose auto, fish_s2_pro, qwen3_tts, or kokoro.", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Runs before the request is resolved. Rows with an empty function keep what is there: from
    // the fourth row on both voices are installed, so choosing kokoro with low memory is a result
    // of the floor, not of missing files.
    row.install();
    const auto engine = resolve_tts_engine(models, row.request, *row.machine);
    EXPECT_EQ(engine.has_value(), row.ok);
    EXPECT_EQ(engine ? *engine : engine.error(), row.want);
  }
  // With its files gone, a voice the machine is offered gives the install message instead of the
  // "isn't available" text.
  fs::remove_all(models / "kokoro");
  EXPECT_EQ(resolve_tts_engine(models, "kokoro", no_gpu).error(),
            "Fast narration voice isn't installed yet. Download the model (0.4 GB) to use this — it runs on your "
            "device, with no credits.");
  // There is no fixture to do this, and the override would otherwise reach the tests that run
  // afterwards.
  set_resources_dir_override(std::nullopt);
}

}  // namespace
}  // namespace zelvane::local_ai
