"""What can be checked on Wayland from the page and the bus alone (run by
run-e2e-wayland under a headless weston): the sizes the page reads agree
with its viewport, the setters act, and theme-changed follows the settings
portal."""
import json
import os
import subprocess
import sys
from pathlib import Path

from harness import BUILD_DIR, WAYLAND, Quorvin

TOOLS = Path(__file__).parent.parent / "tools"
WINDOW_GRANTS_APP = BUILD_DIR / "tests" / "e2e" / "quorvin-window-grants"


def test_runs_on_wayland_without_x():
    # Guards the leg itself: a run that fell back to X would prove nothing.
    assert WAYLAND
    assert "DISPLAY" not in os.environ


def test_sizes_agree_with_the_viewport_and_the_setters_act(service_factory, app_factory):
    service = service_factory("sizes.html")
    service.set_flag("resized")  # nothing resizes it from outside here
    app_factory(program=WINDOW_GRANTS_APP)
    start = json.loads(service.wait_for_report("start"))
    assert start["inner_size"] == start["viewport"] == {"width": 1280, "height": 800}
    assert start["outer_size"]["height"] > start["inner_size"]["height"]  # the menu bar
    resized = json.loads(service.wait_for_report("resized"))
    assert resized["inner_size"] == resized["viewport"] == {"width": 1280, "height": 800}
    set_ = json.loads(service.wait_for_report("set"))
    assert set_["inner_size"] == set_["viewport"] == {"width": 1100, "height": 750}
    service.wait_for_report("limited")


def test_theme_follows_the_settings_portal(service_factory, app_factory):
    portal = subprocess.Popen([sys.executable, str(TOOLS / "settings_portal.py"), "1"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert portal.stdout.readline().strip() == "ready"
        service = service_factory("shell-events.html")
        app = app_factory()
        ready = json.loads(service.wait_for_report("ready"))
        # GTK's own look is light here: only a followed portal makes the
        # look dark first and then light again. The portal may answer after
        # the page first asked; then the page hears the change to dark.
        if ready["theme"] != "dark":
            service.wait_for_request("GET /echo?theme-changed=%22dark%22")
        portal.stdin.write("2\n")
        portal.stdin.flush()
        assert portal.stdout.readline().strip() == "set 2"
        service.wait_for_request("GET /echo?theme-changed=%22light%22")
        app.request_close()
        assert app.wait() == 0
    finally:
        portal.kill()
        portal.wait()
