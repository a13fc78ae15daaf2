// The render queue's records on the reading engine, and render-queue.json.

#include "zelvane/export_jobs/render_queue_records.h"

#include <fcntl.h>
#include <stdio.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <system_error>

#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/export_pipeline/export_config_codec.h"
#include "zelvane/process/path_text.h"
#include "zelvane/project_model/file_text_record.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_reading.h"
#include "zelvane/project_model/text_map_codec.h"

namespace zelvane::project_model {

namespace {
// These words stand in saved queue files, so a renamed one no longer matches what earlier runs
// wrote.
constexpr std::array<std::string_view, 5> kStatusWords = {"queued", "running", "done", "failed", "canceled"};
}  // namespace

template <>
std::span<const std::string_view> enum_words<export_jobs::RenderJobStatus>() {
  return kStatusWords;
}

namespace {
using export_jobs::RenderJob;
using J = RenderJob;

// Declaration order: the array form's order and the order keys are written.
constexpr Field<J> kJobFields[] = {
    field<&J::id>("id", Presence::Required),
    field<&J::label>("label", Presence::OptionalWrittenNull),
    field<&J::project>("project", Presence::Required),
    field<&J::scene_id>("sceneId", Presence::OptionalWrittenNull),
    field<&J::config>("config", Presence::Required),
    field<&J::output_path>("outputPath", Presence::Required),
    field<&J::media_paths, TextMapCodec<project_model::MediaPathMap>>("mediaPaths", Presence::Defaulted),
    field<&J::status>("status", Presence::Required),
    field<&J::progress>("progress", Presence::Defaulted),
    field<&J::frame_index>("frameIndex", Presence::Defaulted),
    field<&J::frame_total>("frameTotal", Presence::Defaulted),
    field<&J::bytes_written>("bytesWritten", Presence::OptionalWrittenNull),
    field<&J::error>("error", Presence::OptionalWrittenNull),
    field<&J::pipeline_note>("pipelineNote", Presence::OptionalWrittenNull),
    field<&J::enqueued_at>("enqueuedAt", Presence::Required),
    field<&J::started_at>("startedAt", Presence::OptionalWrittenNull),
    field<&J::finished_at>("finishedAt", Presence::OptionalWrittenNull),
};
constexpr RecordDesc<J> kJobDesc{"RenderJob", kJobFields};

// A view writes the job's fields but `project` (2) and `mediaPaths` (6).
constexpr Field<J> kViewFields[] = {kJobFields[0],  kJobFields[1],  kJobFields[3],  kJobFields[4],  kJobFields[5],
                                    kJobFields[7],  kJobFields[8],  kJobFields[9],  kJobFields[10], kJobFields[11],
                                    kJobFields[12], kJobFields[13], kJobFields[14], kJobFields[15], kJobFields[16]};
// kViewFields picks by position, so a field inserted into the middle of kJobFields shifts the
// numbers, and they must be adjusted there.
constexpr RecordDesc<J> kViewDesc{"RenderJobView", kViewFields};
}  // namespace

ZELVANE_RECORD_CODEC(export_jobs::RenderJob, kJobDesc)

namespace {
using export_jobs::QueueStore;
// render_queue_file_text writes these two keys by hand, so a change here has to be made there as
// well.
constexpr Field<QueueStore> kStoreFields[] = {
    field<&QueueStore::version>("version", Presence::Required),
    field<&QueueStore::jobs>("jobs", Presence::Required),
};
constexpr RecordDesc<QueueStore> kStoreDesc{"QueueStore", kStoreFields};
}  // namespace
ZELVANE_RECORD_CODEC(export_jobs::QueueStore, kStoreDesc)

}  // namespace zelvane::project_model

namespace zelvane::export_jobs {

namespace pm = project_model;
namespace fs = std::filesystem;

std::string_view render_job_status_word(RenderJobStatus status) { return pm::to_word(status); }

// Copies field by field to leave out the project and the media paths, which would make each
// progress notification costly. A new field meant for listeners needs a line here and an entry in
// kViewFields; with only the entry, its default value would be written.
RenderJobView render_job_view(const RenderJob& job) {
  RenderJobView view;
  RenderJob& v = view.job;
  v.id = job.id;
  v.label = job.label;
  v.scene_id = job.scene_id;
  v.config = job.config;
  v.output_path = job.output_path;
  v.status = job.status;
  v.progress = job.progress;
  v.frame_index = job.frame_index;
  v.frame_total = job.frame_total;
  v.bytes_written = job.bytes_written;
  v.error = job.error;
  v.pipeline_note = job.pipeline_note;
  v.enqueued_at = job.enqueued_at;
  v.started_at = job.started_at;
  v.finished_at = job.finished_at;
  return view;
}

void append_render_job_view(std::string& out, const RenderJobView& view) {
  pm::write_record_text(pm::kViewDesc, view.job, out, pm::KeyOrder::Declaration);
}

// The comma goes before every view but the first, so no views give "[]".
std::string render_job_views_text(const std::vector<RenderJobView>& views) {
  std::string out = "[";
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_render_job_view(out, views[i]);
  }
  out.push_back(']');
  return out;
}

std::string render_queue_file_text(const std::vector<RenderJob>& jobs) {
  // Written from the jobs in place: a store would copy every project.
  std::string compact = "{\"version\":1,\"jobs\":";
  pm::ListCodec<RenderJob>::write_text(jobs, compact, pm::KeyOrder::Declaration);
  compact.push_back('}');
  return pm::indent_json_text(compact);
}

std::expected<QueueStore, std::string> read_queue_store(std::string_view text) {
  return pm::read_text_record<QueueStore>(text);
}


// Without a store path the queue lives in memory only. The queue's functions call this with their
// lock held, so files are written in the order of the changes. A failure is logged and not
// returned: jobs go on running, and the next change tries again.
void persist_render_queue(const std::vector<RenderJob>& jobs, const std::optional<fs::path>& store_path) {
  if (!store_path) return;
  std::error_code ec;
  fs::create_directories(store_path->parent_path(), ec);  // a failure shows at the write
  if (auto written = base::write_file_atomically(*store_path, render_queue_file_text(jobs)); !written) {
    std::fprintf(stderr, "[render-queue] failed to persist queue: %s\n", written.error().c_str());
    std::fflush(stderr);
  }
}

namespace {

// Moves `file` to the first free "NAME.damaged-NOW[-N]" beside it, never over
// an existing file.
std::expected<fs::path, std::string> keep_damaged(const fs::path& file, std::uint64_t now) {
  // For "q.json" at 50 the names tried are "q.json.damaged-50", then "q.json.damaged-50-2",
  // "q.json.damaged-50-3" and so on.
  const std::string base = file.string() + ".damaged-" + std::to_string(now);
  for (unsigned n = 1; n < 10000; ++n) {
    const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
    // RENAME_NOREPLACE makes the test for a free name and the move a single step, so a file that
    // appears in between is not overwritten. Only EEXIST is worth another name; other errors end
    // the search.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return fs::path(target);
    if (errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
  }
  return std::unexpected(std::string("every name is taken"));
}

std::expected<QueueStore, std::string> read_store_file(const fs::path& file) {
  auto text = base::read_whole_file(file);
  if (!text) return std::unexpected(std::move(text).error());
  // Checked before parsing, so bad bytes are reported as such and no invalid text reaches the
  // jobs.
  if (!base::is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return read_queue_store(*text);
}

}  // namespace

RestoredQueue restore_render_queue(std::optional<fs::path> store_path, std::uint64_t now) {
  RestoredQueue restored;
  restored.store_path = std::move(store_path);
  if (!restored.store_path) return restored;
  const fs::path& file = *restored.store_path;
  std::error_code ec;
  const auto status = fs::status(file, ec);
  // Nothing to read is no error: the queue starts empty and keeps its store path, so that the next
  // change can save there.
  if (ec || !fs::exists(status) || fs::is_directory(status)) return restored;

  auto store = read_store_file(file);
  // A file that cannot be read is moved aside, because the next save would otherwise replace it
  // with a queue that lacks its jobs.
  if (!store) {
    std::string line = "[render-queue] could not read queue file (" + store.error() + ")";
    if (auto kept = keep_damaged(file, now)) {
      line += "; kept as " + process::path_text(*kept);
    } else {
      line += "; could not keep it (" + kept.error() + "), the queue is not saved this run";
      // The unreadable file is still in place, so saving is turned off: without a path
      // persist_render_queue returns at once and leaves the file alone.
      restored.store_path.reset();
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return restored;
  }
  restored.jobs = std::move(store->jobs);
  // A job saved as running has lost its thread with the process that ran it. It is queued again
  // and starts from the first frame, with the same reset that finish_job does for a suspended job;
  // jobs in other states are restored as they were saved.
  for (RenderJob& job : restored.jobs) {
    if (job.status != RenderJobStatus::Running) continue;
    job.status = RenderJobStatus::Queued;
    job.started_at.reset();
    job.progress = 0.0;
    job.frame_index = 0;
  }
  return restored;
}

}  // namespace zelvane::export_jobs
