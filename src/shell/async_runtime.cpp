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
//
// Workers are started as work needs them, up to the limit: a start-up with
// one task (the update check) then costs one thread, not one per core with
// a stack and a malloc arena each.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned max_threads) : max_threads_(max_threads) {}

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      // Every idle worker may already have been woken for an earlier task,
      // so a new one is started while the queue outgrows the idle workers.
      if (tasks_.size() > idle_ && started_ < max_threads_) {
        ++started_;
        std::thread([this] { work(); }).detach();
      }
    }
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        --idle_;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  const unsigned max_threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::size_t idle_ = 0;  // workers waiting for a task
  unsigned started_ = 0;  // workers started so far
};

WorkerPool& pool() {
  // Intentionally leaked: detached workers may still reference it at exit.
  static WorkerPool* instance = new WorkerPool(std::max(2u, std::thread::hardware_concurrency()));
  return *instance;
}

}  // namespace

void spawn_detached(std::function<void()> task) { pool().push(std::move(task)); }

}  // namespace quorvin
