"""The Window menu's list of open windows, and what the page's events of the
mouse's back and forward buttons carry."""
import json
import subprocess
import urllib.parse

from Xlib import X

from harness import wait_until


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def open_menu(app):
    """Where the open pop-up menu is (x, y, width, height), or None."""
    for child in app.display.screen().root.query_tree().children:
        try:
            attributes = child.get_attributes()
            if attributes.override_redirect and attributes.map_state == X.IsViewable:
                geometry = child.get_geometry()
                return geometry.x, geometry.y, geometry.width, geometry.height
        except Exception:  # menus come and go while we look
            continue
    return None


def stacking(app):
    """Top-level X windows from bottom to top."""
    return [child.id for child in app.display.screen().root.query_tree().children]


def test_choosing_the_window_in_the_window_menu_brings_it_forward(service_factory, app_factory):
    service = service_factory("loaded.html")
    app = app_factory()
    service.wait_for_report("loaded")
    geometry = app.geometry()
    # Another application's window over Quorvin's.
    screen = app.display.screen()
    cover = screen.root.create_window(geometry["x"], geometry["y"], 400, 300, 0, screen.root_depth,
                                      X.InputOutput, X.CopyFromParent, background_pixel=screen.white_pixel)
    cover.map()
    app.display.sync()
    order = stacking(app)
    assert order.index(cover.id) > order.index(app.window().id)

    # The keyboard's way through the menu bar: F10 opens the first menu, four
    # steps right reach Window, and its last item is the window list's entry.
    # Each step waits for the menu it opens, so no key reaches the page
    # before the menu has taken the keyboard.
    xdotool("windowfocus", "--sync", app.window().id)
    xdotool("key", "F10")
    menu = wait_until(lambda: open_menu(app), "the first menu")
    for _ in range(4):
        xdotool("key", "Right")
        previous = menu
        menu = wait_until(lambda: (open_menu(app) or previous)[0] > previous[0] and open_menu(app),
                          "the next menu")
    xdotool("key", "Up")
    xdotool("key", "Return")
    wait_until(lambda: stacking(app).index(app.window().id) > stacking(app).index(cover.id),
               "the window to come forward")
    cover.destroy()
    app.display.sync()
    assert app.process.poll() is None
    app.request_close()
    assert app.wait() == 0


def presses(service):
    prefix = "GET /echo?button="
    return [json.loads(urllib.parse.unquote(line[len(prefix):]))
            for line in service.requests() if line.startswith(prefix)]


def test_back_and_forward_events_carry_click_count_and_held_buttons(service_factory, app_factory):
    service = service_factory("buttons.html")
    app = app_factory()
    service.wait_for_report("ready")
    geometry = app.geometry()
    xdotool("mousemove", "--sync", geometry["x"] + 400, geometry["y"] + 400)
    xdotool("click", 8)
    xdotool("click", "--repeat", 2, "--delay", 20, 9)
    # Both held at once.
    xdotool("mousedown", 8)
    xdotool("mousedown", 9)
    xdotool("mouseup", 8)
    xdotool("mouseup", 9)

    def event(kind, button, buttons, detail):
        return {"type": kind, "button": button, "buttons": buttons, "detail": detail}

    expected = [
        event("mousedown", 3, 8, 1), event("mouseup", 3, 0, 1),
        event("mousedown", 4, 16, 1), event("mouseup", 4, 0, 1),
        event("mousedown", 4, 16, 2), event("mouseup", 4, 0, 2),
        event("mousedown", 3, 8, 1), event("mousedown", 4, 24, 1),
        event("mouseup", 3, 16, 1), event("mouseup", 4, 0, 1),
    ]
    wait_until(lambda: len(presses(service)) >= len(expected), f"{len(expected)} button events")
    assert presses(service) == expected
    app.request_close()
    assert app.wait() == 0
