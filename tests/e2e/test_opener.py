"""Links the page would open in a new window go to the desktop's default
handler (a recording xdg-open first on PATH), within the opener's scope."""
import json
import os
from pathlib import Path

import pytest

from harness import WAYLAND, Quorvin, wait_until

RECORDER = """#!/usr/bin/env python3
import json, os, sys
with open(os.environ["QUORVIN_TEST_OPEN_LOG"], "a") as log:
    log.write(json.dumps({"program": os.path.basename(sys.argv[0]), "args": sys.argv[1:],
                          "sid": os.getsid(0), "pid": os.getpid(),
                          "stdin": os.readlink("/proc/self/fd/0")}) + "\\n")
"""

METACHARACTERS = "https://localhost:8443/?q=$(touch /tmp/quorvin-pwned);a&b|c `id` 'x' \"y\" *"


@pytest.fixture
def recording_home(home):
    bin_dir = home.root / "bin"
    bin_dir.mkdir()
    program = bin_dir / "xdg-open"
    program.write_text(RECORDER)
    program.chmod(0o755)
    log = home.root / "opened.jsonl"
    log.touch()
    home.env["PATH"] = f"{bin_dir}:{home.env['PATH']}"
    home.env["QUORVIN_TEST_OPEN_LOG"] = str(log)
    return home, log


def opened(log):
    return [json.loads(line) for line in Path(log).read_text().splitlines()]


def test_new_window_links_open_outside_within_the_scope(service_factory, recording_home):
    home, log = recording_home
    service = service_factory("opener.html")
    app = Quorvin(home)
    try:
        results = json.loads(service.wait_for_report("results"))
        base = "https://localhost:8443/e2e/never.html"
        expected = [f"{base}?via=blank", f"{base}?via=plain", f"{base}?via=plain",
                    "mailto:someone@example.com?subject=Hi", METACHARACTERS]
        # The page opens a marker last. Each link is recorded by a detached
        # process of its own, so records may land out of order: wait for the
        # marker and for as many records as were expected.
        marker = f"{base}?via=marker"
        records = wait_until(
            lambda: (lambda r: r if len(r) > len(expected) and any(x["args"] == [marker] for x in r) else None)(
                opened(log)),
            "the link the page opened last")
        assert sorted(r["args"][0] for r in records) == sorted(expected + [marker])
        for record in records:
            # One untouched argument, in a session of its own, stdin on /dev/null.
            assert record["program"] == "xdg-open"
            assert len(record["args"]) == 1
            assert record["sid"] == record["pid"]
            assert record["stdin"] == "/dev/null"
        assert not Path("/tmp/quorvin-pwned").exists()

        # Left alone: Command or Option held, or a scheme the interceptor does not take.
        assert results["metaBlank"] is False
        assert results["altBlank"] is False
        assert results["otherScheme"] is False
        # Taken, whether or not the scope then allows it.
        for key in ("blank", "shiftPlain", "ctrlPlain", "mail", "tel"):
            assert results[key] is True, key
        assert results["rejections"] == ["Not allowed to open url tel:+15550100"]
        assert results["withApp"] == {"error": "Not allowed to open url https://localhost:8443/x with firefox"}
        assert results["capitals"] == {"error": "Not allowed to open url HTTPS://localhost:8443/x"}
        assert results["openPath"] == {"error": "Command plugin:opener|open_path not allowed by ACL"}
        assert results["reveal"] == {"error": "Command plugin:opener|reveal_item_in_dir not allowed by ACL"}
        assert results["metacharacters"] == {"ok": None}
        assert results["marker"] == {"ok": None}

        # The window stayed on its page and opened nothing of its own.
        assert results["location"] == "/e2e/opener.html"
        if not WAYLAND:  # no other client's windows can be listed there
            assert len(app.top_level_windows()) == 1
        assert not any("via=plain" in line for line in service.requests())
    finally:
        app.kill()


def test_without_xdg_open_one_line_says_what_is_missing(service_factory, home, tmp_path):
    """The desktop's link handler is a package of its own; when it is not
    installed every link fails, and the user learns why once."""
    empty = tmp_path / "no-programs"
    empty.mkdir()
    home.env["PATH"] = str(empty)
    service = service_factory("opener.html")
    app = Quorvin(home)
    try:
        service.wait_for_report("results")
        app.request_close()
        assert app.wait() == 0
        lines = [line for line in app.stderr.splitlines() if line.startswith("[opener]")]
        assert lines == ["[opener] xdg-open is not installed (Debian package xdg-utils): links cannot be opened"]
    finally:
        app.kill()
