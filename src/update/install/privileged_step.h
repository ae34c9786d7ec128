// The administrator's step of an update into a place that the user may not
// write to: pkexec runs the installed executable's privileged install,
// which verifies, unpacks and swaps the signed package as root.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvin {

// The first words of every failure of the step, as the updater reports it.
inline constexpr std::string_view kPrivilegedStepFailed = "Failed to move the new app into place";

// Any thread; blocks until the step ends (the prompt included). The Linux
// privileged path: runs `program` (pkexec; an absolute path) with the two
// arguments `helper` (an absolute path, the installed executable) and
// "--quorvin-privileged-install", nothing else, so the consent prompt's
// details show only those. Everything the step is handed arrives on its
// standard input, in this framing:
//   the signature text (base64 of the minisign signature file, no line
//   break in it), one line feed, then the package bytes to the end.
// The package is read from the file open at `package_fd`, from its start
// and whatever that descriptor's offset. The helper derives the install
// root from its own location, verifies, unpacks and swaps as the
// administrator. Any outcome but exit status 0 gives "Failed to move the
// new app into place", followed by why when pkexec or the step said so on
// standard error, which is captured for it (privileged_step_failure); a
// signature holding a line break, which the framing could not carry, gives
// the bare text.
Result<void> run_privileged_install_step(const std::filesystem::path& program, const std::filesystem::path& helper,
                                         int package_fd, const std::string& signature);

}  // namespace quorvin
