#pragma once
// The render queue's commands, all synchronous and all taking the state; none
// emits an event (the dispatcher and job threads do, render_queue.h).
//
//   enqueue_export     {args: {jobs: [EnqueueJobSpec]}} -> [new job id, ...]
//       per job in order: the config copied (includeAudio true turns
//       exportWithAudio on; audioWavPath replaces the config's), checked
//       ("unsupported export configuration: " + reason: this and later jobs
//       are not queued, earlier ones stay queued and saved), id
//       "render-" + project id + "-" + Unix seconds + "-" + position (project
//       id: the project's metadata.id text, else "project"; "-2", "-3", ...
//       appended while a job of the queue has that id), output path the
//       request's or the private temporary folder's "zelvane-render-" + id +
//       "." + format; appended queued, saved, the dispatcher woken.
//       No job: "enqueue_export requires at least one job".
//   list_render_queue  {} -> [export_jobs::RenderJobView, ...] in queue order
//   cancel_render_job  {jobId} -> true when a cancel took effect: a queued job
//       becomes canceled (finishedAt, saved, dispatcher woken); a running one
//       has its cancel flag set (its thread records the end); false for a
//       finished or unknown job
//   clear_completed    {} -> how many finished jobs were removed (saved when any)
//
// A poisoned queue lock rejects with "render queue poisoned".

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

class CommandContext;

CommandAnswer enqueue_export(CommandContext& context);
CommandAnswer list_render_queue(CommandContext& context);
CommandAnswer cancel_render_job(CommandContext& context);
CommandAnswer clear_completed(CommandContext& context);

}  // namespace zelvane::desktop
