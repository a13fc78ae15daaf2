#include "zelvane/desktop/router/async_runtime.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace zelvane::desktop {
namespace {

// A spawned task that throws is reported on standard error, and the runtime
// keeps running later tasks and still drains.
TEST(AsyncRuntime, SpawnReportsWhatATaskThrew) {
  std::atomic<int> ran{0};
  testing::internal::CaptureStderr();
  {
    AsyncRuntime runtime(1, 1);
    runtime.spawn([] { throw std::runtime_error("disk went away"); });
    runtime.spawn([] { throw 42; });
    runtime.spawn([&ran] { ++ran; });
    runtime.drain();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("a spawned task threw: disk went away"), std::string::npos) << err;
  EXPECT_NE(err.find("a spawned task threw an exception of unknown type"), std::string::npos) << err;
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace zelvane::desktop
