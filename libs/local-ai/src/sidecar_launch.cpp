/*
 * Builds the command lines and environments of two Python servers, one for inference and one for
 * media, and starts them as child processes on 127.0.0.1. Both look up the interpreter, resolve
 * the script in the resources folder, set the model folders and add the shared tool variables
 * before spawning. The inference server must then survive a short check before its output is
 * forwarded; the media server is forwarded at once. The adapter helpers work on the models folder
 * separately, and neither spawn function calls them.
 */
#include "zelvane/local_ai/sidecar_launch.h"

#include <cstdio>

#include <fmt/format.h>

#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/local_ai/local_ai_folders.h"
#include "zelvane/local_ai/runtime_discovery.h"
#include "zelvane/local_ai/sidecar_process.h"
#include "zelvane/process/path_text.h"

namespace zelvane::local_ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kRuntimeMissing =
    "On-device AI runtime is not installed. Use Set up on-device AI to download it.";
// How long a new inference server must stay up before it counts as started.
constexpr auto kStartupCheckDelay = 500ms;

// Adjacent raw strings are joined into a single JSON text with nothing between them, so the commas
// have to stay inside the pieces.
constexpr std::string_view kAdapterConfig =
    R"({"fine_tune_type":"lora","num_layers":16,"lora_parameters":{"rank":16,"scale":1.0,"dropout":0,"keys":)"
    R"(["conv.in_proj","conv.out_proj","feed_forward.w1","feed_forward.w2","feed_forward.w3","self_attn.k_proj",)"
    R"("self_attn.out_proj","self_attn.q_proj","self_attn.v_proj"]}})";

// The flush makes the line show up at once even when stdout is a buffered pipe or file. Callers
// supply the newline.
void print_launch_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// When the script is missing, the path where it should be is returned anyway, so the failure shows
// up when Python tries to open it.
std::string script_path(std::string_view name) {
  const fs::path folder = resources_dir();
  return locate_server_script(folder, name).value_or(process::path_text(folder / name));
}

// Goes from the highest version down and asks for the weights file, not just the folder: if v6 has
// no adapters.safetensors but v5 does, v5 is used. The unversioned fallback is not checked, so the
// result may not exist.
fs::path workflow_adapter_dir(const fs::path& models) {
  for (const char* version : {"tessary_workflow_lfm2_v6", "tessary_workflow_lfm2_v5", "tessary_workflow_lfm2_v4"}) {
    const fs::path dir = models / version / "adapters";
    if (path_exists(dir / "adapters.safetensors")) return dir;
  }
  return models / "tessary_workflow_lfm2" / "adapters";
}

}  // namespace

std::optional<std::string> locate_server_script(const fs::path& folder, std::string_view name) {
  const fs::path path = folder / name;
  if (!path_exists(path)) return std::nullopt;
  return process::path_text(path);
}

// Variables that are unset or not valid UTF-8 are left out, not passed on as empty.
void apply_sidecar_tool_env(std::vector<std::pair<std::string, std::string>>& child_env,
                            const app_folders::EnvLookup& env) {
  for (const char* name : {"ZELVANE_BIN_DIR", "FFMPEG_PATH", "FFPROBE_PATH", "PATH"}) {
    if (auto value = env(name); value && base::is_valid_utf8(*value)) child_env.emplace_back(name, *value);
  }
}

// The steps are spawn, wait, check, forward. Every failure comes back as text, and a server that
// dies during the wait is never handed to the caller.
std::expected<std::unique_ptr<SidecarProcess>, std::string> spawn_inference_server(const Runtime& runtime) {
  const Machine& machine = runtime.machine;
  const fs::path& models = runtime.models_dir;
  auto interpreter = find_python_runtime(models, machine.env);
  if (!interpreter) return std::unexpected(std::string(kRuntimeMissing));
  const std::string script = script_path("inference_server.py");
  const std::string models_text = process::path_text(models);
  const std::string adapter = process::path_text(workflow_adapter_dir(models));
  const std::string vision = process::path_text(models / "tessary_vision_vl_lfm2" / "adapters");
  const std::string port = std::to_string(runtime.inference_port);
  // Printed before the spawn, so the log shows the attempted command even when the start fails.
  print_launch_line(
      fmt::format("[quorval] Starting Python server: {} {} --port {} --host 127.0.0.1 --model-dir {} --adapter {} "
                  "--vision-adapter {}\n",
                  *interpreter, script, port, models_text, adapter, vision));

  SidecarCommand command;
  command.program = *interpreter;
  // The script has to come first, because Python passes whatever follows it on to the script.
  command.args = {script,      "--port",    port,    "--host",           "127.0.0.1", "--model-dir",
                  models_text, "--adapter", adapter, "--vision-adapter", vision};
  command.env = {
      {"GEMMA4_GGUF_DIR", process::path_text(gemma_gguf_dir(models, machine.env))},
      // The folder the installed check tested, so the server loads the tokenizer that was found.
      {"GEMMA4_TOKENIZER_DIR", process::path_text(gemma_tokenizer_dir(models, machine.env))},
      {"LLAMA_RUNTIME_DIR", process::path_text(models / "llama-runtime")},
  };
  // Has to come after the assignment above, which replaces the whole list.
  apply_sidecar_tool_env(command.env, machine.env);
  command.prefix = "[inference] ";

  // Spawning and forwarding are separate calls here because the check in between needs the child's
  // own handle.
  auto child = spawn_sidecar_child(command);
  if (!child) return std::unexpected("Failed to start Python server: " + child.error());
  // A script that stops on a failed import within these 500 ms is reported as an error; one that
  // fails at 600 ms has already counted as started.
  machine.sleep(kStartupCheckDelay);
  // The result has two layers: an outer error means the check itself failed, an empty inner value
  // means the child is still running, and a filled one carries its exit status.
  auto ended = child->try_wait();
  if (!ended) return std::unexpected("Failed to check Python process: " + ended.error());
  // Its output is not shown: the pipes close with the handle.
  if (*ended) return std::unexpected("Python server exited immediately: " + (*ended)->text());
  // Nothing has read the pipes so far; what the server printed during the wait is still in them
  // and is echoed from here on.
  return forward_sidecar_child(std::move(*child), command.prefix);
}

// There is no startup check here: success means the process was spawned and its output is being
// forwarded, not that it is ready to answer.
std::expected<std::unique_ptr<SidecarProcess>, std::string> spawn_media_server(const Runtime& runtime) {
  const Machine& machine = runtime.machine;
  const fs::path& models = runtime.models_dir;
  auto interpreter = find_python_runtime(models, machine.env);
  if (!interpreter) return std::unexpected(std::string(kRuntimeMissing));
  SidecarCommand command;
  command.program = *interpreter;
  command.args = {script_path("media_server.py"), "--port", std::to_string(runtime.media_port), "--host", "127.0.0.1"};
  // The folders are passed whether or not they exist. FISH_S2_BACKEND is the one entry here that
  // is not a path.
  command.env = {
      {"ACE_STEP_MODEL_DIR", process::path_text(models / "ace-step")},
      {"REAL_ESRGAN_MODEL_DIR", process::path_text(models / "real-esrgan")},
      {"SD_CPP_BIN_DIR", process::path_text(models / "sd-runtime")},
      {"FISH_S2_MODEL_DIR", process::path_text(models / "fish-s2")},
      {"FISH_S2_BACKEND", std::string(tts_gpu_backend(machine.env))},
      {"KOKORO_MODEL_DIR", process::path_text(models / "kokoro")},
      {"QWEN3_TTS_MODEL_DIR", process::path_text(models / "qwen3-tts")},
      {"SD_CPP_MODEL_DIR_4B", process::path_text(models / "flux-klein-gguf")},
      {"SD_CPP_MODEL_DIR_9B", process::path_text(models / "flux-klein-9b-gguf")},
      {"MINIMAX_H3_MODEL_DIR", process::path_text(models / "minimax-h3")},
  };
  apply_sidecar_tool_env(command.env, machine.env);
  command.prefix = "[media] ";
  auto child = start_sidecar_process(command);
  if (!child) return std::unexpected("Failed to start media server: " + child.error());
  return child;
}

// Answers for the unversioned folder alone; the versioned ones that workflow_adapter_dir() prefers
// are not considered.
bool adapters_installed(const fs::path& models) {
  return path_exists(models / "tessary_workflow_lfm2" / "adapters" / "adapters.safetensors");
}

std::string_view default_adapter_config() { return kAdapterConfig; }

// An existing file is left as it is, whatever it contains, so repeated calls are harmless to a
// customised config.
std::expected<void, std::string> ensure_adapter_config(const fs::path& models) {
  const fs::path folder = models / "tessary_workflow_lfm2";
  const fs::path path = folder / "adapters" / "adapter_config.json";
  if (path_exists(path)) return {};
  // The file is written only into real folders: a link on the way could lead anywhere.
  for (const fs::path& step : {folder, folder / "adapters"}) {
    std::error_code ec;
    // symlink_status looks at the link itself instead of its target. A folder that does not exist
    // is no link, so it passes and the write below decides the outcome.
    if (fs::is_symlink(fs::symlink_status(step, ec))) {
      return std::unexpected("Failed to write adapter_config.json: " + process::path_text(step) + " is a link");
    }
  }
  if (auto written = base::write_file_atomically(path, kAdapterConfig); !written) {
    return std::unexpected("Failed to write adapter_config.json: " + written.error());
  }
  print_launch_line("[quorval] Created default adapter_config.json\n");
  return {};
}

}  // namespace zelvane::local_ai
