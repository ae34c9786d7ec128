// The privileged step as the tests run it: the same entry point that the
// application's executable hands over to under pkexec, with this build's
// version, the test's key in place of the compiled-in one, and faults the
// tests ask for through the environment (which the stand-in pkexec passes
// on; the real one would not). The tests copy it into the install root they
// make, since the step replaces the directory it lies in.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/build_version.h"
#include "update/install/package_installation.h"

namespace {

// Creates `directory`/`reached` and waits (bounded) until the test creates
// `directory`/`reached`.go: a point at which the test acts while this step waits.
void pause_at(const std::string& directory, const std::string& reached) {
  if (FILE* file = std::fopen((directory + "/" + reached).c_str(), "w")) std::fclose(file);
  struct stat status {};
  const std::string go = directory + "/" + reached + ".go";
  for (int i = 0; i < 6000 && ::stat(go.c_str(), &status) != 0; ++i) ::usleep(10000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != quorvin::kPrivilegedInstallFlag) return 2;
  // The step's one line, where the test can read it.
  if (const char* errors = std::getenv("QUORVIN_TEST_STEP_STDERR")) {
    const int fd = ::open(errors, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) ::dup2(fd, STDERR_FILENO);
  }
  const char* pubkey = std::getenv("QUORVIN_TEST_PUBKEY");
  quorvin::InstallFaults faults;
  if (std::getenv("QUORVIN_TEST_NO_EXCHANGE") != nullptr) faults.exchange_errno = EINVAL;
  const char* pause_after_verification = std::getenv("QUORVIN_TEST_PAUSE_AFTER_VERIFICATION");
  const bool kill_between_moves = std::getenv("QUORVIN_TEST_KILL_BETWEEN_MOVES") != nullptr;
  faults.at_stage = [=](quorvin::InstallStage stage) -> quorvin::Result<void> {
    if (stage == quorvin::InstallStage::Verified && pause_after_verification != nullptr) {
      pause_at(pause_after_verification, "verified");
    }
    if (stage == quorvin::InstallStage::MovedAside && kill_between_moves) ::raise(SIGKILL);
    return quorvin::success();
  };
  // While the old tree is removed, its folder of this name becomes a
  // symbolic link to the directory named here, just before the removal
  // enters it: the swap a user who could write in the tree would make.
  if (const char* target = std::getenv("QUORVIN_TEST_SWAP_FOLDER_FOR_LINK_TO")) {
    const std::string folder =
        std::getenv("QUORVIN_TEST_SWAPPED_FOLDER") ? std::getenv("QUORVIN_TEST_SWAPPED_FOLDER") : "plugins";
    faults.before_descending = [target = std::string(target), folder, swapped = false](
                                   int parent_fd, const std::string& name) mutable {
      if (swapped || name != folder) return;
      swapped = true;
      std::error_code ignored;
      std::filesystem::remove_all("/proc/self/fd/" + std::to_string(parent_fd) + "/" + name, ignored);
      // A swap that did not happen would make the test prove nothing.
      if (::symlinkat(target.c_str(), parent_fd, name.c_str()) != 0) ::_exit(91);
    };
  }
  const std::vector<std::string_view> arguments(argv + 2, argv + argc);
  return quorvin::run_privileged_install(arguments, pubkey != nullptr ? pubkey : "", quorvin::build_version(), faults);
}
