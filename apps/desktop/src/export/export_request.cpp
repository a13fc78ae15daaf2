#include "zelvane/desktop/export/export_request.h"

#include <span>

#include "zelvane/desktop/router/record_args.h"
#include "zelvane/export_pipeline/export_config_codec.h"
#include "zelvane/export_pipeline/export_settings.h"
#include "zelvane/process/path_text.h"
#include "zelvane/project_model/text_map_codec.h"

namespace zelvane::project_model {
namespace {
using desktop::ExportRequest;
using R = ExportRequest;
constexpr Field<R> kExportRequestFields[] = {
    field<&R::project>("project", Presence::Required),
    field<&R::config>("config", Presence::Required),
    field<&R::output_path>("outputPath", Presence::Optional),
    field<&R::media_paths, TextMapCodec<desktop::MediaPathMap>>("mediaPaths", Presence::Defaulted),
    field<&R::include_audio>("includeAudio", Presence::Defaulted),
    field<&R::scene_id>("sceneId", Presence::Optional),
    field<&R::audio_wav_path>("audioWavPath", Presence::Optional),
    field<&R::label>("label", Presence::Optional),
};
constexpr RecordDesc<R> kQueuedRequestDesc{"EnqueueJobSpec", kExportRequestFields};
}  // namespace

ZELVANE_RECORD_CODEC(desktop::ExportRequest, kQueuedRequestDesc)

namespace {
// The direct road takes no label.
constexpr RecordDesc<R> kDirectRequestDesc{"ExportStartArgs", std::span(kExportRequestFields).first<7>()};
constexpr Field<desktop::EnqueueExportArgs> kEnqueueFields[] = {
    field<&desktop::EnqueueExportArgs::jobs>("jobs", Presence::Required),
};
constexpr RecordDesc<desktop::EnqueueExportArgs> kEnqueueDesc{"EnqueueExportArgs", kEnqueueFields};
}  // namespace

}  // namespace zelvane::project_model

namespace zelvane::desktop {

namespace ep = export_pipeline;
namespace pm = project_model;

std::expected<ExportRequest, std::string> export_start_args(const CommandContext& context) {
  return context.record_arg<ExportRequest, ArgsRecordCodec<ExportRequest, pm::kDirectRequestDesc>>("args");
}

std::expected<EnqueueExportArgs, std::string> enqueue_export_args(const CommandContext& context) {
  return context.record_arg<EnqueueExportArgs, ArgsRecordCodec<EnqueueExportArgs, pm::kEnqueueDesc>>("args");
}

std::expected<ep::ExportConfig, std::string> request_export_config(const ExportRequest& request) {
  ep::ExportConfig config = request.config;
  if (request.include_audio) config.export_with_audio = true;
  if (request.audio_wav_path) config.audio_wav_path = request.audio_wav_path;
  if (auto valid = ep::validate_export_codec_config(config); !valid) {
    return std::unexpected(ep::ExportError::unsupported(valid.error()).message());
  }
  return config;
}

std::string default_export_path(const std::filesystem::path& temp, std::string_view prefix, const std::string& job_id,
                                ep::ExportFormat format) {
  return process::path_text(temp / (std::string(prefix) + job_id + "." + std::string(ep::format_extension(format))));
}

}  // namespace zelvane::desktop
