// Restarting the application after an update: the running process ends the
// ordinary way and the newly installed executable is started in its place.
//
// The request crosses threads: a worker asks the event loop to exit with the
// restart code and blocks; the main thread, once its loop has ended and the
// ordinary exit clean-up has run, starts the new executable and the process
// exits with status 0. When the loop has already ended, the worker does that
// itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/application.h"

namespace quorvin {

// The exit code that stands for a restart: the largest 32-bit signed value.
inline constexpr int kRestartExitCode = 2147483647;

// Any thread. The executable to start after an update: the running
// executable's file name inside the install root.
Result<std::filesystem::path> relaunch_executable(const std::filesystem::path& install_root,
                                                  const std::filesystem::path& running_executable);

// The variable through which a relaunched process learns which release the
// process before it installed: the update check's guard against installing
// the same release again and again when it does not report the version it
// was announced as.
inline constexpr const char* kRelaunchedIntoVariable = "QUORVIN_RELAUNCHED_INTO";

// What to start after an update.
struct Relaunch {
  std::filesystem::path executable;
  std::string installed_version;  // the release just installed
};

// Any thread. Starts the new release the way a restart does: anew, without
// the old command line (a one-time sign-in callback that started the old
// process must not be handed over a second time), with kRelaunchedIntoVariable
// set to the installed version.
Result<void> start_relaunch(const Relaunch& relaunch);

// On a worker thread: marks the application for restart with `relaunch`,
// asks the event loop to exit with kRestartExitCode and blocks for good; if
// the loop has already ended, starts it and ends the process with status 0
// from this thread. On the main thread: marks and asks, then returns; the
// loop unwinds and run_application restarts.
void restart_application(Application& app, const Relaunch& relaunch);

// Main thread only, once, after the event loop has returned `status` and the
// application's exit clean-up has run. Without a restart mark returns
// `status`. With one, starts the marked release (start_relaunch) and returns
// 0; if it cannot be started, writes one line on standard error and
// returns 1.
int finish_after_event_loop(int status);

}  // namespace quorvin
