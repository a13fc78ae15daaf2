/*
 * Poisons a held guard, lets its scope end, and checks that the next lock() fails with a message
 * naming that lock, for editor history and the preview project cache.
 */
#include "zelvane/desktop/shell/app_state.h"

#include <gtest/gtest.h>

namespace zelvane::desktop {
namespace {

TEST(PoisonableLock, ExplicitPoisonAndTheStateLocksMessages) {
  AppState state;
  {
    auto held = state.history.lock();
    ASSERT_TRUE(held.has_value());
    held->poison();
  }
  EXPECT_EQ(state.history.lock().error(), "editor history lock poisoned");
  {
    auto held = state.preview.entries().lock();
    ASSERT_TRUE(held.has_value());
    held->poison();
  }
  EXPECT_EQ(state.preview.entries().lock().error(), "preview project cache lock poisoned");
}

}  // namespace
}  // namespace zelvane::desktop
