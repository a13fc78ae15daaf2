#pragma once
// A local copy of the timeline engine's speed-ramp timing (preset names, curve
// cleaning, the 128-slice curve walk and the source-span solver), kept private
// to this library. It is to be replaced by the timeline engine's own functions
// once render-resolve links against that library; the behaviour is the same.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve::interim_ramp {

enum class Preset { Linear, Montage, Hero, Bullet };

[[nodiscard]] std::optional<Preset> parse_speed_ramp_preset(std::string_view name) noexcept;
[[nodiscard]] double preset_speed_at(Preset preset, double u) noexcept;
[[nodiscard]] std::vector<SpeedRampPoint> sanitize_ramp_points(std::span<const SpeedRampPoint> points);
[[nodiscard]] double cubic_bezier_ease(const project_model::SpeedRampEase& ease, double x) noexcept;
[[nodiscard]] double ramp_speed_at(std::span<const SpeedRampPoint> ramp, double u) noexcept;
[[nodiscard]] double ramp_source_time(std::span<const SpeedRampPoint> ramp, double t, double s, double r) noexcept;
[[nodiscard]] double ramp_timeline_duration(std::span<const SpeedRampPoint> ramp, double s, double r) noexcept;
[[nodiscard]] double effective_rate(const RetimeConfig* config) noexcept;
[[nodiscard]] double retimed_timeline_duration(double s, const RetimeConfig* config);
[[nodiscard]] Ticks retimed_source_duration(Ticks d, const RetimeConfig* config);

}  // namespace zelvane::render_resolve::interim_ramp
