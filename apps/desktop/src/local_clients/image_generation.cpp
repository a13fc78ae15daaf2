/*
 * Generates images through the local media server and reports whether this machine can do so. A
 * request passes the settings switch and the installed-model gate before a body is built, posted
 * to /t2i or /i2i, and returned as a media payload. The capability report looks at the same
 * switch, the installed models, the memory and the GPU, but gives its findings as fields instead
 * of refusing. Both read the switch from the config under its lock, and both use the state's
 * models folder and machine.
 */
#include "zelvane/desktop/local_clients/image_generation.h"

#include <algorithm>

#include "zelvane/ai_clients/media_requests.h"
#include "zelvane/desktop/local_clients/local_clients_commands.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/local_ai/gpu_info_codec.h"
#include "zelvane/local_ai/installed_models.h"
#include "zelvane/local_ai/model_catalogue.h"

namespace zelvane::desktop::local_clients {
namespace {
// The /t2i and /i2i body; the two members of /i2i alone are optional.
struct ImageRequestBody {
  // Set together with image_base64 or not at all; without a character image neither is filled in.
  std::optional<double> denoising_strength{};
  std::uint32_t height = 0;
  std::optional<std::string> image_base64{};
  std::string model{};
  std::string prompt{};
  std::uint32_t width = 0;
};

// The minimum memory and the largest width are constants sent along with the measured values, so
// the window need not hold its own copies of them.
struct ImageGenCapability {
  std::uint64_t total_ram_mb = 0;
  std::uint64_t min_ram_mb = kImageGenMinRamMb;
  bool local_available = false;
  bool models_installed = false;
  std::uint32_t max_scene_width = kMaxImageSide;
  local_ai::GpuInfo gpu{};
};
}  // namespace
}  // namespace zelvane::desktop::local_clients

namespace zelvane::project_model {
namespace {
using desktop::local_clients::ImageGenCapability;
using desktop::local_clients::ImageRequestBody;

// Listed in alphabetical order of the keys, as are the members of the struct.
constexpr Field<ImageRequestBody> kImageRequestBodyFields[] = {
    field<&ImageRequestBody::denoising_strength>("denoising_strength", Presence::Optional),
    field<&ImageRequestBody::height>("height", Presence::Required),
    field<&ImageRequestBody::image_base64>("image_base64", Presence::Optional),
    field<&ImageRequestBody::model>("model", Presence::Required),
    field<&ImageRequestBody::prompt>("prompt", Presence::Required),
    field<&ImageRequestBody::width>("width", Presence::Required),
};
// A separate key order computed from the table. The request is written without naming a KeyOrder,
// unlike the capability report, which asks for declaration order.
constexpr auto kImageRequestBodyOrder = key_order(kImageRequestBodyFields);
constexpr RecordDesc<ImageRequestBody> kImageRequestBodyDesc{"ImageRequestBody", kImageRequestBodyFields,
                                                             kImageRequestBodyOrder};

constexpr Field<ImageGenCapability> kImageGenCapabilityFields[] = {
    field<&ImageGenCapability::total_ram_mb>("total_ram_mb", Presence::Required),
    field<&ImageGenCapability::min_ram_mb>("min_ram_mb", Presence::Required),
    field<&ImageGenCapability::local_available>("local_available", Presence::Required),
    field<&ImageGenCapability::models_installed>("models_installed", Presence::Required),
    field<&ImageGenCapability::max_scene_width>("max_scene_width", Presence::Required),
    field<&ImageGenCapability::gpu>("gpu", Presence::Required),
};
constexpr RecordDesc<ImageGenCapability> kImageGenCapabilityDesc{"ImageGenCapability", kImageGenCapabilityFields};
}  // namespace
}  // namespace zelvane::project_model

namespace zelvane::desktop::local_clients {
namespace {

// Copies the flag out, so the config lock ends with this function and is not held during a slow
// generation.
std::expected<bool, std::string> image_generation_enabled(AppState& state) {
  auto config = state.config.lock();
  if (!config) return std::unexpected(std::move(config).error());
  return (*config)->local_image_gen_enabled;
}

// Picks the larger model when it is installed and either the GPU supports the high tier or the
// small one is missing. With both installed and no GPU detected the word is "4b"; with only the 9b
// installed it is "9b" even without a GPU.
std::string image_model_word(AppState& state) {
  const auto& env = state.machine.env;
  // Returning here also saves the GPU detection, which could not change the choice.
  if (!local_ai::flux_klein_9b_installed(state.models_dir, env)) return "4b";
  const auto gpu = state.machine.detect_gpu(env);
  const bool small_installed = local_ai::flux_klein_4b_installed(state.models_dir, env);
  return (gpu && gpu->supports_image_high_tier) || !small_installed ? "9b" : "4b";
}

}  // namespace

// The checks run from the user's switch to the installed model, so someone who turned generation
// off is told that and not that a model is missing.
std::expected<cloud_services::MediaPayload, std::string> generate_image_on_device(AppState& state,
                                                                                  const OnDeviceImageRequest& request) {
  auto enabled = image_generation_enabled(state);
  if (!enabled) return std::unexpected(std::move(enabled).error());
  if (!*enabled) {
    return std::unexpected(std::string(
        "On-device image generation is turned off in Settings. Turn it back on to generate images — image generation "
        "runs on your device only, there is no cloud fallback."));
  }
  if (auto gate = local_ai::require_local_model(state.models_dir, "flux_klein_4b", state.machine); !gate) {
    return std::unexpected(std::move(gate).error());
  }
  ImageRequestBody body;
  // Sizes out of range are moved to the nearest limit, not refused: a width of 0 becomes
  // kMinImageSide. The two sides are clamped separately, so an extreme request can come out with
  // another aspect ratio.
  body.width = std::clamp(request.width, kMinImageSide, kMaxImageSide);
  body.height = std::clamp(request.height, kMinImageSide, kMaxImageSide);
  body.model = image_model_word(state);
  body.prompt = request.prompt;
  std::string_view path = "/t2i";
  // The character image alone decides the endpoint. An anchor strength given without one is
  // ignored, because /t2i gets no denoising_strength.
  if (request.character_image_base64) {
    path = "/i2i";
    body.image_base64 = request.character_image_base64;
    // Without a given strength 0.4f is used. Widening a float to double keeps its rounding, so the
    // value is about 0.400000006 and not exactly 0.4.
    body.denoising_strength = static_cast<double>(request.anchor_strength.value_or(0.4f));
  }
  std::string text;
  project_model::write_record_text(project_model::kImageRequestBodyDesc, body, text);
  auto bytes = ai_clients::post_media_bytes(local_servers(state), path, std::move(text));
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return cloud_services::media_payload(*bytes, "image/jpeg");
}

// Has no error path: what cannot be found out is reported as not available or unknown, so the
// window still gets a full record.
std::string image_gen_capability_json(AppState& state) {
  ImageGenCapability capability;
  // A config that cannot be locked counts as switched off, which makes local_available false
  // below.
  const bool enabled = image_generation_enabled(state).value_or(false);
  capability.total_ram_mb = state.machine.total_ram_mb();
  capability.models_installed = local_ai::image_gen_model_available(state.models_dir, state.machine.env);
  if (auto gpu = state.machine.detect_gpu(state.machine.env)) {
    capability.gpu = std::move(*gpu);
  } else {
    // Set by hand because gpu still holds its defaults when no GPU is detected.
    capability.gpu.vendor = "unknown";
  }
  // All three must hold, and memory equal to the minimum is enough. With the switch off,
  // models_installed can still be true while this is false, which lets the window tell the two
  // cases apart.
  capability.local_available = enabled && capability.models_installed && capability.total_ram_mb >= kImageGenMinRamMb;
  std::string out;
  project_model::write_record_text(project_model::kImageGenCapabilityDesc, capability, out,
                                   project_model::KeyOrder::Declaration);
  return out;
}

// Reads the arguments one by one and rejects on the first bad one, so no generation starts from a
// half-filled request.
CommandAnswer generate_image(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  OnDeviceImageRequest request;
  auto prompt = codec_arg<std::string>(context, "prompt");
  if (!prompt) return CommandAnswer::rejected(std::move(prompt).error());
  request.prompt = std::move(*prompt);
  auto character = optional_codec_arg<std::string>(context, "characterImageBase64");
  // Rejects an argument that is present but unreadable; an absent one is no error and leaves the
  // request without a character image.
  if (!character) return CommandAnswer::rejected(std::move(character).error());
  request.character_image_base64 = std::move(*character);
  auto width = codec_arg<std::uint32_t>(context, "width");
  if (!width) return CommandAnswer::rejected(std::move(width).error());
  request.width = *width;
  auto height = codec_arg<std::uint32_t>(context, "height");
  if (!height) return CommandAnswer::rejected(std::move(height).error());
  request.height = *height;
  auto strength = optional_codec_arg<float>(context, "anchorStrength");
  if (!strength) return CommandAnswer::rejected(std::move(strength).error());
  request.anchor_strength = *strength;
  auto payload = generate_image_on_device(**state, request);
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  std::string out;
  cloud_services::append_media_payload_json(out, *payload);
  return CommandAnswer::json(std::move(out));
}

// Can be rejected only for lack of the state, since the report itself does not fail.
CommandAnswer get_image_gen_capability(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  return CommandAnswer::json(image_gen_capability_json(**state));
}

}  // namespace zelvane::desktop::local_clients
