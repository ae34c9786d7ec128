// The macOS privileged path of an update: the new application bundle is
// moved into a place the user may not write to by one shell command, which
// an AppleScript runs "with administrator privileges" once the system has
// asked for consent. The Linux product does not link this: there pkexec
// runs the application's own privileged step (update/install/privileged_step.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvin::macos {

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
// `take_owner_of_install_root` the new tree is first given the owner of the
// installed one (GNU chown --reference), so that a tree the user unpacked
// does not become theirs to change inside a system location; the system
// chown of macOS has no --reference, so a macOS port passes false.
std::string privileged_move_command(const PrivilegedMovePaths& paths, bool take_owner_of_install_root);

// Any thread. The AppleScript that runs `shell_command` with administrator
// privileges: the command as an AppleScript string literal, with
// backslashes and double quotes escaped.
std::string privileged_applescript(std::string_view shell_command);

// Any thread; blocks until the program ends. Runs `program` (one that
// gives the command administrator rights; `env` in the tests) with the
// arguments "/bin/sh", "-c", `shell_command`.
// Any outcome but exit status 0 (the prompt refused or cancelled, no
// authentication agent, the program missing, the command failing) gives
// "Failed to move the new app into place".
Result<void> run_privileged_shell_command(const std::string& program, const std::string& shell_command);

}  // namespace quorvin::macos
