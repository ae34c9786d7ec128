"""Launch URLs handed to the running instance by a second launch: the page
listener hears each batch first, then the router sends the main window to
the service's sign-in callback page with the query unchanged."""
import json

from harness import wait_until


def launch(app_factory, *urls):
    """A second start with URL arguments forwards them and exits."""
    second = app_factory(args=list(urls))
    assert second.wait() == 0


def callback_requests(service):
    return [line for line in service.requests() if line.startswith("GET /auth/callback")]


def test_a_second_launch_routes_to_the_sign_in_callback(service_factory, app_factory):
    service = service_factory("launch.html")
    app = app_factory()
    service.wait_for_report("ready")

    launch(app_factory, "quorvin://auth/callback?a=1&b=2")
    service.wait_for_request("GET /auth/callback?a=1&b=2")
    log = service.requests()
    listener = next(i for i, line in enumerate(log) if line.startswith("GET /echo?listener="))
    routed = log.index("GET /auth/callback?a=1&b=2")
    assert listener < routed, "the page listener hears the batch before the router acts"
    assert json.loads(service.wait_for_report("listener")) == ["quorvin://auth/callback?a=1&b=2"]

    # Each case: the URLs of one second launch, and the callback requests it
    # causes, in order.
    cases = [
        (["quorvin://elsewhere/path?c=1"], ["GET /auth/callback?c=1"]),
        (["quorvin://auth/callback", "quorvin://auth/callback?after-none=1"], ["GET /auth/callback?after-none=1"]),
        (["quorvin://auth/callback?"], ["GET /auth/callback?"]),
        (["quorvin://auth/callback?f=1#part"], ["GET /auth/callback?f=1"]),
        (["quorvin://auth/callback?p=a%20b%2Fc%25"], ["GET /auth/callback?p=a%20b%2Fc%25"]),
        (["quorvin://auth/callback?q='quoted'"], ["GET /auth/callback?q=%27quoted%27"]),
    ]
    for urls, expected in cases:
        before = len(callback_requests(service))
        launch(app_factory, *urls)
        wait_until(lambda: len(callback_requests(service)) >= before + len(expected), f"navigations for {urls}")
        assert callback_requests(service)[before:] == expected, urls
    # Two URLs in one batch: two navigations in order. The second starts at
    # once, so the web view may cancel the first before its request leaves;
    # the window ends on the second either way (the order itself is checked
    # in the router's unit tests).
    before = len(callback_requests(service))
    launch(app_factory, "quorvin://auth/callback?n=1", "quorvin://x?n=2")
    wait_until(lambda: "GET /auth/callback?n=2" in callback_requests(service)[before:], "the second navigation")
    assert callback_requests(service)[before:][-1] == "GET /auth/callback?n=2"
    assert set(callback_requests(service)[before:]) <= {"GET /auth/callback?n=1", "GET /auth/callback?n=2"}
    app.request_close()
    assert app.wait() == 0


def test_a_launch_url_event_emitted_by_the_page_is_not_routed(service_factory, app_factory):
    service = service_factory("launch.html?emit")
    app = app_factory()
    service.wait_for_report("ready")
    service.set_flag("emit")
    # Page listeners hear the page's own event, as they hear any event...
    assert json.loads(service.wait_for_report("listener")) == ["quorvin://from-page/x?emitted=1"]
    # ...but only the shell's own announcements steer the window: a real
    # launch after it is routed, the page's event never was.
    launch(app_factory, "quorvin://auth/callback?real=1")
    service.wait_for_request("GET /auth/callback?real=1")
    assert callback_requests(service) == ["GET /auth/callback?real=1"]
    app.request_close()
    assert app.wait() == 0
