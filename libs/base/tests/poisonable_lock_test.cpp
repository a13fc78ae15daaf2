/*
 * Checks that a lock around a value is poisoned when an exception thrown during a guard's life
 * destroys that guard, but not by one handled within it. Once poisoned, lock() returns the
 * constructor's message as an error instead of a guard.
 */
#include "zelvane/base/poisonable_lock.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace zelvane::base {
namespace {

TEST(PoisonableLock, HolderThatThrowsPoisonsForGood) {
  PoisonableLock<int> lock("counter lock poisoned", 1);
  try {
    auto held = lock.lock();
    ASSERT_TRUE(held.has_value());
    **held = 2;
    // Unwinding destroys the guard before the handler runs, so the poison is set by then.
    throw std::runtime_error("failed midway");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(lock.poisoned());
  // The second round shows that a refused attempt does not clear the poison.
  for (int i = 0; i < 2; ++i) {
    auto again = lock.lock();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "counter lock poisoned");
  }
}

TEST(PoisonableLock, ExceptionCaughtInsideTheHolderDoesNotPoison) {
  PoisonableLock<int> lock("poisoned", 0);
  {
    auto held = lock.lock();
    ASSERT_TRUE(held.has_value());
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  // A guard made while an exception is already in flight counts only new ones.
  try {
    throw std::runtime_error("outer");
  } catch (const std::runtime_error&) {
    auto held = lock.lock();
    ASSERT_TRUE(held.has_value());
  }
  EXPECT_FALSE(lock.poisoned());
  EXPECT_TRUE(lock.lock().has_value());
}

}  // namespace
}  // namespace zelvane::base
