#include "platform/macos/privileged_move.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

#include "base/shell_quote.h"

extern char** environ;

namespace quorvin::macos {

std::string privileged_move_command(const PrivilegedMovePaths& paths, bool take_owner_of_install_root) {
  const auto extraction = shell_quote(paths.extraction.string());
  const auto root = shell_quote(paths.install_root.string());
  const auto staging = shell_quote(paths.staging.string());
  const auto backup = shell_quote(paths.backup.string());
  // "mv -T" never moves into an existing directory: each rename either
  // takes the exact name or fails.
  std::string command = "mv -T -- " + extraction + " " + staging + " || { rm -rf -- " + staging + "; exit 1; }; ";
  if (take_owner_of_install_root) {
    command += "chown -R --reference=" + root + " -- " + staging + " || { rm -rf -- " + staging + "; exit 1; }; ";
  }
  command += "mv -T -- " + root + " " + backup + " || { rm -rf -- " + staging + "; exit 1; }; ";
  command += "if mv -T -- " + staging + " " + root + "; then rm -rf -- " + backup + "; else mv -T -- " + backup + " " +
             root + "; rm -rf -- " + staging + "; exit 1; fi";
  return command;
}

std::string privileged_applescript(std::string_view shell_command) {
  std::string literal;
  for (const char c : shell_command) {
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  return "do shell script \"" + literal + "\" with administrator privileges";
}

Result<void> run_privileged_shell_command(const std::string& program, const std::string& shell_command) {
  std::vector<std::string> arguments = {program, "/bin/sh", "-c", shell_command};
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  if (::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return fail(std::string(kPrivilegedMoveFailed));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::string(kPrivilegedMoveFailed));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(std::string(kPrivilegedMoveFailed));
  return success();
}

}  // namespace quorvin::macos
