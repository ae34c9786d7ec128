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
        app_factory()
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

        records = wait_until(lambda: (lambda r: r if len(r) >= 6 else None)(recorder.records()),
                             "six notifications")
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
    finally:
        recorder.stop()
