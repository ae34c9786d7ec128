/*
 * Joins workers to the event loop through one process-wide mutex, condition variable and end flag.
 * A runner posts its work and sleeps until the task has stored a result or the loop is declared
 * over.
 */
#include "shell/main_thread_wait.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "shell/main_thread.h"

namespace quorvin {
namespace {

// What the waiting workers share with the main thread.
struct WaitState {
  std::mutex mutex;
  std::condition_variable changed;
  // Never reset: once set, it holds for every later runner call.
  bool loop_ended = false;
};

WaitState& wait_state() {
  // Leaked on purpose: a worker may still use it while the process exits.
  static auto* state = new WaitState;
  return *state;
}

}  // namespace

MainThreadRunner main_thread_runner(const AppHandle& app) {
  // Weak, so that keeping a runner does not keep the application alive.
  std::weak_ptr<Application> weak = app;
  return [weak](std::function<Result<void>()> work) -> Result<void> {
    constexpr const char* kGone = "the main loop has ended";
    auto live_app = weak.lock();
    if (!live_app) return fail(kGone);
    struct Pending {
      bool done = false;
      Result<void> result;
    };
    // Shared with the task, which may still hold it after the waiting worker has given up.
    auto pending = std::make_shared<Pending>();
    auto& state = wait_state();
    {
      std::lock_guard lock(state.mutex);
      if (state.loop_ended) return fail(kGone);
    }
    live_app->post([pending, work = std::move(work)] {
      // Run without the lock, so a long step does not hold up other workers.
      auto result = work();
      auto& shared = wait_state();
      {
        std::lock_guard lock(shared.mutex);
        pending->result = std::move(result);
        pending->done = true;
      }
      // All workers sleep on the same condition variable, so waking just one could pick the wrong
      // one.
      shared.changed.notify_all();
    });
    std::unique_lock lock(state.mutex);
    // Also covers a loop that ended after the check above. On the main thread this would wait for
    // a task that only the blocked thread could run.
    state.changed.wait(lock, [&] { return pending->done || state.loop_ended; });
    // A finished result counts even if the loop has ended meanwhile.
    if (!pending->done) return fail(kGone);
    return pending->result;
  };
}

void end_main_thread_waits() {
  assert_main_thread();
  auto& state = wait_state();
  {
    std::lock_guard lock(state.mutex);
    state.loop_ended = true;
  }
  state.changed.notify_all();
}

}  // namespace quorvin
