/*
 * Maps positions on a retimed clip to positions in its source and classifies how slow the clip
 * runs. A retime is read in a fixed order: a custom speed curve first, then a shaped preset, then
 * a constant rate. clip_to_source_time answers a single query by walking slices of the source;
 * SourceTimeMap stores those slices once and answers each query by bisection. The two must give
 * equal results, so a change to the arithmetic of one has to be made in the other.
 */
#include "zelvane/render_resolve/speed_mapping.h"

#include <algorithm>
#include <cmath>

#include "zelvane/render_resolve/element_params.h"

namespace zelvane::render_resolve {

namespace {

namespace te = timeline_engine;

// The engine's timing takes the element's optional retime; the callers here
// hold a pointer to it.
std::optional<RetimeConfig> as_config(const RetimeConfig* retime) {
  if (retime == nullptr) return std::nullopt;
  return *retime;
}

std::optional<te::SpeedRampPreset> shaped_preset(const std::optional<RetimeConfig>& retime) {
  if (!retime || !retime->speed_curve) return std::nullopt;
  auto p = te::parse_speed_ramp_preset(*retime->speed_curve);
  if (!te::is_shaped_preset(p)) return std::nullopt;
  return p;
}

// The smallest speed at the sixteen sample positions (i + 0.5) / 16.
double preset_slowest(te::SpeedRampPreset p) {
  switch (p) {
    case te::SpeedRampPreset::montage: return 1.0375000000000003;
    case te::SpeedRampPreset::hero: return 0.5750000000000001;
    case te::SpeedRampPreset::bullet: return 0.2;
    case te::SpeedRampPreset::linear: break;
  }
  return 1.0;
}

}  // namespace

// The slowest speed of the curve or preset, times the rate, decides the class. The bullet preset
// at rate 2 gives 2 * 0.2 = 0.4, which is Shaped; a rate of 0.5 with neither is ConstantRate.
EffectiveSpeed effective_speed(const RetimeConfig* retime_ptr) {
  const auto retime = as_config(retime_ptr);
  const double r = te::effective_rate(retime);
  if (auto curve = speed_curve(retime)) {
    // NaN speeds are skipped. A curve with no usable speed leaves d infinite, and the isfinite
    // test below then reports None.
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

Ticks clip_to_source_time(Ticks t_ticks, const RetimeConfig* retime_ptr, std::optional<Ticks> source_duration) {
  const auto retime = as_config(retime_ptr);
  const double r = te::effective_rate(retime);
  const double t = static_cast<double>(t_ticks);
  // Curves and presets are shaped over the whole source, so they need a positive source duration.
  // Without one the constant rate at the end applies, even if a curve is set.
  if (source_duration && *source_duration > 0) {
    const double D = static_cast<double>(*source_duration);
    if (auto curve = speed_curve(retime)) {
      return ticks_from_f64(std::clamp(te::ramp_source_time(*curve, t, D, r), 0.0, D));
    }
    if (auto preset = shaped_preset(retime)) {
      // Without a curve the engine times the span by the preset's 16 samples.
      const double T = te::retimed_timeline_duration(D, retime);
      const double fallback = std::clamp(t / T, 0.0, 1.0) * D;
      auto v = [&](double p) { return std::max(te::preset_speed_at(*preset, p), te::kMinRampSpeed); };
      double o = 0.0, a = 0.0;
      bool done = false;
      // Walks 32 equal slices of source, each taking its source length divided by its speed on the
      // timeline. With D = 3200 and speed 0.5 at rate 1, a slice of 100 source ticks lasts 200
      // timeline ticks, so 50 ticks into it the source has moved 25.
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
      // Beyond the last slice the position is taken in proportion to the engine's own duration,
      // whose 16 samples need not add up to the same length as these 32.
      if (!done) o = std::min(fallback, D);
      return ticks_from_f64(std::clamp(o, 0.0, D));
    }
  }
  return ticks_from_f64(std::max(t * r, 0.0));
}

SourceTimeMap::SourceTimeMap(const RetimeConfig* retime_ptr, std::optional<Ticks> source_duration) {
  const auto retime = as_config(retime_ptr);
  rate_ = te::effective_rate(retime);
  if (!source_duration || *source_duration <= 0) return;
  span_ = static_cast<double>(*source_duration);
  const double D = span_;
  const double r = rate_;
  // The lengths and sums below are the very expressions, in the very order, of
  // the walks in clip_to_source_time and the engine's ramp_source_time.
  auto add = [&](double length) {
    // Running sum of the timeline lengths: ends_[i] is where piece i stops, which at() searches.
    ends_.push_back((ends_.empty() ? 0.0 : ends_.back()) + length);
    lengths_.push_back(length);
  };
  if (auto curve = speed_curve(retime)) {
    kind_ = Kind::Ramp;
    piece_ = D / te::kRampSlices;
    for (int i = 0; i < te::kRampSlices; ++i) {
      const double mid = std::min((static_cast<double>(i) + 0.5) / static_cast<double>(te::kRampSlices), 1.0);
      add(piece_ / (std::max(te::ramp_speed_at(*curve, mid), te::kMinRampSpeed) * r));
    }
  } else if (auto preset = shaped_preset(retime)) {
    kind_ = Kind::Preset;
    duration_ = te::retimed_timeline_duration(D, retime);
    piece_ = D / 32.0;
    for (int j = 0; j < 32; ++j) {
      const double p = std::min(1.0, (j + 0.5) * 0.03125);
      add((D / 32.0) / (std::max(te::preset_speed_at(*preset, p), te::kMinRampSpeed) * r));
    }
  } else {
    return;
  }
  double start = 0.0;
  // The starts are summed step by step and not computed as i * piece_, since a product could round
  // differently from the walk's repeated addition.
  for (std::size_t i = 0; i < lengths_.size(); ++i) {
    starts_.push_back(start);
    start += piece_;
  }
}

Ticks SourceTimeMap::at(Ticks t_ticks) const noexcept {
  const double t = static_cast<double>(t_ticks);
  if (kind_ == Kind::Rate) return ticks_from_f64(std::max(t * rate_, 0.0));
  // The first piece whose end reaches t (end >= t): the ends never fall, so a
  // bisection finds the piece the walk would stop at.
  const bool curve = kind_ == Kind::Ramp;
  const auto reached = std::lower_bound(ends_.begin(), ends_.end(), t);
  double o;
  // A ramp answers 0 at or before its start. A preset has no such case: a negative t goes through
  // the first piece, and the final clamp brings it to 0.
  if (curve && t <= 0) {
    o = 0.0;
  } else if (reached == ends_.end()) {
    o = curve ? span_ : std::min(std::clamp(t / duration_, 0.0, 1.0) * span_, span_);
  } else {
    const std::size_t i = static_cast<std::size_t>(reached - ends_.begin());
    const double before = i == 0 ? 0.0 : ends_[i - 1];
    const double len = lengths_[i];
    o = starts_[i] + piece_ * (len > 0.0 ? (t - before) / len : 0.0);
  }
  return ticks_from_f64(std::clamp(o, 0.0, span_));
}

Ticks source_duration_for_clip(Ticks duration, const RetimeConfig* retime) {
  return te::retimed_source_duration(duration, as_config(retime));
}

}  // namespace zelvane::render_resolve
