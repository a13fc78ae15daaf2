#pragma once
// What an export run does before its first frame: where its media files are,
// and the optical-flow stage that bakes slow-motion clips.
//
// The stage works on the run's own copy of the project and of the media
// paths: each baked clip is pointed at "zelvane-of:" + element id, which the
// copy maps to the baked file. Bakes run one after the other through ffmpeg
// (standard streams inherited, no time limit); cancellation is asked before
// each bake. The files go to a folder of the run (BakeFolder), made
// exclusively in the private temporary folder on the first bake planned and
// removed with everything in it when the BakeFolder ends.
//
// Runs on the export's thread; nothing here is shared.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/export_jobs/export_runner.h"
#include "zelvane/project_model/project.h"

namespace zelvane::export_jobs {

// The media paths entry of the id; else the "localPath" of the first
// "mediaAssets" object of the project whose "id" is that text (none when that
// entry has no text "localPath"); else none.
[[nodiscard]] std::optional<std::string> lookup_export_media_path(const project_model::MediaPathMap& media_paths,
                                                                  const project_model::JsonValue& project,
                                                                  std::string_view media_id);

// The run's bake folder: "zelvane-bake-" + pid + "-" + run number + a random
// suffix in the private temporary folder, made (mode 0700, never an existing
// one) on the first call of dir().
class BakeFolder {
 public:
  explicit BakeFolder(std::uint64_t run_number) : run_number_(run_number) {}
  ~BakeFolder();
  BakeFolder(const BakeFolder&) = delete;
  BakeFolder& operator=(const BakeFolder&) = delete;

  // The folder, made on first use, or why it could not be made.
  [[nodiscard]] std::expected<std::filesystem::path, std::string> dir();

 private:
  std::uint64_t run_number_;
  std::optional<std::filesystem::path> dir_;
  std::optional<std::string> error_;
};

// Removes from `temp_dir` the encoder's temporary videos of exports that can
// no longer finish: those named by this process (start-up calls it before any
// export) or by a process that no longer exists. Other files, folders of such a
// name and a `temp_dir` that is missing, a link or not the user's own are left
// alone. Answers how many files went.
std::size_t remove_stale_export_videos(const std::filesystem::path& temp_dir);

// Plans and bakes the optical-flow clips of the scene at `fps`: one stderr
// line per skipped clip, the skip notice to hooks.note, then each bake.
// Cancelled (no event) when the cancel hook answers true before a bake.
[[nodiscard]] std::expected<void, export_pipeline::ExportError> run_optical_flow_stage(
    project_model::Project& project, const std::string& scene_id, double fps, project_model::MediaPathMap& media_paths,
    const project_model::JsonValue& project_json, const ExportHooks& hooks, BakeFolder& folder);

}  // namespace zelvane::export_jobs
