// Running shell commands from tests: the real command-line tools (tar,
// minisign, chmod) are part of what several tests check against.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace quorvin::testing {

// `text` as one single-quoted word of /bin/sh.
inline std::string quoted_for_shell(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs `command` with /bin/sh; the exit status, or -1.
inline int run_shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quorvin::testing
