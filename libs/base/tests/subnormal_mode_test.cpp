#include "zelvane/base/subnormal_mode.h"

#include <gtest/gtest.h>

namespace zelvane::base {
namespace {

// Read through a volatile so that the comparison is made at run time, under
// the thread's mode, not folded by the compiler.
bool smallest_subnormal_is_zero() {
  volatile double tiny = 5e-324;
  return tiny == 0.0;
}

TEST(SubnormalMode, ScopesSetTheModeAndRestoreThePreviousOne) {
#if !defined(__SSE__) && !defined(__x86_64__) && !defined(__aarch64__)
  GTEST_SKIP() << "no known subnormal mode on this processor";
#endif
  const bool before = subnormals_flushed();
  {
    const SubnormalModeScope flush(true);
    EXPECT_TRUE(subnormals_flushed());
    EXPECT_TRUE(smallest_subnormal_is_zero());
    {
      const SubnormalModeScope exact(false);
      EXPECT_FALSE(subnormals_flushed());
      EXPECT_FALSE(smallest_subnormal_is_zero());
    }
    EXPECT_TRUE(subnormals_flushed());
  }
  EXPECT_EQ(subnormals_flushed(), before);
}

}  // namespace
}  // namespace zelvane::base
