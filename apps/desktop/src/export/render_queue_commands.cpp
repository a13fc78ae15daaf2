/*
 * Commands over the render queue held in AppState: add jobs, list them, cancel one and drop the
 * finished ones. Each handler gets the queue through queue_of, reads its arguments if it has any,
 * hands the work to export_jobs and turns the result into JSON text. A failure at any step ends
 * the handler with that step's error as the rejection.
 */
#include "zelvane/desktop/export/render_queue_commands.h"

#include <string>
#include <utility>

#include "zelvane/desktop/export/export_request.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/export_jobs/render_queue.h"

namespace zelvane::desktop {
namespace {

// The caller gets a shared_ptr of its own, so the queue outlives the command even if AppState lets
// go of it meanwhile.
std::expected<std::shared_ptr<export_jobs::RenderQueue>, std::string> queue_of(CommandContext& context) {
  auto state = context.state();
  if (!state) return std::unexpected(std::move(state).error());
  return (*state)->render_queue;
}

}  // namespace

CommandAnswer enqueue_export(CommandContext& context) {
  auto queue = queue_of(context);
  if (!queue) return CommandAnswer::rejected(std::move(queue).error());
  auto args = enqueue_export_args(context);
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  // The jobs are moved out here, so args->jobs must not be read afterwards.
  auto ids = export_jobs::enqueue_export_requests(**queue, std::move(args->jobs));
  if (!ids) return CommandAnswer::rejected(std::move(ids).error());
  return CommandAnswer::json(value_text(*ids));
}

CommandAnswer list_render_queue(CommandContext& context) {
  auto queue = queue_of(context);
  if (!queue) return CommandAnswer::rejected(std::move(queue).error());
  auto views = export_jobs::render_job_views(**queue);
  if (!views) return CommandAnswer::rejected(std::move(views).error());
  return CommandAnswer::json(export_jobs::render_job_views_text(*views));
}

CommandAnswer cancel_render_job(CommandContext& context) {
  auto queue = queue_of(context);
  if (!queue) return CommandAnswer::rejected(std::move(queue).error());
  auto job_id = codec_arg<std::string>(context, "jobId");
  if (!job_id) return CommandAnswer::rejected(std::move(job_id).error());
  auto took_effect = export_jobs::cancel_render_job(**queue, *job_id);
  if (!took_effect) return CommandAnswer::rejected(std::move(took_effect).error());
  // An error rejects the command, but a cancel that had no effect is a normal answer of false.
  return CommandAnswer::json(*took_effect ? "true" : "false");
}

CommandAnswer clear_completed(CommandContext& context) {
  auto queue = queue_of(context);
  if (!queue) return CommandAnswer::rejected(std::move(queue).error());
  auto removed = export_jobs::clear_finished_jobs(**queue);
  if (!removed) return CommandAnswer::rejected(std::move(removed).error());
  // A bare decimal number is valid JSON, so the count needs no encoder.
  return CommandAnswer::json(std::to_string(*removed));
}

}  // namespace zelvane::desktop
