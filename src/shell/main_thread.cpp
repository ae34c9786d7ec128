/*
 * Remembers one thread's id so that any thread can compare itself with it.
 */
#include "shell/main_thread.h"

#include <atomic>
#include <thread>

namespace quorvin {
namespace {
// A default id matches no running thread.
std::atomic<std::thread::id> g_main_thread{};
}  // namespace

void record_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool is_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

}  // namespace quorvin
