// What became of the privileged step, read from how pkexec ended: the one
// line the updater prints must tell a user who dismissed the prompt from
// one who may not update, from a system where nobody could have been asked
// at all (no polkit authority: a container, a minimal system).
#pragma once

#include <string>
#include <string_view>

namespace quorvin {

// The line the privileged step writes before it exits with status 1; what
// follows it is the step's own reason.
inline constexpr std::string_view kPrivilegedStepFailurePrefix = "quorvin: privileged install: ";

// Any thread. The message for a privileged step that did not succeed.
// `wait_status` is the status waitpid() gave for pkexec; `output` is what
// pkexec and the step wrote on standard error. pkexec ends with 126 when
// the prompt was dismissed and with 127 when it refused for any other
// reason, saying why in its output; any other status is the step's own.
// Every message begins with "Failed to move the new app into place".
std::string privileged_step_failure(int wait_status, std::string_view output);

}  // namespace quorvin
