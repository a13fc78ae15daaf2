#pragma once
// Starting the two local servers, Python programs of the on-device runtime
// that listen on loopback ports (sidecar_process.h runs them):
//
//   inference  INTERPRETER RESOURCES/inference_server.py --port PORT --host 127.0.0.1
//              --model-dir M --adapter ADAPTER --vision-adapter M/tessary_vision_vl_lfm2/adapters
//              GEMMA4_GGUF_DIR=gemma_gguf_dir(M) GEMMA4_TOKENIZER_DIR=gemma_tokenizer_dir(M)
//              LLAMA_RUNTIME_DIR=M/llama-runtime
//   media      INTERPRETER RESOURCES/media_server.py --port PORT --host 127.0.0.1
//              ACE_STEP_MODEL_DIR, REAL_ESRGAN_MODEL_DIR, SD_CPP_BIN_DIR, FISH_S2_MODEL_DIR,
//              FISH_S2_BACKEND, KOKORO_MODEL_DIR, QWEN3_TTS_MODEL_DIR,
//              SD_CPP_MODEL_DIR_4B, SD_CPP_MODEL_DIR_9B, MINIMAX_H3_MODEL_DIR
//
// M is the runtime's models folder and PORT its port for the server.
// INTERPRETER is find_python_runtime(M); ADAPTER the first of
// M/tessary_workflow_lfm2_v6, _v5, _v4 "/adapters" holding adapters.safetensors,
// else M/tessary_workflow_lfm2/adapters. Both children get the program's
// environment with these variables set, then ZELVANE_BIN_DIR, FFMPEG_PATH,
// FFPROBE_PATH and PATH as the program has them (apply_sidecar_tool_env);
// standard input /dev/null; their lines are echoed with "[inference] " or
// "[media] ". The inference launch prints "[quorval] Starting Python server:
// " + its command line, waits 500 ms (Machine::sleep) and makes sure the
// process still runs before its output is shown.
//
// Messages (nothing else reaches the caller):
//   "On-device AI runtime is not installed. Use Set up on-device AI to download it."
//   "Failed to start Python server: " + reason
//   "Failed to check Python process: " + reason
//   "Python server exited immediately: exit code: N" (or "signal: N")
//   "Failed to start media server: " + reason
//
// The launches keep nothing and take no lock: the caller stores the child in
// its slot. Any thread; the inference launch blocks its caller for the wait.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvane/app_folders/app_folders.h"
#include "zelvane/local_ai/runtime.h"
#include "zelvane/local_ai/sidecar_slot.h"

namespace zelvane::local_ai {

[[nodiscard]] std::expected<std::unique_ptr<SidecarProcess>, std::string> spawn_inference_server(
    const Runtime& runtime);
[[nodiscard]] std::expected<std::unique_ptr<SidecarProcess>, std::string> spawn_media_server(const Runtime& runtime);

// folder/name as text when that path exists.
[[nodiscard]] std::optional<std::string> locate_server_script(const std::filesystem::path& folder,
                                                              std::string_view name);
// Appends ZELVANE_BIN_DIR, FFMPEG_PATH, FFPROBE_PATH and PATH, each that `env`
// holds as UTF-8 (an empty value included), to a child's variables.
void apply_sidecar_tool_env(std::vector<std::pair<std::string, std::string>>& child_env,
                            const app_folders::EnvLookup& env);

// M/tessary_workflow_lfm2/adapters/adapters.safetensors exists.
[[nodiscard]] bool adapters_installed(const std::filesystem::path& models);
// The default adapter configuration (267 bytes, one line).
[[nodiscard]] std::string_view default_adapter_config();
// Writes it to M/tessary_workflow_lfm2/adapters/adapter_config.json unless a
// file of that name exists (whatever it holds), without creating folders, and
// prints "[quorval] Created default adapter_config.json"; fails with "Failed
// to write adapter_config.json: " + cause, and with "... : PATH is a link"
// when M/tessary_workflow_lfm2 or its adapters folder is a link.
[[nodiscard]] std::expected<void, std::string> ensure_adapter_config(const std::filesystem::path& models);

}  // namespace zelvane::local_ai
