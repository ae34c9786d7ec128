/*
 * Maps each lifecycle event kind to a fixed lower-case name.
 */
#include "shell/run_event.h"

namespace quorvin {

const char* to_string(RunEventKind kind) {
  switch (kind) {
    case RunEventKind::Ready:
      return "ready";
    case RunEventKind::Opened:
      return "opened";
    case RunEventKind::Reopen:
      return "reopen";
    case RunEventKind::ExitRequested:
      return "exit-requested";
    case RunEventKind::Exit:
      return "exit";
  }
  // Only a value outside the enumerators gets here.
  return "unknown";
}

}  // namespace quorvin
