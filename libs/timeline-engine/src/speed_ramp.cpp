/*
 * Turns a retime config into a mapping between source time and timeline time. A config yields a
 * base rate plus either a cleaned ramp of speed points or a named preset, and a usable ramp wins
 * over the preset. Speed varies along the source, so durations are summed over equal source
 * slices, each divided by the speed at its midpoint times the rate. Timing caches those slice
 * speeds, which lets retimed_source_duration bisect over timeline_duration to invert it.
 */
#include "zelvane/timeline_engine/speed_ramp.h"

#include <algorithm>
#include <cmath>

#include "zelvane/timeline_engine/ticks.h"

namespace zelvane::timeline_engine {

namespace {

constexpr double kCleanTolerance = 1e-9;
// Segments this narrow or narrower are not divided by. Sanitized points lie at least
// kCleanTolerance apart, so this matters for ramps passed in without cleaning.
constexpr double kZeroSegment = 2.220446049250313e-16;

// Position of slice i as a fraction of the whole span: with 4 slices the midpoints are 0.125,
// 0.375, 0.625 and 0.875.
double slice_midpoint(int i, int count) {
  return std::min((static_cast<double>(i) + 0.5) / static_cast<double>(count), 1.0);
}

std::optional<SpeedRampPreset> config_preset(const std::optional<RetimeConfig>& config) {
  if (!config || !config->speed_curve) return std::nullopt;
  return parse_speed_ramp_preset(*config->speed_curve);
}

}  // namespace

std::optional<SpeedRampPreset> parse_speed_ramp_preset(std::string_view name) {
  if (name == "linear" || name == "Linear") return SpeedRampPreset::linear;
  if (name == "montage" || name == "Montage") return SpeedRampPreset::montage;
  if (name == "hero" || name == "Hero") return SpeedRampPreset::hero;
  if (name == "bullet" || name == "Bullet" || name == "bulletTime") return SpeedRampPreset::bullet;
  return std::nullopt;
}

// False for both no preset and linear, so a true result also means the optional may be
// dereferenced.
bool is_shaped_preset(std::optional<SpeedRampPreset> preset) noexcept {
  return preset && *preset != SpeedRampPreset::linear;
}

// Returns points in time order with times in 0 to 1, or an empty vector when fewer than two
// survive, since one point describes no ramp. Points with a non-finite time or speed are dropped.
std::vector<SpeedRampPoint> sanitize_ramp_points(std::vector<SpeedRampPoint> points) {
  std::vector<SpeedRampPoint> kept;
  kept.reserve(points.size());
  for (auto& p : points) {
    if (!std::isfinite(p.time) || !std::isfinite(p.speed)) continue;
    p.time = std::clamp(p.time, 0.0, 1.0);
    // A zero or negative speed becomes normal speed, not the minimum; only positive speeds are
    // clamped.
    p.speed = p.speed > 0.0 ? std::clamp(p.speed, kMinRampSpeed, kMaxRampSpeed) : 1.0;
    kept.push_back(std::move(p));
  }
  // The sort must be stable: of points sharing a time, the one given first is then the one kept
  // below.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const SpeedRampPoint& a, const SpeedRampPoint& b) { return a.time < b.time; });
  std::vector<SpeedRampPoint> out;
  out.reserve(kept.size());
  for (auto& p : kept) {
    // The comparison is with the last point kept, not the last one seen: times 0, 0.6e-9 and
    // 1.2e-9 keep the first and third.
    if (!out.empty() && std::abs(p.time - out.back().time) < kCleanTolerance) continue;
    out.push_back(std::move(p));
  }
  if (out.size() < 2) out.clear();
  return out;
}

// Evaluates a CSS-style easing curve from (0,0) to (1,1): bisects for the curve parameter t whose
// x matches, then returns y at that t. Non-finite control values fall back to x itself, which is
// linear.
double cubic_bezier_ease(const std::array<double, 4>& ease, double x) noexcept {
  for (const double v : ease) {
    if (!std::isfinite(v)) return x;
  }
  const double target = std::clamp(x, 0.0, 1.0);
  // Control x values within 0 to 1 keep the curve's x from running backwards, which the bisection
  // relies on. The y values stay unclamped, so the result may leave 0 to 1.
  const double x1 = std::clamp(ease[0], 0.0, 1.0);
  const double x2 = std::clamp(ease[2], 0.0, 1.0);
  const double y1 = ease[1];
  const double y2 = ease[3];
  double lo = 0.0;
  double hi = 1.0;
  for (int i = 0; i < 24; ++i) {
    const double t = (lo + hi) / 2;
    const double u = 1 - t;
    const double xt = 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t;
    if (xt < target) {
      lo = t;
    } else {
      hi = t;
    }
  }
  const double t = (lo + hi) / 2;
  const double u = 1 - t;
  return 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t;
}

// Expects a ramp in time order. Outside the first and last points the speed is held; between two
// points it is interpolated, shaped by the ease stored on the left one.
double ramp_speed_at(const std::vector<SpeedRampPoint>& ramp, double u) noexcept {
  if (ramp.empty()) return 1.0;
  if (u <= ramp.front().time) return ramp.front().speed;
  if (u >= ramp.back().time) return ramp.back().speed;
  for (std::size_t k = 0; k + 1 < ramp.size(); ++k) {
    const auto& a = ramp[k];
    const auto& b = ramp[k + 1];
    if (!(a.time <= u && u <= b.time)) continue;
    const double width = b.time - a.time;
    if (width <= kZeroSegment) return b.speed;
    double f = (u - a.time) / width;
    if (a.ease) f = cubic_bezier_ease(*a.ease, f);
    const double v = a.speed + (b.speed - a.speed) * f;
    // An overshooting ease can push the speed past both end points, even below zero, so the result
    // is checked and clamped again.
    return (v > 0.0 && std::isfinite(v)) ? std::clamp(v, kMinRampSpeed, kMaxRampSpeed) : 1.0;
  }
  return ramp.back().speed;  // unreachable for a ramp in time order
}

// Montage slows evenly from 2.2 to 1.0. Hero is not continuous: it rises from 0.55 towards 0.83,
// jumps to 1.8 at 0.35, falls towards 1.65, then drops to 1.2 at 0.65 and ends at 0.85.
double preset_speed_at(SpeedRampPreset preset, double u) noexcept {
  switch (preset) {
    case SpeedRampPreset::linear: return 1.0;
    case SpeedRampPreset::montage: return 2.2 - 1.2 * u;
    case SpeedRampPreset::hero:
      if (u < 0.35) return 0.55 + 0.8 * u;
      if (u < 0.65) return 1.8 - 0.5 * (u - 0.35);
      return 1.2 - (u - 0.65);
    case SpeedRampPreset::bullet:
      if (u < 0.25) return 1.0;
      if (u < 0.75) return 0.2;
      return 1.0;
  }
  return 1.0;
}

// Timeline length of s units of source. With a speed of 2 in each slice and r 1, a source of 10
// takes 5.
double ramp_timeline_duration(const std::vector<SpeedRampPoint>& ramp, double s, double r) noexcept {
  if (s <= 0 || r <= 0) return s > 0 ? s : 0.0;
  if (ramp.size() < 2) return s / r;
  const double slice = s / kRampSlices;
  double total = 0.0;
  for (int i = 0; i < kRampSlices; ++i) {
    total += slice / (std::max(ramp_speed_at(ramp, slice_midpoint(i, kRampSlices)), kMinRampSpeed) * r);
  }
  return std::max(total, 0.0);
}

// Inverse of ramp_timeline_duration: walks the same slices until their timeline lengths reach t,
// then interpolates inside that slice. At speed 2 and r 1, t 2 gives source time 4. A t beyond the
// end gives s.
double ramp_source_time(const std::vector<SpeedRampPoint>& ramp, double t, double s, double r) noexcept {
  if (s <= 0 || r <= 0) return 0.0;
  if (ramp.size() < 2) return std::clamp(t * r, 0.0, s);
  if (t <= 0) return 0.0;
  const double slice = s / kRampSlices;
  double used_timeline = 0.0;
  double used_source = 0.0;
  for (int i = 0; i < kRampSlices; ++i) {
    const double len = slice / (std::max(ramp_speed_at(ramp, slice_midpoint(i, kRampSlices)), kMinRampSpeed) * r);
    if (used_timeline + len >= t) {
      const double fraction = len > 0 ? (t - used_timeline) / len : 0.0;
      return used_source + slice * fraction;
    }
    used_timeline += len;
    used_source += slice;
  }
  return s;
}

double effective_rate(const std::optional<RetimeConfig>& config) noexcept {
  if (!config) return 1.0;
  const double r = config->rate;
  if (!std::isfinite(r) || r <= 0.0) return 1.0;
  return std::clamp(r, kMinRate, kMaxRate);
}

// A ramp that does not survive cleaning counts as absent, which lets Timing fall through to the
// preset.
std::optional<std::vector<SpeedRampPoint>> speed_curve(const std::optional<RetimeConfig>& config) {
  if (!config || !config->speed_ramp) return std::nullopt;
  auto cleaned = sanitize_ramp_points(*config->speed_ramp);
  if (cleaned.size() < 2) return std::nullopt;
  return cleaned;
}

namespace {

// Timing of one config with its ramp cleaned once. The sample positions do
// not depend on the span, so the speed of every slice is computed once and
// each evaluation repeats only the same divisions in the same order (the sums
// are bit for bit those of ramp_timeline_duration and the preset sum).
struct Timing {
  bool has_ramp = false;
  bool has_preset = false;
  double rate = 1.0;
  // Shared by both modes, so kPresetSamples must not exceed kRampSlices.
  std::array<double, kRampSlices> speeds{};  // kPresetSamples used for a preset

  explicit Timing(const std::optional<RetimeConfig>& config) : rate(effective_rate(config)) {
    if (auto ramp = speed_curve(config)) {
      has_ramp = true;
      for (int i = 0; i < kRampSlices; ++i) {
        speeds[static_cast<std::size_t>(i)] =
            std::max(ramp_speed_at(*ramp, slice_midpoint(i, kRampSlices)), kMinRampSpeed);
      }
    } else if (const auto preset = config_preset(config); is_shaped_preset(preset)) {
      has_preset = true;
      for (int i = 0; i < kPresetSamples; ++i) {
        speeds[static_cast<std::size_t>(i)] =
            std::max(preset_speed_at(*preset, slice_midpoint(i, kPresetSamples)), kMinRampSpeed);
      }
    }
  }

  [[nodiscard]] bool varies() const { return has_ramp || has_preset; }

  [[nodiscard]] double timeline_duration(double s) const {
    // Written as a negation so that NaN also gives 0.
    if (!(s > 0)) return 0.0;
    if (has_ramp) {
      if (rate <= 0) return s;
      const double slice = s / kRampSlices;
      double total = 0.0;
      for (int i = 0; i < kRampSlices; ++i) total += slice / (speeds[static_cast<std::size_t>(i)] * rate);
      return std::max(total, 0.0);
    }
    if (has_preset) {
      const double slice = s / kPresetSamples;
      double total = 0.0;
      for (int i = 0; i < kPresetSamples; ++i) {
        total += slice / (speeds[static_cast<std::size_t>(i)] * rate);
      }
      // Only the preset sum has this floor. Spans searched by retimed_source_duration are at least
      // 1, so it cannot steer that bisection.
      return std::max(total, 0.2);
    }
    return s / rate;
  }
};

}  // namespace

double retimed_timeline_duration(double s, const std::optional<RetimeConfig>& config) {
  if (!(s > 0)) return 0.0;
  return Timing(config).timeline_duration(s);
}

// Source length that fills d on the timeline. A constant rate needs one multiplication: d 1000 at
// rate 1.5 gives 1500.
std::int64_t retimed_source_duration(std::int64_t d, const std::optional<RetimeConfig>& config) {
  if (d <= 0) return 0;
  const Timing timing(config);
  const double dd = static_cast<double>(d);
  if (!timing.varies()) return round_to_ticks(dd * timing.rate);
  // With varying speed there is no closed form, but the timeline length grows with the source
  // length, so bisection finds it. The answer cannot exceed hi, about 200 times d.
  double lo = 0.0;
  double hi = 200.0 * dd + 1.0;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    if (timing.timeline_duration(mid) < dd) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return round_to_ticks((lo + hi) / 2);
}

}  // namespace zelvane::timeline_engine
