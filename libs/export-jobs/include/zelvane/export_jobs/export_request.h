#pragma once
// One export request, as both roads take it: a direct export job and a job of
// the render queue.
//
// Both roads prepare a request alike: the settings are the config with
// includeAudio true turning exportWithAudio on and audioWavPath replacing the
// config's, checked by the export pipeline ("unsupported export
// configuration: " + reason); a request without an output path writes PREFIX
// + job id + "." + the format's extension in the private temporary folder.
// Pure; any thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/export_jobs/export_runner.h"
#include "zelvane/export_pipeline/export_config.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::export_jobs {

struct ExportRequest {
  project_model::JsonBox project;  // any value, read by the exporter
  export_pipeline::ExportConfig config;
  std::optional<std::string> output_path;
  project_model::MediaPathMap media_paths;
  bool include_audio = false;
  std::optional<std::string> scene_id;
  std::optional<std::string> audio_wav_path;
  std::optional<std::string> label;  // the queue's only
};

// The request's settings, adjusted and checked.
[[nodiscard]] std::expected<export_pipeline::ExportConfig, std::string> request_export_config(
    const ExportRequest& request);

// `temp` / PREFIX + id + "." + the format's extension.
[[nodiscard]] std::string default_export_path(const std::filesystem::path& temp, std::string_view prefix,
                                              const std::string& job_id, export_pipeline::ExportFormat format);

}  // namespace zelvane::export_jobs
