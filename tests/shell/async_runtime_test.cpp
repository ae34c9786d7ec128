// The worker pool starts its threads only as queued work needs them; work
// that waits for other work must still find a worker for each.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "shell/async_runtime.h"

namespace quorvin {
namespace {

using namespace std::chrono_literals;

// Counts tasks in and lets the test wait for a number of them.
struct Meeting {
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;

  void arrive() {
    std::lock_guard lock(mutex);
    ++arrived;
    changed.notify_all();
  }
  // False when `count` did not arrive in time.
  bool wait_for(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return arrived >= count; });
  }
};

TEST(AsyncRuntime, TasksThatWaitForEachOtherEachGetAWorker) {
  // Every pool has at least two workers. Two tasks that each wait until
  // both run can only finish with one worker each: a pool that started
  // too few would keep the second queued behind the first.
  for (int round = 0; round < 20; ++round) {
    auto meeting = std::make_shared<Meeting>();
    auto done = std::make_shared<Meeting>();
    for (int i = 0; i < 2; ++i) {
      spawn_detached([meeting, done] {
        meeting->arrive();
        if (meeting->wait_for(2, 10s)) done->arrive();
      });
    }
    ASSERT_TRUE(done->wait_for(2, 20s)) << "round " << round;
  }
}

TEST(AsyncRuntime, TaskQueuedFromATaskRunsWhileItsParentWaits) {
  auto child_ran = std::make_shared<Meeting>();
  auto parent_done = std::make_shared<Meeting>();
  spawn_detached([child_ran, parent_done] {
    spawn_detached([child_ran] { child_ran->arrive(); });
    if (child_ran->wait_for(1, 10s)) parent_done->arrive();
  });
  EXPECT_TRUE(parent_done->wait_for(1, 20s));
}

}  // namespace
}  // namespace quorvin
