#pragma once
// Still images generated on this computer by the local media server (the
// FLUX klein model, 4B or 9B), and whether this machine can do it.
//
// generate_image_on_device, in this order (`switched_on` is the host's
// local_image_gen_enabled setting):
//   switched off                  "On-device image generation is turned off in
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
// image_gen_capability_json: {"total_ram_mb","min_ram_mb" (8000),
// "local_available","models_installed","max_scene_width" (1280),"gpu": GpuInfo
// (vendor "unknown" without a card)}; local_available = the switch on, an
// image model installed and at least 8000 MB of memory; the GPU plays no part
// in it.
//
// OnDeviceImaging is what the production and provider commands need of this:
// whether an image model is installed, and the making of one image. They take
// it as a parameter (tests hand them fakes); the program passes
// on_device_imaging(): image_gen_model_available under the runtime's models
// folder and environment, and generate_image_on_device.
//
// Nothing here keeps state. Any thread, any number at once; the machine checks
// and the request block it.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "zelvane/ai_clients/on_device_media.h"
#include "zelvane/cloud_services/media_payload.h"
#include "zelvane/local_ai/runtime.h"

namespace zelvane::ai_clients {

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
    const OnDeviceMedia& host, bool switched_on, const OnDeviceImageRequest& request);

// The capability answer as compact JSON text.
[[nodiscard]] std::string image_gen_capability_json(const local_ai::Runtime& runtime, bool switched_on);

struct OnDeviceImaging {
  // True when an image model is installed for the runtime's models folder.
  std::function<bool(const local_ai::Runtime& runtime)> model_available{};
  // A JPEG MediaPayload, or the generator's message unchanged.
  std::function<std::expected<cloud_services::MediaPayload, std::string>(const OnDeviceMedia& host, bool switched_on,
                                                                         const OnDeviceImageRequest& request)>
      generate{};
};

// The program's own.
[[nodiscard]] const OnDeviceImaging& on_device_imaging();

}  // namespace zelvane::ai_clients
