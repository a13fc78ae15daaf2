#pragma once
// Optical-flow slow motion for export: which video clips ask for it, the
// ffmpeg motion-interpolation bake of each and the notice for those skipped.
//
// Bakes of one run go to a folder of their own, made exclusively in the
// private temporary folder and removed when the run ends; a baked file is
// "zelvane-optical-flow-" + the element id with every character outside
// [A-Za-z0-9_-] as "_" + ".mp4", so no project text shapes the path. The bake
// window is the clip's source span at the effective (clamped) speed.
// Pure; any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zelvane/project_model/project.h"

namespace zelvane::export_pipeline {

enum class OpticalFlowSkipReason : std::uint8_t { NotSlowMotion, SpeedRampOrCurve, MediaPathUnresolved };

[[nodiscard]] std::string_view skip_reason_text(OpticalFlowSkipReason reason);

struct OpticalFlowSkip {
  std::string element_id;
  OpticalFlowSkipReason reason = OpticalFlowSkipReason::MediaPathUnresolved;
};

struct OpticalFlowJob {
  std::string element_id;
  std::string source_path;
  std::string output_path;
  std::string filter;
  std::vector<std::string> args;  // "ffmpeg" first, the output path last
  double speed = 1.0;
  double interpolated_fps = 0.0;
};

struct OpticalFlowPlan {
  std::vector<OpticalFlowJob> jobs;
  std::vector<OpticalFlowSkip> skips;
};

using MediaPathLookup = std::function<std::optional<std::string>(const std::string& media_id)>;
using OutputPathMaker = std::function<std::string(const std::string& element_id)>;

// "zelvane-optical-flow-" + safe id + ".mp4" inside `bake_dir`.
[[nodiscard]] std::filesystem::path optical_flow_output_path(const std::filesystem::path& bake_dir,
                                                             std::string_view element_id);
// The media key of a baked clip: "zelvane-of:" + element id.
[[nodiscard]] std::string optical_flow_media_key(std::string_view element_id);

[[nodiscard]] std::variant<OpticalFlowJob, OpticalFlowSkipReason> build_optical_flow_prerender(
    const project_model::RetimeConfig& retime, double target_fps, double window_start_secs, double clip_secs,
    const std::string& source_path, const std::string& output_path);

// The scene's overlay tracks then its main track, video tracks only, video
// clips with useOpticalFlow set, hidden ones included. An unknown scene plans
// nothing.
[[nodiscard]] OpticalFlowPlan plan_optical_flow_slowmo(const project_model::Project& project,
                                                       const std::string& scene_id, double target_fps,
                                                       const MediaPathLookup& lookup, const OutputPathMaker& output);

[[nodiscard]] std::optional<std::string> optical_flow_skip_notice(const std::vector<OpticalFlowSkip>& skips);

// Points the first video clip with this id at the media key, without retime
// and trims; false when no clip has the id.
[[nodiscard]] bool point_clip_at_media(project_model::Project& project, const std::string& scene_id,
                                       const std::string& element_id, const std::string& media_key);

}  // namespace zelvane::export_pipeline
