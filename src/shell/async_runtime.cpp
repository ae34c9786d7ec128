#include "shell/async_runtime.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quorvin {
namespace {

// The pool lives until the process ends: its workers are detached so that a
// task still running at exit never blocks shutdown.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) std::thread([this] { work(); }).detach();
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

WorkerPool& pool() {
  // Intentionally leaked: detached workers may still reference it at exit.
  static WorkerPool* instance = new WorkerPool(std::max(2u, std::thread::hardware_concurrency()));
  return *instance;
}

}  // namespace

void spawn_detached(std::function<void()> task) { pool().push(std::move(task)); }

}  // namespace quorvin
