// Lifecycle events that the shell delivers to every plugin, in registration order.
#pragma once

#include <string>
#include <vector>

namespace quorvin {

enum class RunEventKind {
  Ready,          // the event loop is up; the setup step runs right after
  Opened,         // the system handed over launch URLs
  Reopen,         // the program was started again without URLs
  ExitRequested,  // the last window went away or quit was asked for
  Exit,           // the event loop is about to stop
};

struct RunEvent {
  RunEventKind kind;
  std::vector<std::string> urls;  // Opened only: the launch URL texts, in order
  int exit_code = 0;              // ExitRequested and Exit
};

const char* to_string(RunEventKind kind);

}  // namespace quorvin
