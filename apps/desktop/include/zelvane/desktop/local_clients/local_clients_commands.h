#pragma once
// The commands over the local AI clients (libs/ai-clients) and the runtime
// parts they need of the application: the LocalServers record made from
// AppState, the inference server's status and start, and the checks before a
// narration of several lines.
//
//   get_local_services      sync (state) -> {"inference_port","media_port","model_distribution_api"}
//   check_server_health     async (state) -> the HealthStatus of any reply, written
//                           back with its five keys (model_dir null when none);
//                           no reply: {"status":"offline", false, false, null, false};
//                           an unreadable body rejects with its text
//   get_server_status       async (state) -> {"running","ready","port","media_port",
//                           "models_installed","adapters_installed","text_model_cached",
//                           "model_dir","text_model_loaded"}
//   check_models_installed  async (state) -> whether the base models are on disk;
//                           false after log_base_models_missing's lines
//   start_inference_server  async (state) -> true (see inference_start.h for the start)
//   chat                    async (state) {"payload": ChatPayload} -> {"response": TEXT} (ai_clients/chat.h)
//   generate_script         async (state) {"payload": GenerateScriptPayload} -> {"script","source"}
//                           (ai_clients/script_generation.h)
//   embed                   async (state) {"payload": EmbedPayload} -> {"embeddings","dim"} (ai_clients/embeddings.h)
//   analyze                 async (state) {"payload": AnalyzePayload} -> {"descriptions"} (ai_clients/image_analysis.h)
//   transcribe_audio        async (state) {audioPath, language?, wordTimestamps? (boolean)} ->
//                           {"text","segments","language","source"} (ai_clients/transcription.h); audioPath is
//                           first admitted by resolve_media_input (store/project_media_paths.h: a file of a
//                           project's media or of the agent temp folder, its canonical path sent; its message
//                           otherwise)
//   list_tts_engines        async (state), no arguments -> [TtsEngineStatus...] (ai_clients/narration_engines.h)
//   generate_tts_segments   async (state) {lines (list of text), engine?, voice?, speed? (f32),
//                           gapSeconds? (f32), savedVoiceId?} -> {"data","content_type",
//                           "duration_seconds","segments": [{"text","start","end"}],"engine"}
//
// get_server_status sets the ready flag when the health reply says
// text_model_loaded; "ready" is that or the flag.
//
// start_inference_server, in this order, stopping at the first message:
//   base models missing   log_base_models_missing, "On-device AI models are not
//                         installed yet. Use Set up on-device AI to download them (~4 GB)."
//   no Python runtime     "The on-device AI runtime is not installed. Use Set up
//                         on-device AI to download it."
//   no llama-server       "[quorval] llama-server not found (model_dir=M,
//                         LLAMA_SERVER_BIN=V)" on standard error, and "The on-device AI
//                         engine is not installed. Use Set up on-device AI to download
//                         it (~90 MB) — the model weights are already present."
//   /health answers 2xx   true; nothing is started
//   otherwise             start_inference_in_slot with "[quorval] Inference server
//                         started on port N" ("Failed to start inference server: " +
//                         cause), "[quorval] Waiting for inference server to become
//                         ready...", then at most 60 polls 2 s apart: "[quorval]
//                         Inference server is ready" (the flag set), or after the
//                         last "[quorval] Inference server started but not yet
//                         responding (will keep loading)"; true either way.
//
// synthesize_tts_segments, the body of generate_tts_segments, in this order,
// stopping at the first message:
//   local narration off    "On-device narration is turned off in Settings. Turn it back
//                          on to narrate a script — narration runs on your device only."
//   no line with text      "Narration needs at least one line of script."
//   resolve_tts_engine     of the engine argument, or "auto" (its message unchanged)
//   a savedVoiceId with text  load_saved_voice_reference (the id untrimmed; its message)
//   post_tts_segments      (ai_clients/narration_segments.h; its messages unchanged)
// The body: the settled engine id, the lines each trimmed (empty ones left
// out), the saved voice's audio and transcript, the voice untrimmed when it
// has text, speed and gap widened from f32 (0.4 as 0.4000000059604645).
//
// Any thread.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "zelvane/ai_clients/local_servers.h"
#include "zelvane/ai_clients/narration_segments.h"
#include "zelvane/ai_clients/server_health.h"
#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {
class CommandContext;
struct AppState;
}  // namespace zelvane::desktop

namespace zelvane::desktop::local_clients {

// The clients' view of the state's runtime: its two ports, its ready flag,
// the sidecar slots' starters, the shutdown flag and the machine's sleeper.
// The record refers to `state`, which must outlive it.
[[nodiscard]] ai_clients::LocalServers local_servers(AppState& state);

struct TtsSegmentsRequest {
  std::vector<std::string> lines{};
  std::optional<std::string> engine{};
  std::optional<std::string> voice{};
  std::optional<float> speed{};
  std::optional<float> gap_seconds{};
  std::optional<std::string> saved_voice_id{};
};

[[nodiscard]] std::string server_status_json(AppState& state);
[[nodiscard]] std::expected<void, std::string> start_inference_server(AppState& state);
[[nodiscard]] std::expected<ai_clients::TtsSegmentsResult, std::string> synthesize_tts_segments(
    AppState& state, const TtsSegmentsRequest& request,
    std::chrono::milliseconds limit = ai_clients::kTtsSegmentsLimit);

CommandAnswer get_local_services(CommandContext& context);
CommandAnswer check_server_health(CommandContext& context);
CommandAnswer get_server_status(CommandContext& context);
CommandAnswer check_models_installed(CommandContext& context);
CommandAnswer start_inference_server(CommandContext& context);
CommandAnswer chat(CommandContext& context);
CommandAnswer generate_script(CommandContext& context);
CommandAnswer embed(CommandContext& context);
CommandAnswer analyze(CommandContext& context);
CommandAnswer transcribe_audio(CommandContext& context);
CommandAnswer list_tts_engines(CommandContext& context);
CommandAnswer generate_tts_segments(CommandContext& context);

}  // namespace zelvane::desktop::local_clients
