/*
 * Turns an export request into a checked encoder configuration and builds the default output path.
 */
#include "zelvane/export_jobs/export_request.h"

#include "zelvane/export_pipeline/export_settings.h"
#include "zelvane/process/path_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::export_jobs {

namespace ep = export_pipeline;

std::expected<ep::ExportConfig, std::string> request_export_config(const ExportRequest& request) {
  ep::ExportConfig config = request.config;
  // The flag can only switch audio on; false keeps what the config already says.
  if (request.include_audio) config.export_with_audio = true;
  if (request.audio_wav_path) config.audio_wav_path = request.audio_wav_path;
  if (auto valid = ep::validate_export_codec_config(config); !valid) {
    return std::unexpected(ep::ExportError::unsupported(valid.error()).message());
  }
  return config;
}

// Prefix "x-", id "7" and extension "mp4" give "x-7.mp4" inside `temp`; the file is not created.
std::string default_export_path(const std::filesystem::path& temp, std::string_view prefix, const std::string& job_id,
                                ep::ExportFormat format) {
  return process::path_text(temp / (std::string(prefix) + job_id + "." + std::string(ep::format_extension(format))));
}

}  // namespace zelvane::export_jobs
