#pragma once
// Music, video clips, upscaled media, animated canvas clips and the narration
// of one text, made on this computer by the local media server. Every check
// runs before the server is contacted, in the order given, and the first
// message ends the call; then the sender's messages (ai_clients/media_requests.h) pass
// unchanged. Bodies are JSON objects with their keys in byte order; f32
// values are widened (0.1 goes out as 0.10000000149011612), null when not
// finite; texts go out as received, also where a check trims them.
//
//   generate_music_local     async (state) {prompt, durationSeconds (f32)} -> MediaPayload "audio/wav"
//       a blank prompt "Music generation needs a description of the track you want."
//       require_local_model("ace_step_3b"); the duration clamped to 1..120
//       POST /t2m {"duration_seconds","prompt"}, limit 900 s
//   generate_video_local     async (state) {prompt, durationSeconds, imageBase64?} -> MediaPayload "video/mp4"
//       a blank prompt "Video generation needs a description of the clip you want."
//       require_local_model("minimax_h3_video"), then ("sd_runtime"); the duration clamped to 1..6
//       POST /t2v {"duration_seconds","prompt"}, or with an image that has text
//       /i2v with "image_base64" too; limit 3600 s
//   upscale_local            async (state) {inputPath, scale (u32), kind} -> the output path (a JSON string)
//       the kind trimmed and lower-cased, else "Unknown upscale kind \"K\". Expected \"image\" or \"video\"."
//       inputPath not a file (links followed) "Upscale input not found: " + inputPath
//       a file outside a project's media and the agent temp folder: resolve_media_input's
//       message (store/project_media_paths.h); its canonical path is what is sent
//       require_local_model("real_esrgan_x4")
//       a scale above 4 (image) or 2 (video) "Upscaling videos is capped at 2x on this
//       device (you asked for 4x)."; 0, 1 and 2 are sent as 2
//       POST /upscale {"input_path","kind","scale"}, limit 1800 s; the reply
//       {"output_path": text}, else "Upscale response was not JSON: " + the
//       parser's description, or "Upscale response missing output_path"
//   generate_canvas_animate  async (state) {preset, width (i32), height (i32), durationSeconds,
//                            fps? (i32), backgroundColor?, sceneExit?, layers (list)} -> MediaPayload "video/mp4"
//       no model, nothing clamped; POST /canvas-animate {"background_color" (else
//       "#ffffff"),"duration_seconds","fps" (else 24),"height","layers","preset",
//       "scene_exit" (else "fade_out"),"width"} through post_media_bytes (120 s)
//
// narrate_on_device, the "local" branch of generate_tts (cloud_services/narration.h):
//   resolve_tts_engine of the engine argument or "auto"; a voice with text;
//   the speed; a savedVoiceId with text loaded for the settled engine
//   (load_saved_voice_reference); POST /tts {"duration_seconds","engine",
//   "reference_audio_base64","reference_text","speed","text","voice",
//   "voice_instruction"} (absent ones left out), limit 1800 s -> "audio/wav".
//   The caller has checked that local narration is switched on.
//
// Any thread; the machine checks block it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "zelvane/cloud_services/media_payload.h"
#include "zelvane/cloud_services/narration.h"
#include "zelvane/desktop/router/command_message.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::desktop {
class CommandContext;
struct AppState;
}  // namespace zelvane::desktop

namespace zelvane::desktop::local_clients {

struct CanvasAnimateRequest {
  std::string preset{};
  std::int32_t width = 0;
  std::int32_t height = 0;
  float duration_seconds = 0;
  std::optional<std::int32_t> fps{};
  std::optional<std::string> background_color{};
  std::optional<std::string> scene_exit{};
  std::vector<project_model::JsonBox> layers{};
};

[[nodiscard]] std::expected<cloud_services::MediaPayload, std::string> generate_music_on_device(
    AppState& state, const std::string& prompt, float duration_seconds);
[[nodiscard]] std::expected<cloud_services::MediaPayload, std::string> generate_video_on_device(
    AppState& state, const std::string& prompt, float duration_seconds, const std::optional<std::string>& image);
[[nodiscard]] std::expected<std::string, std::string> upscale_on_device(AppState& state, const std::string& input_path,
                                                                        std::uint32_t scale, const std::string& kind);
[[nodiscard]] std::expected<cloud_services::MediaPayload, std::string> animate_canvas_on_device(
    AppState& state, const CanvasAnimateRequest& request);
[[nodiscard]] std::expected<cloud_services::MediaPayload, std::string> narrate_on_device(
    AppState& state, const cloud_services::NarrationArgs& args);

CommandAnswer generate_music_local(CommandContext& context);
CommandAnswer generate_video_local(CommandContext& context);
CommandAnswer upscale_local(CommandContext& context);
CommandAnswer generate_canvas_animate(CommandContext& context);

}  // namespace zelvane::desktop::local_clients
