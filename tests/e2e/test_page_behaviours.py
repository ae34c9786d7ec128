"""Print override, drag regions and the extra mouse buttons, with the
application's own permission data."""
import json
import subprocess
import threading
import urllib.parse

from Xlib import X, display as xdisplay

from harness import wait_until

NOT_ALLOWED_DRAG = "Command plugin:window|start_dragging not allowed by ACL"


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


class WindowStateRequests:
    """Listens on the root window for the _NET_WM_STATE requests a window sends
    to the window manager (there is none under the test display)."""

    def __init__(self):
        self.display = xdisplay.Display()
        self.root = self.display.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.state_atom = self.display.intern_atom("_NET_WM_STATE")
        self.maximized = {self.display.intern_atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                          self.display.intern_atom("_NET_WM_STATE_MAXIMIZED_HORZ")}
        self.requests = []
        self.display.sync()
        self.thread = threading.Thread(target=self._listen, daemon=True)
        self.thread.start()

    def _listen(self):
        while True:
            event = self.display.next_event()
            if event.type == X.ClientMessage and event.client_type == self.state_atom:
                _, data = event.data
                self.requests.append((data[0], {data[1], data[2]}))

    def maximize_requests(self):
        return [action for action, atoms in self.requests if atoms == self.maximized]


def web_view_origin(app, inner_height):
    """Screen position of the page's (0, 0): below the menu bar."""
    geometry = app.geometry()
    return geometry["x"], geometry["y"] + geometry["height"] - inner_height


def test_print_and_drag_regions(service_factory, app_factory):
    states = WindowStateRequests()
    service = service_factory("behaviours.html")
    app = app_factory()
    results = json.loads(service.wait_for_report("results"))

    assert results["print"] == {"error": "Command plugin:webview|print not allowed by ACL"}
    # A single press on the region itself: refused by the permission table,
    # yet the press was already taken from the page.
    assert results["region"] == {"prevented": True, "laterHandlerRan": False, "rejection": NOT_ALLOWED_DRAG}
    # Nested in an element whose value is empty: not a drag region.
    assert results["inner"] == {"prevented": False, "laterHandlerRan": True, "rejection": ""}
    # Anywhere inside "deep" drags, except on a clickable element.
    assert results["deepText"] == {"prevented": True, "laterHandlerRan": False, "rejection": NOT_ALLOWED_DRAG}
    assert results["button"] == {"prevented": False, "laterHandlerRan": True, "rejection": ""}

    # A real double click, pointer still, asks the window to maximise.
    x0, y0 = web_view_origin(app, results["inner_size"]["height"])
    centre = results["toggleCentre"]
    xdotool("mousemove", "--sync", int(x0 + centre["x"]), int(y0 + centre["y"]))
    xdotool("click", "--repeat", 2, "--delay", 50, 1)
    wait_until(states.maximize_requests, "a maximise request")


def back_presses_and_first_pages(requests):
    """In order: each back-button press heard by the second page, and each
    showing of the first page."""
    seen = []
    for line in requests:
        if line.startswith("GET /echo?step=1"):
            seen.append("first page")
        elif line.startswith("GET /echo?down="):
            down = json.loads(urllib.parse.unquote(line.split("=", 1)[1].split("&", 1)[0]))
            if down["button"] == 3:
                seen.append("back")
    return seen


def test_back_button_goes_back_unless_the_page_cancels(service_factory, app_factory):
    service = service_factory("history.html")
    app = app_factory()

    def step_reports(step):
        return sum(1 for line in service.requests() if line.startswith(f"GET /echo?step={step}"))

    wait_until(lambda: step_reports(1) == 1, "the first page")
    geometry = app.geometry()
    xdotool("mousemove", "--sync", geometry["x"] + 200, geometry["y"] + geometry["height"] // 2)
    xdotool("click", 1)
    wait_until(lambda: step_reports(2) == 1, "the second page")
    service.wait_for_report("ready")

    xdotool("click", 8)
    down = json.loads(service.wait_for_report("down"))
    assert down["button"] == 3
    assert down["buttons"] == 8
    assert down["detail"] == 1
    assert (down["bubbles"], down["cancelable"], down["composed"]) == (True, True, True)
    assert down["screenX"] == geometry["x"] + 200
    service.wait_for_report("cancelled")
    # The cancelled release went nowhere. Proven by what comes after it, not
    # by the moment "cancelled" arrives: a later click is still heard by the
    # second page, and the next back press is pressed on that page too (the
    # first page listens to neither).
    xdotool("click", 1)
    assert service.wait_for_report("still") == "2"
    assert step_reports(1) == 1

    xdotool("click", 8)
    wait_until(lambda: step_reports(1) == 2, "the first page again")
    assert back_presses_and_first_pages(service.requests()) == ["first page", "back", "back", "first page"]
