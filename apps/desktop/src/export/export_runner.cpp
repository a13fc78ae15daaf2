#include "zelvane/desktop/export/export_runner.h"

namespace zelvane::desktop {

std::expected<std::uint64_t, export_pipeline::ExportError> run_export_job(
    const project_model::JsonValue& /*project*/, const std::optional<std::string>& /*scene_id*/,
    const export_pipeline::ExportConfig& /*config*/, const std::string& /*output_path*/,
    const MediaPathMap& /*media_paths*/, const ExportHooks& /*hooks*/) {
  return std::unexpected(export_pipeline::ExportError::unsupported("the export runner is not built yet"));
}

}  // namespace zelvane::desktop
