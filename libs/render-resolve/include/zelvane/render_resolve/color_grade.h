#pragma once
// Colour grading tables. "curves-rgb" and "hue-curves" carry a 33-entry lookup
// table (u_lut: 33 x 4 floats, the fourth always 0) sampled at c/32, and
// "lift-gamma-gain" three colour vectors. Curves use monotone cubic
// (Fritsch-Carlson) interpolation, flat beyond their end points; hue curves wrap
// around a circle of circumference 1. A malformed curve is never an error: it is
// absent, and its column falls back to identity (RGB) or neutral (hue). Pure.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve {

struct CurvePoint {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};
using Curve = std::vector<CurvePoint>;

inline constexpr std::size_t kLutEntries = 33;
using CurveLut = std::array<float, kLutEntries * 4>;

// Reads [{x, y}, ...], [x0, y0, x1, y1, ...] or "x0, y0, x1, y1"; x clamped to
// [0, 1], y to [y_min, y_max]; sorted stably by x, near-duplicate x (closer than
// 1e-6) dropped keeping the first. Fewer than two points left: absent. `value`
// may be null (key absent).
[[nodiscard]] std::optional<Curve> parse_curve_points(const JsonValue* value, float y_min, float y_max);

[[nodiscard]] float eval_monotone_curve(std::span<const CurvePoint> points, float x);
[[nodiscard]] float eval_periodic_curve(std::span<const CurvePoint> points, float position, float fallback);

// Entry c = (red, green, blue, 0) at input level c/32; channel curves apply to the
// master's output.
[[nodiscard]] CurveLut build_rgb_curves_lut(const std::optional<Curve>& master, const std::optional<Curve>& red,
                                            const std::optional<Curve>& green, const std::optional<Curve>& blue);

// Entry c = (hue shift in degrees, saturation multiplier, luma multiplier, 0) at
// hue c/32.
[[nodiscard]] CurveLut build_hue_curves_lut(const std::optional<Curve>& hue_vs_hue,
                                            const std::optional<Curve>& hue_vs_sat,
                                            const std::optional<Curve>& hue_vs_luma);

struct LiftGammaGain {
  std::array<float, 3> lift{0, 0, 0};
  std::array<float, 3> gamma{1, 1, 1};
  std::array<float, 3> gain{1, 1, 1};
};

// From "lift", "gamma", "gain" and their R/G/B keys: lift adds (clamped to
// [-1, 1]), gamma multiplies ([0.05, 5]), gain multiplies ([0, 4]).
[[nodiscard]] LiftGammaGain lift_gamma_gain(const ParamMap& params) noexcept;

}  // namespace zelvane::render_resolve
