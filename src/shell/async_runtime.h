// The process-wide asynchronous runtime: a fixed pool of worker threads,
// created on first use. Tasks are detached; nobody waits for them.
#pragma once

#include <functional>

namespace quorvin {

// Any thread. Queues `task` on the shared pool, creating the pool on first use.
void spawn_detached(std::function<void()> task);

}  // namespace quorvin
