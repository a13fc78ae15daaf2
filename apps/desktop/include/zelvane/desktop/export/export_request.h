#pragma once
// One export request (export_jobs::ExportRequest), as both roads read it: a
// direct export ("export_start", export_jobs.h) and a job of the render queue
// ("enqueue_export", render_queue_commands.h). One record and one field
// table; the direct road reads its first seven fields and words its messages
// as "ExportStartArgs", the queue reads all eight as "EnqueueJobSpec"
// ("invalid length 3, expected struct EnqueueJobSpec with 8 elements").
// Object or array form, fields in the order of the record; unknown keys
// ignored. The argument readers read the call's text.

#include <expected>
#include <string>
#include <vector>

#include "zelvane/export_jobs/export_request.h"

namespace zelvane::desktop {

class CommandContext;

struct EnqueueExportArgs {
  std::vector<export_jobs::ExportRequest> jobs;
};

// "export_start"'s "args", with the frame's wrapped messages; an array form
// longer than seven elements is refused first.
[[nodiscard]] std::expected<export_jobs::ExportRequest, std::string> export_start_args(const CommandContext& context);
// "enqueue_export"'s "args": {jobs: [request, ...]}; an array form longer than
// one element is refused first.
[[nodiscard]] std::expected<EnqueueExportArgs, std::string> enqueue_export_args(const CommandContext& context);

}  // namespace zelvane::desktop
