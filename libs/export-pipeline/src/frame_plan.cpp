/*
 * Lists the start time of each frame to render, in ticks of a millionth of a second. The length
 * comes from the resolved scene or directly from the caller, and select_frame_times can then
 * narrow the list to a range.
 */
#include "zelvane/export_pipeline/frame_plan.h"

#include "zelvane/render_resolve/render_plan.h"

namespace zelvane::export_pipeline {

std::expected<std::vector<Ticks>, ExportError> frame_times_for_duration(Ticks duration, project_model::FrameRate fps) {
  if (fps.numerator == 0 || fps.denominator == 0) return std::unexpected(ExportError::invalid_frame_rate());
  const std::uint64_t n = fps.numerator;
  // Adding n / 2 rounds to the nearest tick: 30000/1001 gives 33367.
  const std::uint64_t d = (static_cast<std::uint64_t>(fps.denominator) * 1'000'000 + n / 2) / n;
  // Rates above two million frames per second round to zero, which would break the division below.
  if (d == 0) return std::unexpected(ExportError::invalid_frame_rate());
  std::vector<Ticks> times;
  if (duration <= 0) return times;
  // Only whole frames count: 1000000 ticks at 33333 give 30 frames, and the last 10 ticks are
  // dropped.
  const std::uint64_t count = static_cast<std::uint64_t>(duration) / d;
  times.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) times.push_back(static_cast<Ticks>(i * d));
  return times;
}

std::expected<std::vector<Ticks>, ExportError> plan_frame_times(const project_model::Project& project,
                                                                const std::string& scene_id,
                                                                project_model::FrameRate fps) {
  const auto plan = render_resolve::resolve_frame_layers(project, scene_id);
  if (!plan) return std::unexpected(ExportError::scene_not_found(scene_id));
  return frame_times_for_duration(plan->duration, fps);
}

// Start is inclusive, end exclusive; kept times are not shifted to zero.
std::vector<Ticks> select_frame_times(const std::vector<Ticks>& times, std::optional<Ticks> start,
                                      std::optional<Ticks> end) {
  std::vector<Ticks> out;
  for (Ticks t : times) {
    if (start && t < *start) continue;
    if (end && t >= *end) continue;
    out.push_back(t);
  }
  return out;
}

}  // namespace zelvane::export_pipeline
