/*
 * Decides from names on disk and some environment variables whether a local model is ready for
 * use. The folder checks each take one folder and look for a set of names in it.
 * is_local_model_installed picks a check by the row's id, and for rows with a plain folder check
 * in_row_folder runs it on the caller's models folder and then on the one models_dir builds from
 * HOME. The Gemma base models have their own functions outside that path. The checks written out
 * here go by names alone, so a truncated file under the right name counts as present.
 */
#include "zelvane/local_ai/installed_models.h"

#include <array>
#include <cstdio>
#include <initializer_list>
#include <system_error>

#include <fmt/format.h>

#include "zelvane/local_ai/local_ai_folders.h"
#include "zelvane/local_ai/model_catalogue.h"
#include "zelvane/local_ai/runtime_discovery.h"
#include "zelvane/process/path_text.h"

namespace zelvane::local_ai {
namespace {

namespace fs = std::filesystem;

// The first name of the group that is a file in `dir`.
bool any_file(const fs::path& dir, std::initializer_list<const char*> names) {
  // The loop stops at the first hit, so the order of the names changes the number of lookups, not
  // the answer.
  for (const char* name : names) {
    if (is_file(dir / name)) return true;
  }
  return false;
}

using FolderCheck = bool (*)(const fs::path&);

// The two folders are not combined: a set with half its files under each counts as missing.
bool in_row_folder(FolderCheck check, const fs::path& models, const LocalModelSpec& row,
                   const app_folders::EnvLookup& env) {
  return check(models / row.dir) || check(models_dir(env) / row.dir);
}

}  // namespace

// Keeps one flag for each part so that log_base_models_missing can show which one is absent. The
// tokenizer may lie in a different folder from the other parts, which is why it is not looked up
// under check.dir.
BaseModelCheck check_base_models(const fs::path& models, const app_folders::EnvLookup& env) {
  BaseModelCheck check;
  check.dir = gemma_gguf_dir(models, env);
  check.dir_exists = path_exists(check.dir);
  check.base = path_exists(check.dir / "gemma-4-E2B-it-UD-Q4_K_XL.gguf");
  check.mmproj = path_exists(check.dir / "mmproj-F16.gguf");
  check.v11_lora = path_exists(check.dir / "gemma-v11-lora.gguf");
  check.tokenizer = gemma_tokenizer_present(models, env);
  return check;
}

// Gives the yes or no over the same four parts as check_base_models, stopping at the first one
// missing. A file name changed in one of the two must be changed in the other, or the log will
// disagree with this answer.
bool base_models_installed(const fs::path& models, const app_folders::EnvLookup& env) {
  const fs::path dir = gemma_gguf_dir(models, env);
  return path_exists(dir / "gemma-4-E2B-it-UD-Q4_K_XL.gguf") && path_exists(dir / "mmproj-F16.gguf") &&
         path_exists(dir / "gemma-v11-lora.gguf") && gemma_tokenizer_present(models, env);
}

void log_base_models_missing(const fs::path& models, const app_folders::EnvLookup& env) {
  const auto c = check_base_models(models, env);
  // The arguments fill the placeholders by position, and chat_template is filled from the
  // tokenizer check.
  const std::string line = fmt::format(
      "[quorval] Gemma 4 E2B v11 not ready under {} (dir_exists={}): base={} mmproj={} v11_lora={} chat_template={}\n",
      process::path_text(c.dir), c.dir_exists, c.base, c.mmproj, c.v11_lora, c.tokenizer);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Only the three folders are looked for, so empty ones pass.
bool diffusers_layout_present(const fs::path& dir) {
  return is_folder(dir / "transformer") && is_folder(dir / "qwen3") && is_folder(dir / "models-dir");
}

bool flux_gguf_set_complete(const fs::path& dir, std::string_view size_word) {
  // Anything other than "9b" selects the 4B names. The autoencoder's name is the same for both
  // sizes, so each folder needs its own copy.
  const bool nine = size_word == "9b";
  return is_file(dir / (nine ? "flux-2-klein-9b-Q4_0.gguf" : "flux-2-klein-4b-Q4_0.gguf")) &&
         is_file(dir / (nine ? "qwen_3_8b_Q4_K_M.gguf" : "qwen_3_4b_Q4_0.gguf")) &&
         is_file(dir / "flux2_ae.safetensors");
}

bool flux_klein_4b_installed(const fs::path& models, const app_folders::EnvLookup& env) {
  return flux_gguf_set_complete(models / "flux-klein-gguf", "4b") ||
         flux_gguf_set_complete(models_dir(env) / "flux-klein-gguf", "4b");
}

bool flux_klein_9b_installed(const fs::path& models, const app_folders::EnvLookup& env) {
  return flux_gguf_set_complete(models / "flux-klein-9b-gguf", "9b") ||
         flux_gguf_set_complete(models_dir(env) / "flux-klein-9b-gguf", "9b");
}

// A non-blank SD_CPP_DIFFUSION_MODEL is enough by itself; the path it holds is not looked up here.
bool image_gen_model_available(const fs::path& models, const app_folders::EnvLookup& env) {
  return diffusers_layout_present(models / "flux-klein") || diffusers_layout_present(models_dir(env) / "flux-klein") ||
         flux_klein_4b_installed(models, env) || flux_klein_9b_installed(models, env) ||
         app_folders::non_blank_variable(env, "SD_CPP_DIFFUSION_MODEL").has_value();
}

bool kokoro_files_present(const fs::path& dir) {
  return any_file(dir, {"kokoro-v1.0.onnx", "kokoro-v1.0.fp16.onnx", "kokoro-v1.0.int8.onnx", "kokoro.onnx"}) &&
         any_file(dir, {"voices-v1.0.bin", "voices.bin", "voices.json"});
}

bool fish_s2_files_present(const fs::path& dir) {
  return is_file(dir / "tokenizer.json") &&
         any_file(dir, {"s2-pro-q6_k.gguf", "s2-pro-q8_0.gguf", "s2-pro-q4_k_m.gguf", "s2-pro-f16.gguf"});
}

// Needs four parts together: one of the main models, one of the text models and both VAE files.
// Any listed variant will do for the first two.
bool minimax_h3_files_present(const fs::path& dir) {
  return any_file(dir, {"minimax_h3_fl2va-Q4_K_M.gguf", "minimax_h3_fl2va_pruned-Q4_K_M.gguf",
                        "minimax_h3_ref2va-Q4_K_M.gguf", "minimax_h3_ref2va_pruned-Q4_K_M.gguf",
                        "minimax_h3_ref2va_pruned-Q2_K_M.gguf"}) &&
         any_file(dir, {"qwen3vl_32b_minimax_h3-Q2_K_M.gguf", "qwen3vl_32b_minimax_h3-Q4_K_M.gguf"}) &&
         is_file(dir / "minimax_h3_video_vae_fp16.safetensors") &&
         is_file(dir / "minimax_h3_audio_vae_fp32.safetensors");
}

// The .bin and .param files count only as a pair, while the .pth file is enough alone.
bool realesrgan_files_present(const fs::path& dir) {
  return (is_file(dir / "realesrgan-x4plus.bin") && is_file(dir / "realesrgan-x4plus.param")) ||
         is_file(dir / "RealESRGAN_x4plus.pth");
}

// Matches by prefix and suffix, so any quantisation or version of the four parts is accepted. The
// scan covers the folder itself, not its subfolders.
bool ace_step_files_present(const fs::path& dir) {
  static constexpr std::array<std::string_view, 4> kPrefixes{"acestep-5Hz-lm-", "acestep-v15-", "Qwen3-Embedding-",
                                                             "vae-"};
  // Slot i belongs to kPrefixes[i]; "acestep-v15-x.gguf", for example, sets seen[1]. A new prefix
  // means changing both array sizes and the final test.
  std::array<bool, 4> seen{};
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    // A listing that fails part way is judged on the names met so far.
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".gguf")) continue;
    for (std::size_t i = 0; i < kPrefixes.size(); ++i) {
      if (name.starts_with(kPrefixes[i])) {
        seen[i] = true;
        break;
      }
    }
  }
  return seen[0] && seen[1] && seen[2] && seen[3];
}

bool is_local_model_installed(const fs::path& models, const LocalModelSpec& row, const app_folders::EnvLookup& env) {
  const std::string_view id = row.id;
  if (id == "kokoro_82m") return in_row_folder(&kokoro_files_present, models, row, env);
  if (id == "fish_s2_pro") return in_row_folder(&fish_s2_files_present, models, row, env);
  if (id == "ace_step_3b") return in_row_folder(&ace_step_files_present, models, row, env);
  if (id == "real_esrgan_x4") return in_row_folder(&realesrgan_files_present, models, row, env);
  if (id == "minimax_h3_video") return in_row_folder(&minimax_h3_files_present, models, row, env);
  // This row is satisfied by any image model, the 9B set included, whereas the 9B row below needs
  // its own files.
  if (id == "flux_klein_4b") return image_gen_model_available(models, env);
  if (id == "flux_klein_9b") return flux_klein_9b_installed(models, env);
  if (id == "llama_runtime") return find_llama_server(models, env);
  if (id == "sd_runtime") {
    return in_row_folder(&sd_cli_present, models, row, env) ||
           app_folders::non_blank_variable(env, "SD_CPP_BIN").has_value();
  }
  if (id == "python_runtime") {
    // A bundled runtime in either folder settles it before the search for another interpreter,
    // which counts only when it is a virtual environment.
    if (runtime_python_exe(models / row.dir) || python_runtime_installed(models_dir(env) / row.dir)) return true;
    const auto interpreter = find_python_interpreter(env);
    return interpreter && is_python_venv(*interpreter);
  }
  // An id without a branch above is never installed. A row added to catalogue_for needs one here
  // too, or its download ends with the "incomplete" error even after a good extraction.
  return false;
}

}  // namespace zelvane::local_ai
