#pragma once
// Still images generated on this computer by the local media server (the
// FLUX klein model, 4B or 9B), and whether this machine can do it.
//
//   generate_image            async (state) {prompt, characterImageBase64?, width (u32),
//                             height (u32), anchorStrength? (f32)} -> MediaPayload
//   get_image_gen_capability  sync (state) -> {"total_ram_mb","min_ram_mb" (8000),
//                             "local_available","models_installed","max_scene_width"
//                             (1280),"gpu": GpuInfo (vendor "unknown" without a card)}
//
// generate_image_on_device, the body of generate_image and of the production
// pipeline's images, in this order:
//   local_image_gen_enabled off   "On-device image generation is turned off in
//                                 Settings. Turn it back on to generate images —
//                                 image generation runs on your device only, there is
//                                 no cloud fallback." (no check, no request, no start)
//   require_local_model("flux_klein_4b")   its message unchanged
//   width and height each clamped to 256..1280 (the aspect is not kept)
//   the model: "9b" when the 9B set is installed and either the GPU is rated for
//   the high tier or the 4B set is missing, else "4b"; the GPU is asked only
//   when the 9B set is installed
//   no character image: POST /t2i {"height","model","prompt","width"}; with one
//   (an empty text too): POST /i2i {"denoising_strength" (the anchor strength,
//   else 0.4, widened: 0.4000000059604645; null when not finite),"height",
//   "image_base64","model","prompt","width"}, through post_media_bytes
//   (ai_clients/media_requests.h; its messages unchanged)
//   the reply's bytes in base64, content type "image/jpeg" whatever they hold
//
// local_available = the switch on, an image model installed and at least 8000
// MB of memory; the GPU plays no part in it. Neither body keeps state. Any
// thread; the machine checks block it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "zelvane/cloud_services/media_payload.h"
#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {
class CommandContext;
struct AppState;
}  // namespace zelvane::desktop

namespace zelvane::desktop::local_clients {

inline constexpr std::uint32_t kMinImageSide = 256;
inline constexpr std::uint32_t kMaxImageSide = 1280;
inline constexpr std::uint64_t kImageGenMinRamMb = 8000;

struct OnDeviceImageRequest {
  std::string prompt{};
  std::optional<std::string> character_image_base64{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<float> anchor_strength{};
};

[[nodiscard]] std::expected<cloud_services::MediaPayload, std::string> generate_image_on_device(
    AppState& state, const OnDeviceImageRequest& request);

// The capability answer as compact JSON text.
[[nodiscard]] std::string image_gen_capability_json(AppState& state);

CommandAnswer generate_image(CommandContext& context);
CommandAnswer get_image_gen_capability(CommandContext& context);

}  // namespace zelvane::desktop::local_clients
