#include "zelvane/render_resolve/speed_mapping.h"

#include <algorithm>
#include <cmath>

#include "interim_speed_ramp.h"
#include "zelvane/render_resolve/element_params.h"

namespace zelvane::render_resolve {

namespace {

using interim_ramp::Preset;

std::optional<Preset> shaped_preset(const RetimeConfig* retime) {
  if (retime == nullptr || !retime->speed_curve) return std::nullopt;
  auto p = interim_ramp::parse_speed_ramp_preset(*retime->speed_curve);
  if (!p || *p == Preset::Linear) return std::nullopt;
  return p;
}

// The smallest speed at the sixteen sample positions (i + 0.5) / 16.
double preset_slowest(Preset p) {
  switch (p) {
    case Preset::Montage:
      return 1.0375000000000003;
    case Preset::Hero:
      return 0.5750000000000001;
    case Preset::Bullet:
      return 0.2;
    case Preset::Linear:
      break;
  }
  return 1.0;
}

}  // namespace

std::optional<std::vector<SpeedRampPoint>> speed_curve(const RetimeConfig& retime) {
  if (!retime.speed_ramp) return std::nullopt;
  auto cleaned = interim_ramp::sanitize_ramp_points(*retime.speed_ramp);
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

std::optional<std::vector<SpeedRampPoint>> speed_curve(const RetimeConfig* retime) {
  if (retime == nullptr) return std::nullopt;
  return speed_curve(*retime);
}

EffectiveSpeed effective_speed(const RetimeConfig* retime) {
  const double r = interim_ramp::effective_rate(retime);
  if (auto curve = speed_curve(retime)) {
    double d = INFINITY;
    for (const auto& p : *curve) {
      if (!std::isnan(p.speed)) d = std::min(d, p.speed);
    }
    const double speed = r * d;
    return {std::isfinite(speed) && speed < 1.0 ? SlowMotion::Shaped : SlowMotion::None, speed};
  }
  if (auto preset = shaped_preset(retime)) {
    const double speed = r * preset_slowest(*preset);
    return {speed < 1.0 ? SlowMotion::Shaped : SlowMotion::None, speed};
  }
  return {r < 1.0 ? SlowMotion::ConstantRate : SlowMotion::None, r};
}

Ticks clip_to_source_time(Ticks t_ticks, const RetimeConfig* retime, std::optional<Ticks> source_duration) {
  const double r = interim_ramp::effective_rate(retime);
  const double t = static_cast<double>(t_ticks);
  if (source_duration && *source_duration > 0) {
    const double D = static_cast<double>(*source_duration);
    if (auto curve = speed_curve(retime)) {
      return ticks_from_f64(std::clamp(interim_ramp::ramp_source_time(*curve, t, D, r), 0.0, D));
    }
    if (auto preset = shaped_preset(retime)) {
      auto v = [&](double p) { return std::max(interim_ramp::preset_speed_at(*preset, p), 0.05); };
      double T = 0.0;
      for (int i = 0; i < 16; ++i) T += (D / 16.0) / (v(std::min(1.0, (i + 0.5) * 0.0625)) * r);
      T = std::max(T, 0.2);
      const double fallback = std::clamp(t / T, 0.0, 1.0) * D;
      double o = 0.0, a = 0.0;
      bool done = false;
      for (int j = 0; j < 32; ++j) {
        const double p = std::min(1.0, (j + 0.5) * 0.03125);
        const double L = (D / 32.0) / (v(p) * r);
        if (t <= a + L) {
          o += (D / 32.0) * (L > 0.0 ? (t - a) / L : 0.0);
          done = true;
          break;
        }
        o += D / 32.0;
        a += L;
      }
      if (!done) o = std::min(fallback, D);
      return ticks_from_f64(std::clamp(o, 0.0, D));
    }
  }
  return ticks_from_f64(std::max(t * r, 0.0));
}

Ticks source_duration_for_clip(Ticks duration, const RetimeConfig* retime) {
  return interim_ramp::retimed_source_duration(duration, retime);
}

}  // namespace zelvane::render_resolve
