#pragma once
// saturating_cast<To>(v): the one conversion of a floating-point number that
// came from outside (a project, a request) to an integer: a raster side, a
// pixel size, a count, an index, a byte. A plain static_cast of NaN, of an
// infinity or of a value past the target's range is undefined behaviour (and
// in a release build an arbitrary number); here NaN gives `if_nan`, values
// below or above the range (infinities included) give the type's lowest or
// highest value, and the rest are truncated toward zero, as static_cast does.
// Round or floor first where that is the intent.

#include <concepts>
#include <limits>

namespace zelvane::base {

namespace detail {

// 2^n exactly (every power of two an integer type needs is exact in float).
template <std::floating_point F>
constexpr F power_of_two(int n) noexcept {
  F p = 1;
  for (int i = 0; i < n; ++i) p *= 2;
  return p;
}

}  // namespace detail

template <std::integral To, std::floating_point From>
  requires(!std::same_as<To, bool>)
[[nodiscard]] constexpr To saturating_cast(From v, To if_nan = To{0}) noexcept {
  using L = std::numeric_limits<To>;
  // The range's ends, both exact: 0 or -2^digits, and 2^digits (one past the highest).
  constexpr From lowest = L::is_signed ? -detail::power_of_two<From>(L::digits) : From{0};
  constexpr From past_highest = detail::power_of_two<From>(L::digits);
  if (v != v) return if_nan;
  if (!(v >= lowest)) return L::min();
  if (v >= past_highest) return L::max();
  return static_cast<To>(v);
}

}  // namespace zelvane::base
