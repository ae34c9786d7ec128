// The update check at start: once per process, ask the release manifest for
// a newer release and, if there is one, download and verify it, install it
// and restart into it. The user is never asked; a failure leaves one line on
// standard error and the application running as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "net/http_client.h"
#include "shell/application.h"
#include "shell/main_thread_wait.h"
#include "update/install/package_installation.h"
#include "update/install/restart.h"
#include "update/updater_settings.h"

namespace quorvin {

// The prefix of the one line a failed update attempt writes.
inline constexpr const char* kUpdateFailurePrefix = "[updater] check failed: ";

// The file that marks an application directory installed by the system's
// package manager (the .deb that tools/make-release builds): the package
// manager owns its files and updates them, so the application never
// rewrites them.
inline constexpr const char* kPackageManagedMarker = ".quorvin-package-managed";

// The one line such an install writes at start instead of checking.
inline constexpr const char* kPackageManagedLine =
    "[updater] self-update is off: the system's package manager installed this copy and updates it\n";

// What the task takes from its surroundings; tests replace parts. Empty
// members mean the real thing.
struct UpdateTaskHooks {
  // The running executable's path (default: the operating system's answer).
  std::function<Result<std::filesystem::path>()> executable_path;
  // Installation options (the privileged-move program, fault injection).
  InstallOptions install;
  // Called with what to start once the new release is in place (default:
  // restart_application, which does not return on a worker).
  std::function<void(const Relaunch& relaunch)> restart;
  // Receives the failure line, line feed included (default: standard error).
  std::function<void(const std::string& line)> report;
  // How long the manifest and package requests wait for a server that
  // stops answering (default: TransferTimeouts' values).
  std::optional<TransferTimeouts> timeouts;
};

// How an update attempt that did not fail ended.
struct UpdateOutcome {
  std::optional<Relaunch> relaunch;  // set when a new release was installed
  std::string notice;                // a line to write although nothing failed
};

// What the task takes from the application: the `updater` plugin's
// settings and the running release.
struct UpdateInputs {
  UpdaterSettings settings;
  std::string current_version;
  MainThreadRunner run_on_main_thread;  // may be empty: nothing then runs there
};

// Any thread except the main thread; blocks on the network. The task's
// steps: build the updater from the settings, check, download and verify,
// install. The outcome names what to start when a new release was
// installed; it is empty when there was no newer release.
Result<UpdateOutcome> update_application(const UpdateInputs& inputs, const UpdateTaskHooks& hooks = {});

// The same, with the inputs taken from `app`.
Result<UpdateOutcome> update_application(const AppHandle& app, const UpdateTaskHooks& hooks = {});

// Any thread except the main thread. The whole task: update_application,
// then the restart, or the one failure line.
void run_update_task(const AppHandle& app, const UpdateTaskHooks& hooks = {});

// Any thread except the main thread. Waits until the main window has no
// load under way (for a bounded time), then restarts into `relaunch`.
void restart_after_update(const AppHandle& app, const Relaunch& relaunch);

// Main thread, from the setup step. Starts the task without waiting for
// it: in a child process (update_process.h), so that the network and TLS
// code, and what it allocates, stay out of this long-lived process.
void start_update_task(const AppHandle& app);

}  // namespace quorvin
