"""The shell's core commands called from the service's page: one table per
plugin (app, path, window, webview) with the results checked against what
the window system and the process show, a window moved and resized from
outside and reported by the queries, and the urgency hint of
request_user_attention; then the window setters, in a test build that
grants them, observed on the X window."""
import json
import re
import subprocess

from Xlib import X, Xatom, Xutil

from harness import BUILD_DIR, wait_until

IDENTIFIER = "com.oskvargroup.quorvin"
WINDOW_GRANTS_APP = BUILD_DIR / "tests" / "e2e" / "quorvin-window-grants"


def ok(value):
    return {"ok": value}


def error(text):
    return {"error": text}


def x_monitors(display):
    """The monitors as the X server lists them (RandR), in the page's shape, and
    the primary one: the one marked so, else the first (as GDK picks)."""
    root = display.screen().root
    resources = root.xrandr_get_screen_resources()
    monitors = []
    primary = None
    for monitor in root.xrandr_get_monitors().monitors:
        # python-xlib calls a monitor's outputs "crtcs".
        output = display.xrandr_get_output_info(monitor.crtcs[0], resources.config_timestamp)
        area = {"position": {"x": monitor.x, "y": monitor.y},
                "size": {"width": monitor.width_in_pixels, "height": monitor.height_in_pixels}}
        monitors.append({"name": output.name, **area, "workArea": area, "scaleFactor": 1})
        if monitor.primary:
            primary = monitors[-1]
    return monitors, primary or (monitors[0] if monitors else None)


def x_focused(app):
    """Whether the X server gives the keyboard focus to the window: to it or
    a window inside it, or to whatever is under the pointer (PointerRoot)."""
    focus = app.display.get_input_focus().focus
    if focus == X.PointerRoot:
        focus = app.display.screen().root.query_pointer().child
    while not isinstance(focus, int) and focus.id != app.display.screen().root.id:
        if focus.id == app.window().id:
            return True
        focus = focus.query_tree().parent
    return False


def x_pointer(app):
    pointer = app.display.screen().root.query_pointer()
    return {"x": pointer.root_x, "y": pointer.root_y}


def test_core_command_tables_from_the_page(service_factory, app_factory, home):
    service = service_factory("core.html")
    app = app_factory()
    results = json.loads(service.wait_for_report("results"))
    geometry = app.geometry()
    monitors, primary = x_monitors(app.display)

    app_results = results["app"]
    assert re.fullmatch(r"\d+\.\d+\.\d+.*", app_results["version"]["ok"])
    assert app_results["shell_version"] == app_results["version"]
    assert {key: app_results[key] for key in ("name", "identifier", "bundle_type", "supports_multiple_windows",
                                              "register_listener", "remove_listener", "remove_again")} == {
        "name": ok("Quorvin"),
        "identifier": ok(IDENTIFIER),
        "bundle_type": ok("app"),
        "supports_multiple_windows": ok(True),
        "register_listener": ok(None),
        "remove_listener": ok(None),
        "remove_again": error("no listener for `back` with handler 7"),
    }

    data_home = home.env["XDG_DATA_HOME"]
    cache_home = home.env["XDG_CACHE_HOME"]
    assert results["path"] == {
        "app_data": ok(f"{data_home}/{IDENTIFIER}"),
        "app_cache_file": ok(f"{cache_home}/{IDENTIFIER}/logs/today.txt"),
        "home": ok(home.env["HOME"]),
        "escape": error("the path `../../etc` leaves the base directory"),
        "join": ok("a/c/d.txt"),
        "normalize": ok("/a/c"),
        "resolve": ok("/x/z"),
        "basename": ok("report"),
        "dirname": ok("/a/b"),
        "extname": ok("gz"),
        "is_absolute": ok(False),
        "bad_join": error("invalid args `paths` for command `join`: invalid type: string \"a\", "
                          "expected a sequence of strings"),
    }

    # Without a window manager the window has no frame: the outer size and
    # position are the X window's own geometry, at scale factor 1; the inner
    # ones are the web view's, below the menu bar. Focus, monitors and the
    # pointer are what the X server says (nothing changes them between the
    # page's queries and these reads).
    menu_bar = results["webview"]["webview_position"]["ok"]["y"]
    position = {"x": geometry["x"], "y": geometry["y"]}
    size = {"width": geometry["width"], "height": geometry["height"]}
    inner_position = {"x": geometry["x"], "y": geometry["y"] + menu_bar}
    inner_size = {"width": geometry["width"], "height": geometry["height"] - menu_bar}
    assert len(monitors) == 1
    screen = monitors[0]
    window = results["window"]
    expected_window = {
        "get_all_windows": ok(["main"]),
        "scale_factor": ok(1),
        "inner_position": ok(inner_position),
        "outer_position": ok(position),
        "inner_size": ok(inner_size),
        "outer_size": ok(size),
        "is_fullscreen": ok(False),
        "is_minimized": ok(False),
        "is_maximized": ok(False),
        "is_focused": ok(x_focused(app)),
        "is_decorated": ok(True),
        "is_resizable": ok(True),
        "is_maximizable": ok(True),
        "is_minimizable": ok(True),
        "is_closable": ok(True),
        "is_visible": ok(True),
        "is_enabled": ok(True),
        "title": ok(app.title()),
        "current_monitor": ok(screen),
        "primary_monitor": ok(primary),
        "available_monitors": ok([screen]),
        "cursor_position": ok(x_pointer(app)),
        "theme": ok("light"),
        "is_always_on_top": ok(False),
        "activity_name": ok(None),
        "scene_identifier": ok(None),
        "monitor_inside": ok(screen),
        "monitor_outside": ok(None),
        "toggle_maximize": ok(None),
        "attention": ok(None),
        "bad_attention": error("invalid args `value` for command `request_user_attention`: invalid type: string "
                               "\"urgent\", expected \"critical\", \"informational\" or null"),
        "set_title": error("Command plugin:window|set_title not allowed by ACL"),
    }
    assert window == expected_window

    # The web view sits below the menu bar and fills the rest of the window.
    webview = results["webview"]
    assert menu_bar > 0
    assert webview == {
        "get_all_webviews": ok([{"label": "main", "windowLabel": "main"}]),
        "webview_position": ok({"x": 0, "y": menu_bar}),
        "webview_size": ok({"width": geometry["width"], "height": geometry["height"] - menu_bar}),
        "set_webview_zoom": error("Command plugin:webview|set_webview_zoom not allowed by ACL"),
    }

    # request_user_attention set the X urgency hint; null clears it.
    assert app.urgent()
    service.set_flag("clear-attention")
    assert json.loads(service.wait_for_report("cleared")) == ok(None)
    wait_until(lambda: not app.urgent(), "the urgency hint to be cleared")

    # Moved and resized from outside, with the pointer somewhere known: the
    # queries report the new place in physical pixels.
    app.window().configure(x=100, y=50, width=1000, height=700)
    app.display.sync()
    subprocess.run(["xdotool", "mousemove", "321", "234"], check=True)
    wait_until(lambda: app.geometry() == {"x": 100, "y": 50, "width": 1000, "height": 700}, "the window to move")
    service.set_flag("moved")
    moved = json.loads(service.wait_for_report("moved"))
    assert moved == {
        "inner_position": ok({"x": 100, "y": 50 + menu_bar}),
        "outer_position": ok({"x": 100, "y": 50}),
        "inner_size": ok({"width": 1000, "height": 700 - menu_bar}),
        "outer_size": ok({"width": 1000, "height": 700}),
        "cursor_position": ok({"x": 321, "y": 234}),
        "webview_size": ok({"width": 1000, "height": 700 - menu_bar}),
    }

    # The keyboard focus given and taken from outside, as X saw it.
    app.focus()
    wait_until(lambda: x_focused(app), "the X focus on the window")
    service.set_flag("focused")
    assert json.loads(service.wait_for_report("focused")) == ok(True)
    app.unfocus()
    wait_until(lambda: not x_focused(app), "the X focus away from the window")
    service.set_flag("unfocused")
    assert json.loads(service.wait_for_report("unfocused")) == ok(False)

    # The inspector took part of the viewport and gave all of it back.
    devtools = json.loads(service.wait_for_report("devtools"))
    assert (devtools["opened"], devtools["closed"]) == (ok(None), ok(None))
    assert 0 < devtools["openHeight"] < devtools["fullHeight"]
    assert devtools["closedHeight"] == devtools["fullHeight"]

    app.request_close()
    assert app.wait() == 0


def normal_hints(app):
    hints = app.window().get_wm_normal_hints()
    limits = {}
    if hints.flags & Xutil.PMinSize:
        limits["min"] = (hints.min_width, hints.min_height)
    if hints.flags & Xutil.PMaxSize:
        limits["max"] = (hints.max_width, hints.max_height)
    return limits


def test_setters_act_on_the_x_window(service_factory, app_factory):
    service = service_factory("window-setters.html")
    # The test build that grants the page every window and web-view command.
    app = app_factory(program=WINDOW_GRANTS_APP)
    unsupported = "`{}` is not supported on this platform"
    first = json.loads(service.wait_for_report("first"))
    assert first == {
        "set_title": ok(None), "set_min_size": ok(None), "set_max_size": ok(None), "set_size": ok(None),
        "center": ok(None), "set_icon": ok(None), "set_theme": ok(None), "theme": ok("dark"),
        "set_enabled": ok(None), "is_enabled": ok(False), "title": ok("Renamed"),
        "set_minimizable": error(unsupported.format("set_minimizable")),
        "set_progress_bar": error(unsupported.format("set_progress_bar")),
        "set_background": ok(None), "webview_focus": ok(None),
    }
    assert app.title() == "Renamed"
    screen_width, screen_height = app.screen_size()
    # Sizes and limits are the web view's; the window adds the menu bar.
    wait_until(lambda: app.geometry()["width"] == 900, "the window to take its size")
    menu_bar = app.geometry()["height"] - 600
    assert menu_bar > 0
    window_height = 600 + menu_bar
    centred = {"x": (screen_width - 900) // 2, "y": (screen_height - window_height) // 2, "width": 900,
               "height": window_height}
    wait_until(lambda: app.geometry() == centred, "the window to be centred")
    assert normal_hints(app) == {"min": (500, 400 + menu_bar), "max": (1000, 800 + menu_bar)}
    # _NET_WM_ICON: width, height, then ARGB pixels.
    icon = app.window().get_full_property(app.display.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
    assert list(icon.value[:4]) == [2, 1, 0xFFFF0000, 0xFF0000FF]

    service.set_flag("second")
    second = json.loads(service.wait_for_report("second"))
    assert second == {"set_size": ok(None), "set_position": ok(None), "set_cursor_position": ok(None),
                      "hide": ok(None), "is_visible": ok(False)}
    # The maximum size holds against a larger request.
    wait_until(lambda: app.geometry() == {"x": 40, "y": 30, "width": 1000, "height": 700 + menu_bar},
               "the window to move")
    pointer = app.display.screen().root.query_pointer()
    # The pointer's place is relative to the web view, below the menu bar.
    assert (pointer.root_x, pointer.root_y) == (50, 50 + menu_bar)
    wait_until(lambda: app.window().get_attributes().map_state == X.IsUnmapped, "the window to be hidden")

    service.set_flag("third")
    third = json.loads(service.wait_for_report("third"))
    assert third == {"show": ok(None), "is_visible": ok(True), "set_enabled": ok(None), "is_enabled": ok(True),
                     "set_theme": ok(None), "theme": ok("light"), "set_max_size": ok(None),
                     "set_decorations": ok(None), "is_decorated": ok(False)}
    wait_until(lambda: app.window().get_attributes().map_state == X.IsViewable, "the window to be shown")
    wait_until(lambda: normal_hints(app) == {"min": (500, 400 + menu_bar)}, "the maximum size to go")

    # Destroying the only window ends the application.
    service.set_flag("destroy")
    assert app.wait() == 0
