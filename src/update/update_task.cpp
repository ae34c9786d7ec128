#include "update/update_task.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "base/semver.h"
#include "config/main_window_label.h"
#include "shell/async_runtime.h"
#include "shell/main_thread.h"
#include "shell/main_thread_wait.h"
#include "update/check/download.h"
#include "update/check/update_trust.h"
#include "update/check/updater.h"
#include "update/install/install_preflight.h"
#include "update/install/install_root_marker.h"
#include "update/install/restart.h"
#include "update/update_process.h"
#include "update/updater_plugin.h"

namespace quorvin {

Result<UpdateOutcome> update_application(const AppHandle& app, const UpdateTaskHooks& hooks) {
  auto* plugin = app->find_plugin<UpdaterPlugin>();
  if (!plugin) return fail("the `updater` plugin is not registered");
  return update_application(UpdateInputs{plugin->settings(), app->context().package.version, main_thread_runner(app)},
                            hooks);
}

Result<UpdateOutcome> update_application(const UpdateInputs& inputs, const UpdateTaskHooks& hooks) {
  auto version = TRY(SemVer::parse(inputs.current_version));

  UpdaterOptions options;  // the builder's defaults, apart from the extra CA
  options.extra_ca_file = extra_update_ca_file();
  if (hooks.timeouts) options.timeouts = *hooks.timeouts;
  UpdaterEnvironment environment;
  environment.executable_path = hooks.executable_path;
  environment.run_on_main_thread = inputs.run_on_main_thread;

  auto updater = TRY(Updater::create(inputs.settings, options, version, std::move(environment)));

  // Files the package manager owns are never rewritten here: not even the
  // manifest is asked for.
  if (std::error_code error; std::filesystem::exists(updater.install_root() / kPackageManagedMarker, error)) {
    return UpdateOutcome{std::nullopt, kPackageManagedLine};
  }

  // Only an install root of our own may be touched, even by the recovery
  // of an installation a crash cut short (a build tree or /usr/bin has no
  // marker).
  // A root that is missing altogether may be one that a kill between two
  // renames left in a backup directory; the recovery puts back only a tree
  // that carries the marker.
  std::error_code missing;
  if (has_install_root_marker(updater.install_root()) ||
      !std::filesystem::exists(std::filesystem::symlink_status(updater.install_root(), missing))) {
    recover_interrupted_installations(updater.install_root());
  }

  auto record = TRY(updater.check());
  if (!record) return UpdateOutcome{};

  // The process before this one installed the release on offer and
  // relaunched, yet this copy does not report that version: the release is
  // mislabelled, and installing it again would only repeat the circle.
  if (const char* installed = std::getenv(kRelaunchedIntoVariable); installed && record->version == installed) {
    return fail("release " + record->version + " was installed and started, but it reports version " +
                record->current_version + "; not installing it again");
  }

  // Refused before the download rather than after it: nothing to fetch for
  // a directory the installer would not replace.
  const auto relaunch_target = updater.executable().filename();
  TRY(check_application_directory(record->install_root, relaunch_target));
  InstallOptions install = hooks.install;
  install.relaunch_target = relaunch_target;
  TRY(check_privilege_program(record->install_root, install.privilege_program.string()));

  auto package = TRY(download_and_verify(*record, {}, {}));
  TRY(install_package(record->install_root, package, {record->signature}, install));
  auto executable = TRY(relaunch_executable(record->install_root, updater.executable()));
  return UpdateOutcome{Relaunch{std::move(executable), record->version}, {}};
}

namespace {

// A sign-in callback that started this process may still be loading in the
// main window when the new release is in place. Ending the process then
// would cancel that load, and the relaunched process is started without the
// launch URL, so the sign-in would be lost: the restart waits until the
// main window has no load under way, for a bounded time.
void wait_for_main_window_load(const AppHandle& app) {
  using namespace std::chrono_literals;
  constexpr auto kLongestWait = 20s;
  const auto run_on_main = main_thread_runner(app);
  const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
  while (std::chrono::steady_clock::now() < deadline) {
    auto loading = std::make_shared<bool>(false);
    auto asked = run_on_main([app, loading]() -> Result<void> {
      auto window = app->find_window(kMainWindowLabel);
      *loading = window && window->native() && window->native()->is_loading();
      return success();
    });
    if (!asked || !*loading) return;
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace

void run_update_task(const AppHandle& app, const UpdateTaskHooks& hooks) {
  auto outcome = update_application(app, hooks);
  auto report = [&](const std::string& line) {
    if (hooks.report) {
      hooks.report(line);
    } else {
      std::fputs(line.c_str(), stderr);
      std::fflush(stderr);
    }
  };
  if (!outcome) {
    report(kUpdateFailurePrefix + outcome.error() + "\n");
    return;
  }
  if (!outcome->notice.empty()) report(outcome->notice);
  if (!outcome->relaunch) return;
  if (hooks.restart) {
    hooks.restart(*outcome->relaunch);
  } else {
    restart_after_update(app, *outcome->relaunch);
  }
}

void restart_after_update(const AppHandle& app, const Relaunch& relaunch) {
  wait_for_main_window_load(app);
  restart_application(*app, relaunch);
}

void start_update_task(const AppHandle& app) {
  assert_main_thread();
  spawn_detached([app] { run_update_in_child_process(app); });
}

}  // namespace quorvin
