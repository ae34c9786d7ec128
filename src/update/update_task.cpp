#include "update/update_task.h"

#include <cstdio>

#include "base/semver.h"
#include "update/restart.h"
#include "shell/async_runtime.h"
#include "update/demo_trust.h"
#include "update/download.h"
#include "update/install_root_marker.h"
#include "update/updater.h"
#include "update/updater_plugin.h"

namespace quorvin {

Result<std::optional<std::filesystem::path>> update_application(const AppHandle& app, const UpdateTaskHooks& hooks) {
  auto* plugin = dynamic_cast<UpdaterPlugin*>(app->find_plugin("updater"));
  if (!plugin) return fail("the `updater` plugin is not registered");
  auto version = SemVer::parse(app->context().package.version);
  if (!version) return std::move(version).take_error();

  UpdaterOptions options;  // the builder's defaults, apart from the demo CA
  options.extra_ca_file = demo_update_ca_file();
  UpdaterEnvironment environment;
  environment.executable_path = hooks.executable_path;
  environment.run_on_main_thread = main_thread_runner(app);

  auto updater = Updater::create(plugin->settings(), options, *version, std::move(environment));
  if (!updater) return std::move(updater).take_error();

  // Only an install root of our own may be touched, even by the recovery
  // of an installation a crash cut short (a build tree or /usr/bin has no
  // marker).
  // A root that is missing altogether may be one that a kill between two
  // renames left in a backup directory; the recovery puts back only a tree
  // that carries the marker.
  std::error_code missing;
  if (has_install_root_marker(updater->install_root()) ||
      !std::filesystem::exists(std::filesystem::symlink_status(updater->install_root(), missing))) {
    recover_interrupted_installations(updater->install_root());
  }

  auto record = updater->check();
  if (!record) return std::move(record).take_error();
  if (!*record) return std::optional<std::filesystem::path>();

  // Refused before the download rather than after it: nothing to fetch for
  // a directory the installer would not replace.
  if (auto marked = check_install_root_marker((*record)->install_root); !marked) return std::move(marked).take_error();

  auto package = download_and_verify(**record, {}, {});
  if (!package) return std::move(package).take_error();
  if (auto installed =
          install_package((*record)->install_root, *package, {(*record)->signature, (*record)->version}, hooks.install);
      !installed) {
    return std::move(installed).take_error();
  }
  auto executable = relaunch_executable((*record)->install_root, updater->executable());
  if (!executable) return std::move(executable).take_error();
  return std::optional<std::filesystem::path>(std::move(executable).value());
}

void run_update_task(const AppHandle& app, const UpdateTaskHooks& hooks) {
  auto outcome = update_application(app, hooks);
  if (!outcome) {
    std::string line = kUpdateFailurePrefix + outcome.error() + "\n";
    if (hooks.report) {
      hooks.report(line);
    } else {
      std::fputs(line.c_str(), stderr);
      std::fflush(stderr);
    }
    return;
  }
  if (!*outcome) return;
  if (hooks.restart) {
    hooks.restart(**outcome);
  } else {
    restart_application(*app, **outcome);
  }
}

void start_update_task(const AppHandle& app) {
  spawn_detached([app] { run_update_task(app); });
}

}  // namespace quorvin
