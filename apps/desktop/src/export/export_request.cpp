/*
 * Maps the JSON fields of an export request onto ExportRequest and reads them for two roads, a
 * direct start and a list of queued jobs. Both descriptors draw on one field table, so a field's
 * name and presence rule are the same on either road.
 */
#include "zelvane/desktop/export/export_request.h"

#include <span>

#include "zelvane/desktop/router/record_args.h"
#include "zelvane/export_pipeline/export_config_codec.h"
#include "zelvane/project_model/text_map_codec.h"

namespace zelvane::project_model {
namespace {
using export_jobs::ExportRequest;
using R = ExportRequest;
// The order matters: the direct descriptor takes the first seven of these eight, which leaves out
// label. A field meant for both roads goes before label, and the count of seven rises with it.
constexpr Field<R> kExportRequestFields[] = {
    field<&R::project>("project", Presence::Required),
    field<&R::config>("config", Presence::Required),
    field<&R::output_path>("outputPath", Presence::Optional),
    field<&R::media_paths, TextMapCodec<project_model::MediaPathMap>>("mediaPaths", Presence::Defaulted),
    field<&R::include_audio>("includeAudio", Presence::Defaulted),
    field<&R::scene_id>("sceneId", Presence::Optional),
    field<&R::audio_wav_path>("audioWavPath", Presence::Optional),
    field<&R::label>("label", Presence::Optional),
};
constexpr RecordDesc<R> kQueuedRequestDesc{"EnqueueJobSpec", kExportRequestFields};
}  // namespace

ZELVANE_RECORD_CODEC(export_jobs::ExportRequest, kQueuedRequestDesc)

namespace {
// The direct road takes no label.
constexpr RecordDesc<R> kDirectRequestDesc{"ExportStartArgs", std::span(kExportRequestFields).first<7>()};
constexpr Field<desktop::EnqueueExportArgs> kEnqueueFields[] = {
    field<&desktop::EnqueueExportArgs::jobs>("jobs", Presence::Required),
};
constexpr RecordDesc<desktop::EnqueueExportArgs> kEnqueueDesc{"EnqueueExportArgs", kEnqueueFields};
}  // namespace
ZELVANE_ARGS_CODEC(desktop::EnqueueExportArgs, kEnqueueDesc)

}  // namespace zelvane::project_model

namespace zelvane::desktop {

namespace pm = project_model;

// The registered codec is the queued job's; the direct road reads its own.
std::expected<export_jobs::ExportRequest, std::string> export_start_args(const CommandContext& context) {
  return context
      .record_arg<export_jobs::ExportRequest, ArgsRecordCodec<export_jobs::ExportRequest, pm::kDirectRequestDesc>>(
          "args");
}

// No codec is named here, unlike in export_start_args: codec_arg goes by the type, whose codec is
// registered above.
std::expected<EnqueueExportArgs, std::string> enqueue_export_args(const CommandContext& context) {
  return codec_arg<EnqueueExportArgs>(context, "args");
}

}  // namespace zelvane::desktop
