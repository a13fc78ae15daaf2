#pragma once
// Reading an element's parameters. Every visual property is a flat,
// case-sensitive key of the element's params map ("transform.scaleX"), optionally
// keyframed by the animation channel of the same name. These functions are the
// only way the resolver reads them; none fails: a missing value or a value of the
// wrong JSON kind takes the caller's default. Pure; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve {

// The value stored under `name`, or null when absent.
[[nodiscard]] const JsonValue* find_param(const ParamMap& params, std::string_view name) noexcept;

// A JSON number (of any kind) as f64, else none.
[[nodiscard]] std::optional<double> json_number(const JsonValue* value) noexcept;

// A JSON number narrowed to f32, else `fallback` (absent, null, bool, string,
// array and object all give the fallback).
[[nodiscard]] float param_f32(const ParamMap& params, std::string_view name, float fallback) noexcept;
// As param_f32, in f64.
[[nodiscard]] double param_f64(const ParamMap& params, std::string_view name, double fallback) noexcept;
// The number under `first`, else under `second`, else `fallback`.
[[nodiscard]] float param_f32_either(const ParamMap& params, std::string_view first, std::string_view second,
                                     float fallback) noexcept;
// A copy of a JSON string (the empty string included), else a copy of `fallback`.
[[nodiscard]] std::string param_string(const ParamMap& params, std::string_view name, std::string_view fallback);
// A flag is set only when present and the JSON boolean true (1, "true", null: unset).
[[nodiscard]] bool param_flag(const ParamMap& params, std::string_view name) noexcept;

// Value of one channel at element-local time t (ticks). A negative t is evaluated
// at 0; before the first key the first value holds, after the last the last.
// `channel` may be null (gives `fallback`).
[[nodiscard]] double eval_keyframes(const ScalarChannel* channel, std::int64_t t, double fallback);

// The cubic Bezier in time and value between keys a and b at local time t; the
// curve parameter is found by 20 bisection steps.
[[nodiscard]] double bezier_segment_value(std::int64_t t, const ScalarAnimationKey& a,
                                          const ScalarAnimationKey& b) noexcept;

// One channel's keys put in time order once (stably), with their segment words
// decoded, so that evaluating it at an instant searches and compares no text.
// A value: it owns a copy of what it needs of the keys.
class KeyframeTrack {
 public:
  KeyframeTrack() = default;
  explicit KeyframeTrack(const ScalarChannel& channel);

  [[nodiscard]] bool empty() const noexcept { return keys_.empty(); }
  // eval_keyframes of the channel this was built from, with the same answers.
  [[nodiscard]] double at(std::int64_t t, double fallback) const noexcept;

  enum class Segment : std::uint8_t { Linear, Step, Bezier };
  struct Key {
    std::int64_t time = 0;
    double value = 0.0;
    Segment segment = Segment::Linear;
    std::optional<CurveHandle> left_handle;
    std::optional<CurveHandle> right_handle;
  };

 private:
  std::vector<Key> keys_;
};

// The channel named `name` evaluated at t, or `fallback` when the map or channel
// is absent.
[[nodiscard]] double animated_param(const ElementAnimations* animations, std::string_view name, std::int64_t t,
                                    double fallback);

// The channel `name` at t when it has keys, else param_f32 of `name`: what
// animated_param gives with param_f32 as its fallback, narrowed to f32.
[[nodiscard]] float animated_param_f32(const ParamMap& params, const ElementAnimations* animations,
                                       std::string_view name, std::int64_t t, float fallback);

// "opacity" (default 1), keyframed.
[[nodiscard]] float element_opacity(const ParamMap& params, const ElementAnimations* animations, std::int64_t t);

// Frame instant minus the element's start, saturating at the i64 limits.
[[nodiscard]] std::int64_t local_time(std::int64_t instant, std::int64_t start) noexcept;

// Seconds or fractional ticks back to whole ticks: nearest, halves away from
// zero, saturating, NaN giving 0.
[[nodiscard]] std::int64_t ticks_from_f64(double ticks) noexcept;

}  // namespace zelvane::render_resolve
