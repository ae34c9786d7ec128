/*
 * Pins down the sentence a user reads when the step run through pkexec fails. Each table row pairs
 * a raw wait status with the text the process wrote, and privileged_step_failure must turn them
 * into exactly the row's line. The status divides first: 126 and 127 are read as pkexec's own
 * refusals, the other exit codes here as the step's failure, and a signal as an abnormal end. A
 * second test keeps pkexec's phrases from counting under other exit codes.
 */
#include "update/install/privileged_step_outcome.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace quorvin {
namespace {

// A wait status as waitpid() reports a normal exit.
int exited(int code) { return code << 8; }

// What pkexec writes for each way it refuses (polkit's pkexec.c), and what
// the step writes when it refuses on its own, each with the line the user
// then reads.
struct Case {
  const char* name;
  // The undecoded status, not an exit code: exited(126) is 126 << 8, that is 32256. The killed row
  // passes SIGKILL bare, because a signal number sits in the low bits.
  int wait_status;
  const char* output;
  // Compared whole, so even a change of punctuation in the produced sentence fails the row.
  const char* line;
};

// The 127 rows differ only in their text, so they show which phrase leads to which sentence. Where
// the text is passed on, the newlines around it are dropped, and so is the step's own prefix
// `quorvin: privileged install: `.
const Case kCases[] = {
    {"the prompt was dismissed", exited(126), "Error executing command as another user: Request dismissed\n",
     "Failed to move the new app into place: the request for the administrator's password was dismissed; nothing "
     "was installed"},
    {"dismissed, pkexec saying nothing", exited(126), "",
     "Failed to move the new app into place: the request for the administrator's password was dismissed; nothing "
     "was installed"},
    {"not authorised", exited(127),
     "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n",
     "Failed to move the new app into place: polkit did not authorise this user to update Quorvin; nothing was "
     "installed"},
    {"no polkit authority", exited(127),
     "Error getting authority: Error initializing authority: Could not connect: No such file or directory\n",
     "Failed to move the new app into place: no polkit authority is running, so nobody could be asked for the "
     "administrator's password; nothing was installed"},
    {"no authentication agent", exited(127),
     "Error executing command as another user: No authentication agent found.\n",
     "Failed to move the new app into place: no polkit authentication agent is running to ask for the "
     "administrator's password; nothing was installed"},
    {"no agent, and no terminal for pkexec's own", exited(127),
     "Error creating textual authentication agent: Error opening current controlling terminal for the process "
     "(`/dev/tty'): No such device or address\n",
     "Failed to move the new app into place: no polkit authentication agent is running to ask for the "
     "administrator's password; nothing was installed"},
    {"another refusal of pkexec", exited(127), "\npkexec must be setuid root\n",
     "Failed to move the new app into place: pkexec refused: pkexec must be setuid root"},
    {"a refusal without words", exited(127), "",
     "Failed to move the new app into place: pkexec refused without saying why; nothing was installed"},
    {"the step refused", exited(1),
     "quorvin: privileged install: `/opt/Quorvin` may be changed by users other than the administrator; nothing "
     "was installed\n",
     "Failed to move the new app into place: `/opt/Quorvin` may be changed by users other than the administrator; "
     "nothing was installed"},
    {"the step said nothing", exited(3), "",
     "Failed to move the new app into place: the administrator's step ended with status 3"},
    {"killed", SIGKILL, "", "Failed to move the new app into place: the administrator's step ended abnormally"},
};

TEST(PrivilegedStepOutcome, EachWayOfFailingHasItsOwnLine) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(privileged_step_failure(c.wait_status, c.output), c.line);
  }
}

// The words decide only together with pkexec's own status: a step that
// fails quoting pkexec's texts is still the step's failure.
TEST(PrivilegedStepOutcome, PkexecWordsCountOnlyWithPkexecsStatus) {
  // Under 127 the words `Not authorized` give the polkit sentence; under 1 the prefix is cut and
  // the rest is quoted as it stands.
  EXPECT_EQ(privileged_step_failure(exited(1), "quorvin: privileged install: Not authorized\n"),
            "Failed to move the new app into place: Not authorized");
  // Here the text is not quoted at all: the line names status 2 and says nothing of a missing
  // authority.
  EXPECT_EQ(privileged_step_failure(exited(2), "Error getting authority\n"),
            "Failed to move the new app into place: the administrator's step ended with status 2");
}

}  // namespace
}  // namespace quorvin
