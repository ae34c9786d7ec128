// Quoting a text for the POSIX shell, for the few places that hand a whole
// command line to /bin/sh.
#pragma once

#include <string>
#include <string_view>

namespace quorvin {

// Any thread. `text` inside single quotes, each single quote written as
// '\'' (close, escaped quote, reopen), so that the shell reads it as one
// word whatever it holds.
std::string shell_quote(std::string_view text);

}  // namespace quorvin
