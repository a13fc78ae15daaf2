#pragma once
// A direct export job: an export run on a thread of its own, outside the
// render queue, whose snapshot the interface polls.
//
//   ExportJobSnapshot  where the job stands: status "running", "completed",
//                      "cancelled" or "error", progress, frames, output, bytes,
//                      error and pipeline note
//   ExportJobHandles   what the registry keeps per job id: the snapshot behind
//                      a poisonable lock of its own ("export job snapshot lock
//                      poisoned") and the job's cancel flag
//   registry           jobs::JobRegistry<ExportJobHandles> under "export job
//                      registry lock poisoned"; its owner keeps every job of
//                      the run, finished ones included, so a finished job
//                      stays pollable. Its lock and a snapshot's lock are
//                      never held together.
//
// Ids: "export-" + project id + "-" + Unix seconds, with "-2", "-3", ...
// appended while the id is taken. Thread-safe through the locks above.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/base/poisonable_lock.h"
#include "zelvane/export_jobs/export_runner.h"
#include "zelvane/jobs/job_registry.h"

namespace zelvane::export_jobs {

inline constexpr std::string_view kExportJobRegistryPoisoned = "export job registry lock poisoned";
inline constexpr std::string_view kExportJobSnapshotPoisoned = "export job snapshot lock poisoned";

struct ExportJobSnapshot {
  std::string job_id;
  std::string status = "running";  // "running", "completed", "cancelled", "error"
  double progress = 0.0;
  std::uint64_t frame_index = 0;  // frames handed to the encoder
  std::uint64_t frame_total = 0;
  std::optional<std::string> output_path;
  std::optional<std::uint64_t> bytes_written;
  std::optional<std::string> error;
  std::optional<std::string> pipeline_note;
};

using SharedExportSnapshot = std::shared_ptr<base::PoisonableLock<ExportJobSnapshot>>;

struct ExportJobHandles {
  SharedExportSnapshot snapshot;
  jobs::CancelFlag cancel;
};

using ExportJobRegistry = jobs::JobRegistry<ExportJobHandles>;

// A fresh snapshot lock for a job.
[[nodiscard]] SharedExportSnapshot make_export_snapshot(ExportJobSnapshot snapshot);

// The progress sink of a direct job: Started, Frame, Done, Failed and
// Cancelled applied under the snapshot's lock.
[[nodiscard]] std::expected<void, std::string> update_export_snapshot(base::PoisonableLock<ExportJobSnapshot>& snapshot,
                                                                      const ExportProgress& event);
// The note sink: replaces pipelineNote.
[[nodiscard]] std::expected<void, std::string> set_export_snapshot_note(
    base::PoisonableLock<ExportJobSnapshot>& snapshot, const std::string& note);

// The poll answer: {"jobId", "status", "progress", "frameIndex",
// "frameTotal", and "outputPath", "bytesWritten", "error", "pipelineNote"
// when present}.
[[nodiscard]] std::string export_snapshot_json(const ExportJobSnapshot& snapshot);

// "export-" + project id + "-" + seconds, then "-2", "-3", ... while `taken`.
[[nodiscard]] std::string unique_export_job_id(std::string_view project_id, std::uint64_t unix_seconds,
                                               const std::map<std::string, ExportJobHandles, std::less<>>& taken);

// The body of a job's thread: runs `runner` with the job's hooks and records
// a returned failure ("cancelled" for the cancelled kind, else "error" with
// its message).
void export_job_thread(const ExportRunner& runner, const project_model::JsonValue& project, const std::string& scene_id,
                       const export_pipeline::ExportConfig& config, const std::string& output_path,
                       const project_model::MediaPathMap& media_paths, const ExportJobHandles& job);

}  // namespace zelvane::export_jobs
