"""The main window as the window system and the demo service see it."""
import urllib.parse

from harness import wait_until


def reports(service, key):
    """Every value reported under `key`, in order."""
    prefix = f"GET /echo?{key}="
    return [urllib.parse.unquote(line[len(prefix):].split("&", 1)[0])
            for line in service.requests() if line.startswith(prefix)]



def test_window_opens_centred_with_its_fixed_settings(service_factory, app_factory):
    service = service_factory("size.html")
    app = app_factory()
    loaded = service.wait_for_report("loaded")
    assert loaded.endswith("/e2e/size.html")

    assert app.title() == "Quorvin"
    # The web view has the configured size; the menu bar sits above it.
    assert service.wait_for_report("inner") == "1280x800"
    geometry = app.geometry()
    menu_bar = geometry["height"] - 800
    assert geometry["width"] == 1280
    assert menu_bar > 0
    screen_width, screen_height = app.screen_size()
    assert geometry["x"] == (screen_width - 1280) // 2
    assert geometry["y"] == (screen_height - geometry["height"]) // 2
    # The minimum size holds for the web view, too.
    assert app.min_size() == (880, 600 + menu_bar)
    # The page came from the service's root over https.
    assert service.requests()[0] == "GET /"


def test_the_page_cannot_change_the_window_title(service_factory, app_factory):
    service = service_factory("title.html")
    app = app_factory()
    assert service.wait_for_report("title") == "A title the page chose"
    # The page's later call for attention has reached the window.
    wait_until(app.urgent, "the urgency hint the page asked for after its title")
    assert app.title() == "Quorvin"


def test_window_open_opens_nothing(service_factory, app_factory):
    service = service_factory("popup.html")
    app = app_factory()
    assert service.wait_for_report("opened") == "null"
    # The frame the page loads after its window.open call has loaded.
    wait_until(lambda: reports(service, "loaded"), "the frame loaded after window.open")
    assert reports(service, "loaded") == ["https://localhost:8443/e2e/loaded.html?from=frame"]
    assert not any("from=popup" in line for line in service.requests())
    assert len(app.top_level_windows()) == 1


def test_closing_the_window_ends_the_process_with_status_zero(service_factory, app_factory):
    service = service_factory("loaded.html")
    app = app_factory()
    service.wait_for_report("loaded")
    app.request_close()
    assert app.wait() == 0
    assert app.stderr == "" or "CRITICAL" not in app.stderr


def test_sign_in_survives_a_restart(service_factory, app_factory):
    service = service_factory("cookie.html")
    first = app_factory()
    assert service.wait_for_report("cookie") == ""
    assert service.wait_for_report("signed-in") == "yes"
    first.request_close()
    assert first.wait() == 0

    service.log_path.write_text("")
    second = app_factory()
    assert "demo_session=alice" in service.wait_for_report("cookie")
    second.request_close()
    assert second.wait() == 0
