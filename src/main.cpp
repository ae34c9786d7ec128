// Quorvin: a desktop window around one hosted web service.
#include <string_view>
#include <vector>

#include "app/startup.h"
#include "base/build_version.h"
#include "config/deployer.h"
#include "update/package_installation.h"

int main(int argc, char** argv) {
  // Started by pkexec as the privileged step of an update: no window, no
  // event loop, only the verification and the swap, with the key and the
  // version compiled into this (root-owned) executable.
  if (argc >= 2 && std::string_view(argv[1]) == quorvin::kPrivilegedInstallFlag) {
    const std::vector<std::string_view> arguments(argv + 2, argv + argc);
    return quorvin::run_privileged_install(arguments, quorvin::deployer::kUpdaterPubkey, quorvin::build_version());
  }
  quorvin::StartupOptions options;
  options.launch_arguments.assign(argv + 1, argv + argc);
  return quorvin::run_application(std::move(options));
}
