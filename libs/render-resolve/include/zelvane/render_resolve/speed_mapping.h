#pragma once
// Timeline time against source time for one element: at a constant rate, along
// a named speed-ramp preset ("montage", "hero", "bullet"/"bulletTime", also with
// a capital first letter; "linear" is no preset) or along a custom speed curve.
// An element without retime plays at rate 1. The effective rate is `rate`
// clamped to [0.1, 20] when finite and positive, else 1. Results in ticks are
// rounded to the nearest tick, halves away from zero, saturating. Pure.
//
// The curve cleaning, the curve walk and the source-span solver are the
// timeline engine's (zelvane/timeline_engine/speed_ramp.h); this file decides
// which of them applies and adds the preset walk and the slow-motion class.

#include <cstdint>
#include <optional>
#include <vector>

#include "zelvane/render_resolve/model_types.h"
#include "zelvane/timeline_engine/speed_ramp.h"

namespace zelvane::render_resolve {

// The cleaned speed curve (at least two points), or none without retime, without
// a speedRamp, or when cleaning leaves fewer than two points. One function for
// the resolver and the timeline engine alike.
using timeline_engine::speed_curve;

enum class SlowMotion : std::uint8_t {
  None = 0,
  ConstantRate = 1,  // slowed by a constant rate below 1
  Shaped = 2,        // slowed by a preset or a curve
};

struct EffectiveSpeed {
  SlowMotion slow_motion = SlowMotion::None;
  double speed = 1.0;  // the slowest speed the clip plays at
  friend bool operator==(const EffectiveSpeed&, const EffectiveSpeed&) = default;
};

[[nodiscard]] EffectiveSpeed effective_speed(const RetimeConfig* retime);

// The source offset shown `t` ticks after the clip's start. With a curve or a
// shaped preset and a positive source span the result is clamped to [0, span];
// otherwise it is max(t * rate, 0), not limited by the span.
[[nodiscard]] Ticks clip_to_source_time(Ticks t, const RetimeConfig* retime, std::optional<Ticks> source_duration);

// clip_to_source_time of one retime and source span, with what does not depend
// on the instant worked out once: the cleaned curve's slices or the preset's
// segments and where each ends on the timeline. The same answers, for callers
// that map many instants of one clip (the audio preview maps every sample). A
// value; const calls are safe from several threads.
class SourceTimeMap {
 public:
  SourceTimeMap(const RetimeConfig* retime, std::optional<Ticks> source_duration);
  [[nodiscard]] Ticks at(Ticks t) const noexcept;

 private:
  enum class Kind : std::uint8_t { Rate, Ramp, Preset };
  Kind kind_ = Kind::Rate;
  double rate_ = 1.0;
  double span_ = 0.0;            // the source span (curve and preset)
  double piece_ = 0.0;           // the source length of one slice or segment
  double duration_ = 0.0;        // the preset's timeline duration
  std::vector<double> lengths_;  // timeline length of each slice or segment
  std::vector<double> ends_;     // timeline end of each, summed in order
  std::vector<double> starts_;   // source start of each, summed in order
};

// The source span a clip of this timeline duration consumes.
[[nodiscard]] Ticks source_duration_for_clip(Ticks duration, const RetimeConfig* retime);

}  // namespace zelvane::render_resolve
