#pragma once
// The instants an export renders: 0, d, 2d, ... below the scene's duration D,
// with d the frame duration rounded to the nearest microsecond (halves up).
// Pure; any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "zelvane/export_pipeline/export_config.h"
#include "zelvane/project_model/project.h"

namespace zelvane::export_pipeline {

using Ticks = std::int64_t;

// The instants for a duration D (ticks; D <= 0 gives none). InvalidFrameRate
// when either part is 0 or the rounded frame duration is 0.
[[nodiscard]] std::expected<std::vector<Ticks>, ExportError> frame_times_for_duration(Ticks duration,
                                                                                      project_model::FrameRate fps);

// D from the scene's render plan (latest element end, never below the
// metadata duration); SceneNotFound when the scene is not in the project.
[[nodiscard]] std::expected<std::vector<Ticks>, ExportError> plan_frame_times(const project_model::Project& project,
                                                                              const std::string& scene_id,
                                                                              project_model::FrameRate fps);

// The instants with start <= t (when given) and t < end (when given), in order.
[[nodiscard]] std::vector<Ticks> select_frame_times(const std::vector<Ticks>& times, std::optional<Ticks> start,
                                                    std::optional<Ticks> end);

}  // namespace zelvane::export_pipeline
