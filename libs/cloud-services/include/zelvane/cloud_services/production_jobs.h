#pragma once
// Production jobs: a production run of a project that the interface drives
// stage by stage. The core gives each job an id, keeps its status in a file and
// offers the stages' generation commands; it runs no stage itself.
//
//   start_production          async; (state) {projectId, style, payload: object} -> ProductionStatus
//   poll_production           async; (state) {jobId} -> ProductionStatus
//   update_production_status  async; (state) {jobId, stage, progress f32, scenes?, error?} -> null
//   generate_t2i_production   async; (state) {prompt, width u32, height u32} -> MediaPayload (image/jpeg)
//   generate_t2v_production   async; (state) {prompt, durationSeconds u32, resolution?} -> always refused
//   generate_i2v_production   async; (state) {prompt, imageBase64, durationSeconds u32, resolution?}
//                             -> always refused
//
// Files: ROOT/production/JOB/status.json, ROOT the folder of config.json
// (the application's config path; none: "No config dir"). JOB is "prod-" + project id
// + "-" + seconds since 1970 (0 before it); the job's folder is created
// exclusively, and when that name is taken the seconds count up by one until
// a new folder is made, so two starts never share a job. status.json is one
// object, keys in byte order, indented two spaces, no line break at its end,
// always replaced whole through a sibling (a poll never sees half a file):
//   {"error"?, "job_id", "payload", "progress", "project_id", "scenes"?, "stage", "style"}
// with "progress" the f32 widened (0.05 is stored 0.05000000074505806; not
// finite: null). An update keeps every key it does not set (other writers'
// too). Every write of a status file, whichever job, runs under the record's
// one lock (ProductionJobs::status_writes), so updates never interleave.
//
// Running: a job started by this process is a job of ProductionJobs::running
// under its id, with a cancel flag of its own, from its start until it ends:
// an update gives it a finished stage, or a poll finds one in its file
// ("done", "complete", "completed", "failed", "error", "canceled"), or its
// cancel is seen. Each poll and update of a registered job looks at its flag:
// once set, the job's file gets the stage "canceled" and the error
// "Production cancelled" (its other keys kept) and the job leaves the
// registry (a file that cannot take it keeps the job registered and gives
// its failure); the poll then answers that status, the update fails with
// "Production cancelled". An update of a file whose stage is "canceled" fails
// the same way, the file untouched, so no later update undoes a cancel. Jobs
// of an earlier run are polled and updated alike but are in no registry. No
// command cancels a production: the registry's cancel does.
//
// ProductionStatus {"job_id", "stage", "progress", "error"}: progress in its
// shortest f32 form (0.05; not finite: null). A poll answers the jobId it was
// given, "stage" when the file's is text (else "setup"), "progress" when a
// number (else 0), "error" when text (else null).
//
// Messages:
//   no folder holds config.json            "No config dir"
//   projectId holds "/", "\", ":" or NUL   "Failed to create job dir: " + why, nothing touched
//   the job's folder not made              "Failed to create job dir: " + the system's text
//   status.json not written                "Failed to write job status: " + the system's text
//   jobId empty, ".", "..", or holding "/", "\", ":" or NUL, or no status.json
//                                          "Production job not found: " + jobId, nothing touched
//   status.json not read                   "Failed to read job status: " + the system's text
//   status.json not JSON                   "Invalid job status JSON: " + the parser's text
//   an update of a file whose root is no object
//                                          "Invalid job status JSON: the root is not an object",
//                                          the file untouched
//   an update of a job whose cancel is set, or of a file whose stage is "canceled"
//                                          "Production cancelled", nothing written but the cancel
//   t2v, i2v                               kComingSoon, after their arguments are read
//   t2i                                    the on-device generator's message unchanged
//
// Thread-safe.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/jobs/job_registry.h"
#include "zelvane/project_model/json_fwd.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::cloud_services {

inline constexpr std::string_view kComingSoon =
    "Coming soon \xE2\x80\x94 this feature isn't available yet. We're building it to run on your device, without "
    "cloud credits.";

inline constexpr std::string_view kProductionCancelled = "Production cancelled";
inline constexpr std::string_view kCancelledStage = "canceled";
inline constexpr std::string_view kProductionJobsPoisoned = "production jobs lock poisoned";

// The productions of one process (see "Running" above). Neither copied nor moved.
struct ProductionJobs {
  jobs::JobRegistry<> running{std::string(kProductionJobsPoisoned)};
  std::mutex status_writes;
};

struct ProductionStatus {
  std::string job_id{};
  std::string stage{};
  std::optional<float> progress{};
  std::optional<std::string> error{};

  friend bool operator==(const ProductionStatus&, const ProductionStatus&) = default;
};

[[nodiscard]] std::string production_status_json(const ProductionStatus& status);

struct ProductionStart {
  std::string project_id{};
  std::string style{};
  project_model::JsonValue payload{};  // an object
};

struct ProductionUpdate {
  std::string stage{};
  float progress = 0;
  std::optional<project_model::JsonValue> scenes{};  // none: left as it is
  std::optional<std::string> error{};                // none: removed
};

// `config_path` is the path of config.json; `seconds` the clock's seconds since 1970.
[[nodiscard]] std::expected<ProductionStatus, std::string> start_production_job(
    ProductionJobs& productions, const std::filesystem::path& config_path, const ProductionStart& start,
    std::int64_t seconds);
[[nodiscard]] std::expected<ProductionStatus, std::string> poll_production_job(ProductionJobs& productions,
                                                                               const std::filesystem::path& config_path,
                                                                               std::string_view job_id);
[[nodiscard]] std::expected<void, std::string> update_production_job(ProductionJobs& productions,
                                                                     const std::filesystem::path& config_path,
                                                                     std::string_view job_id,
                                                                     const ProductionUpdate& update);

}  // namespace zelvane::cloud_services
