#include "zelvane/render_resolve/element_params.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "zelvane/base/saturating_cast.h"

namespace zelvane::render_resolve {

namespace {

template <typename Map>
const typename Map::mapped_type* find_in(const Map& map, std::string_view name) {
  if constexpr (requires { map.find(name); }) {
    auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
  } else {
    // The maps look up by std::string only: a key kept by the thread spares an
    // allocation for every name past the short-string size ("transform.positionX").
    thread_local std::string key;
    key.assign(name);
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  }
}

std::int64_t sat_sub(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return r;
}

// Stable order by time; up to 20 keys by insertion, more by a stable merge.
void sort_keys(std::vector<const ScalarAnimationKey*>& keys) {
  auto less = [](const ScalarAnimationKey* a, const ScalarAnimationKey* b) { return a->time < b->time; };
  if (keys.size() <= 20) {
    for (std::size_t i = 1; i < keys.size(); ++i) {
      auto* k = keys[i];
      std::size_t j = i;
      while (j > 0 && less(k, keys[j - 1])) {
        keys[j] = keys[j - 1];
        --j;
      }
      keys[j] = k;
    }
  } else {
    std::stable_sort(keys.begin(), keys.end(), less);
  }
}

}  // namespace

const JsonValue* find_param(const ParamMap& params, std::string_view name) noexcept {
  const project_model::JsonBox* box = find_in(params, name);
  return box == nullptr ? nullptr : &box->get();
}

std::optional<double> json_number(const JsonValue* value) noexcept {
  if (value == nullptr) return std::nullopt;
  switch (value->type()) {
    case JsonValue::value_t::number_unsigned:
      return static_cast<double>(value->get_ref<const JsonValue::number_unsigned_t&>());
    case JsonValue::value_t::number_integer:
      return static_cast<double>(value->get_ref<const JsonValue::number_integer_t&>());
    case JsonValue::value_t::number_float: return value->get_ref<const JsonValue::number_float_t&>();
    default: return std::nullopt;
  }
}

float param_f32(const ParamMap& params, std::string_view name, float fallback) noexcept {
  auto v = json_number(find_param(params, name));
  return v ? static_cast<float>(*v) : fallback;
}

double param_f64(const ParamMap& params, std::string_view name, double fallback) noexcept {
  return json_number(find_param(params, name)).value_or(fallback);
}

float param_f32_either(const ParamMap& params, std::string_view first, std::string_view second,
                       float fallback) noexcept {
  if (auto v = json_number(find_param(params, first))) return static_cast<float>(*v);
  if (auto v = json_number(find_param(params, second))) return static_cast<float>(*v);
  return fallback;
}

std::string param_string(const ParamMap& params, std::string_view name, std::string_view fallback) {
  const JsonValue* v = find_param(params, name);
  if (v != nullptr && v->is_string()) return v->get_ref<const std::string&>();
  return std::string(fallback);
}

bool param_flag(const ParamMap& params, std::string_view name) noexcept {
  const JsonValue* v = find_param(params, name);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

namespace {

// The time of the curve at parameter mid. The bisection and the check of a
// predicted answer (bisect) both call this one expression, so they agree to the
// last bit.
inline double curve_time(double mid, const double (&x)[4]) noexcept {
  const double m = 1.0 - mid;
  return m * m * m * x[0] + 3.0 * m * m * mid * x[1] + 3.0 * m * mid * mid * x[2] + mid * mid * mid * x[3];
}

constexpr int kBisectionSteps = 20;

// 2^-k for k = 0..20: products with them are exact.
constexpr auto kPowersOfHalf = [] {
  std::array<double, kBisectionSteps + 1> p{};
  p[0] = 1.0;
  for (int k = 1; k <= kBisectionSteps; ++k) p[k] = p[k - 1] * 0.5;
  return p;
}();

// The curve parameter that 20 bisection steps find for time td: lo = 0, hi = 1;
// each step takes mid = (lo + hi) / 2 and keeps its upper half when td >
// curve_time(mid), else its lower half; the answer is the final (lo + hi) / 2.
//
// Every mid is a dyadic fraction held exactly, so the answer is (2L + 1) / 2^21
// where bit 19 - k of the 20-bit L is step k's decision. Done step by step, each
// step waits for the last; instead L is predicted (Newton's method on the
// curve), and the 20 decisions on L's path, independent of one another, are
// checked at once. Where one differs from the prediction, the steps go on one by
// one from there, so the answer is the bisection's whatever the prediction.
double bisect(double td, const double (&x)[4]) noexcept {
  constexpr double kLeaves = 1 << kBisectionSteps;
  double s = (td - x[0]) / (x[3] - x[0]);
  for (int i = 0; i < 2; ++i) {
    s = std::clamp(s, 0.0, 1.0);
    const double m = 1.0 - s;
    const double slope = 3.0 * (m * m * (x[1] - x[0]) + 2.0 * m * s * (x[2] - x[1]) + s * s * (x[3] - x[2]));
    s -= (curve_time(s, x) - td) / slope;
  }
  std::uint32_t leaf = 0;
  if (s >= 1.0) {
    leaf = (1u << kBisectionSteps) - 1;
  } else if (s > 0.0) {  // NaN predicts leaf 0
    leaf = static_cast<std::uint32_t>(s * kLeaves);
  }
  double times[kBisectionSteps];
  for (int k = 0; k < kBisectionSteps; ++k) {
    const std::uint32_t prefix = leaf >> (kBisectionSteps - k);
    const double mid = static_cast<double>(2 * prefix + 1) * kPowersOfHalf[k + 1];
    times[k] = curve_time(mid, x);
  }
  std::uint32_t wrong = 0;
  for (int k = 0; k < kBisectionSteps; ++k) {
    const bool upper = (leaf >> (kBisectionSteps - 1 - k)) & 1u;
    wrong |= static_cast<std::uint32_t>((td > times[k]) != upper) << k;
  }
  const int agreed = wrong == 0 ? kBisectionSteps : std::countr_zero(wrong);
  const std::uint32_t prefix = agreed == 0 ? 0 : leaf >> (kBisectionSteps - agreed);
  double lo = static_cast<double>(prefix) * kPowersOfHalf[agreed];
  double hi = lo + kPowersOfHalf[agreed];
  for (int k = agreed; k < kBisectionSteps; ++k) {
    const double mid = (lo + hi) * 0.5;
    if (td > curve_time(mid, x)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) * 0.5;
}

// bezier_segment_value over the parts of two keys that it reads.
double bezier_value(std::int64_t t, std::int64_t a_time, double a_value, const CurveHandle* a_right,
                    std::int64_t b_time, double b_value, const CurveHandle* b_left) noexcept {
  const std::int64_t d0 = a_right != nullptr ? a_right->dt : sat_sub(b_time, a_time) / 3;
  const std::int64_t d1 = b_left != nullptr ? b_left->dt : sat_sub(a_time, b_time) / 3;
  const double x0 = static_cast<double>(a_time);
  const double x3 = static_cast<double>(b_time);
  const double x[4] = {x0, x0 + static_cast<double>(d0), x3 + static_cast<double>(d1), x3};
  const double s = bisect(static_cast<double>(t), x);
  const double e0 = a_right != nullptr ? a_right->dv : (b_value - a_value) / 3.0;
  const double e1 = b_left != nullptr ? b_left->dv : (a_value - b_value) / 3.0;
  const double y0 = a_value, y1 = a_value + e0, y2 = b_value + e1, y3 = b_value;
  const double m = 1.0 - s;
  return m * m * m * y0 + 3.0 * m * m * s * y1 + 3.0 * m * s * s * y2 + s * s * s * y3;
}

const CurveHandle* handle(const std::optional<CurveHandle>& h) noexcept { return h ? &*h : nullptr; }

bool is_step(const ScalarAnimationKey& k) noexcept { return k.segment_to_next == "step"; }
bool is_bezier(const ScalarAnimationKey& k) noexcept { return k.segment_to_next == "bezier"; }
bool is_step(const KeyframeTrack::Key& k) noexcept { return k.segment == KeyframeTrack::Segment::Step; }
bool is_bezier(const KeyframeTrack::Key& k) noexcept { return k.segment == KeyframeTrack::Segment::Bezier; }

// The walk over keys already in time order (see eval_keyframes).
template <typename KeyAt>
double eval_sorted(std::size_t n, KeyAt key, std::int64_t t) {
  const std::int64_t u = std::max<std::int64_t>(t, 0);
  if (u <= key(0).time) return key(0).value;
  if (u >= key(n - 1).time) return key(n - 1).value;
  // The segment is the first whose end is at or after u: its end b is the first
  // key with time >= u (found by bisection, 1 <= j <= n - 1 here), its start a
  // the key before, with a.time < u.
  std::size_t lo = 1, hi = n - 1;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (key(mid).time < u) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const auto& a = key(lo - 1);
  const auto& b = key(lo);
  if (u == b.time) return b.value;
  if (is_step(a)) return a.value;
  if (is_bezier(a)) {
    return bezier_value(u, a.time, a.value, handle(a.right_handle), b.time, b.value, handle(b.left_handle));
  }
  const double r = std::clamp((static_cast<double>(u) - static_cast<double>(a.time)) /
                                  (static_cast<double>(b.time) - static_cast<double>(a.time)),
                              0.0, 1.0);
  return a.value + (b.value - a.value) * r;
}

std::vector<const ScalarAnimationKey*> keys_in_time_order(const ScalarChannel& channel) {
  std::vector<const ScalarAnimationKey*> keys;
  keys.reserve(channel.keys.size());
  for (const auto& k : channel.keys) keys.push_back(&k);
  sort_keys(keys);
  return keys;
}

}  // namespace

double bezier_segment_value(std::int64_t t, const ScalarAnimationKey& a, const ScalarAnimationKey& b) noexcept {
  return bezier_value(t, a.time, a.value, handle(a.right_handle), b.time, b.value, handle(b.left_handle));
}

double eval_keyframes(const ScalarChannel* channel, std::int64_t t, double fallback) {
  if (channel == nullptr || channel->keys.empty()) return fallback;
  const auto& stored = channel->keys;
  // Keys are usually stored in time order; a stable sort would leave them as
  // they are, so they are walked in place.
  if (std::is_sorted(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.time < b.time; })) {
    return eval_sorted(
        stored.size(), [&](std::size_t i) -> const ScalarAnimationKey& { return stored[i]; }, t);
  }
  const auto keys = keys_in_time_order(*channel);
  return eval_sorted(
      keys.size(), [&](std::size_t i) -> const ScalarAnimationKey& { return *keys[i]; }, t);
}

KeyframeTrack::KeyframeTrack(const ScalarChannel& channel) {
  keys_.reserve(channel.keys.size());
  for (const ScalarAnimationKey* k : keys_in_time_order(channel)) {
    const Segment segment = is_step(*k) ? Segment::Step : is_bezier(*k) ? Segment::Bezier : Segment::Linear;
    keys_.push_back({k->time, k->value, segment, k->left_handle, k->right_handle});
  }
}

double KeyframeTrack::at(std::int64_t t, double fallback) const noexcept {
  if (keys_.empty()) return fallback;
  return eval_sorted(
      keys_.size(), [&](std::size_t i) -> const Key& { return keys_[i]; }, t);
}

double animated_param(const ElementAnimations* animations, std::string_view name, std::int64_t t, double fallback) {
  if (animations == nullptr) return fallback;
  const ScalarChannel* channel = find_in(*animations, name);
  if (channel == nullptr) return fallback;
  return eval_keyframes(channel, t, fallback);
}

float animated_param_f32(const ParamMap& params, const ElementAnimations* animations, std::string_view name,
                         std::int64_t t, float fallback) {
  // Keys make the static value unused: it is read only when there are none.
  const ScalarChannel* channel = animations == nullptr ? nullptr : find_in(*animations, name);
  if (channel != nullptr && !channel->keys.empty()) return static_cast<float>(eval_keyframes(channel, t, 0.0));
  return param_f32(params, name, fallback);
}

float element_opacity(const ParamMap& params, const ElementAnimations* animations, std::int64_t t) {
  return animated_param_f32(params, animations, "opacity", t, 1.0f);
}

std::int64_t local_time(std::int64_t instant, std::int64_t start) noexcept { return sat_sub(instant, start); }

std::int64_t ticks_from_f64(double ticks) noexcept {
  return base::saturating_cast<std::int64_t>(std::round(ticks));  // halves away from zero
}

}  // namespace zelvane::render_resolve
