"""Every way a run can be ended from outside takes the same path as Quit:
the exit events reach the plugins in order, the process exits with status 0
and the web and network processes shut down on their own terms, so what the
page wrote an instant before is there at the next start."""
import json
import select
import signal
import subprocess
import sys
from pathlib import Path

import pytest

from harness import BUILD_DIR, DEADLINE

# The application plus a plugin that records the lifecycle events it sees.
RUN_EVENTS_APP = BUILD_DIR / "tests" / "e2e" / "quorvin-run-events"
SESSION_MANAGER = Path(__file__).parent / "tools" / "session_manager.py"
IDENTIFIER = "com.oskvargroup.quorvin"
ORDERLY = ["ready 0", "exit-requested 0", "exit 0"]


class SessionManager:
    """The stand-in session manager on the test bus (tools/session_manager.py)."""

    def __init__(self):
        self.process = subprocess.Popen([sys.executable, str(SESSION_MANAGER)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        assert self.next_line() == "ready"

    def next_line(self):
        ready, _, _ = select.select([self.process.stdout], [], [], DEADLINE)
        assert ready, "the session manager said nothing"
        return self.process.stdout.readline().strip()

    def next_record(self, path=None):
        """The next record, or the next about client `path`."""
        while True:
            record = json.loads(self.next_line())
            if path is None or record.get("path") == path:
                return record

    def registration(self, app_id):
        """The client path `app_id` registered under."""
        while True:
            record = self.next_record()
            if record.get("registered") == app_id:
                return record["path"]

    def end_session(self):
        self.process.stdin.write("end\n")
        self.process.stdin.flush()

    def stop(self):
        self.process.kill()
        self.process.wait()


@pytest.fixture
def session_manager():
    manager = SessionManager()
    yield manager
    manager.stop()


def end_by_signal(number):
    def end(app, manager):
        app.process.send_signal(number)
    return end


def end_session(app, manager):
    manager.end_session()


ENDINGS = {
    "SIGTERM": end_by_signal(signal.SIGTERM),
    "SIGINT": end_by_signal(signal.SIGINT),
    "SIGHUP": end_by_signal(signal.SIGHUP),
    "end of session": end_session,
}


@pytest.mark.parametrize("ending", ENDINGS)
def test_an_ending_from_outside_runs_the_orderly_end_and_keeps_what_the_page_wrote(
        ending, service_factory, app_factory, session_manager, tmp_path):
    service = service_factory("storage.html")
    for trial in range(4):
        events = tmp_path / f"events-{trial}"
        app = app_factory(program=RUN_EVENTS_APP, env={"QUORVIN_TEST_RUN_EVENTS": str(events)})
        # With a session manager on the bus the application is its client.
        client = session_manager.registration(IDENTIFIER)
        stored = json.loads(service.wait_for_report("stored"))
        if trial:
            assert stored["previous"] == written, f"{ending}, trial {trial}: localStorage lost"
            assert f"page_cookie={written}" in stored["cookie"], f"{ending}, trial {trial}: cookie lost"
        written = service.wait_for_report("written")
        # End the run the instant the page says it wrote: no grace period.
        ENDINGS[ending](app, session_manager)
        if ending == "end of session":
            assert session_manager.next_record(client)["response"] == [True, ""], "query not answered"
        assert app.wait() == 0, f"{ending}, trial {trial}: {app.stderr}"
        assert events.read_text().splitlines() == ORDERLY, f"{ending}, trial {trial}"
        service.log_path.write_text("")

