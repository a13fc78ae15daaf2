#pragma once
// One export request, as both roads read it: a direct export ("export_start",
// export_jobs.h) and a job of the render queue ("enqueue_export",
// render_queue_commands.h). One record and one field table; the direct road
// reads its first seven fields and words its messages as "ExportStartArgs",
// the queue reads all eight as "EnqueueJobSpec" ("invalid length 3, expected
// struct EnqueueJobSpec with 8 elements"). Object or array form, fields in
// the order below; unknown keys ignored.
//
// Both roads prepare a request alike: the settings are the config with
// includeAudio true turning exportWithAudio on and audioWavPath replacing the
// config's, checked by the export pipeline ("unsupported export
// configuration: " + reason); a request without outputPath writes PREFIX +
// job id + "." + the format's extension in the private temporary folder.
//
// Pure but for the argument readers, which read the call's text.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/desktop/render/preview_cache.h"
#include "zelvane/export_pipeline/export_config.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::desktop {

class CommandContext;

struct ExportRequest {
  project_model::JsonBox project;  // any value, read by the exporter
  export_pipeline::ExportConfig config;
  std::optional<std::string> output_path;
  MediaPathMap media_paths;
  bool include_audio = false;
  std::optional<std::string> scene_id;
  std::optional<std::string> audio_wav_path;
  std::optional<std::string> label;  // the queue's only
};

struct EnqueueExportArgs {
  std::vector<ExportRequest> jobs;
};

// "export_start"'s "args", with the frame's wrapped messages; an array form
// longer than seven elements is refused first.
[[nodiscard]] std::expected<ExportRequest, std::string> export_start_args(const CommandContext& context);
// "enqueue_export"'s "args": {jobs: [request, ...]}; an array form longer than
// one element is refused first.
[[nodiscard]] std::expected<EnqueueExportArgs, std::string> enqueue_export_args(const CommandContext& context);

// The request's settings, adjusted and checked.
[[nodiscard]] std::expected<export_pipeline::ExportConfig, std::string> request_export_config(
    const ExportRequest& request);

// `temp` / PREFIX + id + "." + the format's extension.
[[nodiscard]] std::string default_export_path(const std::filesystem::path& temp, std::string_view prefix,
                                              const std::string& job_id, export_pipeline::ExportFormat format);

}  // namespace zelvane::desktop
