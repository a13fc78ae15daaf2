#include "zelvane/timeline_engine/ticks.h"

#include <cmath>

namespace zelvane::timeline_engine {

Ticks round_to_ticks(double value) noexcept {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);  // halves away from zero
  // 2^63 is exactly representable; every double below it converts safely.
  if (r >= 9223372036854775808.0) return kMaxTicks;
  if (r < -9223372036854775808.0) return kMinTicks;
  return static_cast<Ticks>(r);
}

Ticks seconds_to_ticks(double seconds) noexcept {
  return round_to_ticks(seconds * static_cast<double>(kTicksPerSecond));
}

}  // namespace zelvane::timeline_engine
