#pragma once
// Music, video clips, upscaled media, animated canvas clips and narrations,
// made on this computer by the local media server. Every check
// runs before the server is contacted, in the order given, and the first
// message ends the call; then the sender's messages (ai_clients/media_requests.h) pass
// unchanged. Bodies are JSON objects with their keys in byte order; f32
// values are widened (0.1 goes out as 0.10000000149011612), null when not
// finite; texts go out as received, also where a check trims them.
//
//   generate_music_on_device  prompt, duration -> MediaPayload "audio/wav"
//       a blank prompt "Music generation needs a description of the track you want."
//       require_local_model("ace_step_3b"); the duration clamped to 1..120
//       POST /t2m {"duration_seconds","prompt"}, limit 900 s
//   generate_video_on_device  prompt, duration, image? -> MediaPayload "video/mp4"
//       a blank prompt "Video generation needs a description of the clip you want."
//       require_local_model("minimax_h3_video"), then ("sd_runtime"); the duration clamped to 1..6
//       POST /t2v {"duration_seconds","prompt"}, or with an image that has text
//       /i2v with "image_base64" too; limit 3600 s
//   upscale_on_device        input path, scale, kind -> the output path
//       the kind trimmed and lower-cased, else "Unknown upscale kind \"K\". Expected \"image\" or \"video\"."
//       the input not a file (links followed) "Upscale input not found: " + the input path
//       a file outside a project's media and the agent temp folder: resolve_media_input's
//       message (media_store/project_media_paths.h); its canonical path is what is sent
//       require_local_model("real_esrgan_x4")
//       a scale above 4 (image) or 2 (video) "Upscaling videos is capped at 2x on this
//       device (you asked for 4x)."; 0, 1 and 2 are sent as 2
//       POST /upscale {"input_path","kind","scale"}, limit 1800 s; the reply
//       {"output_path": text}, else "Upscale response was not JSON: " + the
//       parser's description, or "Upscale response missing output_path"
//   animate_canvas_on_device  CanvasAnimateRequest -> MediaPayload "video/mp4"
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
// synthesize_tts_segments, the narration of several lines, in this order,
// stopping at the first message (`switched_on` is the host's
// local_tts_enabled setting):
//   switched off           "On-device narration is turned off in Settings. Turn it back
//                          on to narrate a script — narration runs on your device only."
//   no line with text      "Narration needs at least one line of script."
//   resolve_tts_engine     of the engine argument, or "auto" (its message unchanged)
//   a savedVoiceId with text  load_saved_voice_reference (the id untrimmed; its message)
//   post_tts_segments      (narration_segments.h; its messages unchanged)
// The body: the settled engine id, the lines each trimmed (empty ones left
// out), the saved voice's audio and transcript, the voice untrimmed when it
// has text, speed and gap widened from f32 (0.4 as 0.4000000059604645).
//
// Any thread; the machine checks block it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "zelvane/ai_clients/narration_segments.h"
#include "zelvane/ai_clients/on_device_media.h"
#include "zelvane/cloud_services/media_payload.h"
#include "zelvane/cloud_services/narration.h"
#include "zelvane/media_store/project_media_paths.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::ai_clients {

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

struct TtsSegmentsRequest {
  std::vector<std::string> lines{};
  std::optional<std::string> engine{};
  std::optional<std::string> voice{};
  std::optional<float> speed{};
  std::optional<float> gap_seconds{};
  std::optional<std::string> saved_voice_id{};
};

[[nodiscard]] std::expected<cloud_services::MediaPayload, std::string> generate_music_on_device(
    const OnDeviceMedia& host, const std::string& prompt, float duration_seconds);
[[nodiscard]] std::expected<cloud_services::MediaPayload, std::string> generate_video_on_device(
    const OnDeviceMedia& host, const std::string& prompt, float duration_seconds,
    const std::optional<std::string>& image);
// `storage`: where the project media lie that an input may come from.
[[nodiscard]] std::expected<std::string, std::string> upscale_on_device(const OnDeviceMedia& host,
                                                                        const media_store::ProjectStorage& storage,
                                                                        const std::string& input_path,
                                                                        std::uint32_t scale, const std::string& kind);
[[nodiscard]] std::expected<cloud_services::MediaPayload, std::string> animate_canvas_on_device(
    const OnDeviceMedia& host, const CanvasAnimateRequest& request);
[[nodiscard]] std::expected<cloud_services::MediaPayload, std::string> narrate_on_device(
    const OnDeviceMedia& host, const cloud_services::NarrationArgs& args);
[[nodiscard]] std::expected<TtsSegmentsResult, std::string> synthesize_tts_segments(
    const OnDeviceMedia& host, bool switched_on, const TtsSegmentsRequest& request,
    std::chrono::milliseconds limit = kTtsSegmentsLimit);

}  // namespace zelvane::ai_clients
