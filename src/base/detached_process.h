// Starting another program and not waiting for it, in the two ways the
// application needs: the way a desktop launcher opens a link (a session of
// its own, standard streams on /dev/null), and the way a restart starts the
// new release (this session, these streams, a changed environment).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace quorvin {

// Any thread. Starts argv[0] (looked up on PATH when it has no "/") with
// exactly these arguments; no shell ever sees them. Returns once the child
// exists; the error is the operating system's text, for example
// "No such file or directory (os error 2)". The child is reaped in the
// background when it ends, so it never lingers as a zombie.
Result<void> start_detached(const std::vector<std::string>& argv);

// Any thread. Starts `executable` with `arguments` after argv[0], in the
// same session and with the same standard streams, and does not wait for it.
// `environment` entries ("NAME=value") replace or add to this process's own.
// The error reads "Failed to start `<executable>`: <the system's text>".
// Meant for a process that is about to end: the child is not reaped.
Result<void> start_detached_process(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment = {});

}  // namespace quorvin
