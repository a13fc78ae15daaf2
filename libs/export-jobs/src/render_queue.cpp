/*
 * Runs queued exports on threads of their own and keeps the queue saved as it changes.
 * enqueue_export_requests appends jobs and wakes the dispatcher, which claims the first queued one
 * and starts a thread for it; that thread runs the exporter, reports through hooks and ends in
 * finish_job, which wakes the dispatcher again. The job list and the counters sit behind one lock,
 * and `wake` serves the dispatcher as well as those waiting for the queue to end. Listeners are
 * notified with copied views after the lock is released.
 */
#include "zelvane/export_jobs/render_queue.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "zelvane/jobs/background_jobs.h"
#include "zelvane/jobs/job_thread.h"
#include "zelvane/process/temp_folder.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::export_jobs {
namespace {

using export_pipeline::ExportError;

// Used when the constructor gets no starter. A thread that cannot start comes back as an error
// value, which the dispatcher turns into a failed job.
JobThreadStarter detached_thread_starter() {
  return [](std::function<void()> body) { return jobs::run_with_stack(jobs::kJobThreadStack, std::move(body), false); };
}

void log_poisoned(std::string_view where) {
  // A string_view need not end in a NUL, which %s relies on, hence the copies.
  std::fprintf(stderr, "[render-queue] %s: %s\n", std::string(where).c_str(),
               std::string(kRenderQueuePoisoned).c_str());
  std::fflush(stderr);
}

// How a job ended: the size, or the error's status and text.
struct JobEnd {
  RenderJobStatus status = RenderJobStatus::Done;
  std::uint64_t bytes = 0;
  std::string error;  // Failed only
};

JobEnd job_end(const std::expected<std::uint64_t, ExportError>& outcome) {
  if (outcome) return {RenderJobStatus::Done, *outcome, {}};
  // Cancelling arrives as an error too, but it is an end of its own and carries no text.
  if (outcome.error().kind == ExportError::Kind::Cancelled) return {RenderJobStatus::Canceled, 0, {}};
  return {RenderJobStatus::Failed, 0, outcome.error().message()};
}

// Records how a job ended (the job thread's last steps, also used when its
// thread cannot start): ended, saved, the lock released, then notified and
// the dispatcher woken.
void finish_job(RenderQueue& queue, const std::string& id, const JobEnd& end, const RenderQueueNotify& notify) {
  // Filled under the lock and sent after it, so a listener may call back into the queue without
  // blocking on its own thread.
  std::optional<RenderJobView> view;
  {
    auto held = queue.state.lock();
    if (!held) {
      log_poisoned("job end");
      queue.wake.notify_all();  // waiters see the poisoned lock
      return;
    }
    RenderQueueState& s = **held;
    // Only a cancelled end is queued again; a job that finished or failed during the suspension
    // keeps that end. The job can be missing: progress may already have marked it Done, after
    // which clear_finished_jobs can remove it. The flag and the counters below are settled even
    // then.
    if (RenderJob* job = s.find(id); job != nullptr && s.suspending && end.status == RenderJobStatus::Canceled) {
      // Stopped for the exit: queued again, as a restored running job is.
      job->status = RenderJobStatus::Queued;
      job->started_at.reset();
      job->progress = 0.0;
      job->frame_index = 0;
      view = render_job_view(*job);
    } else if (job != nullptr) {
      job->status = end.status;
      if (end.status == RenderJobStatus::Done) {
        job->progress = 1.0;
        job->bytes_written = end.bytes;
      } else if (end.status == RenderJobStatus::Failed) {
        job->error = end.error;
      }
      job->finished_at = queue.clock();
      view = render_job_view(*job);
    }
    (void)queue.cancel_flags.unregister_job(id);
    if (s.running > 0) --s.running;
    persist_render_queue(s.jobs, s.store_path);
  }
  if (view && notify) notify(*view);
  // Lowered only after notify has returned, unlike `running` above, so wait_idle and
  // suspend_for_exit do not report the end while the last notification is still under way.
  if (auto held = queue.state.lock(); held && (**held).live_threads > 0) --(**held).live_threads;
  queue.wake.notify_all();
}

// Takes the lock, applies `change` to the job `id` when it is there, and
// notifies with its view after the lock is released.
template <class Change>
void change_job(RenderQueue& queue, std::string_view id, const RenderQueueNotify& notify, Change&& change) {
  // An unknown id is ignored without a notification. Nothing is saved here, so progress reaches
  // the queue file only with the next change that does save, such as the end of a job.
  std::optional<RenderJobView> view;
  {
    auto held = queue.state.lock();
    if (!held) {
      log_poisoned("progress");
      return;
    }
    RenderJob* job = (**held).find(id);
    if (job == nullptr) return;
    change(*job);
    view = render_job_view(*job);
  }
  if (notify) notify(*view);
}

// The project's metadata.id text, else "project".
std::string queued_project_id(const project_model::JsonValue& project) {
  if (!project.is_object()) return "project";
  const auto metadata = project.find("metadata");
  if (metadata == project.end() || !metadata->is_object()) return "project";
  const auto id = metadata->find("id");
  if (id == metadata->end() || !id->is_string()) return "project";
  return id->get<std::string>();
}

// Queues one prepared request as job `position` of its call: a new id, the
// output path, appended and saved. Its id, or the failure that stops the call.
std::expected<std::string, std::string> queue_request(RenderQueue& q, ExportRequest& request,
                                                      export_pipeline::ExportConfig config, std::size_t position) {
  // The request's fields are moved out, so the caller must not use them again. That is why the
  // project id below is read from the job and not from the request.
  RenderJob job;
  job.label = std::move(request.label);
  job.project = std::move(request.project);
  job.scene_id = std::move(request.scene_id);
  job.config = std::move(config);
  job.media_paths = std::move(request.media_paths);
  job.enqueued_at = q.clock();
  // Project "p1" queued at clock value 5000 as the first request gives "render-p1-5000-0". The
  // position keeps requests of one call apart when they share project and time.
  const std::string base_id = "render-" + queued_project_id(job.project.get()) + "-" + std::to_string(job.enqueued_at) +
                              "-" + std::to_string(position);
  std::string id;
  {
    auto held = q.state.lock();
    if (!held) return std::unexpected(std::move(held).error());
    RenderQueueState& s = **held;
    // Choosing the id and appending the job happen under one lock, so two calls cannot settle on
    // the same id.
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

// The pointer leads into `jobs`: use it only while the lock is held and before the list grows or
// shrinks.
RenderJob* RenderQueueState::find(std::string_view id) {
  for (RenderJob& job : jobs) {
    if (job.id == id) return &job;
  }
  return nullptr;
}

// Queued jobs count as well, so wait_idle does not report idle while work is still waiting to be
// claimed.
bool RenderQueueState::busy() const {
  for (const RenderJob& job : jobs) {
    if (!is_finished(job.status)) return true;
  }
  return false;
}

RenderQueue::RenderQueue(std::vector<RenderJob> jobs, std::optional<std::filesystem::path> store_path,
                         RenderJobExporter exporter_fn, JobThreadStarter starter)
    : exporter(std::move(exporter_fn)), start_thread(starter ? std::move(starter) : detached_thread_starter()) {
  auto held = state.lock();
  (**held).jobs = std::move(jobs);
  (**held).store_path = std::move(store_path);
}

// True once no job is unfinished and no job thread is live, false when the deadline comes first.
// Both are needed, as a job is marked finished before its thread has sent the last notification.
// The poison test follows the wait because the lock can be poisoned while waiting.
std::expected<bool, std::string> RenderQueue::wait_idle(std::chrono::steady_clock::time_point deadline) {
  auto held = state.lock();
  if (!held) return std::unexpected(std::move(held).error());
  const bool idle =
      state.wait_until(*held, wake, deadline, [&] { return !(**held).busy() && (**held).live_threads == 0; });
  if (state.poisoned()) return std::unexpected(std::string(kRenderQueuePoisoned));
  return idle;
}

// Affects claiming only: running jobs go on, and queued ones stay in the list.
void RenderQueue::stop_dispatcher() {
  if (auto held = state.lock()) (**held).stopping = true;
  wake.notify_all();
}

bool RenderQueue::has_running_job() {
  auto held = state.lock();
  return held && (**held).running > 0;
}

std::expected<bool, std::string> RenderQueue::suspend_for_exit(std::chrono::steady_clock::time_point deadline) {
  auto held = state.lock();
  if (!held) return std::unexpected(std::move(held).error());
  RenderQueueState& s = **held;
  // `stopping` keeps the dispatcher from claiming another job, and `suspending` makes finish_job
  // queue the cancelled ones again. Both are set before the lock is given up in the wait, so a job
  // ending through these cancels finds them in place. The result is false if threads are still
  // live at the deadline.
  s.stopping = true;
  s.suspending = true;
  for (const RenderJob& job : s.jobs) {
    if (job.status == RenderJobStatus::Running) (void)cancel_flags.cancel(job.id);
  }
  wake.notify_all();
  const bool ended = state.wait_until(*held, wake, deadline, [&] { return s.running == 0 && s.live_threads == 0; });
  if (state.poisoned()) return std::unexpected(std::string(kRenderQueuePoisoned));
  return ended;
}

void run_render_queue_dispatcher(std::shared_ptr<RenderQueue> queue, RenderQueueNotify notify) {
  for (;;) {
    RenderJob claimed;
    jobs::CancelFlag flag;
    {
      auto held = queue->state.lock();
      if (!held) {
        log_poisoned("dispatcher");
        return;
      }
      RenderQueueState& s = **held;
      // Set by the wait's condition to the first queued job in list order. The lock stays held
      // from that test until the claim is complete, so the pointer remains valid.
      RenderJob* next = nullptr;
      queue->state.wait(*held, queue->wake, [&] {
        if (s.stopping) return true;
        if (s.running >= s.max_running) return false;
        for (RenderJob& job : s.jobs) {
          if (job.status == RenderJobStatus::Queued) {
            next = &job;
            return true;
          }
        }
        return false;
      });
      if (queue->state.poisoned()) {
        log_poisoned("dispatcher");
        return;
      }
      if (s.stopping) return;
      // Registered in the same locked section that marks the job Running, so cancel_render_job
      // finds a flag for a job it sees as running.
      flag = jobs::make_cancel_flag();
      (void)queue->cancel_flags.register_job(next->id, flag);
      next->status = RenderJobStatus::Running;
      next->started_at = queue->clock();
      next->error.reset();
      // `running` is held against max_running, while `live_threads` tells those waiting when the
      // threads are through. Both are counted before the thread exists, and finish_job takes both
      // back.
      ++s.running;
      ++s.live_threads;
      persist_render_queue(s.jobs, s.store_path);
      // The thread works on a copy, since the list may move its jobs in memory. Later changes
      // reach the queue's own entry by id.
      claimed = *next;
    }
    // Sent before the thread starts, so the running state is announced ahead of the job's first
    // progress.
    if (notify) notify(render_job_view(claimed));
    const std::string id = claimed.id;
    auto started = queue->start_thread([job = std::move(claimed), flag, queue, notify]() mutable {
      render_queue_run_job(std::move(job), std::move(flag), std::move(queue), std::move(notify));
    });
    if (!started) {
      // No thread will end this job, so the dispatcher does it here, which also gives back the
      // counts taken at the claim. `id` was copied because `claimed` has been moved away.
      finish_job(*queue, id, {RenderJobStatus::Failed, 0, "failed to spawn thread: " + started.error()}, notify);
    }
  }
}

std::expected<void, std::string> start_render_queue_dispatcher(std::shared_ptr<RenderQueue> queue,
                                                               RenderQueueNotify notify) {
  return jobs::run_with_stack(
      jobs::kJobThreadStack,
      [queue = std::move(queue), notify = std::move(notify)]() mutable {
        run_render_queue_dispatcher(std::move(queue), std::move(notify));
      },
      false);
}

void render_queue_run_job(RenderJob job, jobs::CancelFlag cancel, std::shared_ptr<RenderQueue> queue,
                          RenderQueueNotify notify) {
  const std::string id = job.id;
  // The progress and note hooks refer to this function's own variables, so an exporter must not
  // call them after it has returned.
  ExportHooks hooks;
  hooks.cancelled = [cancel] { return render_job_is_cancelled(cancel); };
  hooks.progress = [&](const ExportProgress& progress) { apply_render_job_progress(*queue, id, progress, notify); };
  hooks.note = [&](const std::string& note) { set_render_job_note(*queue, id, note, notify); };
  JobEnd end;
  try {
    end = job_end(queue->exporter(job, hooks));
  } catch (const std::exception& e) {
    // A thread body must not throw; the job fails instead.
    end = {RenderJobStatus::Failed, 0, std::string("export failed: ") + e.what()};
  }
  finish_job(*queue, id, end, notify);
}

// A null flag means not cancelled.
bool render_job_is_cancelled(const jobs::CancelFlag& cancel) { return cancel && cancel->load(); }

void apply_render_job_progress(RenderQueue& queue, std::string_view id, const ExportProgress& progress,
                               const RenderQueueNotify& notify) {
  change_job(queue, id, notify, [&](RenderJob& job) {
    // Only the visible state changes here. Even after a Done or Failed report, finished_at, the
    // counters and the saved queue are left to finish_job.
    switch (progress.kind) {
      case ExportProgress::Kind::Started:
        job.status = RenderJobStatus::Running;
        job.frame_total = progress.frame_total;
        job.progress = 0.0;
        job.frame_index = 0;
        break;
      case ExportProgress::Kind::Frame:
        job.status = RenderJobStatus::Running;
        // Turns an index from zero into a count: index 4 of 10 shows as frame 5.
        job.frame_index = progress.index + 1;
        job.frame_total = progress.frame_total;
        job.progress = progress.progress;
        break;
      case ExportProgress::Kind::Done:
        job.status = RenderJobStatus::Done;
        job.progress = 1.0;
        job.bytes_written = progress.bytes_written;
        break;
      case ExportProgress::Kind::Failed:
        job.status = RenderJobStatus::Failed;
        job.error = progress.message;
        break;
      case ExportProgress::Kind::Cancelled: job.status = RenderJobStatus::Canceled; break;
    }
  });
}

void set_render_job_note(RenderQueue& queue, std::string_view id, const std::string& note,
                         const RenderQueueNotify& notify) {
  change_job(queue, id, notify, [&](RenderJob& job) { job.pipeline_note = note; });
}

RenderJobExporter queue_export_runner(ExportRunner runner) {
  return [runner = std::move(runner)](const RenderJob& job, const ExportHooks& hooks) {
    return runner(job.project.get(), job.scene_id, job.config, job.output_path, job.media_paths, hooks);
  };
}

std::expected<std::vector<std::string>, std::string> enqueue_export_requests(RenderQueue& queue,
                                                                             std::vector<ExportRequest> requests) {
  if (requests.empty()) return std::unexpected(std::string("enqueue_export requires at least one job"));
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    auto config = request_export_config(requests[i]);
    if (!config) return std::unexpected(std::move(config).error());
    auto id = queue_request(queue, requests[i], std::move(*config), i);
    if (!id) return std::unexpected(std::move(id).error());
    ids.push_back(std::move(*id));
  }
  return ids;
}

std::expected<std::vector<RenderJobView>, std::string> render_job_views(RenderQueue& queue) {
  std::vector<RenderJobView> views;
  auto held = queue.state.lock();
  if (!held) return std::unexpected(std::move(held).error());
  views.reserve((**held).jobs.size());
  for (const RenderJob& job : (**held).jobs) views.push_back(render_job_view(job));
  return views;
}

// A queued job has no thread, so it ends right here. A running one only gets its flag raised and
// keeps its status until its thread reaches finish_job. False means that the id is unknown, the
// job is already finished, or no flag was raised.
std::expected<bool, std::string> cancel_render_job(RenderQueue& queue, std::string_view id) {
  auto held = queue.state.lock();
  if (!held) return std::unexpected(std::move(held).error());
  RenderQueueState& s = **held;
  RenderJob* job = s.find(id);
  if (job != nullptr && job->status == RenderJobStatus::Queued) {
    job->status = RenderJobStatus::Canceled;
    job->finished_at = queue.clock();
    persist_render_queue(s.jobs, s.store_path);
    queue.wake.notify_all();
    return true;
  }
  if (job != nullptr && job->status == RenderJobStatus::Running) {
    const auto cancelled = queue.cancel_flags.cancel(id);
    return cancelled && *cancelled;
  }
  return false;
}

std::expected<std::size_t, std::string> clear_finished_jobs(RenderQueue& queue) {
  auto held = queue.state.lock();
  if (!held) return std::unexpected(std::move(held).error());
  RenderQueueState& s = **held;
  // Queued and running jobs keep their order; the file is rewritten only if something went.
  const auto removed = std::erase_if(s.jobs, [](const RenderJob& job) { return is_finished(job.status); });
  if (removed > 0) persist_render_queue(s.jobs, s.store_path);
  return removed;
}

void emit_render_queue_update(const jobs::EventEmitter& events, const RenderJobView& view) {
  std::string payload;
  append_render_job_view(payload, view);
  events.emit(kRenderQueueUpdateEvent, payload);
}

}  // namespace zelvane::export_jobs
