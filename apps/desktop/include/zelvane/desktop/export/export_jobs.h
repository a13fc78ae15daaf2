#pragma once
// Direct export jobs: an export started at once, outside the render queue, on
// a thread of its own, and polled by the interface.
//
//   export_start  {args: ExportRequest (export_request.h)} -> {"jobId", "outputPath"}
//   export_poll   {jobId} -> the job's snapshot {"jobId", "status", "progress",
//                 "frameIndex", "frameTotal", and "outputPath", "bytesWritten",
//                 "error", "pipelineNote" when present}
//   export_cancel {jobId} -> null; sets the job's cancel flag whatever its state
//
// Messages: "invalid project: " + reader message; "unsupported export
// configuration: " + reason; "export job not found: " + id; "export job
// registry lock poisoned"; "export job snapshot lock poisoned".
//
// Ids: "export-" + the project's metadata id + "-" + Unix seconds, with "-2",
// "-3", ... appended while the id is taken. Without outputPath the job writes
// "zelvane-export-" + id + "." + format in the private temporary folder.
//
// The registry (AppState::export_jobs, an export_jobs::ExportJobRegistry of
// export_job.h) keeps every job of the run, finished ones included, so a
// finished job stays pollable. export_start inserts the entry before the
// thread starts, so a poll never misses a started job. Each job thread runs
// AppState::export_runner and holds a background-job ticket of the router
// until it ends.

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

class CommandContext;

CommandAnswer export_start(CommandContext& context);
CommandAnswer export_poll(CommandContext& context);
CommandAnswer export_cancel(CommandContext& context);

}  // namespace zelvane::desktop
