// Starting another program the way a desktop launcher does: in a session of
// its own, with its standard streams on /dev/null, and never waited for.
#pragma once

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

}  // namespace quorvin
