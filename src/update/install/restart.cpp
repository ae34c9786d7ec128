#include "update/install/restart.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "base/detached_process.h"
#include "shell/main_thread.h"
#include "shell/main_thread_wait.h"

namespace quorvin {
namespace {

// What the restart needs to share between the worker that asks for it and
// the main thread that carries it out.
struct LoopState {
  std::mutex mutex;
  bool loop_ended = false;
  std::optional<Relaunch> relaunch;
};

LoopState& loop_state() {
  // Leaked on purpose: a worker may still use it while the process exits.
  static auto* state = new LoopState;
  return *state;
}

[[noreturn]] void block_forever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace

Result<std::filesystem::path> relaunch_executable(const std::filesystem::path& install_root,
                                                  const std::filesystem::path& running_executable) {
  if (!running_executable.has_filename()) return fail("Failed to determine the executable to restart");
  return install_root / running_executable.filename();
}

Result<void> start_relaunch(const Relaunch& relaunch) {
  return start_detached_process(relaunch.executable, {},
                                {std::string(kRelaunchedIntoVariable) + "=" + relaunch.installed_version});
}

void restart_application(Application& app, const Relaunch& relaunch) {
  auto& state = loop_state();
  bool marked = false;
  {
    std::lock_guard lock(state.mutex);
    if (!state.loop_ended) {
      state.relaunch = relaunch;
      marked = true;
    }
  }
  if (marked) {
    app.request_exit(kRestartExitCode);
    if (is_main_thread()) return;
    block_forever();
  }
  // The loop has gone, and with it the ordinary exit clean-up: only the
  // start of the new executable and the exit are left.
  auto started = start_relaunch(relaunch);
  if (!started) std::fprintf(stderr, "[updater] restart failed: %s\n", started.error().c_str());
  std::fflush(nullptr);
  _exit(started ? 0 : 1);
}

int finish_after_event_loop(int status) {
  assert_main_thread();
  auto& state = loop_state();
  std::optional<Relaunch> relaunch;
  {
    std::lock_guard lock(state.mutex);
    state.loop_ended = true;
    relaunch = state.relaunch;
  }
  end_main_thread_waits();
  if (!relaunch) return status;
  auto started = start_relaunch(*relaunch);
  if (!started) {
    std::fprintf(stderr, "[updater] restart failed: %s\n", started.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace quorvin
