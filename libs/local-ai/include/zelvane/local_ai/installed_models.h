#pragma once
// Whether an on-device model or runtime is ready, from the names, kinds and
// presence of files alone (nothing is opened or verified). M is a models root
// (as a rule the runtime's models folder); S is the second models location
// (models_dir). Checks that look for a model's folder try M first, then S.
//
//   base models      G = gemma_gguf_dir(M) holds gemma-4-E2B-it-UD-Q4_K_XL.gguf,
//                    mmproj-F16.gguf and gemma-v11-lora.gguf (each exists), and
//                    gemma_tokenizer_present(M)
//   image models     M/flux-klein or S/flux-klein with the folders transformer,
//                    qwen3, models-dir; or the 4B or 9B GGUF set in
//                    M/flux-klein-gguf or M/flux-klein-9b-gguf (else the same
//                    under S); or SD_CPP_DIFFUSION_MODEL non-blank
//   GGUF sets        "9b": flux-2-klein-9b-Q4_0.gguf, qwen_3_8b_Q4_K_M.gguf;
//                    else flux-2-klein-4b-Q4_0.gguf, qwen_3_4b_Q4_0.gguf; both
//                    with flux2_ae.safetensors (each a file)
//   one catalogue row, by id (P = M/dir, S = S/dir):
//     kokoro_82m, fish_s2_pro, ace_step_3b, real_esrgan_x4, minimax_h3_video
//                    the model's file check of P, else of S
//     flux_klein_4b  image_gen_model_available(M)   flux_klein_9b  the 9B set
//     llama_runtime  find_llama_server(M)
//     sd_runtime     sd_cli_present(P or S), or SD_CPP_BIN non-blank
//     python_runtime the runtime in P or S, or find_python_interpreter's
//                    answer when it lies in a virtual environment
//     any other id   not installed
//
// No check fails; nothing is cached. Any thread.

#include <filesystem>
#include <string_view>

#include "zelvane/app_folders/app_folders.h"

namespace zelvane::local_ai {

struct LocalModelSpec;

// The five findings behind base_models_installed, for the "not ready" line.
struct BaseModelCheck {
  std::filesystem::path dir;  // G
  bool dir_exists = false, base = false, mmproj = false, v11_lora = false, tokenizer = false;
  [[nodiscard]] bool complete() const { return base && mmproj && v11_lora && tokenizer; }
};
[[nodiscard]] BaseModelCheck check_base_models(const std::filesystem::path& models, const app_folders::EnvLookup& env);
[[nodiscard]] bool base_models_installed(const std::filesystem::path& models, const app_folders::EnvLookup& env);
// Writes "[quorval] Gemma 4 E2B v11 not ready under G (dir_exists=B): base=B
// mmproj=B v11_lora=B chat_template=B" to standard error (chat_template is the
// tokenizer's flag), whatever the flags are.
void log_base_models_missing(const std::filesystem::path& models, const app_folders::EnvLookup& env);

[[nodiscard]] bool diffusers_layout_present(const std::filesystem::path& dir);
[[nodiscard]] bool flux_gguf_set_complete(const std::filesystem::path& dir, std::string_view size_word);
[[nodiscard]] bool flux_klein_4b_installed(const std::filesystem::path& models, const app_folders::EnvLookup& env);
[[nodiscard]] bool flux_klein_9b_installed(const std::filesystem::path& models, const app_folders::EnvLookup& env);
[[nodiscard]] bool image_gen_model_available(const std::filesystem::path& models, const app_folders::EnvLookup& env);

[[nodiscard]] bool kokoro_files_present(const std::filesystem::path& dir);
[[nodiscard]] bool fish_s2_files_present(const std::filesystem::path& dir);
[[nodiscard]] bool minimax_h3_files_present(const std::filesystem::path& dir);
[[nodiscard]] bool realesrgan_files_present(const std::filesystem::path& dir);
// Lists the folder: a ".gguf" name of each kind (prefixes "acestep-5Hz-lm-",
// "acestep-v15-", "Qwen3-Embedding-", "vae-", compared byte for byte).
[[nodiscard]] bool ace_step_files_present(const std::filesystem::path& dir);

[[nodiscard]] bool is_local_model_installed(const std::filesystem::path& models, const LocalModelSpec& row,
                                            const app_folders::EnvLookup& env);

}  // namespace zelvane::local_ai
