#pragma once
// setSpeedCurve: a video or audio element gets a new speed setting (rate,
// preset, ramp, pitch) and a new length that plays the same source span.
//   |---- A ----|  rate 2  ->  |-- A --|
// A neutral setting (rate 1, no pitch, no shaped preset, no effective ramp,
// no optical flow) is not stored. Lengths are computed in floating ticks and
// rounded once (at least 1 tick).

#include <optional>

#include "zelvane/editor_commands/command_outcome.h"
#include "zelvane/editor_commands/element_ops.h"

namespace zelvane::editor_commands {

using project_model::RetimeConfig;

[[nodiscard]] bool is_neutral_retime(const RetimeConfig& config);

[[nodiscard]] std::optional<RetimeConfig> merge_retime_config(const std::optional<RetimeConfig>& old,
                                                              const project_model::SetSpeedCurveParams& p);

// How long `span` source ticks play (no config: span itself).
[[nodiscard]] double timeline_duration_for_span(double span, const std::optional<RetimeConfig>& config);
// How many source ticks a timeline length consumes; the inverse of the above.
[[nodiscard]] double source_span_for_duration(double length, const std::optional<RetimeConfig>& config);

// Messages: "element not found: ..", "set_speed_curve: <id> is not a
// retimable clip (video/audio only)", "set_speed_curve: unknown preset '<name>'
// (linear|montage|hero|bullet)".
[[nodiscard]] CommandResult execute_set_speed_curve(SceneTracks& lanes, const project_model::SetSpeedCurveParams& p);

}  // namespace zelvane::editor_commands
