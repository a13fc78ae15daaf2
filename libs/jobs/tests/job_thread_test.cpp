/*
 * Runs a body on an 8 MiB stack and has that thread report its own stack size.
 */
#include "zelvane/jobs/job_thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

namespace zelvane::jobs {
namespace {

TEST(Startup, RunWithStackGivesTheThreadItsStack) {
  constexpr std::size_t kStack = std::size_t{8} << 20;
  std::size_t seen = 0;
  // Joining is essential here: the body writes to seen by reference, and the check below reads it.
  ASSERT_TRUE(run_with_stack(
                  kStack,
                  [&] {
                    pthread_attr_t attr;
                    pthread_getattr_np(pthread_self(), &attr);
                    pthread_attr_getstacksize(&attr, &seen);
                    pthread_attr_destroy(&attr);
                  },
                  true)
                  .has_value());
  EXPECT_GE(seen, kStack);
}

}  // namespace
}  // namespace zelvane::jobs
