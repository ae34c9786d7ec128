"""Shell events that need the desktop to act, as a page listener hears them:
drags from another application (files, then text) and one inside the page,
which stays the page's own; close-requested and destroyed; scale-change and
theme-changed from the desktop's settings, through a stand-in XSETTINGS
manager and a stand-in settings portal."""
import json
import subprocess
import sys
import urllib.parse
from pathlib import Path

import pytest

from harness import wait_until

TOOLS = Path(__file__).parent / "tools"
sys.path.insert(0, str(TOOLS))
from xsettings import XSettingsManager  # noqa: E402

SOURCE_AT = (20, 20)  # the other application's window, left of Quorvin's


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def heard(service, key):
    prefix = f"GET /echo?{key}="
    return [json.loads(urllib.parse.unquote(line[len(prefix):]))
            for line in service.requests() if line.startswith(prefix)]


def wait_heard(service, key, count=1):
    return wait_until(lambda: len(heard(service, key)) >= count and heard(service, key),
                      f"{count} {key} event(s); heard {heard(service, key)!r}")


def start(service_factory, app_factory):
    service = service_factory("shell-events.html")
    app = app_factory()
    ready = json.loads(service.wait_for_report("ready"))
    return service, app, ready


class DragSource:
    def __init__(self, *args):
        self.process = subprocess.Popen([sys.executable, str(TOOLS / "drag_source.py"), *map(str, SOURCE_AT), *args],
                                        stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline().strip() == "ready"

    def press(self):
        """Presses on the square and moves far enough to start a drag."""
        xdotool("mousemove", "--sync", SOURCE_AT[0] + 60, SOURCE_AT[1] + 60)
        xdotool("mousedown", 1)
        xdotool("mousemove", "--sync", SOURCE_AT[0] + 80, SOURCE_AT[1] + 80)
        xdotool("mousemove", "--sync", SOURCE_AT[0] + 100, SOURCE_AT[1] + 100)

    def close(self):
        self.process.kill()
        self.process.wait()


def close_after_the_last_event(service, app):
    """Closes the window and waits until the page has heard close-requested.
    The page reports what it hears with synchronous requests, in order, so
    once that report is in, anything the page heard before it is in too:
    only then may a test say that something was not heard."""
    app.request_close()
    assert app.wait() == 0
    wait_heard(service, "close-requested")


def web_view_origin(app, ready):
    """The web view's top-left corner on the screen: below the menu bar."""
    geometry = app.geometry()
    return geometry["x"], geometry["y"] + geometry["height"] - ready["size"]["height"]


def test_files_dragged_from_another_application_are_the_shells(service_factory, app_factory, home):
    files = [home.root / "a report.txt", home.root / "ünïcode.md"]
    for file in files:
        file.write_text("content")
    service, app, ready = start(service_factory, app_factory)
    left, top = web_view_origin(app, ready)
    source = DragSource(*files)
    try:
        source.press()
        xdotool("mousemove", "--sync", left + 300, top + 200)
        xdotool("mousemove", "--sync", left + 302, top + 201)
        enter = wait_heard(service, "drag-enter")[0]
        assert enter["paths"] == [str(file) for file in files]
        xdotool("mousemove", "--sync", left + 500, top + 260)
        wait_until(lambda: {"position": {"x": 500, "y": 260}} in heard(service, "drag-over"),
                   f"a drag-over at 500, 260; heard {heard(service, 'drag-over')!r}")
        xdotool("mouseup", 1)
        drop = wait_heard(service, "drag-drop")
        assert drop == [{"paths": [str(file) for file in files], "position": {"x": 500, "y": 260}}]
        assert enter["position"] in ({"x": 300, "y": 200}, {"x": 302, "y": 201})

        # A second drag that comes in and goes out again without a drop.
        source.press()
        xdotool("mousemove", "--sync", left + 300, top + 200)
        xdotool("mousemove", "--sync", left + 301, top + 200)
        wait_heard(service, "drag-enter", 2)
        xdotool("mousemove", "--sync", SOURCE_AT[0] + 60, SOURCE_AT[1] + 60)
        xdotool("mousemove", "--sync", SOURCE_AT[0] + 61, SOURCE_AT[1] + 60)
        assert wait_heard(service, "drag-leave") == [None]
        xdotool("mouseup", 1)
    finally:
        source.close()
    close_after_the_last_event(service, app)
    # The page's own drag-and-drop handlers saw none of it.
    assert heard(service, "page") == []
    assert len(heard(service, "drag-drop")) == 1


def test_text_dragged_from_another_application_is_the_shells_too(service_factory, app_factory):
    service, app, ready = start(service_factory, app_factory)
    left, top = web_view_origin(app, ready)
    source = DragSource("--text", "some words")
    try:
        source.press()
        xdotool("mousemove", "--sync", left + 200, top + 100)
        xdotool("mousemove", "--sync", left + 201, top + 100)
        wait_heard(service, "drag-enter")
        xdotool("mousemove", "--sync", left + 220, top + 120)
        wait_until(lambda: {"position": {"x": 220, "y": 120}} in heard(service, "drag-over"), "the drag to move")
        xdotool("mouseup", 1)
        assert wait_heard(service, "drag-drop") == [{"paths": [], "position": {"x": 220, "y": 120}}]
    finally:
        source.close()
    close_after_the_last_event(service, app)
    assert heard(service, "drag-enter")[0]["paths"] == []
    assert heard(service, "page") == []


def test_a_drag_inside_the_page_stays_the_pages(service_factory, app_factory):
    service, app, ready = start(service_factory, app_factory)
    left, top = web_view_origin(app, ready)
    xdotool("mousemove", "--sync", left + 90, top + 70)
    xdotool("mousedown", 1)
    for step in range(1, 6):
        xdotool("mousemove", "--sync", left + 90 + step * 80, top + 70 + step * 20)
    xdotool("mousemove", "--sync", left + 500, top + 140)
    wait_until(lambda: any(event["type"] == "dragenter" for event in heard(service, "page")), "the page's dragenter")
    # Released only once the zone has accepted the drag where it now is. A
    # motion the drag machinery took before it was ready is not heard again:
    # the pointer steps back and forth until the zone has said where it is.
    for attempt in range(20):
        x, y = (501, 141) if attempt % 2 == 0 else (500, 140)
        xdotool("mousemove", "--sync", left + x, top + y)
        try:
            wait_until(lambda: heard(service, "zone-over")[-1:] == [f"{x},{y}"], "the zone to accept the drag",
                       timeout=3)
        except AssertionError:
            continue
        if (x, y) == (501, 141):
            break
    assert heard(service, "zone-over")[-1:] == ["501,141"], "the zone never accepted the drag at 501,141"
    xdotool("mouseup", 1)
    wait_until(lambda: any(event["type"] == "drop" for event in heard(service, "page")), "the page's drop")
    assert {"type": "drop", "x": 501, "y": 141} in heard(service, "page")
    close_after_the_last_event(service, app)
    assert [heard(service, name) for name in ("drag-enter", "drag-over", "drag-drop")] == [[], [], []]


def test_close_requested_reaches_the_page_and_the_window_closes(service_factory, app_factory):
    # "destroyed" goes out too, but the page of the window being destroyed
    # goes with it and cannot be relied on to run its listener.
    service, app, _ = start(service_factory, app_factory)
    app.request_close()
    assert app.wait() == 0
    assert wait_heard(service, "close-requested") == [None]


def test_scale_change_from_the_desktop_settings(service_factory, app_factory, home):
    # The scale comes from the XSETTINGS manager once GDK_SCALE is unset.
    home.env.pop("GDK_SCALE", None)
    settings = XSettingsManager({"Gdk/WindowScalingFactor": 1, "Net/ThemeName": "Adwaita"})
    try:
        service, app, ready = start(service_factory, app_factory)
        assert ready["scale"] == 1
        inner = ready["size"]
        settings.set("Gdk/WindowScalingFactor", 2)
        change = wait_heard(service, "scale-change")[0]
        assert change == {"scaleFactor": 2.0,
                          "size": {"width": inner["width"] * 2, "height": inner["height"] * 2}}
        app.request_close()
        assert app.wait() == 0
    finally:
        settings.close()


class SettingsPortal:
    def __init__(self, scheme):
        self.process = subprocess.Popen([sys.executable, str(TOOLS / "settings_portal.py"), str(scheme)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline().strip() == "ready"

    def set(self, scheme):
        self.process.stdin.write(f"{scheme}\n")
        self.process.stdin.flush()
        assert self.process.stdout.readline().strip() == f"set {scheme}"

    def close(self):
        self.process.kill()
        self.process.wait()


def test_theme_follows_the_gtk_theme_without_a_portal(service_factory, app_factory):
    settings = XSettingsManager({"Net/ThemeName": "Adwaita"})
    try:
        service, app, ready = start(service_factory, app_factory)
        assert ready["theme"] == "light"
        settings.set("Net/ThemeName", "Adwaita-dark")
        assert wait_heard(service, "theme-changed") == ["dark"]
        settings.set("Net/ThemeName", "Adwaita")
        assert wait_heard(service, "theme-changed", 2) == ["dark", "light"]
        app.request_close()
        assert app.wait() == 0
    finally:
        settings.close()


def test_the_portals_colour_scheme_comes_before_the_gtk_theme(service_factory, app_factory):
    settings = XSettingsManager({"Net/ThemeName": "Adwaita-dark"})
    portal = SettingsPortal(2)  # prefers light, against the dark GTK theme
    try:
        service, app, ready = start(service_factory, app_factory)
        # The portal answers after the page may have asked; either way the
        # page ends up hearing or reading "light".
        assert ready["theme"] == "light" or heard(service, "theme-changed")[-1:] == ["light"]
        start_count = len(heard(service, "theme-changed"))
        portal.set(1)
        wait_heard(service, "theme-changed", start_count + 1)
        # No preference: the GTK theme decides again, and it is dark, so
        # nothing changes until the GTK theme does.
        portal.set(0)
        settings.set("Net/ThemeName", "Adwaita")
        wait_heard(service, "theme-changed", start_count + 2)
        portal.set(1)
        wait_heard(service, "theme-changed", start_count + 3)
        assert heard(service, "theme-changed")[start_count:] == ["dark", "light", "dark"]
        app.request_close()
        assert app.wait() == 0
    finally:
        portal.close()
        settings.close()
