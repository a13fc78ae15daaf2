#pragma once
// The wall clock as the records of this system stamp it.

#include <cstdint>

namespace zelvane::base {

// Milliseconds since the Unix epoch by the system clock; a clock set before
// the epoch reads as 0. Not monotonic: the clock may be set back. Any thread.
[[nodiscard]] std::uint64_t unix_millis_now() noexcept;

// Whole seconds since the Unix epoch by the same clock; 0 before the epoch.
[[nodiscard]] std::uint64_t unix_seconds_now() noexcept;

}  // namespace zelvane::base
