/*
 * Maps lengths and times between source and timeline when playback speed varies.
 * retimed_timeline_duration prefers a speed curve, walked in 128 equal source slices, then a named
 * preset, walked in 16, and otherwise divides by the plain rate. retimed_source_duration goes the
 * other way: it bisects over that forward function for curves and presets, and multiplies by the
 * rate when there is neither. Nothing is kept between calls.
 */
#include "interim_speed_ramp.h"

#include <algorithm>
#include <cmath>

#include "zelvane/render_resolve/element_params.h"
#include "zelvane/render_resolve/speed_mapping.h"

namespace zelvane::render_resolve::interim_ramp {

std::optional<Preset> parse_speed_ramp_preset(std::string_view n) noexcept {
  if (n == "linear" || n == "Linear") return Preset::Linear;
  if (n == "montage" || n == "Montage") return Preset::Montage;
  if (n == "hero" || n == "Hero") return Preset::Hero;
  if (n == "bullet" || n == "Bullet" || n == "bulletTime") return Preset::Bullet;
  return std::nullopt;
}

double preset_speed_at(Preset preset, double u) noexcept {
  switch (preset) {
    case Preset::Linear:
      return 1.0;
    case Preset::Montage:
      return 2.2 - 1.2 * u;
    case Preset::Hero:
      // The three pieces do not join: speed rises from 0.55 to 0.83 at u = 0.35, jumps to 1.8 and
      // sinks to 1.65 at 0.65, then drops to 1.2 and ends at 0.85.
      if (u < 0.35) return 0.55 + 0.8 * u;
      if (u < 0.65) return 1.8 - 0.5 * (u - 0.35);
      return 1.2 - (u - 0.65);
    case Preset::Bullet:
      return u < 0.25 ? 1.0 : u < 0.75 ? 0.2 : 1.0;
  }
  return 1.0;
}

// Non-finite points are dropped, times are clamped to 0..1 and speeds to 0.05..10, except that a
// zero or negative speed becomes 1.0. Fewer than two surviving points give an empty vector, which
// the duration and source-time functions treat as no curve.
std::vector<SpeedRampPoint> sanitize_ramp_points(std::span<const SpeedRampPoint> points) {
  std::vector<SpeedRampPoint> kept;
  kept.reserve(points.size());
  for (const auto& p : points) {
    if (!std::isfinite(p.time) || !std::isfinite(p.speed)) continue;
    SpeedRampPoint q = p;
    q.time = std::clamp(p.time, 0.0, 1.0);
    q.speed = p.speed > 0.0 ? std::clamp(p.speed, 0.05, 10.0) : 1.0;
    kept.push_back(q);
  }
  // Clamping can put several points at the same time, for example -1 and 0 both at 0. Stability
  // makes the first one listed the one that the loop below keeps.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  std::vector<SpeedRampPoint> out;
  out.reserve(kept.size());
  for (const auto& p : kept) {
    if (!out.empty() && std::fabs(p.time - out.back().time) < 1e-9) continue;
    out.push_back(p);
  }
  if (out.size() < 2) out.clear();
  return out;
}

// Finds by bisection the parameter t at which the curve from (0,0) to (1,1) reaches x, then
// returns its y there. Clamping x1 and x2 to 0..1 keeps x from falling as t grows, which the
// bisection relies on. y1 and y2 are left free, so the result may overshoot 0..1. A non-finite
// handle falls back to a straight line.
double cubic_bezier_ease(const project_model::SpeedRampEase& e, double x) noexcept {
  for (double v : e) {
    if (!std::isfinite(v)) return x;
  }
  const double target = std::clamp(x, 0.0, 1.0);
  const double x1 = std::clamp(e[0], 0.0, 1.0), y1 = e[1], x2 = std::clamp(e[2], 0.0, 1.0), y2 = e[3];
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 24; ++i) {
    const double t = (lo + hi) / 2.0, m = 1.0 - t;
    const double xt = 3 * m * m * t * x1 + 3 * m * t * t * x2 + t * t * t;
    if (xt < target) {
      lo = t;
    } else {
      hi = t;
    }
  }
  const double t = (lo + hi) / 2.0, m = 1.0 - t;
  return 3 * m * m * t * y1 + 3 * m * t * t * y2 + t * t * t;
}

// The points must be non-empty and sorted by time. Outside their range the nearest end speed
// holds.
double ramp_speed_at(std::span<const SpeedRampPoint> p, double u) noexcept {
  if (u <= p.front().time) return p.front().speed;
  if (u >= p.back().time) return p.back().speed;
  for (std::size_t k = 0; k + 1 < p.size(); ++k) {
    if (!(p[k].time <= u && u <= p[k + 1].time)) continue;
    const double span = p[k + 1].time - p[k].time;
    if (span <= 2.220446049250313e-16) return p[k + 1].speed;
    double f = (u - p[k].time) / span;
    if (p[k].ease) f = cubic_bezier_ease(*p[k].ease, f);
    const double v = p[k].speed + (p[k + 1].speed - p[k].speed) * f;
    // An overshooting ease can push the speed to zero or below, which is replaced by 1.0.
    return std::isfinite(v) && v > 0.0 ? std::clamp(v, 0.05, 10.0) : 1.0;
  }
  return p.back().speed;
}

namespace {
double slice_length(std::span<const SpeedRampPoint> ramp, int i, double s, double r) {
  // The speed at the middle of slice i stands for the whole slice. With s = 128, r = 2 and a speed
  // of 0.5, a slice lasts 1 / (0.5 * 2) = 1.
  const double u = std::min((i + 0.5) / 128.0, 1.0);
  return (s / 128.0) / (std::max(ramp_speed_at(ramp, u), 0.05) * r);
}
}  // namespace

double ramp_timeline_duration(std::span<const SpeedRampPoint> ramp, double s, double r) noexcept {
  if (s <= 0.0 || r <= 0.0) return s > 0.0 ? s : 0.0;
  if (ramp.size() < 2) return s / r;
  double total = 0.0;
  for (int i = 0; i < 128; ++i) total += slice_length(ramp, i, s, r);
  return std::max(total, 0.0);
}

// Walks the same slices as ramp_timeline_duration, so both agree on where the clip ends. Inside
// the slice that contains t the source advances linearly, and a t past the end yields s.
double ramp_source_time(std::span<const SpeedRampPoint> ramp, double t, double s, double r) noexcept {
  if (s <= 0.0 || r <= 0.0) return 0.0;
  if (ramp.size() < 2) return std::clamp(t * r, 0.0, s);
  if (t <= 0.0) return 0.0;
  double used = 0.0, source = 0.0;
  for (int i = 0; i < 128; ++i) {
    const double l = slice_length(ramp, i, s, r);
    if (used + l >= t) return source + (s / 128.0) * (l > 0.0 ? (t - used) / l : 0.0);
    used += l;
    source += s / 128.0;
  }
  return s;
}

double effective_rate(const RetimeConfig* config) noexcept {
  if (config == nullptr) return 1.0;
  const double r = config->rate;
  return std::isfinite(r) && r > 0.0 ? std::clamp(r, 0.1, 20.0) : 1.0;
}

namespace {
std::optional<Preset> shaped_preset(const RetimeConfig* config) {
  if (config == nullptr || !config->speed_curve) return std::nullopt;
  auto p = parse_speed_ramp_preset(*config->speed_curve);
  // Linear counts as no preset, so it takes the plain division and skips the 0.2 floor of the
  // preset branch.
  if (!p || *p == Preset::Linear) return std::nullopt;
  return p;
}
}  // namespace

double retimed_timeline_duration(double s, const RetimeConfig* config) {
  if (s <= 0.0) return 0.0;
  const double r = effective_rate(config);
  if (config != nullptr) {
    if (auto ramp = speed_curve(*config)) return ramp_timeline_duration(*ramp, s, r);
  }
  if (auto preset = shaped_preset(config)) {
    double total = 0.0;
    for (int i = 0; i < 16; ++i) {
      const double u = std::min((i + 0.5) / 16.0, 1.0);
      total += (s / 16.0) / (std::max(preset_speed_at(*preset, u), 0.05) * r);
    }
    return std::max(total, 0.2);
  }
  return s / r;
}

Ticks retimed_source_duration(Ticks d, const RetimeConfig* config) {
  if (d <= 0) return 0;
  const bool shaped = config != nullptr && (speed_curve(*config).has_value() || shaped_preset(config).has_value());
  double span;
  if (shaped) {
    const double target = static_cast<double>(d);
    // A speed of at most 10 and a rate of at most 20 shorten the source by at most 10 * 20 = 200
    // times, so the answer lies below this bound.
    double lo = 0.0, hi = 200.0 * target + 1.0;
    for (int i = 0; i < 60; ++i) {
      const double mid = (lo + hi) / 2.0;
      if (retimed_timeline_duration(mid, config) < target) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    span = (lo + hi) / 2.0;
  } else {
    span = static_cast<double>(d) * effective_rate(config);
  }
  return ticks_from_f64(span);
}

}  // namespace zelvane::render_resolve::interim_ramp
