/*
 * Checks how folders and the speech backend are worked out from environment variables. Each test
 * passes its own Env map through lookup, so a row states exactly which variables it sets. Two
 * folder tests and the backend test walk tables of inputs and wanted results. The Gemma test
 * instead changes one map and one temporary folder step by step, so its checks depend on their
 * order.
 */
#include "zelvane/local_ai/local_ai_folders.h"

#include <gtest/gtest.h>

#include "zelvane/local_ai/test_support.h"

namespace zelvane::local_ai {
namespace {

using test::TempDir;

namespace fs = std::filesystem;
using test::Env;
using test::lookup;

TEST(LocalAiFolders, HomeAndTildeFollowTheFirstUsableVariable) {
  struct Row {
    const char* name;
    Env env;
    const char* text;
    fs::path want;
  };
  // A blank HOME is skipped, but a usable one keeps its outer blanks. HOMEDRIVE counts only
  // together with HOMEPATH, and with nothing usable the home is ".". A tilde expands only when it
  // stands alone or comes right before a forward slash.
  const Row rows[] = {
      {"HOME", {{"HOME", "/home/anna"}}, "~", "/home/anna"},
      {"HOME with blanks kept", {{"HOME", " /home/anna "}}, "~", " /home/anna "},
      {"blank HOME passes to USERPROFILE",
       {{"HOME", "   "}, {"USERPROFILE", "/users/u"}},
       "~/models",
       "/users/u/models"},
      {"HOMEDRIVE and HOMEPATH joined", {{"HOMEDRIVE", "/mnt"}, {"HOMEPATH", "/u"}}, "~", "/mnt/u"},
      {"HOMEDRIVE alone", {{"HOMEDRIVE", "/mnt"}}, "~", "."},
      {"HOME not UTF-8", {{"HOME", "/home/\xff"}}, "~", "."},
      {"tilde and slash", {{"HOME", "/h"}}, "~/a/b", "/h/a/b"},
      {"tilde and backslash kept", {{"HOME", "/h"}}, "~\\models", "~\\models"},
      {"tilde inside kept", {{"HOME", "/h"}}, "/x/~/y", "/x/~/y"},
      {"tilde user kept", {{"HOME", "/h"}}, "~anna/x", "~anna/x"},
      {"plain path", {{"HOME", "/h"}}, "D:/models", "D:/models"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(expand_home_path(row.text, lookup(row.env)), row.want);
  }
}

// An empty HOME is joined as it is and gives a bare relative path, while an unset or non-UTF-8 one
// becomes "." without a look at USERPROFILE. Paths compare part by part, so "./.cache" and
// ".cache" differ.
TEST(LocalAiFolders, TheSecondModelsLocationTakesHomeAsSet) {
  const struct {
    Env env;
    fs::path want;
  } rows[] = {
      {{{"HOME", "/home/anna"}}, "/home/anna/.cache/quorval/models"},
      {{{"HOME", ""}}, ".cache/quorval/models"},
      {{{"USERPROFILE", "/users/u"}}, "./.cache/quorval/models"},
      {{{"HOME", "/h\xfe"}}, "./.cache/quorval/models"},
  };
  for (const auto& row : rows) EXPECT_EQ(models_dir(lookup(row.env)), row.want);
}

TEST(LocalAiFolders, GemmaFoldersAreOverriddenTrimmedAndExpanded) {
  TempDir dir;
  const fs::path models = dir.path() / "models";
  Env env{{"HOME", dir.path().string()}};
  EXPECT_EQ(gemma_gguf_dir(models, lookup(env)), models / "gemma-4-e2b-gguf");
  EXPECT_EQ(gemma_tokenizer_dir(models, lookup(env)), models / "gemma-4-e2b-it-unsloth-8bit");
  env["GEMMA4_GGUF_DIR"] = "  ~/gguf \t";
  env["GEMMA4_TOKENIZER_DIR"] = " ~/tok ";
  EXPECT_EQ(gemma_gguf_dir(models, lookup(env)), dir.path() / "gguf");
  EXPECT_EQ(gemma_tokenizer_dir(models, lookup(env)), dir.path() / "tok");
  // An override of blanks only counts as unset.
  env["GEMMA4_GGUF_DIR"] = "   ";
  EXPECT_EQ(gemma_gguf_dir(models, lookup(env)), models / "gemma-4-e2b-gguf");

  // Both names must exist, as files or folders.
  EXPECT_FALSE(gemma_tokenizer_present(models, lookup(env)));
  test::touch(dir.path() / "tok" / "tokenizer.json");
  EXPECT_FALSE(gemma_tokenizer_present(models, lookup(env)));
  fs::create_directories(dir.path() / "tok" / "tokenizer_config.json");
  EXPECT_TRUE(gemma_tokenizer_present(models, lookup(env)));
  // Both files still exist under tok, but without the override the models folder is searched
  // instead.
  env.erase("GEMMA4_TOKENIZER_DIR");
  EXPECT_FALSE(gemma_tokenizer_present(models, lookup(env)));
}

TEST(LocalAiFolders, StudioVoiceBackend) {
  // The last value is split in two literals because "c" is a hex digit and would be read into the
  // \xff escape.
  const struct {
    std::optional<std::string> value;
    std::string_view want;
  } rows[] = {
      {std::nullopt, "vulkan"},
      {" CUDA ", "cuda"},
      {"Metal", "metal"},
      {"cpu", "cpu"},
      {"rocm", "vulkan"},
      {"", "vulkan"},
      {"\xff"
       "cuda",
       "vulkan"},
  };
  for (const auto& row : rows) {
    Env env;
    if (row.value) env["FISH_S2_BACKEND"] = *row.value;
    EXPECT_EQ(tts_gpu_backend(lookup(env)), row.want) << row.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace zelvane::local_ai
