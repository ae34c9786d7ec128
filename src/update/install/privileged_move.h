// The move of a new application directory into a place that the user may
// not write to: one shell command, run as the administrator after the
// operating system has asked for consent (pkexec on Linux; an AppleScript
// with administrator privileges on macOS).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvin {

inline constexpr std::string_view kPrivilegedMoveFailed = "Failed to move the new app into place";

struct PrivilegedMovePaths {
  // The unpacked new tree; may be on another file system.
  std::filesystem::path extraction;
  // The installed application directory to replace.
  std::filesystem::path install_root;
  // Two unused names beside the install root: the new tree is first copied
  // to `staging` (same file system, so the final step is a rename) and the
  // old tree waits at `backup` until the new one is in place.
  std::filesystem::path staging;
  std::filesystem::path backup;
};

// Any thread. The shell command of the privileged move. The old tree is
// kept at `backup` until the new one has been renamed into place and is put
// back if that rename fails, so a failure at any point leaves the installed
// application as it was; the command then exits non-zero. With
// `take_owner_of_install_root` (Linux) the new tree is first given the
// owner of the installed one (GNU chown --reference), so that a tree the
// user unpacked does not become theirs to change inside a system location.
std::string privileged_move_command(const PrivilegedMovePaths& paths, bool take_owner_of_install_root);

// Any thread. The AppleScript that runs `shell_command` with administrator
// privileges: the command as an AppleScript string literal, with
// backslashes and double quotes escaped.
std::string privileged_applescript(std::string_view shell_command);

// Any thread; blocks until the program ends. Runs `program` (pkexec, or a
// stand-in in tests) with the arguments "/bin/sh", "-c", `shell_command`.
// Any outcome but exit status 0 (the prompt refused or cancelled, no
// authentication agent, the program missing, the command failing) gives
// "Failed to move the new app into place".
Result<void> run_privileged_shell_command(const std::string& program, const std::string& shell_command);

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
