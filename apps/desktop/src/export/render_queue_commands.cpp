#include "zelvane/desktop/export/render_queue_commands.h"

#include <string>
#include <utility>

#include "zelvane/app_folders/app_folders.h"
#include "zelvane/desktop/export/export_request.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/export_pipeline/export_settings.h"
#include "zelvane/process/temp_folder.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

namespace pm = project_model;

// The project's metadata.id text, else "project".
std::string queued_project_id(const pm::JsonValue& project) {
  if (!project.is_object()) return "project";
  const auto metadata = project.find("metadata");
  if (metadata == project.end() || !metadata->is_object()) return "project";
  const auto id = metadata->find("id");
  if (id == metadata->end() || !id->is_string()) return "project";
  return id->get<std::string>();
}

std::expected<std::shared_ptr<RenderQueue>, std::string> queue_of(CommandContext& context) {
  auto state = context.state();
  if (!state) return std::unexpected(std::move(state).error());
  return (*state)->render_queue;
}

// Queues one prepared request as job `position` of its call: a new id, the
// output path, appended and saved. Its id, or the failure that stops the call.
std::expected<std::string, std::string> queue_request(RenderQueue& q, ExportRequest& request,
                                                      export_pipeline::ExportConfig config, std::size_t position) {
  RenderJob job;
  job.label = std::move(request.label);
  job.project = std::move(request.project);
  job.scene_id = std::move(request.scene_id);
  job.config = std::move(config);
  job.media_paths = std::move(request.media_paths);
  job.enqueued_at = q.clock();
  const std::string base_id = "render-" + queued_project_id(job.project.get()) + "-" + std::to_string(job.enqueued_at) +
                              "-" + std::to_string(position);
  std::string id;
  {
    auto held = q.state.lock();
    if (!held) return std::unexpected(std::move(held).error());
    RenderQueueState& s = **held;
    id = jobs::unique_job_id(base_id, [&s](const std::string& taken) { return s.find(taken) != nullptr; });
    job.id = id;
    if (request.output_path) {
      job.output_path = std::move(*request.output_path);
    } else {
      auto temp = process::private_temp_dir();
      if (!temp) return std::unexpected(std::move(temp).error());
      job.output_path = default_export_path(*temp, "zelvane-render-", id, job.config.format);
    }
    s.jobs.push_back(std::move(job));
    persist_render_queue(s.jobs, s.store_path);
  }
  q.wake.notify_all();
  return id;
}

}  // namespace

CommandAnswer enqueue_export(CommandContext& context) {
  auto queue = queue_of(context);
  if (!queue) return CommandAnswer::rejected(std::move(queue).error());
  auto args = enqueue_export_args(context);
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  if (args->jobs.empty()) return CommandAnswer::rejected("enqueue_export requires at least one job");

  std::vector<std::string> ids;
  for (std::size_t i = 0; i < args->jobs.size(); ++i) {
    auto config = request_export_config(args->jobs[i]);
    if (!config) return CommandAnswer::rejected(std::move(config).error());
    auto id = queue_request(**queue, args->jobs[i], std::move(*config), i);
    if (!id) return CommandAnswer::rejected(std::move(id).error());
    ids.push_back(std::move(*id));
  }
  return CommandAnswer::json(value_text(ids));
}

CommandAnswer list_render_queue(CommandContext& context) {
  auto queue = queue_of(context);
  if (!queue) return CommandAnswer::rejected(std::move(queue).error());
  std::vector<RenderJobView> views;
  {
    auto held = (*queue)->state.lock();
    if (!held) return CommandAnswer::rejected(std::move(held).error());
    views.reserve((**held).jobs.size());
    for (const RenderJob& job : (**held).jobs) views.push_back(render_job_view(job));
  }
  return CommandAnswer::json(render_job_views_text(views));
}

CommandAnswer cancel_render_job(CommandContext& context) {
  auto queue = queue_of(context);
  if (!queue) return CommandAnswer::rejected(std::move(queue).error());
  auto job_id = codec_arg<std::string>(context, "jobId");
  if (!job_id) return CommandAnswer::rejected(std::move(job_id).error());
  const std::string& id = *job_id;
  RenderQueue& q = **queue;
  auto held = q.state.lock();
  if (!held) return CommandAnswer::rejected(std::move(held).error());
  RenderQueueState& s = **held;
  RenderJob* job = s.find(id);
  bool took_effect = false;
  if (job != nullptr && job->status == RenderJobStatus::Queued) {
    job->status = RenderJobStatus::Canceled;
    job->finished_at = q.clock();
    persist_render_queue(s.jobs, s.store_path);
    q.wake.notify_all();
    took_effect = true;
  } else if (job != nullptr && job->status == RenderJobStatus::Running) {
    const auto cancelled = q.cancel_flags.cancel(id);
    took_effect = cancelled && *cancelled;
  }
  return CommandAnswer::json(took_effect ? "true" : "false");
}

CommandAnswer clear_completed(CommandContext& context) {
  auto queue = queue_of(context);
  if (!queue) return CommandAnswer::rejected(std::move(queue).error());
  auto held = (*queue)->state.lock();
  if (!held) return CommandAnswer::rejected(std::move(held).error());
  RenderQueueState& s = **held;
  const auto removed = std::erase_if(s.jobs, [](const RenderJob& job) { return is_finished(job.status); });
  if (removed > 0) persist_render_queue(s.jobs, s.store_path);
  return CommandAnswer::json(std::to_string(removed));
}

}  // namespace zelvane::desktop
