/*
 * Changes a clip's playback speed while keeping the stretch of source it plays. The command
 * derives that source span from the old duration and old settings, merges the new settings, then
 * converts the span back into a timeline duration. An empty optional config stands for normal
 * playback, and a merge that ends up neutral returns to that form.
 */
#include "zelvane/editor_commands/speed_curve_edit.h"

#include <algorithm>
#include <cmath>

#include "zelvane/timeline_engine/speed_ramp.h"
#include "zelvane/timeline_engine/ticks.h"

namespace zelvane::editor_commands {

namespace te = zelvane::timeline_engine;

namespace {

// The gap between 1.0 and the next double, so only rounding noise passes as rate 1.
constexpr double kEpsilon = 2.220446049250313e-16;

bool has_shaped_preset(const RetimeConfig& c) {
  return c.speed_curve && te::is_shaped_preset(te::parse_speed_ramp_preset(*c.speed_curve));
}

}  // namespace

bool is_neutral_retime(const RetimeConfig& c) {
  const std::optional<RetimeConfig> wrapped = c;
  return std::abs(te::effective_rate(wrapped) - 1.0) <= kEpsilon && c.maintain_pitch != true && !has_shaped_preset(c) &&
         !te::speed_curve(wrapped) && c.use_optical_flow != true;
}

// Absent parameters keep the old values. A ramp takes precedence over a preset curve, and setting
// either one clears the other.
std::optional<RetimeConfig> merge_retime_config(const std::optional<RetimeConfig>& old,
                                                const project_model::SetSpeedCurveParams& p) {
  RetimeConfig c = old.value_or(RetimeConfig{});
  if (!old) c.rate = 1.0;
  if (p.rate) {
    const double r = *p.rate;
    // Zero, negative and non-finite rates become 1.0; the rest are clamped, so 50 becomes 20.
    c.rate = (std::isfinite(r) && r > 0.0) ? std::clamp(r, 0.1, 20.0) : 1.0;
  }
  if (p.maintain_pitch) c.maintain_pitch = *p.maintain_pitch ? std::optional<bool>(true) : std::nullopt;
  if (p.speed_ramp) {
    if (!p.speed_ramp->empty()) {
      c.speed_ramp = *p.speed_ramp;
      c.speed_curve.reset();
    } else {
      c.speed_ramp.reset();
    }
  } else if (p.speed_curve) {
    // "linear" means no preset, so it clears the curve but leaves an existing ramp in place.
    if (*p.speed_curve == "linear") {
      c.speed_curve.reset();
    } else {
      c.speed_curve = *p.speed_curve;
      c.speed_ramp.reset();
    }
  }
  if (is_neutral_retime(c)) return std::nullopt;
  return c;
}

double timeline_duration_for_span(double span, const std::optional<RetimeConfig>& config) {
  if (!config) return span;
  return te::retimed_timeline_duration(span, config);
}

// The inverse of timeline_duration_for_span. The negated test also sends NaN to 0.
double source_span_for_duration(double length, const std::optional<RetimeConfig>& config) {
  if (!(length > 0)) return 0.0;
  if (!config) return length;
  const double r = te::effective_rate(config);
  const bool varies = te::speed_curve(config) || has_shaped_preset(*config);
  // At a constant rate a product is enough: 100 ticks at rate 2 cover 200 source ticks.
  if (!varies) return length * r;
  double lo = 0.0;
  double hi = 200.0 * length + 1.0;
  // With varying speed the span is found by bisection, which relies on the duration growing with
  // the span. Sixty halvings bring the interval close to double precision.
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    if (timeline_duration_for_span(mid, config) < length) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) / 2;
}

CommandResult execute_set_speed_curve(SceneTracks& lanes, const project_model::SetSpeedCurveParams& p) {
  const TimelineElement* target = find_target_element(lanes, p.track_id, p.element_id);
  if (!target) return std::unexpected(element_not_found(p.element_id, p.track_id));
  if (target->type != ElementType::Video && target->type != ElementType::Audio) {
    return std::unexpected("set_speed_curve: " + p.element_id + " is not a retimable clip (video/audio only)");
  }
  if (p.speed_curve && !te::parse_speed_ramp_preset(*p.speed_curve)) {
    return std::unexpected("set_speed_curve: unknown preset '" + *p.speed_curve + "' (linear|montage|hero|bullet)");
  }
  edit_target(lanes, p.track_id, p.element_id, [&](TimelineElement& e) {
    if (e.type != ElementType::Video && e.type != ElementType::Audio) return;
    auto* retime = element_retime(e);
    // Must use the old config, before the merge. A 100-tick clip at rate 2 spans 200; if the merge
    // turns out neutral, its duration becomes 200.
    const double span = source_span_for_duration(static_cast<double>(e.duration()), *retime);
    auto merged = merge_retime_config(*retime, p);
    const double length = timeline_duration_for_span(span, merged);
    *retime = std::move(merged);
    // Rounding could reach 0, so a clip keeps at least one tick.
    e.duration() = std::max<Ticks>(te::round_to_ticks(length), 1);
  });
  return select_element(p.track_id, p.element_id);
}

}  // namespace zelvane::editor_commands
