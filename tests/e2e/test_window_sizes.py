"""The window's inner size is its web view's, the content area below the
menu bar: the size queries, the resize events, the page's own viewport and
the size setters and limits agree on it, at scale 1 and 2, while the outer
size is the whole X window."""
import json

import pytest
from Xlib import Xutil

from harness import BUILD_DIR, Quorvin, wait_until

WINDOW_GRANTS_APP = BUILD_DIR / "tests" / "e2e" / "quorvin-window-grants"


def limits(app):
    hints = app.window().get_wm_normal_hints()
    found = {}
    if hints.flags & Xutil.PMinSize:
        found["min"] = (hints.min_width, hints.min_height)
    if hints.flags & Xutil.PMaxSize:
        found["max"] = (hints.max_width, hints.max_height)
    return found


@pytest.mark.parametrize("scale", [1, 2])
def test_inner_size_is_the_web_views_everywhere(service_factory, home, scale):
    home.env["GDK_SCALE"] = str(scale)
    service = service_factory("sizes.html")
    app = Quorvin(home, program=WINDOW_GRANTS_APP)
    try:
        start = json.loads(service.wait_for_report("start"))
        geometry = app.geometry()
        # The configured 1280 × 800 logical points are the web view's.
        inner = {"width": 1280 * scale, "height": 800 * scale}
        menu_bar = geometry["height"] - inner["height"]
        assert menu_bar > 0 and menu_bar % scale == 0
        assert start == {
            "viewport": inner,
            "scale_factor": scale,
            "inner_size": inner,
            "outer_size": {"width": geometry["width"], "height": geometry["height"]},
            "inner_position": {"x": geometry["x"], "y": geometry["y"] + menu_bar},
            "outer_position": {"x": geometry["x"], "y": geometry["y"]},
        }
        assert limits(app) == {"min": (880 * scale, 600 * scale + menu_bar)}

        # Resized from outside: the event, the query and the viewport agree.
        app.window().configure(x=0, y=0, width=1000 * scale, height=700 * scale + menu_bar)
        app.display.sync()
        service.set_flag("resized")
        resized = json.loads(service.wait_for_report("resized"))
        assert resized["inner_size"] == {"width": 1000 * scale, "height": 700 * scale}
        assert resized["outer_size"] == {"width": 1000 * scale, "height": 700 * scale + menu_bar}
        assert resized["inner_position"] == {"x": 0, "y": menu_bar}

        # The size the page sets is the web view's; the window takes the bar on top.
        service.wait_for_report("set")
        wait_until(lambda: app.geometry()["height"] == 750 * scale + menu_bar, "the window to take the new size")
        assert app.geometry()["width"] == 1100 * scale

        service.wait_for_report("limited")
        expected = {"min": (900 * scale, 650 * scale + menu_bar), "max": (1200 * scale, 900 * scale + menu_bar)}
        wait_until(lambda: limits(app) == expected, f"the page's limits on the X window; have {limits(app)}")
        app.request_close()
        assert app.wait() == 0
    finally:
        app.kill()
