#pragma once
// The retime records that speed-ramp timing reads.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zelvane::timeline_engine {

struct SpeedRampPoint {
  double time = 0.0;   // fraction 0..1 of the clip's source span
  double speed = 1.0;  // speed multiplier at that position
  std::optional<std::array<double, 4>> ease;  // cubic Bézier x1, y1, x2, y2 of the next segment
};

struct RetimeConfig {
  double rate = 1.0;
  std::optional<bool> maintain_pitch;
  std::optional<std::string> speed_curve;
  std::optional<std::vector<SpeedRampPoint>> speed_ramp;
  std::optional<bool> use_optical_flow;
};

}  // namespace zelvane::timeline_engine
