#pragma once
// Counts the global allocations of this test binary while a callable runs.
#include <atomic>
#include <utility>

namespace zelvane::agent_dispatch::testing {

void start_counting_allocations();
long stop_counting_allocations();

template <class F>
long count_allocations(F&& f) {
  start_counting_allocations();
  std::forward<F>(f)();
  return stop_counting_allocations();
}

}  // namespace zelvane::agent_dispatch::testing
