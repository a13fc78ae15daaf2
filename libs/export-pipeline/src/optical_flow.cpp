/*
 * Plans ffmpeg runs that bake constant slow motion into new files with motion-interpolated frames.
 * plan_optical_flow_slowmo walks a scene's video clips and sorts those that ask for optical flow
 * into jobs or skips with a reason; it runs nothing itself. optical_flow_skip_notice sums up the
 * skips for the user. Once a job's file exists, point_clip_at_media switches the clip over to it.
 */
#include "zelvane/export_pipeline/optical_flow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "zelvane/export_pipeline/encoder_args.h"
#include "zelvane/process/path_text.h"
#include "zelvane/render_resolve/speed_mapping.h"

namespace zelvane::export_pipeline {

namespace pm = project_model;

namespace {

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// Visits overlay tracks first and the main track last. A visitor that returns false ends the whole
// walk, not just the current track. The scene type is a template parameter so that the planner can
// pass a const scene and point_clip_at_media a mutable one.
template <class Scene, class Visit>
void for_each_video_clip(Scene& scene, Visit&& visit) {
  const auto walk = [&](auto& track) {
    if (track.type != pm::TrackType::Video) return true;
    for (auto& element : track.elements) {
      if (element.type != pm::ElementType::Video) continue;
      auto* visual = element.template get_if<pm::VisualElement>();
      if (visual != nullptr && !visit(*visual)) return false;
    }
    return true;
  };
  for (auto& track : scene.tracks.overlay) {
    if (!walk(track)) return;
  }
  walk(scene.tracks.main);
}

}  // namespace

// The texts also serve as grouping keys in optical_flow_skip_notice, so rewording one can change
// the order in which reasons are listed. They are literals, which keeps the returned views valid.
std::string_view skip_reason_text(OpticalFlowSkipReason reason) {
  switch (reason) {
    case OpticalFlowSkipReason::NotSlowMotion: return "not slow motion (rate >= 1) \u2014 nearest-frame";
    case OpticalFlowSkipReason::SpeedRampOrCurve:
      return "speed ramp/curve \u2014 nearest-frame (constant-only optical flow)";
    case OpticalFlowSkipReason::MediaPathUnresolved: return "media path unresolved";
  }
  return "media path unresolved";
}

std::filesystem::path optical_flow_output_path(const std::filesystem::path& bake_dir, std::string_view element_id) {
  std::string safe(element_id);
  // Anything but ASCII letters, digits, "-" and "_" becomes "_", so an id cannot add a directory
  // to the path: "a/b:1" turns into "a_b_1".
  for (char& c : safe) {
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!keep) c = '_';
  }
  return bake_dir / ("zelvane-optical-flow-" + safe + ".mp4");
}

std::string optical_flow_media_key(std::string_view element_id) { return "zelvane-of:" + std::string(element_id); }

std::variant<OpticalFlowJob, OpticalFlowSkipReason> build_optical_flow_prerender(
    const pm::RetimeConfig& retime, double target_fps, double window_start_secs, double clip_secs,
    const std::string& source_path, const std::string& output_path) {
  const auto speed = render_resolve::effective_speed(&retime);
  if (speed.slow_motion == render_resolve::SlowMotion::None) return OpticalFlowSkipReason::NotSlowMotion;
  if (speed.slow_motion == render_resolve::SlowMotion::Shaped) return OpticalFlowSkipReason::SpeedRampOrCurve;
  const double s = speed.speed;
  // NaN, infinite, zero and negative rates all fall back to 30.
  const double t = std::isfinite(target_fps) && target_fps > 0 ? target_fps : 30.0;
  // Slowing down spreads frames out, so more are made first: a 30 fps target at speed 0.5 needs
  // 60, which become 30 again once stretched. Speed 0.1 would need 300 and is capped at 120; that
  // leaves 12 per second, and the final fps filter repeats frames to reach 30.
  const double i = std::min(t / s, 120.0);
  OpticalFlowJob job;
  // The order of the filters matters: frames are interpolated in source time, setpts then
  // stretches the timestamps, and fps evens out the result to the target rate.
  job.filter = "minterpolate=fps=" + fixed(i, 3) + ":mi_mode=mci:mc_mode=aobmc:me_mode=bidir:vsbmc=1,setpts=PTS/" +
               shortest_decimal(s) + ",fps=" + fixed(t, 3);
  job.args = {"ffmpeg", "-y"};
  if (window_start_secs > 0) {
    job.args.emplace_back("-ss");
    job.args.push_back(fixed(window_start_secs, 3));
  }
  // The source span of the clip at the speed it really plays at.
  job.args.emplace_back("-t");
  // A 4 second clip at speed 0.5 reads only 2 seconds of source. Standing before "-i", the limit
  // applies to the input and not to the longer output.
  job.args.push_back(fixed(std::max(clip_secs * s, 0.0), 3));
  job.args.emplace_back("-i");
  job.args.push_back(process::file_input_word(source_path));
  job.args.emplace_back("-vf");
  job.args.push_back(job.filter);
  for (const char* part : {"-an", "-c:v", "libx264", "-preset", "medium", "-crf", "18"}) job.args.emplace_back(part);
  job.args.push_back(output_path);
  // element_id is not known here; plan_optical_flow_slowmo fills it in.
  job.source_path = source_path;
  job.output_path = output_path;
  job.speed = s;
  job.interpolated_fps = i;
  return job;
}

// An unknown scene gives an empty plan. Clips that do not ask for optical flow appear in neither
// list, and the rest end up in exactly one.
OpticalFlowPlan plan_optical_flow_slowmo(const pm::Project& project, const std::string& scene_id, double target_fps,
                                         const MediaPathLookup& lookup, const OutputPathMaker& output) {
  OpticalFlowPlan plan;
  const auto scene =
      std::find_if(project.scenes.begin(), project.scenes.end(), [&](const pm::Scene& s) { return s.id == scene_id; });
  if (scene == project.scenes.end()) return plan;
  for_each_video_clip(*scene, [&](const pm::VisualElement& clip) {
    if (!clip.retime || clip.retime->use_optical_flow != true) return true;
    const auto path = clip.media_id ? lookup(*clip.media_id) : std::nullopt;
    // The path is checked before the speed, so a clip with no resolvable media is reported as such
    // even when it is not slowed down.
    if (!path) {
      plan.skips.push_back({clip.id, OpticalFlowSkipReason::MediaPathUnresolved});
      return true;
    }
    // Clip times are in microseconds, while the job takes seconds.
    auto built = build_optical_flow_prerender(*clip.retime, target_fps, static_cast<double>(clip.trim_start) / 1e6,
                                              static_cast<double>(clip.duration) / 1e6, *path, output(clip.id));
    if (auto* reason = std::get_if<OpticalFlowSkipReason>(&built)) {
      plan.skips.push_back({clip.id, *reason});
    } else {
      auto& job = std::get<OpticalFlowJob>(built);
      job.element_id = clip.id;
      plan.jobs.push_back(std::move(job));
    }
    return true;
  });
  return plan;
}

// Returns nothing when no clip was skipped. One unresolved path and two ramps give "skipped for 3
// clips", followed by "1 clip: media path unresolved" and then "2 clips: speed ramp/curve" with
// the rest of that text.
std::optional<std::string> optical_flow_skip_notice(const std::vector<OpticalFlowSkip>& skips) {
  if (skips.empty()) return std::nullopt;
  std::map<std::string_view, std::size_t> counts;  // byte order of the reason texts
  for (const auto& skip : skips) ++counts[skip_reason_text(skip.reason)];
  std::string parts;
  for (const auto& [text, count] : counts) {
    if (!parts.empty()) parts += "; ";
    parts += (count == 1 ? std::string("1 clip: ") : std::to_string(count) + " clips: ") + std::string(text);
  }
  return "Optical-flow slow-mo skipped for " + std::to_string(skips.size()) + (skips.size() == 1 ? " clip" : " clips") +
         " (nearest-frame). " + parts;
}

bool point_clip_at_media(pm::Project& project, const std::string& scene_id, const std::string& element_id,
                         const std::string& media_key) {
  const auto scene =
      std::find_if(project.scenes.begin(), project.scenes.end(), [&](const pm::Scene& s) { return s.id == scene_id; });
  if (scene == project.scenes.end()) return false;
  bool changed = false;
  for_each_video_clip(*scene, [&](pm::VisualElement& clip) {
    if (clip.id != element_id) return true;
    clip.media_id = media_key;
    // The baked file already holds the slowdown and starts at the clip's first visible frame.
    // Keeping the retime would slow it twice, 0.5 becoming 0.25, and keeping the trims would cut
    // into it again. The clip's duration stays as it is.
    clip.retime.reset();
    clip.trim_start = 0;
    clip.trim_end = 0;
    changed = true;
    return false;
  });
  // False means that the scene or clip was not found and the project is unchanged.
  return changed;
}

}  // namespace zelvane::export_pipeline
