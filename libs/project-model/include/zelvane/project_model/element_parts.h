#pragma once
// The parts that timeline elements carry: effects and transitions, retiming,
// keyframe animations, masks, track matte, drop shadow and difference key.
// Plain value records; every record owns its texts, lists and maps. Optional
// members are std::optional (none is never written); lists keep input order.
// Floats are seconds where they are durations, except speed-ramp times (0..1).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "zelvane/project_model/enums.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::project_model {

// Signed count of microseconds.
using Ticks = std::int64_t;

struct EffectTiming {
  EffectPlacement placement = EffectPlacement::Full;
  double duration = 0.0;  // seconds acted at the start and/or end
  friend bool operator==(const EffectTiming&, const EffectTiming&) = default;
};

struct EffectInstance {
  std::string id;
  std::string type;  // effect catalogue identifier, not checked when read
  ParamMap params;
  bool enabled = true;
  std::optional<EffectTiming> timing;  // none: acts over the whole element
  friend bool operator==(const EffectInstance&, const EffectInstance&) = default;
};

struct TransitionInstance {
  std::string id;
  std::string type;  // transition catalogue identifier, not checked when read
  ParamMap params;
  bool enabled = true;
  double duration = 0.0;  // seconds
  TransitionDirection direction = TransitionDirection::In;
  friend bool operator==(const TransitionInstance&, const TransitionInstance&) = default;
};

// Cubic Bezier easing control points x1, y1, x2, y2 of a curve from (0,0) to (1,1).
using SpeedRampEase = std::array<double, 4>;

struct SpeedRampPoint {
  double time = 0.0;  // 0 = clip start, 1 = clip end
  double speed = 1.0;
  std::optional<SpeedRampEase> ease;  // none: linear to the next point
  friend bool operator==(const SpeedRampPoint&, const SpeedRampPoint&) = default;
};

struct RetimeConfig {
  double rate = 1.0;
  std::optional<bool> maintain_pitch;
  std::optional<std::string> speed_curve;
  std::optional<std::vector<SpeedRampPoint>> speed_ramp;  // an empty list is present
  std::optional<bool> use_optical_flow;
  friend bool operator==(const RetimeConfig&, const RetimeConfig&) = default;
};

// A curve handle as an offset from its own key.
struct CurveHandle {
  Ticks dt = 0;
  double dv = 0.0;
  friend bool operator==(const CurveHandle&, const CurveHandle&) = default;
};

struct ScalarAnimationKey {
  std::string id;
  Ticks time = 0;  // from the element's start
  double value = 0.0;
  std::string segment_to_next = "linear";  // "step", "bezier", anything else: linear
  std::string tangent_mode = "flat";       // uninterpreted
  std::optional<CurveHandle> left_handle;
  std::optional<CurveHandle> right_handle;
  friend bool operator==(const ScalarAnimationKey&, const ScalarAnimationKey&) = default;
};

// Keys in document order; never sorted by the reader.
struct ScalarChannel {
  std::vector<ScalarAnimationKey> keys;
  friend bool operator==(const ScalarChannel&, const ScalarChannel&) = default;
};

// Channel name ("opacity", "transform.positionX", "effects.<id>.params.<key>", any
// text) to its channel. Unordered.
using ElementAnimations = std::unordered_map<std::string, ScalarChannel>;

struct ElementMask {
  std::string id;
  std::string type;  // mask kind, kept verbatim
  ParamMap params;
  friend bool operator==(const ElementMask&, const ElementMask&) = default;
};

struct TrackMatteConfig {
  std::optional<std::string> source_element_id;
  std::optional<std::string> source_track_id;
  TrackMatteMode mode = TrackMatteMode::Alpha;
  std::optional<bool> hide_source;
  friend bool operator==(const TrackMatteConfig&, const TrackMatteConfig&) = default;
};

struct DropShadow {
  std::string color;  // kept verbatim
  double opacity = 0.0;
  double offset_x = 0.0;
  double offset_y = 0.0;
  double blur = 0.0;
  friend bool operator==(const DropShadow&, const DropShadow&) = default;
};

struct DifferenceKey {
  double threshold = 0.0;
  std::optional<double> smoothness;
  std::optional<double> reference_time;  // seconds in the source
  friend bool operator==(const DifferenceKey&, const DifferenceKey&) = default;
};

}  // namespace zelvane::project_model
