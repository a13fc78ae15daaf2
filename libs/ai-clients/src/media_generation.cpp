/*
 * Turns requests for music, video, upscaling, canvas animation and narration into JSON posts to
 * the local media server. Each entry point checks or normalises what it needs, fills a body
 * struct, serialises it through that struct's record description and posts it with a reply cap
 * suited to the result. Generated media comes back as bytes labelled with a content type, while
 * upscaling returns the path the server reports. Narration must resolve its engine before it loads
 * a saved voice, because the voice reference is looked up for that engine.
 */
#include "zelvane/ai_clients/media_generation.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "request_values.h"
#include "zelvane/ai_clients/loopback_client.h"
#include "zelvane/ai_clients/media_requests.h"
#include "zelvane/base/ascii_text.h"
#include "zelvane/base/utf8.h"
#include "zelvane/local_ai/model_catalogue.h"
#include "zelvane/local_ai/narration_engine.h"
#include "zelvane/local_ai/saved_voices.h"
#include "zelvane/media_store/project_media_paths.h"
#include "zelvane/net/reply_reading.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::ai_clients {
namespace {
// The request bodies, members in byte order of their keys.
struct MusicBody {
  // The functions below fill this struct, VideoBody, UpscaleBody and CanvasBody by position.
  // Reordering members means changing those initialisers too, and two neighbours of the same type
  // would swap without a compile error.
  double duration_seconds = 0;
  std::string prompt{};
};
struct VideoBody {
  double duration_seconds = 0;
  std::optional<std::string> image_base64{};
  std::string prompt{};
};
struct UpscaleBody {
  std::string input_path{};
  std::string kind{};
  std::uint32_t scale = 0;
};
// The upscale reply: any JSON; only a text "output_path" of an object counts.
struct UpscaleReply {
  std::optional<std::string> output_path{};
};
// height and width stand apart here because of the key order, so the initialiser in
// animate_canvas_on_device passes height well before width.
struct CanvasBody {
  std::string background_color{};
  double duration_seconds = 0;
  std::int32_t fps = 0;
  std::int32_t height = 0;
  std::vector<project_model::JsonBox> layers{};
  std::string preset{};
  std::string scene_exit{};
  std::int32_t width = 0;
};
// narrate_on_device sets these by name. The optional members stay unset unless the request
// supplies them, and the two reference members are filled together from one saved voice.
struct NarrationBody {
  double duration_seconds = 0;
  std::string engine{};
  std::optional<std::string> reference_audio_base64{};
  std::optional<std::string> reference_text{};
  std::optional<double> speed{};
  std::string text{};
  std::optional<std::string> voice{};
  std::string voice_instruction{};
};
}  // namespace
}  // namespace zelvane::ai_clients

namespace zelvane::project_model {
namespace {
using ai_clients::CanvasBody;
using ai_clients::MusicBody;
using ai_clients::NarrationBody;
using ai_clients::UpscaleBody;
using ai_clients::UpscaleReply;
using ai_clients::VideoBody;

constexpr Field<MusicBody> kMusicBodyFields[] = {
    field<&MusicBody::duration_seconds>("duration_seconds", Presence::Required),
    field<&MusicBody::prompt>("prompt", Presence::Required),
};
// The order is derived from the field table at compile time, as for the other bodies below, so the
// table is the one place to edit when a key is added.
constexpr auto kMusicBodyOrder = key_order(kMusicBodyFields);
constexpr RecordDesc<MusicBody> kMusicBodyDesc{"MusicBody", kMusicBodyFields, kMusicBodyOrder};

constexpr Field<VideoBody> kVideoBodyFields[] = {
    field<&VideoBody::duration_seconds>("duration_seconds", Presence::Required),
    field<&VideoBody::image_base64>("image_base64", Presence::Optional),
    field<&VideoBody::prompt>("prompt", Presence::Required),
};
constexpr auto kVideoBodyOrder = key_order(kVideoBodyFields);
constexpr RecordDesc<VideoBody> kVideoBodyDesc{"VideoBody", kVideoBodyFields, kVideoBodyOrder};

constexpr Field<UpscaleBody> kUpscaleBodyFields[] = {
    field<&UpscaleBody::input_path>("input_path", Presence::Required),
    field<&UpscaleBody::kind>("kind", Presence::Required),
    field<&UpscaleBody::scale>("scale", Presence::Required),
};
constexpr auto kUpscaleBodyOrder = key_order(kUpscaleBodyFields);
constexpr RecordDesc<UpscaleBody> kUpscaleBodyDesc{"UpscaleBody", kUpscaleBodyFields, kUpscaleBodyOrder};

constexpr Field<CanvasBody> kCanvasBodyFields[] = {
    field<&CanvasBody::background_color>("background_color", Presence::Required),
    field<&CanvasBody::duration_seconds>("duration_seconds", Presence::Required),
    field<&CanvasBody::fps>("fps", Presence::Required),
    field<&CanvasBody::height>("height", Presence::Required),
    field<&CanvasBody::layers>("layers", Presence::Required),
    field<&CanvasBody::preset>("preset", Presence::Required),
    field<&CanvasBody::scene_exit>("scene_exit", Presence::Required),
    field<&CanvasBody::width>("width", Presence::Required),
};
constexpr auto kCanvasBodyOrder = key_order(kCanvasBodyFields);
constexpr RecordDesc<CanvasBody> kCanvasBodyDesc{"CanvasBody", kCanvasBodyFields, kCanvasBodyOrder};

constexpr Field<NarrationBody> kNarrationBodyFields[] = {
    field<&NarrationBody::duration_seconds>("duration_seconds", Presence::Required),
    field<&NarrationBody::engine>("engine", Presence::Required),
    field<&NarrationBody::reference_audio_base64>("reference_audio_base64", Presence::Optional),
    field<&NarrationBody::reference_text>("reference_text", Presence::Optional),
    field<&NarrationBody::speed>("speed", Presence::Optional),
    field<&NarrationBody::text>("text", Presence::Required),
    field<&NarrationBody::voice>("voice", Presence::Optional),
    field<&NarrationBody::voice_instruction>("voice_instruction", Presence::Required),
};
constexpr auto kNarrationBodyOrder = key_order(kNarrationBodyFields);
constexpr RecordDesc<NarrationBody> kNarrationBodyDesc{"NarrationBody", kNarrationBodyFields, kNarrationBodyOrder};
}  // namespace

template <>
struct Codec<UpscaleReply> {
  // Reading does not fail on an unexpected shape: a JSON array or number leaves output_path unset
  // and still returns true. That lets upscale_on_device tell a reply that is not JSON from one
  // that is JSON but names no output.
  template <class Src>
  static bool read(UpscaleReply& out, const Src& src, ReadContext&) {
    if (src.kind() != ValueKind::Object) return true;
    src.for_each_entry([&](std::string_view key, const Src& value) {
      if (key != "output_path") return true;
      std::string text;
      ReadContext inner;
      // The text is read with a context of its own, so a failure there does not touch the caller's
      // context. If the key comes up more than once the last one decides: "a.png" followed by 5
      // ends with output_path unset.
      if (value.kind() == ValueKind::String && Codec<std::string>::read(text, value, inner)) {
        out.output_path = std::move(text);
      } else {
        out.output_path.reset();
      }
      return true;
    });
    return true;
  }
};
}  // namespace zelvane::project_model

namespace zelvane::ai_clients {
namespace {

// These limits cover the HTTP exchange alone. Waiting for the media server to start happens
// earlier, in ensure_media_server, and is not counted against them, so a call can take longer than
// its limit.
constexpr std::chrono::milliseconds kMusicLimit = std::chrono::seconds{900};
constexpr std::chrono::milliseconds kVideoLimit = std::chrono::seconds{3600};
constexpr std::chrono::milliseconds kUpscaleLimit = std::chrono::seconds{1800};
constexpr std::chrono::milliseconds kNarrationLimit = std::chrono::seconds{1800};

// Used as a test only: a prompt that passes is sent as the caller wrote it, with any surrounding
// white space.
bool blank_prompt(std::string_view text) { return base::trim_white_space(text).empty(); }

template <class Body>
std::string body_text(const project_model::RecordDesc<Body>& desc, const Body& body) {
  std::string text;
  project_model::write_record_text(desc, body, text);
  return text;
}

// Checks the models in the order listed and stops at the first that is refused, so with two
// missing the caller hears about the first one only.
std::expected<void, std::string> require_models(const local_ai::Runtime& runtime,
                                                std::initializer_list<std::string_view> ids) {
  for (const std::string_view id : ids) {
    if (auto gate = local_ai::require_local_model(runtime.models_dir, id, runtime.machine); !gate) {
      return std::unexpected(std::move(gate).error());
    }
  }
  return {};
}

// Joins a post's outcome to a payload: an error passes through unchanged, and bytes get the
// content type named by the caller, not one read from the reply's headers.
std::expected<cloud_services::MediaPayload, std::string> media_reply(std::expected<std::string, std::string> bytes,
                                                                     std::string_view content_type) {
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return cloud_services::media_payload(*bytes, content_type);
}

}  // namespace

std::expected<cloud_services::MediaPayload, std::string> generate_music_on_device(const OnDeviceMedia& host,
                                                                                  const std::string& prompt,
                                                                                  float duration_seconds) {
  if (blank_prompt(prompt))
    return std::unexpected(std::string("Music generation needs a description of the track you want."));
  if (auto gate = require_models(host.runtime, {"ace_step_3b"}); !gate) return std::unexpected(std::move(gate).error());
  // Durations are held to 1 to 120 seconds without telling the caller: 0.2 is sent as 1 and 300 as
  // 120.
  const MusicBody body{static_cast<double>(std::clamp(duration_seconds, 1.0f, 120.0f)), prompt};
  return media_reply(post_media_json(host.servers, "/t2m", body_text(project_model::kMusicBodyDesc, body), kMusicLimit,
                                     kAudioReplyBytes),
                     "audio/wav");
}

std::expected<cloud_services::MediaPayload, std::string> generate_video_on_device(
    const OnDeviceMedia& host, const std::string& prompt, float duration_seconds,
    const std::optional<std::string>& image) {
  if (blank_prompt(prompt))
    return std::unexpected(std::string("Video generation needs a description of the clip you want."));
  // Both models are needed whether or not a start image is given, so the gate runs before the path
  // is chosen.
  if (auto gate = require_models(host.runtime, {"minimax_h3_video", "sd_runtime"}); !gate) {
    return std::unexpected(std::move(gate).error());
  }
  // Clips are held to 1 to 6 seconds, so a request for 10 is sent as 6. The image starts out unset
  // and is added below if there is one.
  VideoBody body{static_cast<double>(std::clamp(duration_seconds, 1.0f, 6.0f)), std::nullopt, prompt};
  std::string_view path = "/t2v";
  // An image that holds no text counts as none, and the request stays on /t2v. The path and the
  // member change together: /i2v is posted only with image_base64 set.
  if (holds_text(image)) {
    body.image_base64 = image;
    path = "/i2v";
  }
  return media_reply(post_media_json(host.servers, path, body_text(project_model::kVideoBodyDesc, body), kVideoLimit,
                                     kVideoReplyBytes),
                     "video/mp4");
}

// The checks run from cheap to costly for the caller to put right: the kind, the file, where it
// lies, the model, then the scale. No request is sent until all have passed.
std::expected<std::string, std::string> upscale_on_device(const OnDeviceMedia& host,
                                                          const media_store::ProjectStorage& storage,
                                                          const std::string& input_path, std::uint32_t scale,
                                                          const std::string& kind) {
  // Case and surrounding white space do not matter: " Video " becomes "video", and this normalised
  // word is what the messages and the request carry.
  const std::string normalised = base::ascii_lower(base::trim_white_space(kind));
  if (normalised != "image" && normalised != "video") {
    return std::unexpected(fmt::format(R"(Unknown upscale kind "{}". Expected "image" or "video".)", normalised));
  }
  std::error_code ec;
  // The error_code overload keeps a failed lookup from throwing; its status is not that of a
  // regular file, so it ends in the same message as a missing path or a directory.
  if (!std::filesystem::is_regular_file(std::filesystem::status(input_path, ec))) {
    return std::unexpected("Upscale input not found: " + input_path);
  }
  // The server writes its copy beside the input: only media of a project or
  // of the assistant's folder.
  auto admitted = media_store::resolve_media_input(storage, input_path);
  if (!admitted) return std::unexpected(std::move(admitted).error());
  if (auto gate = require_models(host.runtime, {"real_esrgan_x4"}); !gate)
    return std::unexpected(std::move(gate).error());
  // The cap depends on the kind: a scale of 3 passes for an image but is refused for a video.
  const std::uint32_t largest = normalised == "image" ? 4 : 2;
  if (scale > largest) {
    return std::unexpected(
        fmt::format("Upscaling {}s is capped at {}x on this device (you asked for {}x).", normalised, largest, scale));
  }
  // Small scales are raised and not refused: 0, 1 and 2 all become 2, while 3 and 4, which get
  // here for images only, are sent as they are. The path sent is the one resolve_media_input
  // returned, not the caller's text.
  const UpscaleBody body{admitted->string(), normalised, scale < 3 ? 2u : scale};
  auto reply = post_media_json(host.servers, "/upscale", body_text(project_model::kUpscaleBodyDesc, body),
                               kUpscaleLimit, kJsonReplyBytes);
  if (!reply) return std::unexpected(std::move(reply).error());
  // Two failures are kept apart here. A body that does not parse gives the "not JSON" message with
  // the parser's reason, while one such as {"ok":true} parses and then fails for want of
  // output_path.
  auto upscaled = net::read_reply<UpscaleReply>(*reply);
  if (!upscaled) return std::unexpected("Upscale response was not JSON: " + upscaled.error());
  if (!upscaled->output_path) return std::unexpected(std::string("Upscale response missing output_path"));
  return std::move(*upscaled->output_path);
}

// No model is required here and the duration is not clamped, unlike music and video. Unset options
// fall back to a white background, 24 frames a second and a "fade_out" exit.
std::expected<cloud_services::MediaPayload, std::string> animate_canvas_on_device(const OnDeviceMedia& host,
                                                                                  const CanvasAnimateRequest& request) {
  const CanvasBody body{request.background_color.value_or("#ffffff"),
                        static_cast<double>(request.duration_seconds),
                        request.fps.value_or(24),
                        request.height,
                        request.layers,
                        request.preset,
                        request.scene_exit.value_or("fade_out"),
                        request.width};
  // The path is neither /t2i nor /i2i, so post_media_bytes applies its general media time limit
  // and its video reply cap.
  return media_reply(post_media_bytes(host.servers, "/canvas-animate", body_text(project_model::kCanvasBodyDesc, body)),
                     "video/mp4");
}

std::expected<cloud_services::MediaPayload, std::string> narrate_on_device(const OnDeviceMedia& host,
                                                                           const cloud_services::NarrationArgs& args) {
  // An unset engine is resolved as "auto". The body then carries the resolver's answer, so the
  // server gets the engine chosen on this side.
  auto engine =
      local_ai::resolve_tts_engine(host.runtime.models_dir, args.engine.value_or("auto"), host.runtime.machine);
  if (!engine) return std::unexpected(std::move(engine).error());
  NarrationBody body;
  body.duration_seconds = static_cast<double>(args.duration_seconds);
  body.engine = std::move(*engine);
  body.text = args.text;
  body.voice_instruction = args.voice_instruction;
  if (holds_text(args.voice)) body.voice = args.voice;
  body.speed = widened_f32(args.speed);
  // The lookup uses body.engine, so it must stay after the assignment above. A saved voice that
  // fails to load ends the call; narration does not go on with a default voice. A plain voice name
  // set earlier stays in the body beside the reference.
  if (holds_text(args.saved_voice_id)) {
    auto reference = local_ai::load_saved_voice_reference(host.runtime.config_path, *args.saved_voice_id, body.engine);
    if (!reference) return std::unexpected(std::move(reference).error());
    body.reference_audio_base64 = std::move(reference->audio_base64);
    body.reference_text = std::move(reference->transcript);
  }
  return media_reply(post_media_json(host.servers, "/tts", body_text(project_model::kNarrationBodyDesc, body),
                                     kNarrationLimit, kAudioReplyBytes),
                     "audio/wav");
}

// Narrates a script as separate lines. Unlike narrate_on_device it checks the settings switch
// itself and takes its time limit from the caller.
std::expected<TtsSegmentsResult, std::string> synthesize_tts_segments(const OnDeviceMedia& host, bool switched_on,
                                                                      const TtsSegmentsRequest& request,
                                                                      std::chrono::milliseconds limit) {
  if (!switched_on) {
    return std::unexpected(std::string(
        "On-device narration is turned off in Settings. Turn it back on to narrate a script — narration runs on "
        "your device only."));
  }
  TtsSegmentsBody body;
  for (const auto& line : request.lines) {
    // Lines are trimmed and blank ones dropped: "  Hi ", "" and a lone tab leave just "Hi".
    // Positions in body.lines can therefore differ from those in request.lines.
    const std::string_view trimmed = base::trim_white_space(line);
    if (!trimmed.empty()) body.lines.emplace_back(trimmed);
  }
  // Tested after trimming, so a script made up of blank lines is refused like an empty one, before
  // any engine is resolved.
  if (body.lines.empty()) return std::unexpected(std::string("Narration needs at least one line of script."));
  const local_ai::Runtime& runtime = host.runtime;
  auto engine = local_ai::resolve_tts_engine(runtime.models_dir, request.engine.value_or("auto"), runtime.machine);
  if (!engine) return std::unexpected(std::move(engine).error());
  body.engine = std::move(*engine);
  if (holds_text(request.voice)) body.voice = request.voice;
  body.speed = widened_f32(request.speed);
  body.gap_seconds = widened_f32(request.gap_seconds);
  // As in narrate_on_device, the reference is loaded for the resolved engine, so body.engine has
  // to be set by now.
  if (holds_text(request.saved_voice_id)) {
    auto reference = local_ai::load_saved_voice_reference(runtime.config_path, *request.saved_voice_id, body.engine);
    if (!reference) return std::unexpected(std::move(reference).error());
    body.reference_audio_base64 = std::move(reference->audio_base64);
    body.reference_text = std::move(reference->transcript);
  }
  return post_tts_segments(host.servers, body, limit);
}

}  // namespace zelvane::ai_clients
