#include "zelvane/local_ai/model_removal.h"

#include <system_error>

#include "download_steps.h"

namespace zelvane::local_ai {
namespace {

namespace fs = std::filesystem;

// Metadata with links followed: a dangling link counts as nothing there.
bool metadata_reads(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

// The runtime's models folder, or the refusal when it is not an absolute path.
std::expected<fs::path, std::string> models_folder(const Runtime& runtime) {
  if (runtime.models_dir.empty() || !runtime.models_dir.is_absolute()) {
    return std::unexpected(std::string(kModelsFolderNotSet));
  }
  return runtime.models_dir;
}

}  // namespace

std::expected<std::string, std::string> remove_local_model(const fs::path& models, const LocalModelSpec& row) {
  const fs::path folder = models / row.dir;
  if (!metadata_reads(folder)) return row.label + " was not installed";
  // remove_all does not follow links: a link in the folder's place goes alone.
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) return std::unexpected("Failed to delete " + row.label + ": " + ec.message());
  return row.label + " removed";
}

void remove_stale_download_data(const fs::path& models) {
  std::error_code ec;
  fs::remove(models / "quorval-models-v1.tar.zst", ec);
  for (const char* folder : {"tessary_workflow_lfm2", "models"}) {
    const fs::path path = models / folder;
    if (metadata_reads(path)) fs::remove_all(path, ec);
  }
}

std::expected<std::string, std::string> delete_installed_model(const Runtime& runtime, jobs::JobRegistry<>& downloads,
                                                               std::string_view id) {
  auto row = find_local_model(id, runtime.machine);
  if (!row) return std::unexpected(std::move(row).error());
  auto models = models_folder(runtime);
  if (!models) return std::unexpected(std::move(models).error());
  // A folder being written by a download is not removed under it.
  auto running = downloads.find(row->id);
  if (!running) return std::unexpected(std::move(running).error());
  if (*running) return std::unexpected("Failed to delete " + row->label + ": it is being downloaded");
  return remove_local_model(*models, *row);
}

std::expected<void, std::string> clean_stale_downloads(const Runtime& runtime) {
  auto models = models_folder(runtime);
  if (!models) return std::unexpected(std::move(models).error());
  remove_stale_download_data(*models);
  print_quorval_line("Cleaned up stale download data");
  return {};
}

}  // namespace zelvane::local_ai
