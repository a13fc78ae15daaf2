/*
 * Reads grading curves from JSON, evaluates them as cubic splines that do not overshoot between
 * points, and samples them into tables of four floats per entry. parse_curve_points clamps, sorts
 * and thins the points, which gives the evaluators the rising x order they rely on. The periodic
 * evaluator wraps a curve around the hue circle and then uses the plain one. A curve that is
 * absent leaves its channel neutral. Lift, gamma and gain are separate: overall and per-channel
 * parameters are merged into clamped triples.
 */
#include "zelvane/render_resolve/color_grade.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "text_util.h"
#include "zelvane/base/utf8.h"
#include "zelvane/render_resolve/element_params.h"

namespace zelvane::render_resolve {

using base::trim_white_space;

namespace {

// Flattens three forms into x, y, x, y: an array of objects with "x" and "y", a flat array of
// numbers, or a string such as "0,0,1,1". One bad entry refuses the whole value and may leave out
// partly filled, so its content counts only on true.
bool collect_numbers(const JsonValue& value, std::vector<double>& out) {
  if (value.is_array()) {
    if (value.empty()) return false;
    const bool all_objects = std::all_of(value.begin(), value.end(), [](const JsonValue& v) { return v.is_object(); });
    if (all_objects) {
      for (const auto& obj : value) {
        auto x = obj.find("x");
        auto y = obj.find("y");
        if (x == obj.end() || y == obj.end()) return false;
        auto xv = json_number(&*x);
        auto yv = json_number(&*y);
        if (!xv || !yv) return false;
        out.push_back(*xv);
        out.push_back(*yv);
      }
      return true;
    }
    if (!value.front().is_number()) return false;
    for (const auto& v : value) {
      auto n = json_number(&v);
      if (!n) return false;
      out.push_back(*n);
    }
    return true;
  }
  if (value.is_string()) {
    std::string_view s = value.get_ref<const std::string&>();
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = s.find(',', start);
      auto piece = trim_white_space(s.substr(start, comma == std::string_view::npos ? s.npos : comma - start));
      auto n = parse_decimal_f64(piece);
      if (!n) return false;
      out.push_back(*n);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    return true;
  }
  return false;
}

}  // namespace

std::optional<Curve> parse_curve_points(const JsonValue* value, float y_min, float y_max) {
  if (value == nullptr) return std::nullopt;
  std::vector<double> numbers;
  if (!collect_numbers(*value, numbers)) return std::nullopt;
  if (numbers.size() < 4 || numbers.size() % 2 != 0) return std::nullopt;
  Curve points;
  points.reserve(numbers.size() / 2);
  for (std::size_t i = 0; i < numbers.size(); i += 2) {
    const float x = static_cast<float>(numbers[i]);
    const float y = static_cast<float>(numbers[i + 1]);
    points.push_back({std::clamp(x, 0.0f, 1.0f), std::clamp(y, y_min, y_max)});
  }
  // Stability matters: among points with equal x the first one given stays first, and the loop
  // below keeps it. From "0,0,0.5,0.2,0.5,0.8,1,1" the middle point that survives is (0.5, 0.2).
  std::stable_sort(points.begin(), points.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
  Curve kept;
  kept.reserve(points.size());
  for (const auto& p : points) {
    // Comparing with the last kept point, not the previous input, guarantees a gap of about 1e-6
    // between neighbours. Points clamped onto the same edge also collapse here.
    if (!kept.empty() && std::fabs(p.x - kept.back().x) < 1e-6f) continue;
    kept.push_back(p);
  }
  if (kept.size() < 2) return std::nullopt;
  return kept;
}

// Requires points in rising x order. Outside their range the nearest end value holds, and with no
// points x comes back unchanged.
float eval_monotone_curve(std::span<const CurvePoint> p, float x) {
  const std::size_t n = p.size();
  if (n == 0) return x;
  if (n == 1) return p[0].y;
  if (x <= p[0].x) return p[0].y;
  if (x >= p[n - 1].x) return p[n - 1].y;

  // Curves hold a few points; a small fixed buffer keeps the common case off the heap.
  constexpr std::size_t kInline = 16;
  float d_inline[kInline], m_inline[kInline];
  std::vector<float> d_heap, m_heap;
  float* d = d_inline;
  float* m = m_inline;
  if (n > kInline) {
    d_heap.resize(n);
    m_heap.resize(n);
    d = d_heap.data();
    m = m_heap.data();
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // The floor on the width avoids a division by zero when eval_periodic_curve adds an end copy
    // at an existing x, as with points at 0 and 1.
    d[i] = (p[i + 1].y - p[i].y) / std::max(p[i + 1].x - p[i].x, 1e-6f);
  }
  m[0] = d[0];
  m[n - 1] = d[n - 2];
  for (std::size_t i = 1; i + 1 < n; ++i) {
    // Where the slope changes sign or one side is flat, a zero tangent makes the point a true
    // peak, valley or shelf; otherwise the two slopes are averaged.
    m[i] = d[i - 1] * d[i] <= 0.0f ? 0.0f : (d[i - 1] + d[i]) / 2.0f;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // Zero tangents at both ends keep a flat segment flat, and the branch avoids dividing by a
    // slope near zero.
    if (std::fabs(d[i]) < 1e-9f) {
      m[i] = 0.0f;
      m[i + 1] = 0.0f;
    } else {
      const float a = m[i] / d[i], b = m[i + 1] / d[i];
      const float r = a * a + b * b;
      // Limiting the tangent ratios to a circle of radius 3 prevents overshoot. With slopes 1 then
      // 9, the first segment has tangents 1 and 5, r = 26 and s = 0.588, giving 0.59 and 2.94. A
      // later segment can only shrink the shared tangent, so earlier segments stay within the
      // limit.
      if (r > 9.0f) {
        const float s = 3.0f / std::sqrt(r);
        m[i] = s * a * d[i];
        m[i + 1] = s * b * d[i];
      }
    }
  }
  std::size_t seg = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (p[i].x <= x && x <= p[i + 1].x) {
      seg = i;
      break;
    }
  }
  const float h = std::max(p[seg + 1].x - p[seg].x, 1e-6f);
  const float t = std::clamp((x - p[seg].x) / h, 0.0f, 1.0f);
  const float t2 = t * t, t3 = t2 * t;
  // Cubic Hermite form; the tangents are per unit of x while t spans one segment, hence the factor
  // h.
  return p[seg].y * (2 * t3 - 3 * t2 + 1) + h * m[seg] * (t3 - 2 * t2 + t) + p[seg + 1].y * (3 * t2 - 2 * t3) +
         h * m[seg + 1] * (t3 - t2);
}

float eval_periodic_curve(std::span<const CurvePoint> p, float position, float fallback) {
  if (p.empty()) return fallback;
  if (p.size() == 1) return p[0].y;
  std::vector<CurvePoint> ext;
  ext.reserve(p.size() + 2);
  // The last point is repeated one turn earlier and the first one turn later, so the curve runs
  // across the seam. Points at 0.25 and 0.75 gain copies at -0.25 and 1.25, and position 0 falls
  // between two points.
  ext.push_back({p.back().x - 1.0f, p.back().y});
  ext.insert(ext.end(), p.begin(), p.end());
  ext.push_back({p.front().x + 1.0f, p.front().y});
  return eval_monotone_curve(ext, position - std::floor(position));
}

CurveLut build_rgb_curves_lut(const std::optional<Curve>& master, const std::optional<Curve>& red,
                              const std::optional<Curve>& green, const std::optional<Curve>& blue) {
  CurveLut lut{};
  auto apply = [](const std::optional<Curve>& c, float v) {
    return c ? std::clamp(eval_monotone_curve(*c, v), 0.0f, 1.0f) : v;
  };
  for (std::size_t c = 0; c < kLutEntries; ++c) {
    const float t = static_cast<float>(c) * 0.03125f;
    // The channel curves read the master's output, not t: if the master takes 0.25 to 0.5, red is
    // looked up at 0.5.
    const float m = apply(master, t);
    lut[c * 4 + 0] = apply(red, m);
    lut[c * 4 + 1] = apply(green, m);
    lut[c * 4 + 2] = apply(blue, m);
    lut[c * 4 + 3] = 0.0f;
  }
  return lut;
}

CurveLut build_hue_curves_lut(const std::optional<Curve>& hue_vs_hue, const std::optional<Curve>& hue_vs_sat,
                              const std::optional<Curve>& hue_vs_luma) {
  CurveLut lut{};
  auto multiplier = [](const std::optional<Curve>& c, float h) {
    // Curve values are offsets from a neutral multiplier of 1: 0 changes nothing, 0.5 gives 1.5,
    // and -1 or lower gives 0.
    return c ? std::max(eval_periodic_curve(*c, h, 0.0f) + 1.0f, 0.0f) : 1.0f;
  };
  for (std::size_t c = 0; c < kLutEntries; ++c) {
    const float h = static_cast<float>(c) * 0.03125f;
    const float shift = hue_vs_hue ? std::clamp(eval_periodic_curve(*hue_vs_hue, h, 0.0f), -1.0f, 1.0f) : 0.0f;
    lut[c * 4 + 0] = shift * 180.0f;
    lut[c * 4 + 1] = multiplier(hue_vs_sat, h);
    lut[c * 4 + 2] = multiplier(hue_vs_luma, h);
    lut[c * 4 + 3] = 0.0f;
  }
  return lut;
}

LiftGammaGain lift_gamma_gain(const ParamMap& params) noexcept {
  const float lift = param_f32(params, "lift", 0), gamma = param_f32(params, "gamma", 1),
              gain = param_f32(params, "gain", 1);
  constexpr std::string_view kLift[3] = {"liftR", "liftG", "liftB"};
  constexpr std::string_view kGamma[3] = {"gammaR", "gammaG", "gammaB"};
  constexpr std::string_view kGain[3] = {"gainR", "gainG", "gainB"};
  LiftGammaGain out;
  for (int c = 0; c < 3; ++c) {
    // Lift offsets add, while gamma and gain factors multiply, so the defaults 0 and 1 are
    // neutral. Clamping follows the merge: gamma 2 with "gammaR" 0.5 gives 1, and gamma never
    // reaches zero.
    out.lift[c] = std::clamp(lift + param_f32(params, kLift[c], 0), -1.0f, 1.0f);
    out.gamma[c] = std::clamp(gamma * param_f32(params, kGamma[c], 1), 0.05f, 5.0f);
    out.gain[c] = std::clamp(gain * param_f32(params, kGain[c], 1), 0.0f, 4.0f);
  }
  return out;
}

}  // namespace zelvane::render_resolve
