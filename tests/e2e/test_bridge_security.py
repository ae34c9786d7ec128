"""A page of another origin never acts as the service: it reads every key
its bridge holds and posts service-only calls in a tight loop while the shell
itself takes the window back to the service (the back button, a launch URL).
And no input a page sends, over either transport, takes the shell down."""
import json
import subprocess
import urllib.parse

from Xlib import Xatom

from harness import wait_until

ACL = "Command set_unread_badge not allowed by ACL"


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


class LauncherSignals:
    """The unread badge as the desktop sees it: signals on the session bus."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["dbus-monitor", "--session", "interface='com.canonical.Unity.LauncherEntry'"],
            stdout=subprocess.PIPE, text=True)

    def urgent_values(self):
        self.process.terminate()
        lines = self.process.communicate(timeout=10)[0].splitlines()
        return [lines[i + 1].split()[-1] for i, line in enumerate(lines[:-1]) if '"urgent"' in line]


def has_badge_red(app):
    icon = app.window().get_full_property(app.display.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
    return any((pixel & 0xFFFFFF) == 0xE03131 for pixel in (icon.value if icon else []))


def reports(service, key):
    """Every value a page reported under `key`, in order."""
    prefix = f"GET /echo?{key}="
    return [urllib.parse.unquote(line[len(prefix):].split("&", 1)[0]) for line in service.requests()
            if line.startswith(prefix)]


def service_reports(service):
    return [json.loads(value) for value in reports(service, "service")]


def steal_until_loop_runs(service, app):
    """Follows the service page's link to the other origin and waits until
    that page's loop runs and is being refused."""
    assert service_reports(service)[0] == {"name": {"ok": "Quorvin"}, "strayAnswers": 0}
    geometry = app.geometry()
    xdotool("mousemove", "--sync", geometry["x"] + 200, geometry["y"] + geometry["height"] // 2)
    xdotool("click", 1)
    stealing = json.loads(service.wait_for_report("stealing"))
    assert stealing["own"] == {"error": ACL}
    assert stealing["keys"] == 2, "the other page holds the scheme's key and its document's key"
    wait_until(lambda: any(json.loads(report)["counts"]["refused"] > 100 for report in steal_reports(service)),
               "the other origin's loop to be refused many times")


def steal_reports(service):
    return reports(service, "steal")


def check_nothing_was_stolen(service, app, signals):
    stolen = [line for line in service.requests() if line.startswith("GET /echo?stolen=")]
    assert stolen == [], "a call of the other origin succeeded"
    for report in steal_reports(service):
        assert json.loads(report)["counts"]["ok"] == 0
    assert not has_badge_red(app)
    app.request_close()
    assert app.wait() == 0
    assert signals.urgent_values() == [], "the other origin set the unread badge"


def test_the_back_button_to_the_service_gives_another_origin_nothing(service_factory, app_factory):
    signals = LauncherSignals()
    service = service_factory("steal-start.html")
    app = app_factory()
    wait_until(lambda: len(service_reports(service)) == 1, "the service page")
    steal_until_loop_runs(service, app)

    # The mouse's back button: the shell starts the navigation back to the
    # service while the other page still runs and posts.
    xdotool("click", 8)
    wait_until(lambda: len(service_reports(service)) == 2,
               f"the service page again (last report of the other page: {steal_reports(service)[-1:]})")
    # The service page works, and no answer meant for the other page landed
    # in it.
    assert service_reports(service)[1] == {"name": {"ok": "Quorvin"}, "strayAnswers": 0}
    check_nothing_was_stolen(service, app, signals)


def test_a_launch_url_to_the_service_gives_another_origin_nothing(service_factory, app_factory):
    signals = LauncherSignals()
    service = service_factory("steal-start.html")
    app = app_factory()
    wait_until(lambda: len(service_reports(service)) == 1, "the service page")
    steal_until_loop_runs(service, app)

    # The launch-URL router navigates the window to the service's sign-in
    # callback page while the other page still runs and posts.
    second = app_factory(args=["quorvin://auth/callback?stolen=1"])
    assert second.wait() == 0
    service.wait_for_request("GET /auth/callback?stolen=1")
    # A second launch: by the time its page is asked for, the first has long
    # replaced the other origin's page.
    second = app_factory(args=["quorvin://auth/callback?after=1"])
    assert second.wait() == 0
    service.wait_for_request("GET /auth/callback?after=1")
    check_nothing_was_stolen(service, app, signals)


NAME = {"ok": "Quorvin"}
TOO_DEEP = "JSON nested deeper than 512 levels"


def test_hostile_bodies_over_the_scheme_get_their_texts(service_factory, app_factory):
    service = service_factory("hostile-scheme.html")
    app = app_factory()
    results = json.loads(service.wait_for_report("results", timeout=180))
    assert results["first"] == NAME
    assert results["afterWrongKey"] == NAME
    expected = {
        "overflow": "number overflow parsing '1e400'",
        "negativeOverflow": "number overflow parsing '-1e309'",
        "deepArrays": TOO_DEEP,
        "deepObjects": TOO_DEEP,
        "invalidUtf8": "ill-formed UTF-8 byte",
        "tooLarge": "request body larger than 64 MiB",
    }
    bodies = results["bodies"]
    for name, text in expected.items():
        assert bodies[name]["status"] == 500, name
        assert text in bodies[name]["text"], (name, bodies[name]["text"])
    # A huge but well-formed string is an ordinary argument fault.
    assert bodies["hugeString"]["status"] == 200
    assert bodies["hugeString"]["text"].startswith('"invalid args `hasUnread` for command `set_unread_badge`')
    for name, outcome in bodies.items():
        assert outcome["next"] == NAME, name
    app.request_close()
    assert app.wait() == 0
    # The two calls with a wrong key were dropped with a line each.
    lines = [line for line in app.stderr.splitlines() if line.startswith("__quorvin_invoke_key__")]
    assert lines == ['__quorvin_invoke_key__ expected ******************** but received "not-the-key-at-all!!"'] * 2


def test_hostile_posted_messages_get_their_errors_in_the_console(service_factory, app_factory):
    service = service_factory("hostile-posted.html")
    app = app_factory()
    results = json.loads(service.wait_for_report("results", timeout=180))
    assert results["first"] == NAME
    expected = {
        "overflow": "number overflow parsing '1e400'",
        "overflowInACall": "number overflow parsing '1e400'",
        "deepArrays": TOO_DEEP,
        "deepPayload": TOO_DEEP,
        "hugeString": "missing closing quote",
        "loneSurrogate": "",
    }
    messages = results["messages"]
    for name, text in expected.items():
        assert messages[name]["error"], name
        assert text in messages[name]["error"], (name, messages[name]["error"])
        assert messages[name]["next"] == NAME, name
    app.request_close()
    assert app.wait() == 0


def test_the_service_page_calls_while_it_reloads(service_factory, app_factory):
    service = service_factory("reload.html")
    app = app_factory()
    first = json.loads(service.wait_for_report("round1"))
    assert first == {"early": [NAME, {"ok": None}]}
    second = json.loads(service.wait_for_report("round2"))
    assert second == {"early": [NAME, {"ok": None}], "later": NAME, "strayAnswers": 0}
    app.request_close()
    assert app.wait() == 0
