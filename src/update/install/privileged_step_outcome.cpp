#include "update/install/privileged_step_outcome.h"

#include <sys/wait.h>

#include "update/install/privileged_step.h"

namespace quorvin {
namespace {

// pkexec's exit statuses (pkexec(1)).
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecRefused = 127;

std::string failed_because(std::string_view reason) {
  return std::string(kPrivilegedStepFailed) + ": " + std::string(reason);
}

bool says(std::string_view output, std::string_view text) { return output.find(text) != std::string_view::npos; }

// The first line of `output` that holds anything, without its line break.
std::string_view first_line(std::string_view output) {
  while (!output.empty()) {
    const auto end = output.find('\n');
    const auto line = output.substr(0, end);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
      return line.substr(0, line.find_last_not_of(" \t\r") + 1);
    }
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return {};
}

// The step's own reason: the text after its prefix on the line that
// carries it.
std::string_view step_reason(std::string_view output) {
  const auto start = output.find(kPrivilegedStepFailurePrefix);
  if (start == std::string_view::npos) return {};
  return first_line(output.substr(start + kPrivilegedStepFailurePrefix.size()));
}

}  // namespace

std::string privileged_step_failure(int wait_status, std::string_view output) {
  if (!WIFEXITED(wait_status)) return failed_because("the administrator's step ended abnormally");
  const int status = WEXITSTATUS(wait_status);
  if (status == kPkexecDismissed) {
    return failed_because("the request for the administrator's password was dismissed; nothing was installed");
  }
  if (const auto reason = step_reason(output); !reason.empty()) return failed_because(reason);
  if (status == kPkexecRefused) {
    // The texts pkexec writes (polkit's pkexec.c) for each way it refuses.
    if (says(output, "Error getting authority")) {
      return failed_because(
          "no polkit authority is running, so nobody could be asked for the administrator's password; nothing was "
          "installed");
    }
    // Without an agent of the desktop's, pkexec tries one of its own on
    // the terminal, and says so when there is none.
    if (says(output, "No authentication agent found") || says(output, "Error creating textual authentication agent")) {
      return failed_because(
          "no polkit authentication agent is running to ask for the administrator's password; nothing was "
          "installed");
    }
    if (says(output, "Not authorized")) {
      return failed_because("polkit did not authorise this user to update Quorvin; nothing was installed");
    }
    if (const auto line = first_line(output); !line.empty()) {
      return failed_because("pkexec refused: " + std::string(line));
    }
    return failed_because("pkexec refused without saying why; nothing was installed");
  }
  return failed_because("the administrator's step ended with status " + std::to_string(status));
}

}  // namespace quorvin
