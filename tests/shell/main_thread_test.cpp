#include "shell/main_thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvin {
namespace {

// The test's own thread is the one every headless application in this
// binary runs its loop on, so recording it changes nothing for the others.
TEST(MainThreadAssertion, PassesOnTheMainThread) {
  record_main_thread();
  ASSERT_TRUE(is_main_thread());
  assert_main_thread();
}

TEST(MainThreadAssertionDeathTest, StopsACallFromAnotherThreadInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "the assertion is compiled out of release builds";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  record_main_thread();
  EXPECT_DEATH(
      {
        std::thread other([] { assert_main_thread(); });
        other.join();
      },
      "runs on the main thread only, but was called from another thread");
#endif
}

}  // namespace
}  // namespace quorvin
