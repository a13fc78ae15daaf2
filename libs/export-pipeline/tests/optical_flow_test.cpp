/*
 * Checks how slow-motion clips are planned for baking into interpolated files and how a clip is
 * then pointed at its baked file. A clip's rate, frame rate and window become ffmpeg arguments or
 * a skip reason. The scene walk collects both, and the skips can be summed up in one notice.
 * Swapping in the baked media edits the project in place, so it comes after planning, which reads
 * the original trims and rate.
 */
#include <gtest/gtest.h>

#include "joined_args.h"
#include "zelvane/export_pipeline/optical_flow.h"

namespace zelvane::export_pipeline {
namespace {

using testing::join;

namespace pm = project_model;

// The flag is set at every rate, so a skip from the planners here comes from the rate or the
// media, not from a clip that never asked for optical flow.
pm::RetimeConfig retime_at(double rate) {
  pm::RetimeConfig retime;
  retime.rate = rate;
  retime.use_optical_flow = true;
  return retime;
}

TEST(OpticalFlowBake, FilterAndArguments) {
  // Two seconds on the timeline at half speed use one second of source, hence -t 1.000.
  // Interpolating to 30 / 0.5 = 60 fps leaves 30 frames per second once setpts doubles the
  // timestamps. A start of 0 adds no -ss.
  auto half = build_optical_flow_prerender(retime_at(0.5), 30.0, 0.0, 2.0, "/m/a.mp4", "/b/o.mp4");
  ASSERT_TRUE(std::holds_alternative<OpticalFlowJob>(half));
  EXPECT_EQ(join(std::get<OpticalFlowJob>(half).args),
            "ffmpeg -y -t 1.000 -i file:/m/a.mp4 -vf minterpolate=fps=60.000:mi_mode=mci:mc_mode=aobmc:me_mode=bidir:"
            "vsbmc=1,setpts=PTS/0.5,fps=30.000 -an -c:v libx264 -preset medium -crf 18 /b/o.mp4");

  // 60 / 0.25 would be 240 fps, but interpolation stops at 120. The source window is 4 x 0.25 = 1
  // second, starting at 1.5.
  auto quarter = build_optical_flow_prerender(retime_at(0.25), 60.0, 1.5, 4.0, "s", "o");
  const auto& q = std::get<OpticalFlowJob>(quarter);
  EXPECT_EQ(q.interpolated_fps, 120.0);
  EXPECT_EQ(q.filter,
            "minterpolate=fps=120.000:mi_mode=mci:mc_mode=aobmc:me_mode=bidir:vsbmc=1,setpts=PTS/0.25,fps=60.000");
  EXPECT_EQ(join(q.args).substr(0, 30), "ffmpeg -y -ss 1.500 -t 1.000 -");

  // Below 0.1 the clip plays at 0.1: the window is the span it really uses.
  auto slow = build_optical_flow_prerender(retime_at(0.01), 0.0, 0.0, 10.0, "s", "o");
  // The window is 10 x 0.1 = 1 second, and the frame rate of 0 falls back to 30.
  const auto& s = std::get<OpticalFlowJob>(slow);
  EXPECT_NE(s.filter.find("setpts=PTS/0.1,fps=30.000"), std::string::npos);
  EXPECT_EQ(s.args[3], "1.000");

  EXPECT_EQ(std::get<OpticalFlowSkipReason>(build_optical_flow_prerender(retime_at(1.0), 30, 0, 1, "s", "o")),
            OpticalFlowSkipReason::NotSlowMotion);
}

TEST(OpticalFlowBake, SafeNamesAndNotice) {
  EXPECT_EQ(optical_flow_output_path("/run", "clip-1_A"),
            std::filesystem::path("/run/zelvane-optical-flow-clip-1_A.mp4"));
  // Each replaced character becomes one underscore, separators included, so the file stays
  // directly in /run.
  EXPECT_EQ(optical_flow_output_path("/run", "../x/y z"),
            std::filesystem::path("/run/zelvane-optical-flow-___x_y_z.mp4"));
  EXPECT_EQ(optical_flow_media_key("e1"), "zelvane-of:e1");
  EXPECT_FALSE(optical_flow_skip_notice({}));
  // Clips are grouped by reason, and the groups do not follow first appearance: "a" has a ramp,
  // yet ramps are listed second. The text after the dash belongs to the ramp reason, so the next
  // notice ends without it.
  EXPECT_EQ(*optical_flow_skip_notice({{"a", OpticalFlowSkipReason::SpeedRampOrCurve},
                                       {"b", OpticalFlowSkipReason::MediaPathUnresolved},
                                       {"c", OpticalFlowSkipReason::SpeedRampOrCurve}}),
            "Optical-flow slow-mo skipped for 3 clips (nearest-frame). 1 clip: media path unresolved; 2 clips: speed "
            "ramp/curve \u2014 nearest-frame (constant-only optical flow)");
  EXPECT_EQ(*optical_flow_skip_notice({{"b", OpticalFlowSkipReason::MediaPathUnresolved}}),
            "Optical-flow slow-mo skipped for 1 clip (nearest-frame). 1 clip: media path unresolved");
}

pm::TimelineElement clip(std::string id, pm::ElementType type, std::optional<std::string> media, double rate) {
  pm::VisualElement visual;
  visual.id = std::move(id);
  visual.media_id = std::move(media);
  visual.duration = 2'000'000;
  visual.trim_start = 500'000;
  visual.trim_end = 100'000;
  visual.retime = retime_at(rate);
  pm::TimelineElement element;
  element.type = type;
  element.body = visual;
  return element;
}

TEST(OpticalFlowBake, PlanWalkAndSwap) {
  pm::Project project;
  pm::Scene scene;
  scene.id = "s1";
  pm::Track overlay;
  overlay.type = pm::TrackType::Video;
  // The image has the same media and rate as "o1", so only its type can keep it out of the plan.
  overlay.elements = {clip("img", pm::ElementType::Image, "m1", 0.5), clip("o1", pm::ElementType::Video, "m1", 0.5)};
  scene.tracks.overlay.push_back(overlay);
  scene.tracks.main.type = pm::TrackType::Video;
  // One clip per way to be skipped: no media id, an id the lookup does not know, and a rate above
  // 1 with media that resolves.
  scene.tracks.main.elements = {clip("m-none", pm::ElementType::Video, std::nullopt, 0.5),
                                clip("unknown", pm::ElementType::Video, "m9", 0.5),
                                clip("fast", pm::ElementType::Video, "m1", 2.0)};
  project.scenes.push_back(scene);

  const auto plan = plan_optical_flow_slowmo(
      project, "s1", 30.0,
      [](const std::string& id) { return id == "m1" ? std::optional<std::string>("/m/one.mp4") : std::nullopt; },
      [](const std::string& id) { return "/run/" + id + ".mp4"; });
  ASSERT_EQ(plan.jobs.size(), 1u);
  EXPECT_EQ(plan.jobs[0].element_id, "o1");
  EXPECT_EQ(plan.jobs[0].args[3], "0.500");  // -ss from trimStart
  // The three skips are the main track's clips in order; the image is neither a job nor a skip.
  ASSERT_EQ(plan.skips.size(), 3u);
  EXPECT_EQ(plan.skips[0].reason, OpticalFlowSkipReason::MediaPathUnresolved);
  EXPECT_EQ(plan.skips[1].reason, OpticalFlowSkipReason::MediaPathUnresolved);
  EXPECT_EQ(plan.skips[2].reason, OpticalFlowSkipReason::NotSlowMotion);
  // An unknown scene has no clips to resolve, so empty callbacks are enough.
  EXPECT_TRUE(plan_optical_flow_slowmo(project, "nope", 30, {}, {}).jobs.empty());

  // The baked file already holds the trimmed, slowed window. Keeping the retime or the trims would
  // apply them a second time, while the duration stays because the clip fills the same two seconds
  // of timeline.
  ASSERT_TRUE(point_clip_at_media(project, "s1", "o1", "zelvane-of:o1"));
  const auto* changed = project.scenes[0].tracks.overlay[0].elements[1].get_if<pm::VisualElement>();
  EXPECT_EQ(changed->media_id, "zelvane-of:o1");
  EXPECT_FALSE(changed->retime);
  EXPECT_EQ(changed->trim_start, 0);
  EXPECT_EQ(changed->trim_end, 0);
  EXPECT_EQ(changed->duration, 2'000'000);
  EXPECT_FALSE(point_clip_at_media(project, "s1", "img", "k"));  // images are not clips here
}

}  // namespace
}  // namespace zelvane::export_pipeline
