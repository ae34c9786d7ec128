"""Window events as a page listener hears them, and a large channel stream
through the real web view."""
import json
import urllib.parse

import pytest

from harness import CHANNEL_STREAM_APP, wait_until


def reports_since(service, start, key):
    """The values reported under `key` after the first `start` log lines."""
    prefix = f"GET /echo?{key}="
    return [json.loads(urllib.parse.unquote(line[len(prefix):]))
            for line in service.requests()[start:] if line.startswith(prefix)]


def wait_for_report_since(service, start, key, expected):
    wait_until(lambda: expected in reports_since(service, start, key),
               f"a {key} event with {expected!r}; heard {reports_since(service, start, key)!r}")


@pytest.mark.parametrize("scale", [1, 2])
def test_window_events_reach_a_page_listener_in_physical_pixels(service_factory, app_factory, home, scale):
    home.env["GDK_SCALE"] = str(scale)
    service = service_factory("window-events.html")
    app = app_factory()
    service.wait_for_report("ready")

    # Sizes and positions are those of the X window, which are physical
    # pixels whatever the scale; even numbers so that scale 2 divides them.
    # The size is the web view's: the window less the menu bar above it.
    menu_bar = app.geometry()["height"] - 800 * scale
    start = len(service.requests())
    app.resize(1900, 1400)
    wait_for_report_since(service, start, "resize", {"width": 1900, "height": 1400 - menu_bar})
    assert (app.geometry()["width"], app.geometry()["height"]) == (1900, 1400)

    start = len(service.requests())
    app.move(40, 60)
    wait_for_report_since(service, start, "move", {"x": 40, "y": 60})
    assert (app.geometry()["x"], app.geometry()["y"]) == (40, 60)

    app.unfocus()
    start = len(service.requests())
    app.focus()
    wait_for_report_since(service, start, "focus", None)
    start = len(service.requests())
    app.unfocus()
    wait_for_report_since(service, start, "blur", None)

    app.request_close()
    assert app.wait() == 0


def test_a_100_mib_stream_arrives_complete_and_in_order(service_factory, app_factory):
    # 100 MiB in 1 MiB messages, which the page fetches from the queue, and a
    # last message small enough to be delivered directly, so it can overtake
    # the ones before it.
    total = 100 * 1024 * 1024 + 1000
    chunk = 1024 * 1024
    service = service_factory(f"stream.html?total={total}&chunk={chunk}")
    app = app_factory(program=CHANNEL_STREAM_APP)
    result = json.loads(service.wait_for_report("stream", timeout=600))
    assert "error" not in result, result
    assert result["sent"]["bytes"] == total
    assert result["received"]["bytes"] == total
    assert result["received"]["messages"] == 101
    assert result["received"]["checksum"] == result["sent"]["checksum"]
    # The page did have to put messages back in order: without an overtaking
    # message this test would show nothing about ordering.
    assert result["received"]["arrivedEarly"] >= 1
    # The command sends far faster than the page takes the messages, yet the
    # page had no more than 4 MiB of them on their way at once.
    assert result["requests"]["fetch"] == 100, result["requests"]
    assert result["requests"]["mostOnTheirWay"] <= 4, result["requests"]
    app.request_close()
    assert app.wait() == 0


def test_small_stored_messages_ready_together_are_fetched_several_at_a_time(service_factory, app_factory):
    # 4 MiB in 4 KiB messages, each stored for the page to fetch. The stream
    # command sends them far faster than the page takes them, so many are
    # ready at once: the page takes those in one request, yet they arrive
    # complete and in order, and the last, small one overtakes them.
    total = 4 * 1024 * 1024 + 1000
    chunk = 4096
    stored = total // chunk
    service = service_factory(f"stream.html?total={total}&chunk={chunk}")
    app = app_factory(program=CHANNEL_STREAM_APP)
    result = json.loads(service.wait_for_report("stream", timeout=300))
    assert "error" not in result, result
    assert result["received"]["bytes"] == total
    assert result["received"]["messages"] == stored + 1
    assert result["received"]["checksum"] == result["sent"]["checksum"]
    assert result["received"]["arrivedEarly"] >= 1
    requests = result["requests"]
    assert requests["fetchMany"] >= 1, requests
    assert requests["fetch"] + requests["fetchMany"] < stored, requests
    app.request_close()
    assert app.wait() == 0
