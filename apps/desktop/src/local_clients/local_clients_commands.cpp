#include "zelvane/desktop/local_clients/local_clients_commands.h"

#include <fmt/format.h>

#include "request_values.h"
#include "zelvane/ai_clients/chat.h"
#include "zelvane/ai_clients/console_lines.h"
#include "zelvane/ai_clients/embeddings.h"
#include "zelvane/ai_clients/image_analysis.h"
#include "zelvane/ai_clients/narration_engines.h"
#include "zelvane/ai_clients/script_generation.h"
#include "zelvane/ai_clients/transcription.h"
#include "zelvane/base/utf8.h"
#include "zelvane/desktop/local_clients/inference_start.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/desktop/shell/local_services.h"
#include "zelvane/desktop/shell/startup.h"
#include "zelvane/desktop/store/store_commands.h"
#include "zelvane/local_ai/download_support.h"
#include "zelvane/local_ai/installed_models.h"
#include "zelvane/local_ai/narration_engine.h"
#include "zelvane/local_ai/runtime_discovery.h"
#include "zelvane/local_ai/saved_voices.h"
#include "zelvane/local_ai/sidecar_launch.h"
#include "zelvane/media_store/project_media_paths.h"
#include "zelvane/process/path_text.h"

namespace zelvane::desktop::local_clients {
namespace {

// get_local_services' answer.
struct LocalServices {
  std::uint32_t inference_port = 0;
  std::uint32_t media_port = 0;
  std::string model_distribution_api{};
};

// get_server_status' answer.
struct ServerStatus {
  bool running = false;
  bool ready = false;
  std::uint32_t port = 0;
  std::uint32_t media_port = 0;
  bool models_installed = false;
  bool adapters_installed = false;
  bool text_model_cached = false;
  std::string model_dir{};
  bool text_model_loaded = false;
};

}  // namespace
}  // namespace zelvane::desktop::local_clients

namespace zelvane::project_model {
namespace {
using ai_clients::GenerateScriptPayload;
using desktop::local_clients::LocalServices;
using desktop::local_clients::ServerStatus;

constexpr Field<LocalServices> kLocalServicesFields[] = {
    field<&LocalServices::inference_port>("inference_port", Presence::Required),
    field<&LocalServices::media_port>("media_port", Presence::Required),
    field<&LocalServices::model_distribution_api>("model_distribution_api", Presence::Required),
};
constexpr RecordDesc<LocalServices> kLocalServicesDesc{"LocalServices", kLocalServicesFields};

constexpr Field<ServerStatus> kServerStatusFields[] = {
    field<&ServerStatus::running>("running", Presence::Required),
    field<&ServerStatus::ready>("ready", Presence::Required),
    field<&ServerStatus::port>("port", Presence::Required),
    field<&ServerStatus::media_port>("media_port", Presence::Required),
    field<&ServerStatus::models_installed>("models_installed", Presence::Required),
    field<&ServerStatus::adapters_installed>("adapters_installed", Presence::Required),
    field<&ServerStatus::text_model_cached>("text_model_cached", Presence::Required),
    field<&ServerStatus::model_dir>("model_dir", Presence::Required),
    field<&ServerStatus::text_model_loaded>("text_model_loaded", Presence::Required),
};
constexpr RecordDesc<ServerStatus> kServerStatusDesc{"ServerStatus", kServerStatusFields};

constexpr std::string_view kPreviousScriptAlias = "previous_script";
}  // namespace

// The argument: the description's rules, with "previous_script" standing for
// "previousScript" in the object form.
template <>
struct Codec<GenerateScriptPayload> {
  template <class Src>
  static bool read(GenerateScriptPayload& out, const Src& src, ReadContext& ctx) {
    if (src.kind() != ValueKind::Object) {
      return desktop::ArgsRecordCodec<GenerateScriptPayload, ai_clients::kScriptPayloadDesc>::read(out, src, ctx);
    }
    std::optional<Src> alias;
    bool primary = false;
    src.for_each_entry([&](std::string_view key, const Src& value) {
      if (key == kPreviousScriptAlias) alias.emplace(value);
      if (key == "previousScript") primary = true;
      return true;
    });
    if (alias && primary) return ctx.fail(duplicate_field_message("previousScript"));
    if (!read_record(ai_clients::kScriptPayloadDesc, out, src, ctx)) return false;
    return !alias || Codec<std::optional<std::string>>::read(out.previous_script, *alias, ctx);
  }
};
ZELVANE_ARGS_CODEC(ai_clients::ChatPayload, ai_clients::kChatPayloadDesc)
ZELVANE_ARGS_CODEC(ai_clients::EmbedPayload, ai_clients::kEmbedPayloadDesc)
ZELVANE_ARGS_CODEC(ai_clients::AnalyzePayload, ai_clients::kAnalyzePayloadDesc)
}  // namespace zelvane::project_model

namespace zelvane::desktop::local_clients {
namespace {

using ai_clients::print_error;
using ai_clients::print_notice;

// Starts the media server unless the slot holds a child that still runs.
std::expected<void, std::string> start_media_in_slot(AppState& state) {
  auto held = state.media_server.lock();
  if (!held) return std::unexpected(std::move(held).error());
  auto& child = **held;
  if (child) {
    if (child->running()) return {};
    child.reset();
  }
  auto started = local_ai::spawn_media_server(local_ai_runtime(state));
  if (!started) return std::unexpected(std::move(started).error());
  child = std::move(*started);
  print_notice(fmt::format("[quorval] Media server started on demand (port {})", state.media_port));
  return {};
}

}  // namespace

ai_clients::LocalServers local_servers(AppState& state) {
  return {
      .inference_port = state.inference_port,
      .media_port = state.media_port,
      .models_loaded = &state.models_loaded,
      .start_inference = [&state](bool log_missing) { return auto_start_inference_server(state, log_missing); },
      .start_media = [&state] { return start_media_in_slot(state); },
      .shutting_down = [] { return shutdown_requested(); },
      .sleep = [&state](std::chrono::milliseconds wait) { state.machine.sleep(wait); },
  };
}

std::string server_status_json(AppState& state) {
  ServerStatus status;
  const auto& env = state.machine.env;
  status.adapters_installed = local_ai::adapters_installed(state.models_dir);
  status.models_installed = local_ai::base_models_installed(state.models_dir, env);
  status.text_model_cached = status.models_installed;
  status.port = state.inference_port;
  status.media_port = state.media_port;
  status.model_dir = process::path_text(state.models_dir);
  if (auto reply = ai_clients::health_exchange(state.inference_port); reply && reply->success()) {
    status.running = true;
    if (auto health = ai_clients::health_status_from_response(std::move(*reply))) {
      status.text_model_loaded = health->text_model_loaded;
      if (status.text_model_loaded) ai_clients::mark_models_loaded(state.models_loaded);
    }
  }
  status.ready = status.text_model_loaded || ai_clients::models_loaded(state.models_loaded);
  std::string out;
  project_model::write_record_text(project_model::kServerStatusDesc, status, out, project_model::KeyOrder::Declaration);
  return out;
}

std::expected<void, std::string> start_inference_server(AppState& state) {
  const auto& env = state.machine.env;
  if (!local_ai::base_models_installed(state.models_dir, env)) {
    local_ai::log_base_models_missing(state.models_dir, env);
    return std::unexpected(
        std::string("On-device AI models are not installed yet. Use Set up on-device AI to download them (~4 GB)."));
  }
  if (!local_ai::find_python_runtime(state.models_dir, env)) {
    return std::unexpected(
        std::string("The on-device AI runtime is not installed. Use Set up on-device AI to download it."));
  }
  if (!local_ai::find_llama_server(state.models_dir, env)) {
    print_error(fmt::format("[quorval] llama-server not found (model_dir={}, LLAMA_SERVER_BIN={})",
                            process::path_text(state.models_dir), env("LLAMA_SERVER_BIN").value_or("")));
    return std::unexpected(std::string(
        "The on-device AI engine is not installed. Use Set up on-device AI to download it (~90 MB) — the model "
        "weights are already present."));
  }
  if (ai_clients::probe_health(state.inference_port)) return {};
  auto started = start_inference_in_slot(
      state, fmt::format("[quorval] Inference server started on port {}", state.inference_port));
  if (!started) return std::unexpected(std::move(started).error());
  print_notice("[quorval] Waiting for inference server to become ready...");
  if (wait_for_inference_server(state)) {
    print_notice("[quorval] Inference server is ready");
  } else {
    print_notice("[quorval] Inference server started but not yet responding (will keep loading)");
  }
  return {};
}

std::expected<ai_clients::TtsSegmentsResult, std::string> synthesize_tts_segments(AppState& state,
                                                                                  const TtsSegmentsRequest& request,
                                                                                  std::chrono::milliseconds limit) {
  {
    auto config = state.config.lock();
    if (!config) return std::unexpected(std::move(config).error());
    if (!(*config)->local_tts_enabled) {
      return std::unexpected(std::string(
          "On-device narration is turned off in Settings. Turn it back on to narrate a script — narration runs on "
          "your device only."));
    }
  }
  ai_clients::TtsSegmentsBody body;
  for (const auto& line : request.lines) {
    const std::string_view trimmed = base::trim_white_space(line);
    if (!trimmed.empty()) body.lines.emplace_back(trimmed);
  }
  if (body.lines.empty()) return std::unexpected(std::string("Narration needs at least one line of script."));
  auto engine = local_ai::resolve_tts_engine(state.models_dir, request.engine.value_or("auto"), state.machine);
  if (!engine) return std::unexpected(std::move(engine).error());
  body.engine = std::move(*engine);
  if (holds_text(request.voice)) body.voice = request.voice;
  body.speed = widened_f32(request.speed);
  body.gap_seconds = widened_f32(request.gap_seconds);
  if (holds_text(request.saved_voice_id)) {
    auto reference = local_ai::load_saved_voice_reference(state.config_path, *request.saved_voice_id, body.engine);
    if (!reference) return std::unexpected(std::move(reference).error());
    body.reference_audio_base64 = std::move(reference->audio_base64);
    body.reference_text = std::move(reference->transcript);
  }
  return ai_clients::post_tts_segments(local_servers(state), body, limit);
}

CommandAnswer get_local_services(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  const LocalServices services{(*state)->inference_port, (*state)->media_port,
                               local_ai::model_distribution_api_base((*state)->machine.env)};
  std::string out;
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

CommandAnswer get_server_status(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  return CommandAnswer::json(server_status_json(**state));
}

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
  if (auto started = start_inference_server(**state); !started) {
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
  ai_clients::append_chat_answer_json(out, std::move(*answer));
  return CommandAnswer::json(std::move(out));
}

CommandAnswer generate_script(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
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

CommandAnswer transcribe_audio(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto audio_path = codec_arg<std::string>(context, "audioPath");
  if (!audio_path) return CommandAnswer::rejected(std::move(audio_path).error());
  auto language = optional_codec_arg<std::string>(context, "language");
  if (!language) return CommandAnswer::rejected(std::move(language).error());
  auto word_timestamps = optional_codec_arg<bool>(context, "wordTimestamps");
  if (!word_timestamps) return CommandAnswer::rejected(std::move(word_timestamps).error());
  // The server reads the file: only media of a project or of the assistant's folder.
  auto admitted = media_store::resolve_media_input(project_storage(), *audio_path);
  if (!admitted) return CommandAnswer::rejected(std::move(admitted).error());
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

CommandAnswer generate_tts_segments(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  TtsSegmentsRequest request;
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
  auto result = synthesize_tts_segments(**state, request);
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  std::string out;
  ai_clients::append_tts_segments_result_json(out, *result);
  return CommandAnswer::json(std::move(out));
}

}  // namespace zelvane::desktop::local_clients
