/*
 * Remembers one thread's id in an atomic and compares callers against it, so the checks work from
 * any thread without a lock.
 */
#include "shell/main_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace quorvin {
namespace {
std::atomic<std::thread::id> g_main_thread{};
}  // namespace

void record_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool is_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

#ifndef NDEBUG
void assert_main_thread(const char* file, int line, const char* function) {
  const std::thread::id main = g_main_thread.load();
  // A default-constructed id belongs to no thread, so it marks that none has been recorded yet.
  if (main == std::thread::id{} || main == std::this_thread::get_id()) return;
  std::fprintf(stderr, "%s:%d: %s runs on the main thread only, but was called from another thread\n", file, line,
               function);
  // abort need not flush open streams.
  std::fflush(stderr);
  std::abort();
}
#endif

}  // namespace quorvin
