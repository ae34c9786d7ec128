// Quorvin: a desktop window around one hosted web service.
#include <glib.h>

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "app/automation_mode.h"
#include "app/scratch_profile.h"
#include "app/startup.h"
#include "base/build_version.h"
#include "config/deployer.h"
#include "update/install/package_installation.h"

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

  // A WebDriver session only in an automation build, and only when the
  // driver started it; anything else that asks for one (or for the
  // engine's remote inspector) is refused here, before the engine could
  // open an address to be driven through.
  auto automation =
      quorvin::decide_automation({options.launch_arguments, g_getenv(quorvin::kDriverAddressVariable) != nullptr,
                                  g_getenv(quorvin::kHttpInspectorVariable) != nullptr, QUORVIN_AUTOMATION != 0});
  if (!automation) {
    std::fprintf(stderr, "%s\n", automation.error().c_str());
    return 1;
  }
  std::optional<quorvin::ScratchProfile> profile;
  if (*automation) {
    auto scratch = quorvin::ScratchProfile::create();
    if (!scratch) {
      std::fprintf(stderr, "%s\n", scratch.error().c_str());
      return 1;
    }
    profile.emplace(std::move(scratch).value());
    options.automation_profile_dir = profile->path();
    std::fprintf(stderr, "%s\n", quorvin::automation_on_line(profile->path()).c_str());
  }
  return quorvin::run_application(std::move(options));
}
