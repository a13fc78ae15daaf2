#pragma once
// Speed-ramp timing: an element's speed may vary along its source span through
// a named preset or a list of ramp points, on top of its constant rate. These
// pure functions say how long a stretch of source plays on the timeline and
// which source position a timeline offset reaches. Every function except
// retimed_source_duration works in one time unit of the caller's choice (the
// callers pass floating-point ticks). None fails; non-finite inputs fall back
// to neutral values. Callable from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zelvane/timeline_engine/retime_records.h"

namespace zelvane::timeline_engine {

enum class SpeedRampPreset { linear, montage, hero, bullet };

inline constexpr double kMinRampSpeed = 0.05;
inline constexpr double kMaxRampSpeed = 10.0;
inline constexpr double kMinRate = 0.1;
inline constexpr double kMaxRate = 20.0;
inline constexpr int kRampSlices = 128;
inline constexpr int kPresetSamples = 16;

// "linear"/"Linear", "montage"/"Montage", "hero"/"Hero", "bullet"/"Bullet"/
// "bulletTime"; anything else (other capitalisations, spaces) is no preset.
[[nodiscard]] std::optional<SpeedRampPreset> parse_speed_ramp_preset(std::string_view name);

// True for montage, hero and bullet: the presets that change timing.
[[nodiscard]] bool is_shaped_preset(std::optional<SpeedRampPreset> preset) noexcept;

// Drops points with a non-finite time or speed, clamps time to [0, 1] and a
// positive speed to [0.05, 10] (zero or negative speed becomes 1.0), sorts
// stably by time and drops points within 1e-9 of the previous kept one.
// Fewer than two points left gives an empty list.
[[nodiscard]] std::vector<SpeedRampPoint> sanitize_ramp_points(std::vector<SpeedRampPoint> points);

// Eased fraction of x through the cubic Bézier (x1, y1, x2, y2); x itself when
// any of the four is not finite.
[[nodiscard]] double cubic_bezier_ease(const std::array<double, 4>& ease, double x) noexcept;

// Speed at position u of a cleaned ramp (at least two points, time order).
[[nodiscard]] double ramp_speed_at(const std::vector<SpeedRampPoint>& ramp, double u) noexcept;

// f(u) of a preset's profile.
[[nodiscard]] double preset_speed_at(SpeedRampPreset preset, double u) noexcept;

// Timeline duration of a source span s under a cleaned ramp and rate r.
[[nodiscard]] double ramp_timeline_duration(const std::vector<SpeedRampPoint>& ramp, double s, double r) noexcept;

// Source offset reached at timeline offset t, for a source span s and rate r.
[[nodiscard]] double ramp_source_time(const std::vector<SpeedRampPoint>& ramp, double t, double s, double r) noexcept;

// The config's rate clamped to [0.1, 20] when positive and finite, else 1.0;
// 1.0 without a config.
[[nodiscard]] double effective_rate(const std::optional<RetimeConfig>& config) noexcept;

// The effective ramp: the config's speedRamp cleaned by sanitize_ramp_points,
// present only when at least two points remain. The frame resolver uses this
// same function for the curve it maps clip time along.
[[nodiscard]] std::optional<std::vector<SpeedRampPoint>> speed_curve(const std::optional<RetimeConfig>& config);

// Timeline duration of a source span s (0 for s <= 0): the ramp when there is
// one, else a shaped preset (16 samples, at least 0.2), else s / rate.
[[nodiscard]] double retimed_timeline_duration(double s, const std::optional<RetimeConfig>& config);

// Whole source ticks that a clip of timeline length d consumes (0 for d <= 0):
// the inverse of retimed_timeline_duration by 60 bisection steps for a ramp or
// shaped preset, else d × rate; rounded half away from zero with saturation.
[[nodiscard]] std::int64_t retimed_source_duration(std::int64_t d, const std::optional<RetimeConfig>& config);

}  // namespace zelvane::timeline_engine
