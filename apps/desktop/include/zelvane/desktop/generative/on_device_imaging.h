#pragma once
// What the production and provider commands need of on-device image
// generation, which the local AI family provides: whether an image model is
// installed, and the making of one image. The commands' bodies take it as a
// parameter (tests hand them fakes); the program passes on_device_imaging().
//
// on_device_imaging() is the local AI family's: the installed check of the
// image models (local_ai::image_gen_model_available, under the state's models
// folder and environment) and local_clients::generate_image_on_device.
//
// Both may be called from any thread, any number at once; generate blocks its
// thread until the image is made.

#include <expected>
#include <functional>
#include <string>

#include "zelvane/cloud_services/media_payload.h"
#include "zelvane/desktop/local_clients/image_generation.h"

namespace zelvane::desktop {
struct AppState;
}

namespace zelvane::desktop::generative {

using local_clients::OnDeviceImageRequest;

struct OnDeviceImaging {
  // True when an image model is installed for the state's models folder.
  std::function<bool(const AppState& state)> model_available{};
  // A JPEG MediaPayload, or the generator's message unchanged.
  std::function<std::expected<cloud_services::MediaPayload, std::string>(AppState& state,
                                                                         const OnDeviceImageRequest& request)>
      generate{};
};

// The program's own.
[[nodiscard]] const OnDeviceImaging& on_device_imaging();

}  // namespace zelvane::desktop::generative
