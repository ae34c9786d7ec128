"""Page calls through the real web view: both transports, the dispatcher's
refusals, the permission check by origin, and the unread badge."""
import json
import subprocess

from Xlib import Xatom

from harness import WAYLAND, wait_until

MISSING = ("invalid args `hasUnread` for command `set_unread_badge`: "
           "command set_unread_badge missing required key hasUnread")


def window_icon(app):
    icon = app.window().get_full_property(app.display.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
    return list(icon.value) if icon else []


def has_badge_red(icon):
    return any((pixel & 0xFFFFFF) == 0xE03131 for pixel in icon)


def test_calls_over_the_custom_scheme_and_the_unread_badge(service_factory, app_factory):
    monitor = subprocess.Popen(["dbus-monitor", "--session", "interface='com.canonical.Unity.LauncherEntry'"],
                               stdout=subprocess.PIPE, text=True)
    try:
        service = service_factory("bridge.html")
        app = app_factory()
        results = json.loads(service.wait_for_report("results"))
        assert results["shellFlag"] is True
        assert results["metadata"] == {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}}
        assert results["noPayload"] == {"error": MISSING}
        assert results["wrongType"] == {"error": "invalid args `hasUnread` for command `set_unread_badge`: "
                                                 "invalid type: string \"true\", expected a boolean"}
        assert results["unknownPlugin"] == {"error": "Command plugin:nosuch|x not allowed by ACL"}
        assert results["updater"] == {"error": "Command plugin:updater|check not allowed by ACL"}
        assert results["deepLink"] == {"error": "Command plugin:deep-link|get_current not allowed by ACL"}
        assert results["unknownAppCommand"] == {"error": "Command nope not allowed by ACL"}
        assert results["badgeOn"] == {"ok": None}

        # Wayland has no window icons: there the badge is the launcher entry's alone.
        if not WAYLAND:
            assert wait_until(lambda: has_badge_red(window_icon(app)), "the badge dot on the window icon")
        service.set_flag("clear-badge")
        assert json.loads(service.wait_for_report("cleared")) == {"ok": None}
        if not WAYLAND:
            wait_until(lambda: not has_badge_red(window_icon(app)), "the badge dot to go")

        app.request_close()
        assert app.wait() == 0
    finally:
        monitor.terminate()
        signals = monitor.communicate(timeout=10)[0]
    # The launcher entry was marked urgent, then unmarked, in that order.
    lines = signals.splitlines()
    urgent = [lines[i + 1].split()[-1] for i, line in enumerate(lines[:-1]) if '"urgent"' in line]
    assert urgent == ["true", "false"]


def test_posted_messages_when_the_scheme_is_refused(service_factory, app_factory):
    service = service_factory("posted.html")
    app = app_factory()
    results = json.loads(service.wait_for_report("results"))
    assert results["first"] == {"ok": None}
    assert results["second"] == {"error": MISSING}
    assert results["forgedSettled"] is False
    app.request_close()
    assert app.wait() == 0
    # One line for the forged call, with the expected key masked and the
    # received text escaped onto a single line.
    lines = [line for line in app.stderr.splitlines() if line.startswith("__quorvin_invoke_key__")]
    assert lines == ['__quorvin_invoke_key__ expected ******************** but received "not-the-key\\nsecond line"']


def test_another_origin_is_refused(service_factory, app_factory):
    service = service_factory("goto-remote.html")
    app = app_factory()
    results = json.loads(service.wait_for_report("results"))
    assert results["origin"].startswith("https://127.0.0.1:")
    assert results["outcome"] == {"error": "Command set_unread_badge not allowed by ACL"}
    app.request_close()
    assert app.wait() == 0
