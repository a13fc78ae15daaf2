/*
 * Keeps the shared snapshot of one export job in step with the run that produces it. The job
 * thread turns the snapshot and the cancel flag into hooks and hands them to the runner. Each
 * progress event or note then takes the lock briefly, edits the snapshot and lets go, so readers
 * can look in between. The runner's final error is written last.
 */
#include "zelvane/export_jobs/export_job.h"

#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::export_jobs {

namespace ep = export_pipeline;
namespace pm = project_model;
using Kind = ExportProgress::Kind;

namespace {

using pm::field;
using pm::Presence;
// Entry order matters: export_snapshot_json writes keys in declaration order, so moving a line
// here moves the key in the JSON.
constexpr pm::Field<ExportJobSnapshot> kSnapshotFields[] = {
    field<&ExportJobSnapshot::job_id>("jobId", Presence::Required),
    field<&ExportJobSnapshot::status>("status", Presence::Required),
    field<&ExportJobSnapshot::progress>("progress", Presence::Required),
    field<&ExportJobSnapshot::frame_index>("frameIndex", Presence::Required),
    field<&ExportJobSnapshot::frame_total>("frameTotal", Presence::Required),
    field<&ExportJobSnapshot::output_path>("outputPath", Presence::Optional),
    field<&ExportJobSnapshot::bytes_written>("bytesWritten", Presence::Optional),
    field<&ExportJobSnapshot::error>("error", Presence::Optional),
    field<&ExportJobSnapshot::pipeline_note>("pipelineNote", Presence::Optional),
};
constexpr pm::RecordDesc<ExportJobSnapshot> kSnapshotDesc{"ExportJobSnapshot", kSnapshotFields};

}  // namespace

SharedExportSnapshot make_export_snapshot(ExportJobSnapshot snapshot) {
  return std::make_shared<base::PoisonableLock<ExportJobSnapshot>>(std::string(kExportJobSnapshotPoisoned),
                                                                   std::move(snapshot));
}

std::expected<void, std::string> update_export_snapshot(base::PoisonableLock<ExportJobSnapshot>& snapshot,
                                                        const ExportProgress& event) {
  auto held = snapshot.lock();
  if (!held) return std::unexpected(std::move(held).error());
  ExportJobSnapshot& s = **held;
  switch (event.kind) {
    case Kind::Started:
      s.status = "running";
      s.frame_total = event.frame_total;
      s.frame_index = 0;
      s.progress = 0.0;
      // The pipeline note is left alone on purpose of order: the optical-flow stage sends it
      // before Started arrives, so clearing it here would lose it.
      s.error.reset();
      break;
    case Kind::Frame:
      s.status = "running";
      // The event's index counts from zero, the snapshot counts finished frames: index 0 of 4
      // gives frame_index 1, index 3 gives 4.
      s.frame_index = event.index + 1;
      s.frame_total = event.frame_total;
      s.progress = event.progress;
      break;
    case Kind::Done:
      s.status = "completed";
      s.progress = 1.0;
      s.bytes_written = event.bytes_written;
      break;
    case Kind::Failed:
      s.status = "error";
      s.error = event.message;
      break;
    case Kind::Cancelled: s.status = "cancelled"; break;
  }
  return {};
}

std::expected<void, std::string> set_export_snapshot_note(base::PoisonableLock<ExportJobSnapshot>& snapshot,
                                                          const std::string& note) {
  auto held = snapshot.lock();
  if (!held) return std::unexpected(std::move(held).error());
  (*held)->pipeline_note = note;
  return {};
}

// Takes no lock itself; a caller reading a shared snapshot must hold its lock for the whole call.
std::string export_snapshot_json(const ExportJobSnapshot& s) {
  std::string out;
  pm::write_record_text(kSnapshotDesc, s, out, pm::KeyOrder::Declaration);
  return out;
}

// For project "p1" at second 50 the base id is "export-p1-50". Nothing is reserved here: the id
// counts as taken only once the caller has put it in `taken`.
std::string unique_export_job_id(std::string_view project_id, std::uint64_t unix_secs,
                                 const std::map<std::string, ExportJobHandles, std::less<>>& taken) {
  return jobs::unique_job_id("export-" + std::string(project_id) + "-" + std::to_string(unix_secs),
                             [&taken](const std::string& id) { return taken.contains(id); });
}

void export_job_thread(const ExportRunner& runner, const pm::JsonValue& project, const std::string& scene_id,
                       const ep::ExportConfig& config, const std::string& output_path,
                       const project_model::MediaPathMap& media_paths, const ExportJobHandles& job) {
  base::PoisonableLock<ExportJobSnapshot>& snapshot = *job.snapshot;
  const ExportHooks hooks{
      [&snapshot](const ExportProgress& event) { (void)update_export_snapshot(snapshot, event); },
      [flag = job.cancel] { return flag->load(); },
      [&snapshot](const std::string& note) { (void)set_export_snapshot_note(snapshot, note); },
  };
  auto result = runner(project, scene_id, config, output_path, media_paths, hooks);
  // On success the status is whatever the events left, normally "completed" from Done.
  if (result) return;
  // Needed even though events can set a final status: a run refused early, say for an invalid
  // project, returns an error without sending any event.
  auto held = snapshot.lock();
  if (!held) return;
  if (result.error().kind == ep::ExportError::Kind::Cancelled) {
    (*held)->status = "cancelled";
  } else {
    (*held)->status = "error";
    (*held)->error = result.error().message();
  }
}

}  // namespace zelvane::export_jobs
