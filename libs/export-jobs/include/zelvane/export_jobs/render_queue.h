#pragma once
// The render queue: the one shared list of export jobs, its dispatcher and
// the job threads.
//
//   RenderQueue   the jobs (render_queue_records.h), the store path and the
//                 running count, behind one poisonable lock ("render queue
//                 poisoned") with one condition variable; the cancel flags of
//                 claimed jobs (a jobs::JobRegistry, job_registry.h); the exporter
//                 that runs one job
//   dispatcher    run_render_queue_dispatcher: claims the first queued job
//                 whenever fewer than max_running (1) run, saves, emits the
//                 claim, and starts render_queue_run_job on a thread of its own
//   job thread    runs the exporter without the lock, with the cancel check
//                 and the two sinks; at its end records done / failed /
//                 canceled, saves, emits and wakes the dispatcher
//   notify        RenderQueueNotify, called with a view after the lock is
//                 released: at a claim, at every progress event and note, at
//                 a job's end, and at no other time
//
// Job states (the sinks change memory only; the file is written at enqueue,
// cancel of a queued job, clear, claim and end):
//   queued  --claim-->  running  (startedAt, error cleared, cancel flag)
//   any  --start/frame-->  running     --done event / size-->  done
//   any  --failure event / error-->  failed (error: the event's message, then
//                                            the answered error's text)
//   any  --cancel event / cancelled error-->  canceled (error kept)
//   running  --suspend_for_exit, then its end as canceled-->  queued (saved)
// A job thread that cannot start fails its job ("failed to spawn thread: "
// and the cause) and the dispatcher goes on.
//
// Thread-safe: every member but the condition variable, the cancel flags and
// the fixed callables is reached through `state`; no other lock is taken while
// it is held but the cancel flags' (a leaf, held for one map operation). Shared by std::shared_ptr between its owner, the dispatcher and the
// job threads.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zelvane/base/poisonable_lock.h"
#include "zelvane/base/wall_clock.h"
#include "zelvane/export_jobs/export_request.h"
#include "zelvane/export_jobs/export_runner.h"
#include "zelvane/export_jobs/render_queue_records.h"
#include "zelvane/jobs/job_registry.h"

namespace zelvane::jobs {
class EventEmitter;
}  // namespace zelvane::jobs

namespace zelvane::export_jobs {


inline constexpr std::string_view kRenderQueuePoisoned = "render queue poisoned";
inline constexpr std::string_view kRenderQueueUpdateEvent = "render-queue:update";

// Runs one job's export: the bytes written or the run's error.
using RenderJobExporter =
    std::function<std::expected<std::uint64_t, export_pipeline::ExportError>(const RenderJob& job, const ExportHooks&)>;
using RenderQueueNotify = std::function<void(const RenderJobView& view)>;
// Starts `body` on a thread of its own and lets it go; the system's text when
// it cannot.
using JobThreadStarter = std::function<std::expected<void, std::string>(std::function<void()> body)>;

struct RenderQueueState {
  std::vector<RenderJob> jobs;                      // queue order; removed only by clear_completed
  std::optional<std::filesystem::path> store_path;  // none: never written
  std::uint32_t max_running = 1;
  std::uint32_t running = 0;
  std::uint32_t live_threads = 0;  // claimed jobs whose thread has not yet returned (after its last event)
  bool stopping = false;           // the dispatcher returns (tests, and the exit's suspend)
  bool suspending = false;         // the exit's suspend: a job that ends canceled is queued again

  // The first job with this id, or null.
  [[nodiscard]] RenderJob* find(std::string_view id);
  // Whether a job is queued or running.
  [[nodiscard]] bool busy() const;
};

class RenderQueue {
 public:
  RenderQueue(std::vector<RenderJob> jobs, std::optional<std::filesystem::path> store_path, RenderJobExporter exporter,
              JobThreadStarter start_thread = {});
  RenderQueue(const RenderQueue&) = delete;
  RenderQueue& operator=(const RenderQueue&) = delete;

  base::PoisonableLock<RenderQueueState> state{std::string(kRenderQueuePoisoned)};
  std::condition_variable wake;  // notify_all after a change that may let a job be claimed
  jobs::JobRegistry<> cancel_flags{std::string(kRenderQueuePoisoned)};  // claimed jobs whose thread has not ended
  const RenderJobExporter exporter;
  const JobThreadStarter start_thread;                             // job threads (2 MiB stack, detached)
  std::function<std::uint64_t()> clock = &base::unix_seconds_now;  // set before sharing

  // Waits until no job is queued or running and every job thread has sent its
  // last event, at most until `deadline`: false on time-out, the poisoned
  // message when the lock is.
  [[nodiscard]] std::expected<bool, std::string> wait_idle(std::chrono::steady_clock::time_point deadline);
  // Makes the dispatcher return at its next look (tests).
  void stop_dispatcher();
  // Whether a job is running now; false when the lock is poisoned.
  [[nodiscard]] bool has_running_job();
  // For the program's exit while jobs run: no job is claimed any more, each
  // running job is stopped as a cancel stops it (its export removes its
  // partial file) but recorded back as queued and saved, so that the next
  // start runs it again from its first frame; then waits until the job
  // threads have ended, at most until `deadline`: false on time-out, the
  // poisoned message when the lock is.
  [[nodiscard]] std::expected<bool, std::string> suspend_for_exit(std::chrono::steady_clock::time_point deadline);
};

// The dispatcher's body: returns only after stop_dispatcher(), or when the
// lock is poisoned (with "[render-queue] render queue poisoned" on stderr).
void run_render_queue_dispatcher(std::shared_ptr<RenderQueue> queue, RenderQueueNotify notify);
// Starts the dispatcher on a thread of its own (2 MiB stack).
[[nodiscard]] std::expected<void, std::string> start_render_queue_dispatcher(std::shared_ptr<RenderQueue> queue,
                                                                             RenderQueueNotify notify);

// A job thread's body: `job` is the copy made at the claim.
void render_queue_run_job(RenderJob job, jobs::CancelFlag cancel, std::shared_ptr<RenderQueue> queue,
                          RenderQueueNotify notify);

// The hooks' bodies for the job `id`; events for a job no longer there are dropped.
[[nodiscard]] bool render_job_is_cancelled(const jobs::CancelFlag& cancel);
void apply_render_job_progress(RenderQueue& queue, std::string_view id, const ExportProgress& progress,
                               const RenderQueueNotify& notify);
void set_render_job_note(RenderQueue& queue, std::string_view id, const std::string& note,
                         const RenderQueueNotify& notify);

// The exporter that hands the job to `runner` (a run_export_job or a stand-in).
[[nodiscard]] RenderJobExporter queue_export_runner(ExportRunner runner);

// The queue's operations, as its commands answer them; a poisoned lock
// answers "render queue poisoned".
//
// enqueue_export_requests: per request in order: the settings prepared
// (export_request.h: a refusal stops here, earlier jobs stay queued and
// saved), id "render-" + project id + "-" + Unix seconds + "-" + position
// (project id: the project's metadata.id text, else "project"; "-2", "-3",
// ... appended while a job of the queue has that id), output path the
// request's or the private temporary folder's "zelvane-render-" + id + "." +
// format; appended queued, saved, the dispatcher woken. No request:
// "enqueue_export requires at least one job". Answers the new ids.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> enqueue_export_requests(
    RenderQueue& queue, std::vector<ExportRequest> requests);
// Every job as shown, in queue order.
[[nodiscard]] std::expected<std::vector<RenderJobView>, std::string> render_job_views(RenderQueue& queue);
// True when a cancel took effect: a queued job becomes canceled (finishedAt,
// saved, dispatcher woken); a running one has its cancel flag set (its thread
// records the end); false for a finished or unknown job.
[[nodiscard]] std::expected<bool, std::string> cancel_render_job(RenderQueue& queue, std::string_view id);
// Removes the finished jobs (saved when any); answers how many went.
[[nodiscard]] std::expected<std::size_t, std::string> clear_finished_jobs(RenderQueue& queue);

// Emits "render-queue:update" with the view's compact JSON.
void emit_render_queue_update(const jobs::EventEmitter& events, const RenderJobView& view);

}  // namespace zelvane::export_jobs
