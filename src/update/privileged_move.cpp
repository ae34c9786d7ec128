/*
 * Builds and runs the commands that replace an application directory with administrator rights,
 * along two separate paths. One composes a shell command from quoted paths, to be run through
 * /bin/sh or wrapped as AppleScript. The other starts a helper executable directly, without a
 * shell, and feeds it the package on standard input. Both runners block until the child ends and
 * turn every failure into the same message.
 */
#include "update/privileged_move.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace quorvin {

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string privileged_move_command(const PrivilegedMovePaths& paths, bool take_owner_of_install_root) {
  const auto extraction = shell_quote(paths.extraction.string());
  const auto root = shell_quote(paths.install_root.string());
  const auto staging = shell_quote(paths.staging.string());
  const auto backup = shell_quote(paths.backup.string());
  // "mv -T" never moves into an existing directory: each rename either
  // takes the exact name or fails.
  std::string command = "mv -T -- " + extraction + " " + staging + " || { rm -rf -- " + staging + "; exit 1; }; ";
  // Ownership changes while the tree is still at staging, so it never stands at the install root
  // under the wrong owner.
  if (take_owner_of_install_root) {
    command += "chown -R --reference=" + root + " -- " + staging + " || { rm -rf -- " + staging + "; exit 1; }; ";
  }
  // Up to this rename a failure only needs staging deleted, because the old tree has not moved.
  command += "mv -T -- " + root + " " + backup + " || { rm -rf -- " + staging + "; exit 1; }; ";
  // The install root name is vacant at this point, so a failed rename must bring the backup back.
  // The backup is deleted only once the new tree has taken its place.
  command += "if mv -T -- " + staging + " " + root + "; then rm -rf -- " + backup + "; else mv -T -- " + backup + " " +
             root + "; rm -rf -- " + staging + "; exit 1; fi";
  return command;
}

std::string privileged_applescript(std::string_view shell_command) {
  std::string literal;
  for (const char c : shell_command) {
    // The shell form of it's, 'it'\''s', is written here as 'it'\\''s'; AppleScript reads that
    // back as the single backslash the shell needs.
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  return "do shell script \"" + literal + "\" with administrator privileges";
}

Result<void> run_privileged_shell_command(const std::string& program, const std::string& shell_command) {
  std::vector<std::string> arguments = {program, "/bin/sh", "-c", shell_command};
  std::vector<char*> argv;
  // argv points into these strings, so the vector must stay unchanged until the spawn.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  if (::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return fail(std::string(kPrivilegedMoveFailed));
  }
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR means wait again.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::string(kPrivilegedMoveFailed));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(std::string(kPrivilegedMoveFailed));
  return success();
}

Result<void> run_privileged_install_step(const std::filesystem::path& program, const std::filesystem::path& helper,
                                         const std::filesystem::path& install_root, int package_fd,
                                         const std::string& signature, const std::string& version) {
  const auto refused = [] { return fail(std::string(kPrivilegedMoveFailed)); };
  if (!program.is_absolute() || !helper.is_absolute()) return refused();
  // A descriptor of its own, so the child reads from the start whatever
  // offset the package file's descriptor has.
  const int input = ::open(("/proc/self/fd/" + std::to_string(package_fd)).c_str(), O_RDONLY | O_CLOEXEC);
  if (input < 0) return refused();
  std::vector<std::string> arguments = {program.string(),      helper.string(), "--quorvin-privileged-install",
                                        install_root.string(), signature,       version};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy at standard input survives exec because dup2 does not carry over close-on-exec; the
  // original descriptor closes there.
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  pid_t child = 0;
  // posix_spawn, not posix_spawnp: the program is never looked up in PATH.
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input);
  if (spawned != 0) return refused();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return refused();
  }
  // A child killed by a signal has no exit status, so WIFEXITED is tested first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return refused();
  return success();
}

}  // namespace quorvin
