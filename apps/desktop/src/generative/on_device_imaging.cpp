#include "zelvane/desktop/generative/on_device_imaging.h"

namespace zelvane::desktop::generative {

const OnDeviceImaging& on_device_imaging() {
  // The local AI runtime plugs its image_gen_model_available and
  // generate_image_on_device in here.
  static const OnDeviceImaging imaging{
      .model_available = [](const std::filesystem::path&) { return false; },
      .generate = [](AppState&, const OnDeviceImageRequest&) -> std::expected<cloud::MediaPayload, std::string> {
        return std::unexpected(std::string("on-device image generation not available in this build"));
      },
  };
  return imaging;
}

}  // namespace zelvane::desktop::generative
