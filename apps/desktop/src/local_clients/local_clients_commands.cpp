/*
 * Turns the app's commands for on-device AI into calls on the inference and media servers, and the
 * results into JSON answers. A handler typically takes the app state from the context, decodes its
 * arguments one by one, hands them to an ai_clients function and writes what comes back, with the
 * first error on the way becoming the rejection. local_servers, server_slots and on_device_media
 * build the views of AppState those functions work on. The views point back into the state, so it
 * must outlive them.
 */
#include "zelvane/desktop/local_clients/local_clients_commands.h"

#include "zelvane/ai_clients/chat.h"
#include "zelvane/ai_clients/embeddings.h"
#include "zelvane/ai_clients/image_analysis.h"
#include "zelvane/ai_clients/image_generation.h"
#include "zelvane/ai_clients/media_generation.h"
#include "zelvane/ai_clients/narration_engines.h"
#include "zelvane/ai_clients/narration_segments.h"
#include "zelvane/ai_clients/script_generation.h"
#include "zelvane/ai_clients/server_health.h"
#include "zelvane/ai_clients/transcription.h"
#include "zelvane/cloud_services/media_payload.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/desktop/shell/startup.h"
#include "zelvane/desktop/store/store_commands.h"
#include "zelvane/local_ai/download_support.h"
#include "zelvane/local_ai/installed_models.h"
#include "zelvane/media_store/project_media_paths.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

// get_local_services' answer.
struct LocalServices {
  std::uint32_t inference_port = 0;
  std::uint32_t media_port = 0;
  std::string model_distribution_api{};
};

}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::project_model {
namespace {
using ai_clients::GenerateScriptPayload;
using desktop::LocalServices;

// These keys are what the caller of get_local_services sees, so renaming a member leaves the
// answer unchanged as long as the quoted name stays.
constexpr Field<LocalServices> kLocalServicesFields[] = {
    field<&LocalServices::inference_port>("inference_port", Presence::Required),
    field<&LocalServices::media_port>("media_port", Presence::Required),
    field<&LocalServices::model_distribution_api>("model_distribution_api", Presence::Required),
};
constexpr RecordDesc<LocalServices> kLocalServicesDesc{"LocalServices", kLocalServicesFields};

constexpr std::string_view kPreviousScriptAlias = "previous_script";
}  // namespace

// The argument: the description's rules, with "previous_script" standing for
// "previousScript" in the object form.
template <>
struct Codec<GenerateScriptPayload> {
  // Walks the object once to note which spelling of the key is there, then lets the record
  // description read the fields, and fills previous_script from the alias last. With
  // {"previous_script": "A"} the description finds no previousScript key, and the alias supplies
  // "A". With {"previousScript": "A", "previous_script": "B"} the read fails with the duplicate
  // field message, just as if one key had been given twice.
  template <class Src>
  static bool read(GenerateScriptPayload& out, const Src& src, ReadContext& ctx) {
    // An alias is a key, and only an object has keys, so other forms go to the codec that follows
    // the description alone.
    if (src.kind() != ValueKind::Object) {
      return desktop::ArgsRecordCodec<GenerateScriptPayload, ai_clients::kScriptPayloadDesc>::read(out, src, ctx);
    }
    // Holds the value until the record has been read; an empty optional means the alias was not
    // given.
    std::optional<Src> alias;
    bool primary = false;
    src.for_each_entry([&](std::string_view key, const Src& value) {
      if (key == kPreviousScriptAlias) alias.emplace(value);
      if (key == "previousScript") primary = true;
      return true;
    });
    // Checked before any field is decoded, so this conflict is reported ahead of a bad value in
    // another field.
    if (alias && primary) return ctx.fail(duplicate_field_message("previousScript"));
    if (!read_record(ai_clients::kScriptPayloadDesc, out, src, ctx)) return false;
    // With no alias the record as read is the result. Otherwise success depends on the alias
    // decoding as an optional string, the same type the field has.
    return !alias || Codec<std::optional<std::string>>::read(out.previous_script, *alias, ctx);
  }
};
// These payloads have no second spelling to accept, so their descriptions are enough and they need
// no hand-written codec like the one above.
ZELVANE_ARGS_CODEC(ai_clients::ChatPayload, ai_clients::kChatPayloadDesc)
ZELVANE_ARGS_CODEC(ai_clients::EmbedPayload, ai_clients::kEmbedPayloadDesc)
ZELVANE_ARGS_CODEC(ai_clients::AnalyzePayload, ai_clients::kAnalyzePayloadDesc)
}  // namespace zelvane::project_model

namespace zelvane::desktop {
namespace {

// Shared ending of the commands that produce media: an error text becomes the rejection, a payload
// becomes its JSON. It takes the result by value so that the error can be moved out.
CommandAnswer media_answer(std::expected<cloud_services::MediaPayload, std::string> payload) {
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  std::string out;
  cloud_services::append_media_payload_json(out, *payload);
  return CommandAnswer::json(std::move(out));
}

}  // namespace

// Gives the ai_clients functions what they need to reach and start the servers without knowing
// AppState. The ports are copied, while models_loaded is a pointer and the callbacks capture the
// state by reference, so the returned object must not be kept longer than the state. The
// initializers have to follow the declaration order of the members, as designated initializers
// require.
ai_clients::LocalServers local_servers(AppState& state) {
  return {
      .inference_port = state.inference_port,
      .media_port = state.media_port,
      .models_loaded = &state.models_loaded,
      .start_inference =
          [&state](bool log_missing) {
            // The slots are built anew when a start is asked for, so local_ai_runtime is evaluated
            // then and not when local_servers was called.
            return ai_clients::auto_start_inference_server(server_slots(state), log_missing);
          },
      .start_media = [&state] { return ai_clients::start_media_in_slot(server_slots(state)); },
      .shutting_down = [] { return shutdown_requested(); },
      .sleep = [&state](std::chrono::milliseconds wait) { state.machine.sleep(wait); },
  };
}

// Points at the state's own server slots and does not copy them. Commands that go through here
// therefore see the same two children, and a server started by one is found by the next.
ai_clients::ServerSlots server_slots(AppState& state) {
  return {local_ai_runtime(state), &state.inference_server, &state.media_server, &state.models_loaded};
}

// Both halves come from the same state: the runtime, and the access to the servers with their
// start callbacks.
ai_clients::OnDeviceMedia on_device_media(AppState& state) { return {local_ai_runtime(state), local_servers(state)}; }

// Copies the switch out while the config lock is held and lets go of the lock on return, so a long
// image generation does not block others who need the config. An error means the lock could not be
// taken, which is different from a switch that is off.
std::expected<bool, std::string> image_generation_enabled(AppState& state) {
  auto config = state.config.lock();
  if (!config) return std::unexpected(std::move(config).error());
  return (*config)->local_image_gen_enabled;
}

// Reports the configured ports without probing them, so an answer does not mean that a server is
// listening there.
CommandAnswer get_local_services(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  const LocalServices services{(*state)->inference_port, (*state)->media_port,
                               local_ai::model_distribution_api_base((*state)->machine.env)};
  std::string out;
  // Declaration order writes inference_port, media_port and model_distribution_api in the order of
  // kLocalServicesFields.
  project_model::write_record_text(project_model::kLocalServicesDesc, services, out,
                                   project_model::KeyOrder::Declaration);
  return CommandAnswer::json(std::move(out));
}

CommandAnswer check_server_health(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto health = ai_clients::check_server_health(local_servers(**state));
  if (!health) return CommandAnswer::rejected(std::move(health).error());
  std::string out;
  ai_clients::append_health_status_json(out, *health);
  return CommandAnswer::json(std::move(out));
}

// Once the state is there this cannot be rejected: server_status_json returns plain text with no
// error beside it.
CommandAnswer get_server_status(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  return CommandAnswer::json(ai_clients::server_status_json(server_slots(**state)));
}

// Missing models are a normal answer here, not a rejection: the caller gets the JSON literal
// false. A rejection means only that the app state was not available. The log is written in the
// missing case alone, so a check that succeeds leaves no trace.
CommandAnswer check_models_installed(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  const AppState& s = **state;
  if (local_ai::base_models_installed(s.models_dir, s.machine.env)) return CommandAnswer::json("true");
  local_ai::log_base_models_missing(s.models_dir, s.machine.env);
  return CommandAnswer::json("false");
}

CommandAnswer start_inference_server(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  // Only the error matters here. Whatever a successful start returns is dropped, and the answer is
  // true.
  if (auto started = ai_clients::start_inference_server(server_slots(**state)); !started) {
    return CommandAnswer::rejected(std::move(started).error());
  }
  return CommandAnswer::json("true");
}

CommandAnswer chat(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto payload = codec_arg<ai_clients::ChatPayload>(context, "payload");
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  auto answer = ai_clients::chat_with_inference_server(local_servers(**state), *payload);
  if (!answer) return CommandAnswer::rejected(std::move(answer).error());
  std::string out;
  // The answer is moved into the writer and must not be read after this line.
  ai_clients::append_chat_answer_json(out, std::move(*answer));
  return CommandAnswer::json(std::move(out));
}

CommandAnswer generate_script(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  // Decoded by the codec specialized above, so an object may spell the key previousScript or
  // previous_script, but not use both.
  auto payload = codec_arg<ai_clients::GenerateScriptPayload>(context, "payload");
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  auto result = ai_clients::request_script_generation(local_servers(**state), *payload);
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  std::string out;
  ai_clients::append_script_result_json(out, *result);
  return CommandAnswer::json(std::move(out));
}

CommandAnswer embed(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto payload = codec_arg<ai_clients::EmbedPayload>(context, "payload");
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  // The payload is decoded before the servers are involved, so a malformed argument is rejected
  // without starting or contacting one.
  auto result = ai_clients::request_embeddings(local_servers(**state), *payload);
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  std::string out;
  ai_clients::append_embed_result_json(out, *result);
  return CommandAnswer::json(std::move(out));
}

CommandAnswer analyze(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto payload = codec_arg<ai_clients::AnalyzePayload>(context, "payload");
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  auto result = ai_clients::request_image_analysis(local_servers(**state), *payload);
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  std::string out;
  ai_clients::append_analyze_response_json(out, *result);
  return CommandAnswer::json(std::move(out));
}

// Decodes the three arguments, resolves the path against the project storage, and only then asks
// the server. The order matters: a path that is not admitted is rejected before any request could
// make the server open it.
CommandAnswer transcribe_audio(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto audio_path = codec_arg<std::string>(context, "audioPath");
  if (!audio_path) return CommandAnswer::rejected(std::move(audio_path).error());
  auto language = optional_codec_arg<std::string>(context, "language");
  // Two layers are in play: the outer one fails when the argument cannot be decoded, the inner
  // optional is empty when it was left out. Only the outer one leads to a rejection.
  if (!language) return CommandAnswer::rejected(std::move(language).error());
  auto word_timestamps = optional_codec_arg<bool>(context, "wordTimestamps");
  if (!word_timestamps) return CommandAnswer::rejected(std::move(word_timestamps).error());
  // The server reads the file: only media of a project or of the assistant's folder.
  auto admitted = media_store::resolve_media_input(project_storage(), *audio_path);
  if (!admitted) return CommandAnswer::rejected(std::move(admitted).error());
  // The request carries the resolved path, not the text the caller sent. The language stays
  // optional, so leaving it out is passed on as such, while missing word timestamps become false.
  const ai_clients::TranscriptionRequest request{admitted->string(), std::move(*language),
                                                 word_timestamps->value_or(false)};
  auto result = ai_clients::transcribe_with_inference_server(local_servers(**state), request);
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  std::string out;
  ai_clients::append_transcription_result_json(out, *result);
  return CommandAnswer::json(std::move(out));
}

CommandAnswer list_tts_engines(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto engines = ai_clients::fetch_tts_engines(local_servers(**state));
  if (!engines) return CommandAnswer::rejected(std::move(engines).error());
  std::string out;
  ai_clients::append_tts_engines_json(out, *engines);
  return CommandAnswer::json(std::move(out));
}

// Builds the request one argument at a time, so with several bad arguments the first in this order
// decides the rejection. Only the lines are required. The other values stay optional in the
// request, which leaves the choice of defaults to synthesize_tts_segments.
CommandAnswer generate_tts_segments(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  ai_clients::TtsSegmentsRequest request;
  auto lines = codec_arg<std::vector<std::string>>(context, "lines");
  if (!lines) return CommandAnswer::rejected(std::move(lines).error());
  request.lines = std::move(*lines);
  auto engine = optional_codec_arg<std::string>(context, "engine");
  if (!engine) return CommandAnswer::rejected(std::move(engine).error());
  request.engine = std::move(*engine);
  auto voice = optional_codec_arg<std::string>(context, "voice");
  if (!voice) return CommandAnswer::rejected(std::move(voice).error());
  request.voice = std::move(*voice);
  auto speed = optional_codec_arg<float>(context, "speed");
  if (!speed) return CommandAnswer::rejected(std::move(speed).error());
  request.speed = *speed;
  auto gap = optional_codec_arg<float>(context, "gapSeconds");
  if (!gap) return CommandAnswer::rejected(std::move(gap).error());
  request.gap_seconds = *gap;
  auto saved_voice = optional_codec_arg<std::string>(context, "savedVoiceId");
  if (!saved_voice) return CommandAnswer::rejected(std::move(saved_voice).error());
  request.saved_voice_id = std::move(*saved_voice);
  // Declared outside the block so that the value outlives the lock. The guard ends with the block,
  // before the synthesis, which would otherwise hold the config lock for as long as the narration
  // takes. The switch is passed on and not judged here.
  bool switched_on = false;
  {
    auto config = (*state)->config.lock();
    if (!config) return CommandAnswer::rejected(std::move(config).error());
    switched_on = (*config)->local_tts_enabled;
  }
  auto result = ai_clients::synthesize_tts_segments(on_device_media(**state), switched_on, request);
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  std::string out;
  ai_clients::append_tts_segments_result_json(out, *result);
  return CommandAnswer::json(std::move(out));
}

// Prompt, width and height are required; the character image and the anchor strength may be left
// out and reach the request as empty optionals. The settings switch is read after the arguments,
// so a malformed argument is reported even when image generation is off.
CommandAnswer generate_image(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  ai_clients::OnDeviceImageRequest request;
  auto prompt = codec_arg<std::string>(context, "prompt");
  if (!prompt) return CommandAnswer::rejected(std::move(prompt).error());
  request.prompt = std::move(*prompt);
  auto character = optional_codec_arg<std::string>(context, "characterImageBase64");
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
  auto enabled = image_generation_enabled(**state);
  // This rejects only when the switch could not be read. A switch that is off is a valid result
  // and travels on as false.
  if (!enabled) return CommandAnswer::rejected(std::move(enabled).error());
  return media_answer(ai_clients::generate_image_on_device(on_device_media(**state), *enabled, request));
}

CommandAnswer get_image_gen_capability(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  // An unreadable config counts as switched off, so this query still gives an answer where
  // generate_image would be rejected.
  const bool enabled = image_generation_enabled(**state).value_or(false);
  return CommandAnswer::json(ai_clients::image_gen_capability_json(local_ai_runtime(**state), enabled));
}

CommandAnswer generate_music_local(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto prompt = codec_arg<std::string>(context, "prompt");
  if (!prompt) return CommandAnswer::rejected(std::move(prompt).error());
  auto duration = codec_arg<float>(context, "durationSeconds");
  if (!duration) return CommandAnswer::rejected(std::move(duration).error());
  // No settings switch is read for music, unlike for images and narration; the prompt and the
  // duration go straight to the generator.
  return media_answer(ai_clients::generate_music_on_device(on_device_media(**state), *prompt, *duration));
}

CommandAnswer generate_video_local(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto prompt = codec_arg<std::string>(context, "prompt");
  if (!prompt) return CommandAnswer::rejected(std::move(prompt).error());
  auto duration = codec_arg<float>(context, "durationSeconds");
  if (!duration) return CommandAnswer::rejected(std::move(duration).error());
  auto image = optional_codec_arg<std::string>(context, "imageBase64");
  if (!image) return CommandAnswer::rejected(std::move(image).error());
  // The image is passed as an optional, so one call serves both a prompt alone and a prompt with a
  // picture.
  return media_answer(ai_clients::generate_video_on_device(on_device_media(**state), *prompt, *duration, *image));
}

// Scale and kind are only decoded to their types here; which values are acceptable is left to
// upscale_on_device. It also gets the project storage, because the input is named by a path and
// not sent as data.
CommandAnswer upscale_local(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto input = codec_arg<std::string>(context, "inputPath");
  if (!input) return CommandAnswer::rejected(std::move(input).error());
  auto scale = codec_arg<std::uint32_t>(context, "scale");
  if (!scale) return CommandAnswer::rejected(std::move(scale).error());
  auto kind = codec_arg<std::string>(context, "kind");
  if (!kind) return CommandAnswer::rejected(std::move(kind).error());
  auto output = ai_clients::upscale_on_device(on_device_media(**state), project_storage(), *input, *scale, *kind);
  if (!output) return CommandAnswer::rejected(std::move(output).error());
  std::string out;
  // The result is a bare string and has to be encoded as a JSON string before it can serve as the
  // answer.
  project_model::Codec<std::string>::write_text(*output, out);
  return CommandAnswer::json(std::move(out));
}

// Gathers the request from required arguments (preset, size, duration, layers) and optional ones
// (frame rate, background, scene exit). Decoding stops at the first failure, so nothing is
// rendered from a half-filled request.
CommandAnswer generate_canvas_animate(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  ai_clients::CanvasAnimateRequest request;
  auto preset = codec_arg<std::string>(context, "preset");
  if (!preset) return CommandAnswer::rejected(std::move(preset).error());
  request.preset = std::move(*preset);
  auto width = codec_arg<std::int32_t>(context, "width");
  if (!width) return CommandAnswer::rejected(std::move(width).error());
  request.width = *width;
  auto height = codec_arg<std::int32_t>(context, "height");
  if (!height) return CommandAnswer::rejected(std::move(height).error());
  request.height = *height;
  auto duration = codec_arg<float>(context, "durationSeconds");
  if (!duration) return CommandAnswer::rejected(std::move(duration).error());
  request.duration_seconds = *duration;
  auto fps = optional_codec_arg<std::int32_t>(context, "fps");
  if (!fps) return CommandAnswer::rejected(std::move(fps).error());
  request.fps = *fps;
  auto background = optional_codec_arg<std::string>(context, "backgroundColor");
  if (!background) return CommandAnswer::rejected(std::move(background).error());
  request.background_color = std::move(*background);
  auto exit = optional_codec_arg<std::string>(context, "sceneExit");
  if (!exit) return CommandAnswer::rejected(std::move(exit).error());
  request.scene_exit = std::move(*exit);
  // Layers are kept as JSON values, so their inner structure is not checked at this point. Only
  // the outer list has to decode.
  auto layers = codec_arg<std::vector<project_model::JsonBox>>(context, "layers");
  if (!layers) return CommandAnswer::rejected(std::move(layers).error());
  request.layers = std::move(*layers);
  return media_answer(ai_clients::animate_canvas_on_device(on_device_media(**state), request));
}

}  // namespace zelvane::desktop
