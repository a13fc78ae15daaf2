/*
 * Creates cancel flags and builds job ids from one atomic counter that follows the clock but
 * always moves forward.
 */
#include "zelvane/jobs/job_registry.h"

#include <algorithm>

#include "zelvane/base/wall_clock.h"

namespace zelvane::jobs {

CancelFlag make_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

std::uint64_t next_job_millis() {
  static std::atomic<std::uint64_t> last{0};
  const std::uint64_t now = base::unix_millis_now();
  std::uint64_t prev = last.load(std::memory_order_relaxed);
  std::uint64_t next = 0;
  do {
    // With last 1000 and the clock at 990, next is 1001; a failed exchange reloads prev, so the
    // maximum is taken again.
    next = std::max(now, prev + 1);
  } while (!last.compare_exchange_weak(prev, next, std::memory_order_relaxed));
  return next;
}

std::string make_job_id(std::string_view prefix) {
  return std::string(prefix) + "-" + std::to_string(next_job_millis());
}

}  // namespace zelvane::jobs
