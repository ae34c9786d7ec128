// The process-wide asynchronous runtime: a pool of worker threads, one per
// core at most, each started when queued work finds no idle one. Tasks are
// detached; nobody waits for them.
#pragma once

#include <functional>

namespace quorvin {

// Any thread. Queues `task` on the shared pool, creating the pool on first use.
void spawn_detached(std::function<void()> task);

}  // namespace quorvin
