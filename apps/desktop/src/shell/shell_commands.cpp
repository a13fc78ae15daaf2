#include "zelvane/desktop/shell/shell_commands.h"

#include <fmt/format.h>

#include "zelvane/agent_dispatch/preflight.h"

#include "zelvane/app_folders/app_folders.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/desktop/store/store_commands.h"
#include "zelvane/media_store/project_media_paths.h"
#include "zelvane/media_store/upload_headers.h"
#include "zelvane/process/path_text.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::desktop {

namespace {

struct EditorPreflightArgs {
  agent_dispatch::EditorReadiness readiness;
  std::string action_type;
};

}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::project_model {
namespace {
using agent_dispatch::EditorReadiness;
using desktop::EditorPreflightArgs;
constexpr Field<EditorReadiness> kReadinessFields[] = {
    field<&EditorReadiness::asset_count>("asset_count", Presence::Required),
    field<&EditorReadiness::audio_asset_count>("audio_asset_count", Presence::Required),
    field<&EditorReadiness::video_asset_count>("video_asset_count", Presence::Required),
    field<&EditorReadiness::timeline_clip_count>("timeline_clip_count", Presence::Required),
    field<&EditorReadiness::has_selection>("has_selection", Presence::Required),
    field<&EditorReadiness::selected_element_id>("selected_element_id", Presence::Optional),
};
constexpr RecordDesc<EditorReadiness> kReadinessDesc{"EditorReadiness", kReadinessFields};
}  // namespace
ZELVANE_RECORD_CODEC(agent_dispatch::EditorReadiness, kReadinessDesc)
namespace {
constexpr Field<EditorPreflightArgs> kPreflightFields[] = {
    field<&EditorPreflightArgs::readiness>("readiness", Presence::Required),
    field<&EditorPreflightArgs::action_type>("actionType", Presence::Required),
};
constexpr RecordDesc<EditorPreflightArgs> kPreflightDesc{"EditorPreflightArgs", kPreflightFields};
}  // namespace
ZELVANE_RECORD_CODEC(desktop::EditorPreflightArgs, kPreflightDesc)
}  // namespace zelvane::project_model

namespace zelvane::desktop {
namespace {

constexpr std::string_view kChunkCommand = "append_project_media_chunk";

CommandAnswer path_answer(const std::filesystem::path& path) {
  return CommandAnswer::json(value_text(process::path_text(path)));
}

struct PreflightAnswer {
  bool ok = true;
  std::optional<std::string> message;
};

struct LocalInferenceSettings {
  std::string default_tts_provider;
  bool local_image_gen_enabled = false;
  bool local_tts_enabled = false;
  bool prefer_on_device_ai = false;
};

using project_model::field;
using project_model::Presence;
constexpr project_model::Field<PreflightAnswer> kPreflightAnswerFields[] = {
    field<&PreflightAnswer::ok>("ok", Presence::Required),
    field<&PreflightAnswer::message>("message", Presence::Optional),
};
constexpr project_model::RecordDesc<PreflightAnswer> kPreflightAnswerDesc{"PreflightAnswer", kPreflightAnswerFields};

constexpr project_model::Field<LocalInferenceSettings> kInferenceFields[] = {
    field<&LocalInferenceSettings::default_tts_provider>("default_tts_provider", Presence::Required),
    field<&LocalInferenceSettings::local_image_gen_enabled>("local_image_gen_enabled", Presence::Required),
    field<&LocalInferenceSettings::local_tts_enabled>("local_tts_enabled", Presence::Required),
    field<&LocalInferenceSettings::prefer_on_device_ai>("prefer_on_device_ai", Presence::Required),
};
constexpr project_model::RecordDesc<LocalInferenceSettings> kInferenceDesc{"LocalInferenceSettings", kInferenceFields};

}  // namespace

CommandAnswer append_project_media_chunk(CommandContext& context) {
  const auto* body = std::get_if<RawBody>(&context.message().payload);
  if (body == nullptr) return CommandAnswer::rejected(fmt::format("{} expects a raw binary body", kChunkCommand));
  const auto& headers = context.message().headers;
  std::string ids[3];
  const std::string_view names[3] = {"x-zelvane-project-id", "x-zelvane-asset-id", "x-zelvane-file-name"};
  for (int i = 0; i < 3; ++i) {
    auto value = media_store::required_upload_header(headers, names[i]);
    if (!value) return CommandAnswer::rejected(std::move(value).error());
    ids[i] = std::move(*value);
  }
  const std::string mime = media_store::required_upload_header(headers, "x-zelvane-mime-type").value_or(std::string());
  const std::string* first_flag = media_store::find_header(headers, "x-zelvane-first-chunk");
  const bool first = first_flag != nullptr && *first_flag == "1";

  auto target = media_store::prepare_media_asset_path(project_storage(), ids[0], ids[1], ids[2], mime);
  if (!target) return CommandAnswer::rejected(std::move(target).error());
  const std::filesystem::path& path = target->second;
  if (auto written = media_store::write_media_file(
          path, body->bytes, first ? media_store::MediaWrite::Replace : media_store::MediaWrite::Append);
      !written) {
    return CommandAnswer::rejected(fmt::format("Failed to {} media file {}: {}",
                                               written.error().at_open ? "open" : "write", process::path_text(path),
                                               written.error().reason));
  }
  return path_answer(path);
}

CommandAnswer editor_preflight_before_execute(CommandContext& context) {
  auto args = codec_arg<EditorPreflightArgs>(context, "args");
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  auto message = agent_dispatch::preflight_action(args->readiness, args->action_type);
  return record_answer(kPreflightAnswerDesc, PreflightAnswer{!message, std::move(message)});
}

CommandAnswer get_local_inference_settings(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  LocalInferenceSettings settings;
  {
    auto config = (*state)->config.lock();
    if (!config) return CommandAnswer::rejected(std::move(config).error());
    settings = {(*config)->default_tts_provider, (*config)->local_image_gen_enabled, (*config)->local_tts_enabled,
                (*config)->prefer_on_device_ai};
  }
  return record_answer(kInferenceDesc, settings);
}

}  // namespace zelvane::desktop
