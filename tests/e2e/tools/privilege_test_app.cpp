// The application as shipped, except for the program that its update asks
// for the administrator's consent: the one named by the absolute path in
// QUORVIN_TEST_PRIVILEGE_PROGRAM in place of /usr/bin/pkexec, so that the
// system-wide update journey can run under a stand-in the test controls.
// The shipped executable never reads that variable: only this test build,
// which is never installed, does. Everything else, the privileged step it
// runs as itself included, is the shipped code.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/startup.h"
#include "base/build_version.h"
#include "config/deployer.h"
#include "shell/async_runtime.h"
#include "update/install/package_installation.h"
#include "update/update_task.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == quorvin::kPrivilegedInstallFlag) {
    const std::vector<std::string_view> arguments(argv + 2, argv + argc);
    return quorvin::run_privileged_install(arguments, quorvin::deployer::kUpdaterPubkey, quorvin::build_version());
  }
  quorvin::StartupOptions options;
  options.launch_arguments.assign(argv + 1, argv + argc);
  options.start_update_check = [](const quorvin::AppHandle& app) {
    quorvin::UpdateTaskHooks hooks;
    if (const char* program = std::getenv("QUORVIN_TEST_PRIVILEGE_PROGRAM")) {
      hooks.install.privilege_program = program;
    }
    quorvin::spawn_detached([app, hooks] { quorvin::run_update_task(app, hooks); });
  };
  return quorvin::run_application(std::move(options));
}
