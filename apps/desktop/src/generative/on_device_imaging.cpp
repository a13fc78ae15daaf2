/*
 * Supplies the set of functions by which image generation learns whether a model is available and
 * makes an image.
 */
#include "zelvane/desktop/generative/on_device_imaging.h"

#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/local_ai/installed_models.h"

namespace zelvane::desktop::generative {

const OnDeviceImaging& on_device_imaging() {
  // Built once, on the first call; the reference stays valid until exit.
  static const OnDeviceImaging imaging{
      .model_available =
          [](const AppState& state) {
            return local_ai::image_gen_model_available(state.models_dir, state.machine.env);
          },
      .generate = &local_clients::generate_image_on_device,
  };
  return imaging;
}

}  // namespace zelvane::desktop::generative
