/*
 * Supplies the media side of an export: finding source files, baking slowed clips with ffmpeg and
 * clearing leftovers of ended processes. The optical-flow stage plans its jobs through two
 * callbacks, one resolving media ids and one naming outputs in the bake folder. It then bakes the
 * clips one after another and points each at its result through the project and the media path
 * map. The bake folder must outlive every reader of those clips, since its destructor deletes
 * them.
 */
#include "zelvane/export_jobs/export_media.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>

#include "zelvane/export_pipeline/encoder_args.h"
#include "zelvane/export_pipeline/optical_flow.h"
#include "zelvane/export_pipeline/output_files.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"
#include "zelvane/process/temp_folder.h"
#include "zelvane/process/tool_location.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::export_jobs {

namespace fs = std::filesystem;
namespace ep = export_pipeline;
using ep::ExportError;

// An entry in the map wins over the project's own localPath, which is how baked clips are found
// under their new keys. Malformed project data counts as not found instead of raising an error.
std::optional<std::string> lookup_export_media_path(const project_model::MediaPathMap& media_paths,
                                                    const project_model::JsonValue& project,
                                                    std::string_view media_id) {
  if (auto it = media_paths.find(std::string(media_id)); it != media_paths.end()) return it->second;
  if (!project.is_object()) return std::nullopt;
  const auto assets = project.find("mediaAssets");
  if (assets == project.end() || !assets->is_array()) return std::nullopt;
  for (const auto& asset : *assets) {
    if (!asset.is_object()) continue;
    const auto id = asset.find("id");
    if (id == asset.end() || !id->is_string() || id->get_ref<const std::string&>() != media_id) continue;
    const auto local = asset.find("localPath");
    if (local != asset.end() && local->is_string()) return local->get<std::string>();
    // The first asset with the id decides: if it has no usable localPath, later duplicates are not
    // tried.
    return std::nullopt;
  }
  return std::nullopt;
}

BakeFolder::~BakeFolder() {
  if (!dir_) return;
  std::error_code ec;
  fs::remove_all(*dir_, ec);
}

// The folder is made on the first call and reused afterwards, so a run without bakes creates
// nothing. A failure is remembered too: later calls return the same error without trying again.
std::expected<fs::path, std::string> BakeFolder::dir() {
  if (dir_) return *dir_;
  if (error_) return std::unexpected(*error_);
  auto temp = process::private_temp_dir();
  if (!temp) {
    error_ = temp.error();
    return std::unexpected(*error_);
  }
  // mkdtemp makes a new folder (0700) under a name nobody else holds.
  std::string pattern =
      (*temp / ("zelvane-bake-" + std::to_string(::getpid()) + "-" + std::to_string(run_number_) + "-XXXXXX")).string();
  // mkdtemp overwrites the X's inside `pattern`, so the string holds the real folder name only
  // after this call succeeds.
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = "failed to create the optical-flow folder in " + process::path_text(*temp) + ": " +
             std::error_code(errno, std::generic_category()).message();
    return std::unexpected(*error_);
  }
  dir_ = fs::path(pattern);
  return *dir_;
}

namespace {

// EPERM: it exists, under another user.
bool process_exists(std::uint64_t pid) {
  // Both bounds guard the kill below: pid 0 would address the caller's whole process group, and a
  // value too large for pid_t could turn negative in the cast, which also selects a group.
  if (pid == 0 || pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

// Returns how many entries were removed. Entries carrying this process's own pid count as stale as
// well, so it has to run before this process starts writing exports to the folder.
std::size_t remove_stale_export_videos(const fs::path& temp_dir) {
  struct stat info {};
  // lstat does not follow links, so a symlink to a folder is refused, as is a folder owned by
  // another user.
  if (::lstat(temp_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return 0;
  const auto self = static_cast<std::uint64_t>(::getpid());
  std::size_t removed = 0;
  std::error_code ec;
  // Errors land in `ec` instead of throwing; one ends the walk, and the count so far is returned.
  for (fs::directory_iterator it(temp_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto owner = ep::export_video_owner(it->path().filename().string());
    if (!owner || (*owner != self && process_exists(*owner))) continue;
    std::error_code entry_ec;
    if (it->symlink_status(entry_ec).type() == fs::file_type::directory || entry_ec) continue;
    if (fs::remove(it->path(), entry_ec)) ++removed;
  }
  return removed;
}

namespace {

bool is_regular_file_not_link(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec)) && !ec;
}

// Points the clip at its baked file; on a miss the key and the file go again.
std::expected<void, std::string> swap_optical_flow_media(project_model::Project& project, const std::string& scene_id,
                                                         const std::string& element_id, const std::string& baked,
                                                         project_model::MediaPathMap& media_paths) {
  const std::string key = ep::optical_flow_media_key(element_id);
  // The entry goes in before the clip is pointed at it, so the key already resolves when the
  // project changes; a miss undoes it.
  media_paths[key] = baked;
  if (ep::point_clip_at_media(project, scene_id, element_id, key)) return {};
  media_paths.erase(key);
  std::error_code ec;
  fs::remove(baked, ec);
  return std::unexpected("optical-flow swap missed element=" + element_id + "; bake discarded (retime unchanged)");
}

// Blocks until ffmpeg exits.
std::expected<void, ExportError> bake(const ep::OpticalFlowJob& job) {
  process::SpawnRequest request;
  request.program = process::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  // The first argument is the program name, replaced by the resolved path above, so `job.args`
  // must not be empty.
  request.args.assign(job.args.begin() + 1, job.args.end());
  request.stdout_mode = process::OutputMode::Inherit;
  request.stderr_mode = process::OutputMode::Inherit;
  auto child = process::spawn_process(request);
  if (!child) {
    return std::unexpected(
        ExportError::ffmpeg("optical-flow prerender failed to spawn for " + job.element_id + ": " + child.error()));
  }
  auto status = child->wait();
  if (!status || !status->success()) {
    const std::string why = status ? status->text() : status.error();
    return std::unexpected(
        ExportError::ffmpeg("optical-flow prerender failed for " + job.element_id + " (exit " + why + ")"));
  }
  // A successful exit alone is not enough: the output must exist as a regular file, and a symlink
  // does not count.
  if (!is_regular_file_not_link(job.output_path)) {
    return std::unexpected(ExportError::ffmpeg("optical-flow prerender produced no file for " + job.element_id));
  }
  return {};
}

}  // namespace

// Stops at the first failure or cancellation. Clips swapped before that stay swapped in `project`
// and `media_paths`, so a caller should drop both on error.
std::expected<void, ExportError> run_optical_flow_stage(project_model::Project& project, const std::string& scene_id,
                                                        double fps, project_model::MediaPathMap& media_paths,
                                                        const project_model::JsonValue& project_json,
                                                        const ExportHooks& hooks, BakeFolder& folder) {
  // The output callback can only return a string, so a folder failure is kept here and the path
  // comes back empty.
  std::optional<std::string> folder_error;
  const auto lookup = [&](const std::string& media_id) {
    return lookup_export_media_path(media_paths, project_json, media_id);
  };
  const auto output = [&](const std::string& element_id) -> std::string {
    auto dir = folder.dir();
    if (!dir) {
      folder_error = dir.error();
      return {};
    }
    return process::path_text(ep::optical_flow_output_path(*dir, element_id));
  };
  const ep::OpticalFlowPlan plan = ep::plan_optical_flow_slowmo(project, scene_id, fps, lookup, output);

  for (const auto& skip : plan.skips) {
    std::fprintf(stderr, "[export] optical-flow skip element=%s reason=%s\n", skip.element_id.c_str(),
                 std::string(ep::skip_reason_text(skip.reason)).c_str());
  }
  if (auto notice = ep::optical_flow_skip_notice(plan.skips); notice && hooks.note) hooks.note(*notice);
  // Must come before the loop, as the planned jobs may then hold empty output paths. With no jobs
  // left, the folder failure is harmless and ignored.
  if (!plan.jobs.empty() && folder_error) return std::unexpected(ExportError::io(*folder_error));

  for (const auto& job : plan.jobs) {
    // Cancellation is looked at between clips only; a bake already running is finished first.
    if (hooks.cancelled && hooks.cancelled()) return std::unexpected(ExportError::cancelled());
    std::fprintf(stderr, "[export] optical-flow prerender element=%s rate=%s\u00d7 target_fps=%.1f \u2192 %s\n",
                 job.element_id.c_str(), ep::shortest_decimal(job.speed).c_str(), job.interpolated_fps,
                 job.output_path.c_str());
    std::fflush(stderr);
    if (auto baked = bake(job); !baked) return baked;
    if (auto swapped = swap_optical_flow_media(project, scene_id, job.element_id, job.output_path, media_paths);
        !swapped) {
      return std::unexpected(ExportError::compositor(std::move(swapped).error()));
    }
  }
  return {};
}

}  // namespace zelvane::export_jobs
