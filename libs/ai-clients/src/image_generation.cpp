/*
 * Generates images through the local media server and reports whether this machine can do so.
 * generate_image_on_device passes the settings switch and the model gate first, then fills one
 * request body that serves both text-to-image and image-to-image, and wraps the returned bytes as
 * a JPEG payload. image_gen_capability_json gathers memory, installed models and graphics hardware
 * into one record for display or decisions elsewhere. on_device_imaging bundles the generator with
 * a model check so that callers can reach both through one table.
 */
#include "zelvane/ai_clients/image_generation.h"

#include <algorithm>
#include <string_view>

#include "zelvane/ai_clients/media_requests.h"
#include "zelvane/local_ai/gpu_info_codec.h"
#include "zelvane/local_ai/installed_models.h"
#include "zelvane/local_ai/model_catalogue.h"

namespace zelvane::ai_clients {
namespace {
// The /t2i and /i2i body; the two members of /i2i alone are optional.
struct ImageRequestBody {
  std::optional<double> denoising_strength{};
  std::uint32_t height = 0;
  std::optional<std::string> image_base64{};
  std::string model{};
  std::string prompt{};
  std::uint32_t width = 0;
};

// min_ram_mb and max_scene_width are never assigned after construction: their defaults are the
// values reported. The other members are filled in by image_gen_capability_json.
struct ImageGenCapability {
  std::uint64_t total_ram_mb = 0;
  std::uint64_t min_ram_mb = kImageGenMinRamMb;
  bool local_available = false;
  bool models_installed = false;
  std::uint32_t max_scene_width = kMaxImageSide;
  local_ai::GpuInfo gpu{};
};
}  // namespace
}  // namespace zelvane::ai_clients

namespace zelvane::project_model {
namespace {
using ai_clients::ImageGenCapability;
using ai_clients::ImageRequestBody;

constexpr Field<ImageRequestBody> kImageRequestBodyFields[] = {
    field<&ImageRequestBody::denoising_strength>("denoising_strength", Presence::Optional),
    field<&ImageRequestBody::height>("height", Presence::Required),
    field<&ImageRequestBody::image_base64>("image_base64", Presence::Optional),
    field<&ImageRequestBody::model>("model", Presence::Required),
    field<&ImageRequestBody::prompt>("prompt", Presence::Required),
    field<&ImageRequestBody::width>("width", Presence::Required),
};
// Computed at compile time from the table above, so a field added there needs no second edit here.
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

namespace zelvane::ai_clients {
namespace {

// Picks between the two installed model sizes. Without the 9b model the answer is "4b", and the
// graphics hardware is not even probed. With it, "9b" is chosen if the GPU supports the high tier
// or if there is no 4b model to fall back on. So both installed on a GPU below that tier, or with
// none detected, gives "4b".
std::string image_model_word(const local_ai::Runtime& runtime) {
  const auto& env = runtime.machine.env;
  if (!local_ai::flux_klein_9b_installed(runtime.models_dir, env)) return "4b";
  const auto gpu = runtime.machine.detect_gpu(env);
  const bool small_installed = local_ai::flux_klein_4b_installed(runtime.models_dir, env);
  return (gpu && gpu->supports_image_high_tier) || !small_installed ? "9b" : "4b";
}

}  // namespace

std::expected<cloud_services::MediaPayload, std::string> generate_image_on_device(const OnDeviceMedia& host,
                                                                                  bool switched_on,
                                                                                  const OnDeviceImageRequest& request) {
  if (!switched_on) {
    return std::unexpected(std::string(
        "On-device image generation is turned off in Settings. Turn it back on to generate images — image generation "
        "runs on your device only, there is no cloud fallback."));
  }
  const local_ai::Runtime& runtime = host.runtime;
  if (auto gate = local_ai::require_local_model(runtime.models_dir, "flux_klein_4b", runtime.machine); !gate) {
    return std::unexpected(std::move(gate).error());
  }
  ImageRequestBody body;
  // Sides out of range are pulled to the nearest bound, not refused, so the picture can differ in
  // size and proportion from what was asked for.
  body.width = std::clamp(request.width, kMinImageSide, kMaxImageSide);
  body.height = std::clamp(request.height, kMinImageSide, kMaxImageSide);
  body.model = image_model_word(runtime);
  body.prompt = request.prompt;
  std::string_view path = "/t2i";
  // The presence of a character image alone selects /i2i. Without one, anchor_strength is ignored
  // and both optional members stay unset.
  if (request.character_image_base64) {
    path = "/i2i";
    body.image_base64 = request.character_image_base64;
    // The strength widens from float to double, so the default 0.4f becomes about 0.400000006, not
    // the double 0.4.
    body.denoising_strength = static_cast<double>(request.anchor_strength.value_or(0.4f));
  }
  std::string text;
  project_model::write_record_text(project_model::kImageRequestBodyDesc, body, text);
  // No time limit is passed: post_media_bytes recognises both paths as image work and applies its
  // image limit and reply cap.
  auto bytes = post_media_bytes(host.servers, path, std::move(text));
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return cloud_services::media_payload(*bytes, "image/jpeg");
}

std::string image_gen_capability_json(const local_ai::Runtime& runtime, bool switched_on) {
  ImageGenCapability capability;
  capability.total_ram_mb = runtime.machine.total_ram_mb();
  capability.models_installed = local_ai::image_gen_model_available(runtime.models_dir, runtime.machine.env);
  // A machine with no detected GPU still yields a full record, with vendor "unknown" and the other
  // GPU members at their defaults.
  if (auto gpu = runtime.machine.detect_gpu(runtime.machine.env)) {
    capability.gpu = std::move(*gpu);
  } else {
    capability.gpu.vendor = "unknown";
  }
  // All three conditions must hold, and memory exactly at the minimum passes. models_installed is
  // reported apart from the switch, so turning the feature off gives models_installed true with
  // local_available false when the models are there.
  capability.local_available =
      switched_on && capability.models_installed && capability.total_ram_mb >= kImageGenMinRamMb;
  std::string out;
  // Declaration order puts total_ram_mb first and gpu last; the table is not sorted by key.
  project_model::write_record_text(project_model::kImageGenCapabilityDesc, capability, out,
                                   project_model::KeyOrder::Declaration);
  return out;
}

const OnDeviceImaging& on_device_imaging() {
  // Built once on first use and kept until the program ends, so callers may hold the returned
  // reference.
  static const OnDeviceImaging imaging{
      .model_available =
          [](const local_ai::Runtime& runtime) {
            return local_ai::image_gen_model_available(runtime.models_dir, runtime.machine.env);
          },
      .generate = &generate_image_on_device,
  };
  return imaging;
}

}  // namespace zelvane::ai_clients
