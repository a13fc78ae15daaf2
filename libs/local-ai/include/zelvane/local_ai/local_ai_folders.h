#pragma once
// Where the on-device AI runtime lives on disk, and the variables that move
// its parts elsewhere.
//
//   home folder          HOME, USERPROFILE, HOMEDRIVE+HOMEPATH (each non-blank), else "."
//   second models place  models_dir: $HOME/.cache/quorval/models (HOME as set, else ".")
//   Gemma GGUF folder    GEMMA4_GGUF_DIR (trimmed, "~" expanded), else M/gemma-4-e2b-gguf
//   Gemma tokenizer      GEMMA4_TOKENIZER_DIR (trimmed, "~" expanded), else
//                        M/gemma-4-e2b-it-unsloth-8bit
//   studio voice backend FISH_S2_BACKEND: "cuda", "vulkan", "metal", "cpu"; else "vulkan"
//
// A variable is non-blank when it is set, valid UTF-8 and not empty once white
// space is trimmed (app_folders::non_blank_variable); a value that is not UTF-8 counts as
// unset everywhere. Nothing here fails, creates a folder or logs; the
// environment and the disk are read at every call. Any thread.

#include <filesystem>
#include <string_view>

#include "zelvane/app_folders/app_folders.h"

namespace zelvane::local_ai {

// "~" gives the home folder, "~/rest" the home folder joined with rest; any
// other text (a tilde elsewhere, "~\x", "D:/x") is the path as written.
[[nodiscard]] std::filesystem::path expand_home_path(std::string_view text, const app_folders::EnvLookup& env);

// The second models location: HOME as set (valid UTF-8; empty gives a
// relative path), else ".", joined with .cache/quorval/models.
[[nodiscard]] std::filesystem::path models_dir(const app_folders::EnvLookup& env);

// The folder of the Gemma GGUF files; not tested.
[[nodiscard]] std::filesystem::path gemma_gguf_dir(const std::filesystem::path& models,
                                                   const app_folders::EnvLookup& env);
// The folder of the Gemma tokenizer files; not tested. The inference server is
// told this same folder.
[[nodiscard]] std::filesystem::path gemma_tokenizer_dir(const std::filesystem::path& models,
                                                        const app_folders::EnvLookup& env);
// True when the tokenizer folder holds tokenizer.json and tokenizer_config.json
// (files or folders).
[[nodiscard]] bool gemma_tokenizer_present(const std::filesystem::path& models, const app_folders::EnvLookup& env);

// "cuda", "vulkan", "metal" or "cpu".
[[nodiscard]] std::string_view tts_gpu_backend(const app_folders::EnvLookup& env);

// A path that the file system reports (links followed); a folder counts.
[[nodiscard]] bool path_exists(const std::filesystem::path& path);
// Exists and is not a folder (links followed).
[[nodiscard]] bool is_file(const std::filesystem::path& path);
// Exists and is a folder (links followed).
[[nodiscard]] bool is_folder(const std::filesystem::path& path);

}  // namespace zelvane::local_ai
