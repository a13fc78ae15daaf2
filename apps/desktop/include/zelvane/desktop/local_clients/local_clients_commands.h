#pragma once
// The commands over the local AI clients (libs/ai-clients), and the records
// those take, made from AppState: LocalServers, ServerSlots and OnDeviceMedia.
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
//   start_inference_server  async (state) -> true (ai_clients/runtime_servers.h)
//   chat                    async (state) {"payload": ChatPayload} -> {"response": TEXT} (ai_clients/chat.h)
//   generate_script         async (state) {"payload": GenerateScriptPayload} -> {"script","source"}
//                           (ai_clients/script_generation.h)
//   embed                   async (state) {"payload": EmbedPayload} -> {"embeddings","dim"} (ai_clients/embeddings.h)
//   analyze                 async (state) {"payload": AnalyzePayload} -> {"descriptions"} (ai_clients/image_analysis.h)
//   transcribe_audio        async (state) {audioPath, language?, wordTimestamps? (boolean)} ->
//                           {"text","segments","language","source"} (ai_clients/transcription.h); audioPath is
//                           first admitted by resolve_media_input (media_store/project_media_paths.h: a file of a
//                           project's media or of the agent temp folder, its canonical path sent; its message
//                           otherwise)
//   list_tts_engines        async (state), no arguments -> [TtsEngineStatus...] (ai_clients/narration_engines.h)
//   generate_tts_segments   async (state) {lines (list of text), engine?, voice?, speed? (f32),
//                           gapSeconds? (f32), savedVoiceId?} -> {"data","content_type",
//                           "duration_seconds","segments": [{"text","start","end"}],"engine"}
//   generate_image          async (state) {prompt, characterImageBase64?, width (u32), height (u32),
//                           anchorStrength? (f32)} -> MediaPayload (ai_clients/image_generation.h)
//   get_image_gen_capability  sync (state) -> the capability (ai_clients/image_generation.h)
//   generate_music_local    async (state) {prompt, durationSeconds (f32)} -> MediaPayload "audio/wav"
//   generate_video_local    async (state) {prompt, durationSeconds, imageBase64?} -> MediaPayload "video/mp4"
//   upscale_local           async (state) {inputPath, scale (u32), kind} -> the output path (a JSON string)
//   generate_canvas_animate async (state) {preset, width (i32), height (i32), durationSeconds,
//                           fps? (i32), backgroundColor?, sceneExit?, layers (list)} -> MediaPayload "video/mp4"
//                           (the four: ai_clients/media_generation.h)
//
// generate_tts_segments: synthesize_tts_segments (ai_clients/media_generation.h)
// with the state's local_tts_enabled; generate_image with its
// local_image_gen_enabled (a poisoned configuration lock rejects with its
// message; the capability counts it as switched off).
//
// Any thread.

#include <expected>
#include <string>

#include "zelvane/ai_clients/local_servers.h"
#include "zelvane/ai_clients/on_device_media.h"
#include "zelvane/ai_clients/runtime_servers.h"
#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

class CommandContext;
struct AppState;

// The clients' view of the state's runtime: its two ports, its ready flag,
// the sidecar slots' starters, the shutdown flag and the machine's sleeper.
// The record refers to `state`, which must outlive it.
[[nodiscard]] ai_clients::LocalServers local_servers(AppState& state);
// The state's runtime record, its two server slots and its ready flag; refers
// to `state`.
[[nodiscard]] ai_clients::ServerSlots server_slots(AppState& state);
// The state's runtime record and local_servers(state).
[[nodiscard]] ai_clients::OnDeviceMedia on_device_media(AppState& state);
// The state's local_image_gen_enabled, or the configuration lock's message.
[[nodiscard]] std::expected<bool, std::string> image_generation_enabled(AppState& state);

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
CommandAnswer generate_image(CommandContext& context);
CommandAnswer get_image_gen_capability(CommandContext& context);
CommandAnswer generate_music_local(CommandContext& context);
CommandAnswer generate_video_local(CommandContext& context);
CommandAnswer upscale_local(CommandContext& context);
CommandAnswer generate_canvas_animate(CommandContext& context);

}  // namespace zelvane::desktop
