#pragma once
// Angle conversion shared by the CPU and GPU sides, so that a rotation drawn on
// either side turns by the same float.

#include <numbers>

namespace zelvane::base {

inline constexpr float kDegreesToRadians = std::numbers::pi_v<float> / 180.0f;

}  // namespace zelvane::base
