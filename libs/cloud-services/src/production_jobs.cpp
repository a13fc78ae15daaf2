#include "zelvane/cloud_services/production_jobs.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <mutex>

#include "zelvane/base/file_io.h"
#include "zelvane/net/loose_reading.h"
#include "zelvane/net/reply_reading.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::cloud_services {

namespace {

using net::Loose;
using net::LooseObject;

namespace fs = std::filesystem;
using project_model::field;
using project_model::JsonValue;
using project_model::Presence;

constexpr project_model::Field<ProductionStatus> kStatusFields[] = {
    field<&ProductionStatus::job_id>("job_id", Presence::Required),
    field<&ProductionStatus::stage>("stage", Presence::Required),
    field<&ProductionStatus::progress>("progress", Presence::OptionalWrittenNull),
    field<&ProductionStatus::error>("error", Presence::OptionalWrittenNull),
};
constexpr project_model::RecordDesc<ProductionStatus> kStatusDesc{"ProductionStatus", kStatusFields};

// What a poll takes of status.json, each member only when of its type.
struct PolledStatus {
  Loose<std::optional<std::string>> stage;
  Loose<std::optional<float>> progress;
  Loose<std::optional<std::string>> error;
};
constexpr project_model::Field<PolledStatus> kPolledFields[] = {
    field<&PolledStatus::stage>("stage", Presence::Defaulted),
    field<&PolledStatus::progress>("progress", Presence::Defaulted),
    field<&PolledStatus::error>("error", Presence::Defaulted),
};
constexpr project_model::RecordDesc<PolledStatus> kPolledDesc{"PolledStatus", kPolledFields};

}  // namespace
}  // namespace zelvane::cloud_services

namespace zelvane::project_model {
ZELVANE_RECORD_CODEC(cloud_services::PolledStatus, cloud_services::kPolledDesc)
}  // namespace zelvane::project_model

namespace zelvane::cloud_services {
namespace {

constexpr std::string_view kStartStage = "setup";
constexpr float kStartProgress = 0.05f;
constexpr std::string_view kStatusFile = "status.json";
// The stages after which the interface polls no more.
constexpr std::array<std::string_view, 6> kFinishedStages{"done",   "complete", "completed",
                                                          "failed", "error",    kCancelledStage};
// Seconds tried after a taken job folder before the start gives up.
constexpr int kJobNameAttempts = 1000;

// A character that would make an id more than one plain folder name.
bool holds_path_character(std::string_view id) { return id.find_first_of(std::string_view("/\\:\0", 4)) != id.npos; }

bool usable_job_id(std::string_view id) { return !id.empty() && id != "." && id != ".." && !holds_path_character(id); }

std::string not_found(std::string_view job_id) { return "Production job not found: " + std::string(job_id); }

std::expected<fs::path, std::string> production_root(const fs::path& config_path) {
  const fs::path root = config_path.parent_path();
  if (root.empty()) return std::unexpected(std::string("No config dir"));
  return root / "production";
}

// The progress as status.json keeps it: the f32 widened, null when not finite.
JsonValue stored_progress(float progress) {
  return std::isfinite(progress) ? JsonValue(static_cast<double>(progress)) : JsonValue();
}

std::expected<void, std::string> write_status(const fs::path& file, const JsonValue& status) {
  const std::string text = project_model::indent_json_text(project_model::write_json_text(status));
  if (auto written = base::write_file_atomically(file, text); !written) {
    return std::unexpected("Failed to write job status: " + written.error());
  }
  return {};
}

// The status file of a job that exists, or the refusal.
std::expected<fs::path, std::string> existing_status_file(const fs::path& config_path, std::string_view job_id) {
  if (!usable_job_id(job_id)) return std::unexpected(not_found(job_id));
  auto root = production_root(config_path);
  if (!root) return std::unexpected(std::move(root).error());
  fs::path file = *root / std::string(job_id) / kStatusFile;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return std::unexpected(not_found(job_id));
  return file;
}

std::expected<std::string, std::string> read_status_text(const fs::path& file) {
  auto text = base::read_whole_file(file);
  if (!text) return std::unexpected("Failed to read job status: " + text.error());
  return text;
}

bool finished_stage(std::string_view stage) {
  return std::ranges::find(kFinishedStages, stage) != kFinishedStages.end();
}

// Whether the status object records a cancel.
bool cancelled_status(const JsonValue& status) {
  const auto stage = status.find("stage");
  return stage != status.end() && stage->is_string() && stage->get_ref<const std::string&>() == kCancelledStage;
}

// Replaces the file's object by what `edit` makes of it; the caller holds the
// write lock. `edit` may refuse, the file then untouched.
template <class Edit>
std::expected<void, std::string> rewrite_status(const fs::path& file, Edit&& edit) {
  auto text = read_status_text(file);
  if (!text) return std::unexpected(std::move(text).error());
  // A value tree, not a described record: the rewrite keeps every key of the
  // file, other writers' included.
  auto status = project_model::parse_json_text(*text);
  if (!status) return std::unexpected("Invalid job status JSON: " + status.error());
  if (!status->is_object()) return std::unexpected(std::string("Invalid job status JSON: the root is not an object"));
  if (auto edited = edit(*status); !edited) return edited;
  return write_status(file, *status);
}

// Whether the job is registered with its cancel flag set.
std::expected<bool, std::string> cancel_requested(ProductionJobs& productions, std::string_view job_id) {
  auto handle = productions.running.find(job_id);
  if (!handle) return std::unexpected(std::move(handle).error());
  return handle->has_value() && (**handle)->load();
}

// Records the cancel in the job's file and ends the job; the caller holds the
// write lock. The job stays registered while its file cannot record it, so a
// later poll tries again.
std::expected<void, std::string> record_cancel(ProductionJobs& productions, const fs::path& file,
                                               std::string_view job_id) {
  auto recorded = rewrite_status(file, [](JsonValue& status) -> std::expected<void, std::string> {
    status["stage"] = kCancelledStage;
    status["error"] = kProductionCancelled;
    return {};
  });
  if (!recorded) return recorded;
  (void)productions.running.unregister_job(job_id);
  return {};
}

// Makes ROOT/prod-PROJECT-SECONDS, counting the seconds up past taken names.
std::expected<std::string, std::string> make_job_folder(const fs::path& root, std::string_view project_id,
                                                        std::int64_t seconds) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected("Failed to create job dir: " + ec.message());
  for (int attempt = 0; attempt < kJobNameAttempts; ++attempt) {
    std::string job_id = "prod-" + std::string(project_id) + "-" + std::to_string(seconds + attempt);
    if (::mkdir((root / job_id).c_str(), 0755) == 0) return job_id;
    if (errno != EEXIST) return std::unexpected("Failed to create job dir: " + base::errno_text(errno));
  }
  return std::unexpected("Failed to create job dir: " + base::errno_text(EEXIST));
}

}  // namespace

std::string production_status_json(const ProductionStatus& status) {
  std::string out;
  project_model::write_record_text(kStatusDesc, status, out, project_model::KeyOrder::Declaration);
  return out;
}

std::expected<ProductionStatus, std::string> start_production_job(ProductionJobs& productions,
                                                                  const fs::path& config_path,
                                                                  const ProductionStart& start, std::int64_t seconds) {
  if (holds_path_character(start.project_id)) {
    return std::unexpected(
        std::string(R"(Failed to create job dir: a project id may not hold "/", "\", ":" or a NUL character)"));
  }
  auto root = production_root(config_path);
  if (!root) return std::unexpected(std::move(root).error());
  auto job_id = make_job_folder(*root, start.project_id, seconds < 0 ? 0 : seconds);
  if (!job_id) return std::unexpected(std::move(job_id).error());

  JsonValue status = JsonValue::object();
  status["job_id"] = *job_id;
  status["payload"] = start.payload;
  status["progress"] = stored_progress(kStartProgress);
  status["project_id"] = start.project_id;
  status["stage"] = kStartStage;
  status["style"] = start.style;
  // Registered before its file is written, so a poll never finds the file of
  // a job not yet registered; a failed write releases it.
  if (auto registered = productions.running.register_job(*job_id, jobs::make_cancel_flag()); !registered) {
    return std::unexpected(std::move(registered).error());
  }
  const std::lock_guard held(productions.status_writes);
  if (auto written = write_status(*root / *job_id / kStatusFile, status); !written) {
    (void)productions.running.unregister_job(*job_id);
    return std::unexpected(std::move(written).error());
  }
  return ProductionStatus{*job_id, std::string(kStartStage), kStartProgress, std::nullopt};
}

std::expected<ProductionStatus, std::string> poll_production_job(ProductionJobs& productions,
                                                                 const fs::path& config_path, std::string_view job_id) {
  auto file = existing_status_file(config_path, job_id);
  if (!file) return std::unexpected(std::move(file).error());
  auto cancelled = cancel_requested(productions, job_id);
  if (!cancelled) return std::unexpected(std::move(cancelled).error());
  if (*cancelled) {
    const std::lock_guard held(productions.status_writes);
    if (auto recorded = record_cancel(productions, *file, job_id); !recorded) {
      return std::unexpected(std::move(recorded).error());
    }
  }
  auto text = read_status_text(*file);
  if (!text) return std::unexpected(std::move(text).error());
  // Read through an index of the text, not a value tree: a poll takes three
  // members of what may be a large file.
  const auto read = net::read_reply<LooseObject<PolledStatus>>(*text);
  if (!read) return std::unexpected("Invalid job status JSON: " + read.error());
  const PolledStatus& polled = read->value;
  ProductionStatus status{std::string(job_id), polled.stage.value.value_or(std::string(kStartStage)),
                          polled.progress.value.value_or(0.0f), polled.error.value};
  if (finished_stage(status.stage)) (void)productions.running.unregister_job(job_id);
  return status;
}

std::expected<void, std::string> update_production_job(ProductionJobs& productions, const fs::path& config_path,
                                                       std::string_view job_id, const ProductionUpdate& update) {
  auto file = existing_status_file(config_path, job_id);
  if (!file) return std::unexpected(std::move(file).error());
  auto cancelled = cancel_requested(productions, job_id);
  if (!cancelled) return std::unexpected(std::move(cancelled).error());
  const std::lock_guard held(productions.status_writes);
  if (*cancelled) {
    if (auto recorded = record_cancel(productions, *file, job_id); !recorded) return recorded;
    return std::unexpected(std::string(kProductionCancelled));
  }
  auto written = rewrite_status(*file, [&update](JsonValue& status) -> std::expected<void, std::string> {
    if (cancelled_status(status)) return std::unexpected(std::string(kProductionCancelled));
    status["stage"] = update.stage;
    status["progress"] = stored_progress(update.progress);
    if (update.scenes) status["scenes"] = *update.scenes;
    if (update.error) {
      status["error"] = *update.error;
    } else {
      status.erase("error");
    }
    return {};
  });
  if (!written) return written;
  if (finished_stage(update.stage)) (void)productions.running.unregister_job(job_id);
  return {};
}

}  // namespace zelvane::cloud_services
