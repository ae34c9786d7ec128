// Start-up failures are fatal: one message on standard error, then the
// process aborts at once, with no unwinding, clean-up or dialog.
#pragma once

#include <string_view>

namespace quorvin {

// Any thread. Never returns.
[[noreturn]] void fatal(std::string_view message);

}  // namespace quorvin
