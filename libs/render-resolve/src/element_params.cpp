#include "zelvane/render_resolve/element_params.h"

#include <algorithm>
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
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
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
    case JsonValue::value_t::number_float:
      return value->get_ref<const JsonValue::number_float_t&>();
    default:
      return std::nullopt;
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

double bezier_segment_value(std::int64_t t, const ScalarAnimationKey& a,
                            const ScalarAnimationKey& b) noexcept {
  const std::int64_t d0 = a.right_handle ? a.right_handle->dt : sat_sub(b.time, a.time) / 3;
  const std::int64_t d1 = b.left_handle ? b.left_handle->dt : sat_sub(a.time, b.time) / 3;
  const double x0 = static_cast<double>(a.time);
  const double x1 = x0 + static_cast<double>(d0);
  const double x3 = static_cast<double>(b.time);
  const double x2 = x3 + static_cast<double>(d1);
  const double td = static_cast<double>(t);
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 20; ++i) {
    const double mid = (lo + hi) * 0.5;
    const double m = 1.0 - mid;
    const double x = m * m * m * x0 + 3.0 * m * m * mid * x1 + 3.0 * m * mid * mid * x2 +
                     mid * mid * mid * x3;
    if (td > x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const double s = (lo + hi) * 0.5;
  const double e0 = a.right_handle ? a.right_handle->dv : (b.value - a.value) / 3.0;
  const double e1 = b.left_handle ? b.left_handle->dv : (a.value - b.value) / 3.0;
  const double y0 = a.value, y1 = a.value + e0, y2 = b.value + e1, y3 = b.value;
  const double m = 1.0 - s;
  return m * m * m * y0 + 3.0 * m * m * s * y1 + 3.0 * m * s * s * y2 + s * s * s * y3;
}

namespace {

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
  const ScalarAnimationKey& a = key(lo - 1);
  const ScalarAnimationKey& b = key(lo);
  if (u == b.time) return b.value;
  if (a.segment_to_next == "step") return a.value;
  if (a.segment_to_next == "bezier") return bezier_segment_value(u, a, b);
  const double r = std::clamp(
      (static_cast<double>(u) - static_cast<double>(a.time)) /
          (static_cast<double>(b.time) - static_cast<double>(a.time)),
      0.0, 1.0);
  return a.value + (b.value - a.value) * r;
}

}  // namespace

double eval_keyframes(const ScalarChannel* channel, std::int64_t t, double fallback) {
  if (channel == nullptr || channel->keys.empty()) return fallback;
  const auto& stored = channel->keys;
  // Keys are usually stored in time order; a stable sort would leave them as
  // they are, so they are walked in place.
  if (std::is_sorted(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.time < b.time; })) {
    return eval_sorted(stored.size(), [&](std::size_t i) -> const ScalarAnimationKey& { return stored[i]; }, t);
  }
  std::vector<const ScalarAnimationKey*> keys;
  keys.reserve(stored.size());
  for (const auto& k : stored) keys.push_back(&k);
  sort_keys(keys);
  return eval_sorted(keys.size(), [&](std::size_t i) -> const ScalarAnimationKey& { return *keys[i]; }, t);
}

double animated_param(const ElementAnimations* animations, std::string_view name, std::int64_t t,
                      double fallback) {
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

std::int64_t local_time(std::int64_t instant, std::int64_t start) noexcept {
  return sat_sub(instant, start);
}

std::int64_t ticks_from_f64(double ticks) noexcept {
  return base::saturating_cast<std::int64_t>(std::round(ticks));  // halves away from zero
}

}  // namespace zelvane::render_resolve
