// A worker thread handing one step to the main thread and waiting for its
// result: the one step of an installation that must run there goes this way.
#pragma once

#include <functional>

#include "base/result.h"
#include "shell/application.h"

namespace quorvin {

// Runs `work` on the main thread, blocks the calling thread until it has run
// and returns its result; fails without running it when the main loop can no
// longer take work. Called from worker threads only.
using MainThreadRunner = std::function<Result<void>(std::function<Result<void>()> work)>;

// Any thread. A MainThreadRunner for `app`: posts the work and waits for its
// result; fails with "the main loop has ended" at once, or as soon as the
// loop ends, when the loop cannot run it any more. Call the runner from
// worker threads only.
MainThreadRunner main_thread_runner(const AppHandle& app);

// Main thread, once, after the event loop has returned: from now on every
// runner fails, and the waits still blocked return with that failure.
void end_main_thread_waits();

}  // namespace quorvin
