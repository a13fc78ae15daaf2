/*
 * Works out where local models live and answers simple questions about paths. Folder settings come
 * from the environment, with fallbacks under the caller's models folder, and are looked up afresh
 * on each call. The path tests at the end turn file system errors into false, so callers need no
 * error handling.
 */
#include "zelvane/local_ai/local_ai_folders.h"

#include <array>
#include <system_error>

#include "zelvane/base/ascii_text.h"
#include "zelvane/base/utf8.h"

namespace zelvane::local_ai {
namespace {

namespace fs = std::filesystem;

// The trimmed value of a non-blank variable with a leading "~" expanded, else `fallback`.
fs::path folder_setting(const app_folders::EnvLookup& env, std::string_view name, fs::path fallback) {
  if (auto value = app_folders::non_blank_variable(env, name))
    return expand_home_path(base::trim_white_space(*value), env);
  return fallback;
}

}  // namespace

fs::path expand_home_path(std::string_view text, const app_folders::EnvLookup& env) {
  if (text == "~") return app_folders::home_dir_at_startup(env);
  // Only "~" and "~/..." are expanded; a form such as "~name/x" is kept as written.
  if (text.starts_with("~/")) return app_folders::home_dir_at_startup(env) / text.substr(2);
  return fs::path(text);
}

fs::path models_dir(const app_folders::EnvLookup& env) {
  // Without a usable HOME the result is relative to the working directory:
  // "./.cache/quorval/models".
  fs::path home = ".";
  if (auto value = env("HOME"); value && base::is_valid_utf8(*value)) home = *value;
  return home / ".cache" / "quorval" / "models";
}

fs::path gemma_gguf_dir(const fs::path& models, const app_folders::EnvLookup& env) {
  return folder_setting(env, "GEMMA4_GGUF_DIR", models / "gemma-4-e2b-gguf");
}

fs::path gemma_tokenizer_dir(const fs::path& models, const app_folders::EnvLookup& env) {
  return folder_setting(env, "GEMMA4_TOKENIZER_DIR", models / "gemma-4-e2b-it-unsloth-8bit");
}

bool gemma_tokenizer_present(const fs::path& models, const app_folders::EnvLookup& env) {
  const fs::path dir = gemma_tokenizer_dir(models, env);
  return path_exists(dir / "tokenizer.json") && path_exists(dir / "tokenizer_config.json");
}

std::string_view tts_gpu_backend(const app_folders::EnvLookup& env) {
  static constexpr std::array<std::string_view, 4> kBackends{"cuda", "vulkan", "metal", "cpu"};
  auto value = env("FISH_S2_BACKEND");
  if (!value || !base::is_valid_utf8(*value)) return "vulkan";
  const std::string word = base::ascii_lower(base::trim_white_space(*value));
  for (std::string_view backend : kBackends) {
    // Returns the table's entry, not word, because the view must outlive this call. " CUDA " gives
    // "cuda"; an unlisted word gives "vulkan".
    if (word == backend) return backend;
  }
  return "vulkan";
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  // Anything that exists and is not a folder passes. Links are followed, so a dangling one fails.
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace zelvane::local_ai
