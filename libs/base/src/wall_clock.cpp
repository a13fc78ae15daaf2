/*
 * Reads the system clock as unsigned milliseconds or seconds since its epoch, giving 0 while the
 * clock is set before it.
 */
#include "zelvane/base/wall_clock.h"

#include <chrono>

namespace zelvane::base {

std::uint64_t unix_millis_now() noexcept {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // The cast alone would turn -1 into 18446744073709551615.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t unix_seconds_now() noexcept {
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

}  // namespace zelvane::base
