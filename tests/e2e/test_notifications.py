"""Notifications from the page reach the desktop's notification service on
the session bus, under the application's identity."""
import json
import subprocess
import tempfile
from pathlib import Path

from harness import BUILD_DIR, wait_until

RECORDER = BUILD_DIR / "tests" / "e2e" / "notification-recorder"
MISSING = ("invalid args `options` for command `notify`: "
           "command notify missing required key options")
NO_SERVICE_LINE = ("[notification] no notification service is running (D-Bus name org.freedesktop.Notifications; "
                   "for example Debian package notification-daemon): notifications cannot be shown")


def notification_lines(path):
    return [line for line in Path(path).read_text().splitlines() if line.startswith("[notification]")]


class NotificationRecorder:
    def __init__(self):
        self.log = Path(tempfile.mkstemp(prefix="quorvin-notifications-")[1])
        self.process = subprocess.Popen([str(RECORDER), str(self.log)], stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline().strip() == "ready"

    def records(self):
        return [json.loads(line) for line in self.log.read_text().splitlines()]

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.log.unlink(missing_ok=True)


def test_page_notifications_reach_the_desktop(service_factory, app_factory):
    recorder = NotificationRecorder()
    try:
        service = service_factory("notifications.html")
        stderr = tempfile.NamedTemporaryFile(prefix="quorvin-stderr-")
        app_factory(stderr=stderr)
        results = json.loads(service.wait_for_report("results"))
        assert results["permissionAfterLoad"] == "granted"
        assert results["write"] == "Readonly property"
        assert results["permissionAfterWrite"] == "granted"
        assert results["enumerable"] is True
        assert results["requested"] == "granted"
        assert results["isGranted"] == {"ok": True}
        # The caller's own options object is titled and frozen in place.
        assert results["callerOptions"] == {"title": "Hi", "frozen": True}
        assert results["emptyOptions"] == {"ok": None}
        assert results["missing"] == {"error": MISSING}
        assert results["wrongType"] == {"error": "invalid args `options` for command `notify`: "
                                                 "invalid type: integer `5`, expected a string"}
        assert results["otherCommand"] == {"error": "Command get_active not found"}

        # Shown one after another on one bus connection: once the page's last
        # one is in, the count is final.
        wait_until(lambda: len(recorder.records()) >= 6, "six notifications")
        service.set_flag("last")
        records = wait_until(lambda: (lambda r: r if r and r[-1]["summary"] == "Last" else None)(recorder.records()),
                             "the last notification")
        assert len(records) == 7
        records = records[:-1]
        shown = sorted((r["summary"], r["body"], r["hints"].get("sound-name")) for r in records)
        assert shown == sorted([
            ("Only a title", "", None),
            ("Hi", "B", None),
            ("Quorvin", "", None),
            ("With sound", "ding", "message-new-instant"),
            ("First", "", None),
            ("Second", "", None),
        ])
        for record in records:
            assert record["hints"]["desktop-entry"] == "com.oskvargroup.quorvin"
            assert record["app_name"] == "Quorvin"
        assert notification_lines(stderr.name) == []
    finally:
        recorder.stop()


def test_without_a_notification_service_one_line_says_so(service_factory, app_factory):
    """The test's session bus offers no notification service: the page's
    calls still succeed (delivery is the desktop's business), and the user
    learns why nothing shows in one line, however many notifications fail
    (each delivery is tried; the line is written once per run)."""
    service = service_factory("notifications.html")
    stderr = tempfile.NamedTemporaryFile(prefix="quorvin-stderr-")
    app = app_factory(stderr=stderr)
    results = json.loads(service.wait_for_report("results"))
    assert results["emptyOptions"] == {"ok": None}
    assert wait_until(lambda: notification_lines(stderr.name), "the notification line") == [NO_SERVICE_LINE]
    app.request_close()
    assert app.wait() == 0
    assert notification_lines(stderr.name) == [NO_SERVICE_LINE]
