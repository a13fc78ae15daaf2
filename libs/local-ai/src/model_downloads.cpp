/*
 * Chooses how a model is fetched and runs the fetch as a job that can be cancelled. A catalogue
 * request looks its row up first, claims the row's id in the job registry, then hands a
 * DownloadRun (events, machine, cancel check) to the worker, which picks an archive or a file set
 * by id. The on-device install uses the same job wrapper under a fixed id. The work runs inside
 * the call.
 */
#include "zelvane/local_ai/model_downloads.h"

#include <array>
#include <utility>

#include "zelvane/jobs/background_jobs.h"

namespace zelvane::local_ai {
namespace {

namespace fs = std::filesystem;

// Only the ids listed here leave the archive path. The last value is the variant, which only the
// flux set is given.
constexpr std::array kInstallChoices{
    InstallChoice{"flux_klein_4b", InstallMethod::flux_file_set, "4b"},
    InstallChoice{"flux_klein_9b", InstallMethod::flux_file_set, "9b"},
    InstallChoice{"minimax_h3_video", InstallMethod::video_file_set, ""},
};

using Worker = std::function<std::expected<std::string, std::string>(const DownloadRun& run)>;

// `work` as the job `id` of `downloads` with a cancel flag of its own: a
// second job of that id meanwhile is refused, and a failure once the flag is
// set reads as the cancellation.
std::expected<std::string, std::string> run_download_job(jobs::JobRegistry<>& downloads, const std::string& id,
                                                         const std::string& label, const Runtime& runtime,
                                                         const jobs::EventEmitter& events, const Worker& work) {
  const jobs::CancelFlag cancel = jobs::make_cancel_flag();
  auto claimed = downloads.register_new_job(id, cancel);
  if (!claimed) return std::unexpected(std::move(claimed).error());
  // The outer result carries the registry's own failure; a false inside it means the id is already
  // held.
  if (!*claimed) return std::unexpected(label + " is already being downloaded");
  // Built only after a successful claim, so a refused call never frees the id that the running job
  // holds. The destructor frees the id on each way out, a throw from the worker included.
  struct Release {
    jobs::JobRegistry<>& registry;
    const std::string& id;
    ~Release() { (void)registry.unregister_job(id); }
  } release{downloads, id};
  const DownloadRun run{events, runtime.machine, [&cancel] { return cancel->load(); }};
  auto done = work(run);
  // Work that finished before it noticed the flag still counts as done, and a failure without the
  // flag keeps its own text.
  if (!done && cancel->load()) return std::unexpected(label + " download cancelled");
  return done;
}

}  // namespace

std::span<const InstallChoice> install_choices() { return kInstallChoices; }

InstallChoice install_method_of(std::string_view id) {
  for (const InstallChoice& choice : kInstallChoices) {
    if (choice.id == id) return choice;
  }
  // The result views the caller's id, so it must not outlive that text.
  return {id, InstallMethod::archive, ""};
}

std::expected<std::string, std::string> download_local_model_archive(const DownloadRun& run, const fs::path& models,
                                                                     const LocalModelSpec& row) {
  const InstallChoice choice = install_method_of(row.id);
  switch (choice.method) {
    case InstallMethod::flux_file_set: return download_flux_gguf_set(run, models, row, choice.variant);
    case InstallMethod::video_file_set: return download_video_set(run, models, row);
    case InstallMethod::archive: break;
  }
  return download_model_archive(run, models, row);
}

std::expected<std::string, std::string> download_catalogue_model(const Runtime& runtime, jobs::JobRegistry<>& downloads,
                                                                 const jobs::EventEmitter& events,
                                                                 std::string_view id) {
  auto row = find_local_model(id, runtime.machine);
  if (!row) return std::unexpected(std::move(row).error());
  // The job key is the row's id, the same key delete_installed_model looks up before it removes a
  // folder.
  return run_download_job(downloads, row->id, row->label, runtime, events, [&](const DownloadRun& run) {
    return download_local_model_archive(run, runtime.models_dir, *row);
  });
}

std::expected<std::string, std::string> download_on_device_ai(const Runtime& runtime, jobs::JobRegistry<>& downloads,
                                                              const jobs::EventEmitter& events) {
  return run_download_job(downloads, std::string(kOnDeviceAiJob), "On-device AI", runtime, events,
                          [&](const DownloadRun& run) { return install_on_device_ai(run, runtime.models_dir); });
}

}  // namespace zelvane::local_ai
