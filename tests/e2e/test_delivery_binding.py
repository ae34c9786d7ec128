"""What the shell sends a page reaches that page's own document and no
other: a page of another origin that the view shows in its place hears none
of the service's events, channel messages or channel data, whatever it plants
and hooks, while the service's page hears everything again when it comes
back from the back/forward cache. And requests with a wrong key, from a frame
without the bridge, are finished at once and leave nothing behind."""
import json
import subprocess
import urllib.parse

from harness import CHANNEL_STREAM_APP, wait_until

LAUNCH_SECRET = "code=launch-secret-4242"


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def reports(service, key):
    prefix = f"GET /echo?{key}="
    return [urllib.parse.unquote(line[len(prefix):].split("&", 1)[0]) for line in service.requests()
            if line.startswith(prefix)]


def follow_the_link_to_the_other_origin(service, app):
    geometry = app.geometry()
    xdotool("mousemove", "--sync", geometry["x"] + 200, geometry["y"] + geometry["height"] // 2)
    xdotool("click", 1)
    return json.loads(service.wait_for_report("foreign"))


def check_the_other_origin_caught_nothing(service, foreign):
    # Its own call was refused, it did read the scheme's key, and not one of
    # its guesses at the channel-data ids found anything.
    assert foreign["own"] == {"error": "Command plugin:app|name not allowed by ACL"}
    assert foreign["keyRead"]
    assert foreign["outcomes"] == {'"data not found"': 64 * 3}
    assert reports(service, "caught") == []
    for line in service.requests():
        assert "launch-secret" not in line or line.startswith("GET /auth/callback?"), line


def test_a_page_of_another_origin_overhears_nothing_and_the_service_hears_again_after_going_back(
        service_factory, app_factory):
    service = service_factory("bind-start.html")
    app = app_factory(program=CHANNEL_STREAM_APP)
    first = json.loads(service.wait_for_report("service"))
    assert first == {"persisted": False, "streamed": 8 * 65536}
    foreign = follow_the_link_to_the_other_origin(service, app)

    # The shell keeps emitting to the service page's listeners while the
    # other page is shown: each emission is evaluated in that page.
    resized_away = len(reports(service, "serviceResize"))
    for width, height in ((1301, 701), (1303, 703), (1305, 705)):
        app.resize(width, height)
        wait_until(lambda: app.geometry()["width"] == width, f"the window at width {width}")
    # The window has its last size, but the shell may not have emitted it
    # yet: going back now could let the service page hear it. The other
    # page reports the size it sees once a call of its own has come back,
    # which is after that emission was evaluated there.
    wait_until(lambda: "1305" in reports(service, "foreignResize"), "the other page to see the last size")

    # The mouse's back button: the service page comes back from the cache,
    # with its listeners, streams again, and hears the next emission.
    xdotool("click", 8)
    wait_until(lambda: len(reports(service, "service")) == 2, "the service page again")
    assert json.loads(reports(service, "service")[1]) == {"persisted": True, "streamed": 8 * 65536}
    app.resize(1411, 811)
    wait_until(lambda: any(json.loads(size)["width"] == 1411 for size in reports(service, "serviceResize")),
               "the service page to hear the window's size after coming back")
    # Nothing of what was emitted while the other page was shown reached the
    # service page either: it was not there to hear it.
    away = [json.loads(size)["width"] for size in reports(service, "serviceResize")[resized_away:]]
    assert not {1301, 1303, 1305} & set(away), away

    # Every emission to the other page was evaluated before the one the
    # service page has just heard, so whatever it caught is in the log.
    check_the_other_origin_caught_nothing(service, foreign)
    app.request_close()
    assert app.wait() == 0


def test_a_launch_url_arriving_while_another_origin_is_shown_reaches_only_the_service(service_factory,
                                                                                      app_factory):
    service = service_factory("bind-start.html")
    app = app_factory(program=CHANNEL_STREAM_APP)
    service.wait_for_report("service")
    foreign = follow_the_link_to_the_other_origin(service, app)

    # The announcement is evaluated in the page shown (the other origin's)
    # before the router navigates the window to the sign-in callback.
    second = app_factory(args=[f"quorvin://auth/callback?{LAUNCH_SECRET}"], program=CHANNEL_STREAM_APP)
    assert second.wait() == 0
    service.wait_for_request(f"GET /auth/callback?{LAUNCH_SECRET}")
    check_the_other_origin_caught_nothing(service, foreign)
    assert reports(service, "serviceLaunch") == []
    app.request_close()
    assert app.wait() == 0


def proportional_set_size_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    raise AssertionError("no Pss line")


def test_wrong_key_requests_from_a_frame_are_finished_at_once_and_keep_nothing(service_factory, app_factory):
    service = service_factory("flood-start.html")
    app = app_factory()
    assert json.loads(service.wait_for_report("first")) == {"ok": "Quorvin"}
    # Two first requests let the allocators take the shape they keep: the
    # engine hands the shell each request with its body, so the first ones
    # grow the shell once (by about 32 MiB when measured). A request that
    # was kept, or whose body was read, would add its 16 MiB every time.
    assert json.loads(service.wait_for_report("warmed")) == {"403": 2}
    before = proportional_set_size_kib(app.process.pid)

    service.set_flag("flood")
    # Each request was finished (the frame awaits each one's response) with
    # the refusal and no body; none was left open.
    assert json.loads(service.wait_for_report("flooded", timeout=300)) == {"403": 40}
    after = proportional_set_size_kib(app.process.pid)
    assert after - before < 8 * 1024, f"the shell grew from {before} KiB to {after} KiB"

    service.set_flag("next")
    assert json.loads(service.wait_for_report("next")) == {"ok": "Quorvin"}
    app.request_close()
    assert app.wait() == 0
    lines = [line for line in app.stderr.splitlines() if line.startswith("__quorvin_invoke_key__")]
    assert lines == ['__quorvin_invoke_key__ expected ******************** but received "not-the-key-at-all!!"'] * 42
