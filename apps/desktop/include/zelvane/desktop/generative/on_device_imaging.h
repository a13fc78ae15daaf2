#pragma once
// What the production and provider commands need of on-device image
// generation, which the local AI family provides: whether an image model is
// installed, and the making of one image. The commands' bodies take it as a
// parameter (tests hand them fakes); the program passes on_device_imaging().
//
// In this build the local AI runtime is not there yet: model_available
// answers false, and generate fails with "on-device image generation not
// available in this build" without sending anything.
//
// Both may be called from any thread, any number at once; generate blocks its
// thread until the image is made.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "zelvane/desktop/cloud/media_payload.h"

namespace zelvane::desktop {
struct AppState;
}

namespace zelvane::desktop::generative {

struct OnDeviceImageRequest {
  std::string prompt{};
  std::optional<std::string> character_image_base64{};  // none: text to image
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<float> anchor_strength{};
};

struct OnDeviceImaging {
  // True when an image model is installed under (or beside) the models folder.
  std::function<bool(const std::filesystem::path& models_dir)> model_available{};
  // A JPEG MediaPayload, or the generator's message unchanged.
  std::function<std::expected<cloud::MediaPayload, std::string>(AppState& state, const OnDeviceImageRequest& request)>
      generate{};
};

// The program's own.
[[nodiscard]] const OnDeviceImaging& on_device_imaging();

}  // namespace zelvane::desktop::generative
