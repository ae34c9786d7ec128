// The update check at start runs in a child process: the same executable,
// started with kUpdateCheckFlag. The child checks, downloads, verifies and
// installs, writing its own lines to standard error as the task always
// has; the application only waits for it and restarts when it installed a
// release. The HTTP client, the TLS library it starts and everything they
// allocate thus live for seconds in a process that ends, not for the whole
// run in the one that shows the window (about 3 MiB of its memory).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/compiled_context.h"
#include "shell/application.h"
#include "update/install/restart.h"

namespace quorvin {

// The argument that starts the executable as the update check's child.
inline constexpr std::string_view kUpdateCheckFlag = "--quorvin-update-check";

// Main thread of the child, in place of the application. Runs the update
// task with the settings of the context `make_context` builds (the one the
// application would have run with); a release it installed is named on
// standard output (update_check_report_line). Returns the exit status.
int run_update_check_process(const std::function<Result<CompiledContext>()>& make_context);

// Any thread. The line the child writes when it has installed a release,
// and its reading by the parent; a line that is not one gives nothing.
std::string update_check_report_line(const Relaunch& relaunch);
std::optional<Relaunch> read_update_check_report(std::string_view line);

// Any thread except the main thread. Starts the child, waits for it, and
// restarts into what it installed; a child that could not start or that
// ended abnormally leaves the one failure line.
void run_update_in_child_process(const AppHandle& app);

}  // namespace quorvin
