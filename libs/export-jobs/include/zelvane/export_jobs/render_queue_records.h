#pragma once
// The render queue's records and its file, render-queue.json.
//
//   RenderJob     one queued export: the project as received, the settings,
//                 the output, the media paths and where the job stands
//   RenderJobView a job without its project and media paths: what commands
//                 answer and "render-queue:update" carries
//   QueueStore    the file: {"version": 1, "jobs": [RenderJob, ...]}
//
// Jobs and views write every key in declaration order, null for an absent
// value (the config inside them too); `project` is written as the received
// value with the keys of every object in byte order. The file is read from its
// text, so a key given twice in one record is "duplicate field"; one bad job
// fails the whole file. The file is written indented by two spaces.
//
// Times are whole Unix seconds. Pure apart from the file functions; any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/export_jobs/export_runner.h"
#include "zelvane/export_pipeline/export_config.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::export_jobs {

inline constexpr std::string_view kRenderQueueFileName = "render-queue.json";

// "queued" and "running" are open; "done", "failed", "canceled" are finished.
enum class RenderJobStatus : std::uint8_t { Queued, Running, Done, Failed, Canceled };

[[nodiscard]] std::string_view render_job_status_word(RenderJobStatus status);
[[nodiscard]] inline bool is_finished(RenderJobStatus status) {
  return status == RenderJobStatus::Done || status == RenderJobStatus::Failed || status == RenderJobStatus::Canceled;
}

struct RenderJob {
  std::string id;
  std::optional<std::string> label;
  project_model::JsonBox project;
  std::optional<std::string> scene_id;
  export_pipeline::ExportConfig config;
  std::string output_path;
  project_model::MediaPathMap media_paths;
  RenderJobStatus status = RenderJobStatus::Queued;
  double progress = 0.0;
  std::uint64_t frame_index = 0;
  std::uint64_t frame_total = 0;
  std::optional<std::uint64_t> bytes_written;
  std::optional<std::string> error;
  std::optional<std::string> pipeline_note;
  std::uint64_t enqueued_at = 0;
  std::optional<std::uint64_t> started_at;
  std::optional<std::uint64_t> finished_at;
};

// A job as shown: `job` holds every field but the project (null) and the
// media paths (empty), which a view never carries.
struct RenderJobView {
  RenderJob job;
};

struct QueueStore {
  std::uint32_t version = 1;
  std::vector<RenderJob> jobs;
};

[[nodiscard]] RenderJobView render_job_view(const RenderJob& job);

// Compact JSON of one view, and of a list of views (an array).
void append_render_job_view(std::string& out, const RenderJobView& view);
[[nodiscard]] std::string render_job_views_text(const std::vector<RenderJobView>& views);

// The file's indented text for these jobs, version 1.
[[nodiscard]] std::string render_queue_file_text(const std::vector<RenderJob>& jobs);
// The file's text read (surrounding white space allowed, nothing after it), or
// the reader's message.
[[nodiscard]] std::expected<QueueStore, std::string> read_queue_store(std::string_view text);

// Writes the jobs to `store_path` (a sibling file renamed over it, folders
// made first). No path: nothing. Failures only print
// "[render-queue] failed to persist queue: CAUSE" on standard error.
void persist_render_queue(const std::vector<RenderJob>& jobs, const std::optional<std::filesystem::path>& store_path);

// What the start-up restores. No path, no file, or a folder there: no jobs and
// no message. A file that cannot be read or does not read as a QueueStore is
// renamed to "render-queue.json.damaged-" + `now` (+ "-2", "-3", ... while that
// name is taken) and standard error gets "[render-queue] could not read queue
// file (MESSAGE); kept as PATH"; when it cannot be moved aside the line ends
// "; could not keep it (CAUSE), the queue is not saved this run" and
// `store_path` becomes none, so that the file is not overwritten. Restored
// "running" jobs are "queued" again with progress and frameIndex 0 and no
// startedAt.
struct RestoredQueue {
  std::vector<RenderJob> jobs;
  std::optional<std::filesystem::path> store_path;
};
[[nodiscard]] RestoredQueue restore_render_queue(std::optional<std::filesystem::path> store_path, std::uint64_t now);

}  // namespace zelvane::export_jobs
