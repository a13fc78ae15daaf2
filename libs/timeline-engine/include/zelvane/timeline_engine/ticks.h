#pragma once
// Tick arithmetic. A tick is one microsecond, held in a signed 64-bit integer.
// Signed overflow is undefined behaviour, so every sum or product of ticks that
// input can push out of range goes through these helpers: the saturating forms
// pin the result at the limits, the checked forms report the overflow.

#include <cstdint>
#include <limits>
#include <optional>

namespace zelvane::timeline_engine {

using Ticks = std::int64_t;

inline constexpr Ticks kTicksPerSecond = 1'000'000;
inline constexpr Ticks kMaxTicks = std::numeric_limits<Ticks>::max();
inline constexpr Ticks kMinTicks = std::numeric_limits<Ticks>::min();

[[nodiscard]] constexpr Ticks saturating_add(Ticks a, Ticks b) noexcept {
  Ticks r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMaxTicks : kMinTicks;
  return r;
}

[[nodiscard]] constexpr Ticks saturating_sub(Ticks a, Ticks b) noexcept {
  Ticks r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMaxTicks : kMinTicks;
  return r;
}

[[nodiscard]] constexpr Ticks saturating_mul(Ticks a, Ticks b) noexcept {
  Ticks r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) == (b < 0)) ? kMaxTicks : kMinTicks;
  return r;
}

[[nodiscard]] constexpr std::optional<Ticks> checked_add(Ticks a, Ticks b) noexcept {
  Ticks r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

[[nodiscard]] constexpr std::optional<Ticks> checked_sub(Ticks a, Ticks b) noexcept {
  Ticks r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}

[[nodiscard]] constexpr std::optional<Ticks> checked_mul(Ticks a, Ticks b) noexcept {
  Ticks r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// Rounds to the nearest integer, halves away from zero, then converts with
// saturation at the limits of int64; NaN gives 0. The clamp happens on the
// double, before the conversion, so no out-of-range cast is ever made.
[[nodiscard]] Ticks round_to_ticks(double value) noexcept;

// seconds × 1,000,000, rounded as round_to_ticks.
[[nodiscard]] Ticks seconds_to_ticks(double seconds) noexcept;

}  // namespace zelvane::timeline_engine
