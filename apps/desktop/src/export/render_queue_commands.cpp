#include "zelvane/desktop/export/render_queue_commands.h"

#include <string>
#include <utility>

#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/desktop/shell/app_folders.h"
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

// `base`, or base + "-2", "-3", ... when a job already has it.
std::string unique_job_id(RenderQueueState& s, const std::string& base) {
  if (s.find(base) == nullptr) return base;
  for (std::uint64_t n = 2;; ++n) {
    std::string id = base + "-" + std::to_string(n);
    if (s.find(id) == nullptr) return id;
  }
}

std::expected<std::shared_ptr<RenderQueue>, std::string> queue_of(CommandContext& context) {
  auto state = context.state();
  if (!state) return std::unexpected(std::move(state).error());
  return (*state)->render_queue;
}

}  // namespace

CommandAnswer enqueue_export(CommandContext& context) {
  auto queue = queue_of(context);
  if (!queue) return CommandAnswer::rejected(std::move(queue).error());
  auto read = enqueue_export_args(context);
  if (!read) return CommandAnswer::rejected(std::move(read).error());
  EnqueueExportArgs& args = *read;
  if (args.jobs.empty()) return CommandAnswer::rejected("enqueue_export requires at least one job");

  RenderQueue& q = **queue;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < args.jobs.size(); ++i) {
    EnqueueJobSpec& spec = args.jobs[i];
    export_pipeline::ExportConfig config = spec.config;
    if (spec.include_audio) config.export_with_audio = true;
    if (spec.audio_wav_path) config.audio_wav_path = spec.audio_wav_path;
    if (auto valid = export_pipeline::validate_export_codec_config(config); !valid) {
      return CommandAnswer::rejected("unsupported export configuration: " + valid.error());
    }

    RenderJob job;
    job.label = std::move(spec.label);
    job.project = std::move(spec.project);
    job.scene_id = std::move(spec.scene_id);
    job.config = std::move(config);
    job.media_paths = std::move(spec.media_paths);
    job.enqueued_at = q.clock();
    const std::string base_id = "render-" + queued_project_id(job.project.get()) + "-" +
                                std::to_string(job.enqueued_at) + "-" + std::to_string(i);
    {
      auto held = q.state.lock();
      if (!held) return CommandAnswer::rejected(std::move(held).error());
      RenderQueueState& s = **held;
      job.id = unique_job_id(s, base_id);
      if (spec.output_path) {
        job.output_path = std::move(*spec.output_path);
      } else {
        auto temp = process::private_temp_dir();
        if (!temp) return CommandAnswer::rejected(std::move(temp).error());
        const std::string name =
            "zelvane-render-" + job.id + "." + std::string(export_pipeline::format_extension(job.config.format));
        job.output_path = path_text(*temp / name);
      }
      ids.push_back(job.id);
      s.jobs.push_back(std::move(job));
      persist_render_queue(s.jobs, s.store_path);
    }
    q.wake.notify_all();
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
    if (const auto flag = s.cancel_flags.find(id); flag != s.cancel_flags.end()) {
      flag->second->store(true);
      took_effect = true;
    }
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
