// How update work reaches the main thread: the one step of an installation
// that must run there is handed over and waited for.
#pragma once

#include <functional>

#include "base/result.h"

namespace quorvin {

// Runs `work` on the main thread, blocks the calling thread until it has run
// and returns its result; fails without running it when the main loop can no
// longer take work. Called from worker threads only.
using MainThreadRunner = std::function<Result<void>(std::function<Result<void>()> work)>;

}  // namespace quorvin
