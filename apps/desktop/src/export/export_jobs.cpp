/*
 * Starts, polls and cancels exports for the desktop commands. A start reads and checks the
 * request, registers a job under a new id and hands the work to a detached thread. That thread and
 * the registry hold handles to the same snapshot and cancel flag, which is how a later poll or
 * cancel, given only the job id, reaches the running export. Registration comes before the thread,
 * so a start that answers with an id has already made it known.
 */
#include "zelvane/desktop/export/export_jobs.h"

#include <system_error>
#include <thread>

#include "zelvane/base/wall_clock.h"
#include "zelvane/desktop/export/export_request.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/export_jobs/export_job.h"
#include "zelvane/export_pipeline/export_config_codec.h"
#include "zelvane/export_pipeline/export_settings.h"
#include "zelvane/jobs/background_jobs.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/temp_folder.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/number_text.h"
#include "zelvane/project_model/project.h"

namespace zelvane::desktop {

namespace ep = export_pipeline;
namespace pm = project_model;

namespace {

using Kind = export_jobs::ExportProgress::Kind;

// The lookup has two layers: an outer error means the registry could not be searched, an empty
// inner value means the id is unknown. The handles are returned as a copy, so callers do not hold
// on to the registry's entry.
std::expected<export_jobs::ExportJobHandles, std::string> job_arg(CommandContext& context, AppState& state) {
  auto id = codec_arg<std::string>(context, "jobId");
  if (!id) return std::unexpected(std::move(id).error());
  auto found = state.export_jobs.find(*id);
  if (!found) return std::unexpected(std::move(found).error());
  if (!*found) return std::unexpected("export job not found: " + *id);
  return **found;
}

using pm::field;
using pm::Presence;
struct ExportStarted {
  std::string job_id;
  std::string output_path;
};
constexpr pm::Field<ExportStarted> kExportStartedFields[] = {
    field<&ExportStarted::job_id>("jobId", Presence::Required),
    field<&ExportStarted::output_path>("outputPath", Presence::Required),
};
constexpr pm::RecordDesc<ExportStarted> kExportStartedDesc{"ExportStarted", kExportStartedFields};

// A started job's parts: what its thread runs and what the answer tells.
struct PreparedExport {
  export_jobs::ExportRequest request;
  std::string project_id;
  std::string scene_id;
  ep::ExportConfig config;
  std::optional<std::filesystem::path> temp;  // where a job without an output path writes
};

// The request read and made ready: the project read for its ids, the
// settings adjusted and checked, the temporary folder found when needed.
std::expected<PreparedExport, std::string> prepare_export(CommandContext& context) {
  // Nothing is registered until all of this has succeeded, so a failed step leaves no job behind.
  auto request = export_start_args(context);
  if (!request) return std::unexpected(std::move(request).error());
  // The parsed record serves only for the ids and as a check; the thread is given the request's
  // own project value.
  auto record = read_project_record(request->project.get());
  if (!record) return std::unexpected("invalid project: " + record.error());
  PreparedExport out;
  out.project_id = (*record)->metadata.id;
  // A scene named in the request wins over the project's current one.
  out.scene_id = request->scene_id.value_or((*record)->current_scene_id);
  auto config = export_jobs::request_export_config(*request);
  if (!config) return std::unexpected(std::move(config).error());
  out.config = std::move(*config);
  // register_export dereferences temp exactly when there is no output path, so the two conditions
  // must stay in step.
  if (!request->output_path) {
    auto dir = process::private_temp_dir();
    if (!dir) return std::unexpected(std::move(dir).error());
    out.temp = std::move(*dir);
  }
  // Moved last, because the steps above still read from the request.
  out.request = std::move(*request);
  return out;
}

struct RegisteredExport {
  std::string job_id;
  std::string output_path;
  export_jobs::ExportJobHandles job;
};

// Registers the job under a new id, its snapshot running.
std::expected<RegisteredExport, std::string> register_export(AppState& state, const PreparedExport& prepared,
                                                             std::uint64_t secs) {
  // The lock is held from choosing the id until the job is inserted. Two starts for one project in
  // the same second would otherwise check the same set of ids and could settle on the same one.
  auto held = state.export_jobs.lock();
  if (!held) return std::unexpected(std::move(held).error());
  RegisteredExport out;
  out.job_id = export_jobs::unique_export_job_id(prepared.project_id, secs, **held);
  out.output_path = prepared.request.output_path ? *prepared.request.output_path
                                                 : export_jobs::default_export_path(*prepared.temp, "zelvane-export-",
                                                                                    out.job_id, prepared.config.format);
  export_jobs::ExportJobSnapshot snapshot;
  snapshot.job_id = out.job_id;
  snapshot.output_path = out.output_path;
  out.job = {export_jobs::make_export_snapshot(std::move(snapshot)), jobs::make_cancel_flag()};
  (*held)->emplace(out.job_id, out.job);
  return out;
}

}  // namespace

CommandAnswer export_start(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto prepared = prepare_export(context);
  if (!prepared) return CommandAnswer::rejected(std::move(prepared).error());
  auto registered = register_export(**state, *prepared, base::unix_seconds_now());
  if (!registered) return CommandAnswer::rejected(std::move(registered).error());
  try {
    // The thread outlives this call, so the closure owns everything it uses and captures no
    // reference. The ticket lives as long as the closure, which marks the background job from
    // before the thread starts until its work ends. The project and media paths are moved out of
    // prepared, so they must not be read from it afterwards.
    std::thread([ticket = context.background_jobs().begin(), runner = (*state)->export_runner,
                 project = std::move(prepared->request.project), scene_id = prepared->scene_id,
                 config = prepared->config, output_path = registered->output_path,
                 media_paths = std::move(prepared->request.media_paths), job = registered->job] {
      export_jobs::export_job_thread(runner, project.get(), scene_id, config, output_path, media_paths, job);
    }).detach();
  } catch (const std::system_error& e) {
    (void)(*state)->export_jobs.unregister_job(registered->job_id);
    // The job has been taken out of the registry by now, so a poll cannot find one that no thread
    // will ever finish.
    return CommandAnswer::rejected(std::string("failed to spawn export thread: ") + e.what());
  }
  return record_answer(kExportStartedDesc, ExportStarted{registered->job_id, registered->output_path});
}

CommandAnswer export_poll(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto job = job_arg(context, **state);
  if (!job) return CommandAnswer::rejected(std::move(job).error());
  export_jobs::ExportJobSnapshot copy;
  {
    // The snapshot is copied under its lock and turned into JSON after the lock is released, so
    // the export thread is not held up while the text is built.
    auto held = job->snapshot->lock();
    if (!held) return CommandAnswer::rejected(std::move(held).error());
    copy = **held;
  }
  return CommandAnswer::json(export_jobs::export_snapshot_json(copy));
}

CommandAnswer export_cancel(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto job = job_arg(context, **state);
  if (!job) return CommandAnswer::rejected(std::move(job).error());
  // This only raises the flag and does not wait for the thread, so the null answer does not mean
  // that the export has stopped.
  job->cancel->store(true);
  return CommandAnswer::json("null");
}

}  // namespace zelvane::desktop
