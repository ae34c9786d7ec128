// The privileged step as the tests run it: the same entry point that the
// application's executable hands over to under pkexec, with the test's key
// in place of the compiled-in one and faults the tests ask for through the
// environment (which the stand-in pkexec passes on; the real one would not).
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "update/package_installation.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != quorvin::kPrivilegedInstallFlag) return 2;
  const char* pubkey = std::getenv("QUORVIN_TEST_PUBKEY");
  quorvin::InstallFaults faults;
  if (std::getenv("QUORVIN_TEST_NO_EXCHANGE") != nullptr) faults.exchange_errno = EINVAL;
  if (std::getenv("QUORVIN_TEST_KILL_BETWEEN_MOVES") != nullptr) {
    faults.at_stage = [](quorvin::InstallStage stage) -> quorvin::Result<void> {
      if (stage == quorvin::InstallStage::MovedAside) ::raise(SIGKILL);
      return quorvin::success();
    };
  }
  const std::vector<std::string_view> arguments(argv + 2, argv + argc);
  return quorvin::run_privileged_install(arguments, pubkey != nullptr ? pubkey : "", faults);
}
