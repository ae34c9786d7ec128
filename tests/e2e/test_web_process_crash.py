"""A web process that dies does not leave the window blank: the page is
loaded again in a new one, with a working bridge, a few times in a row at
most, and each time a line on standard error says so."""
import json
import os
import signal

from harness import wait_until

PAGE = "GET /e2e/revive.html"


def kill_web_process(app):
    processes = wait_until(app.web_processes, "the web process")
    for pid in processes:
        os.kill(pid, signal.SIGKILL)
    return processes


def wait_for_stderr(app, text):
    """Waits until the application has written `text` on standard error
    (the harness collects it as it comes)."""
    wait_until(lambda: text.encode() in b"".join(app._stderr_chunks), f"{text!r} on standard error")


def test_a_killed_web_process_brings_the_page_back_a_few_times_then_no_more(service_factory, app_factory):
    service = service_factory("revive.html")
    app = app_factory()
    assert json.loads(service.wait_for_report("loaded")) == {"ok": None}
    for reload in range(3):
        service.log_path.write_text("")
        killed = kill_web_process(app)
        # The service sees the page again and the new page's call is answered.
        service.wait_for_request(PAGE)
        assert json.loads(service.wait_for_report("loaded")) == {"ok": None}, f"reload {reload + 1}"
        assert not set(killed) & set(app.web_processes())
    # Three in a row: the fourth death leaves the window as WebKit left it.
    kill_web_process(app)
    wait_for_stderr(app, "not reloading the page any more\n")
    app.request_close()
    assert app.wait() == 0
    lines = [line for line in app.stderr.splitlines() if "web process" in line]
    assert lines == ["Quorvin: the web process of window main crashed; reloading the page"] * 3 + [
        "Quorvin: the web process of window main crashed again; not reloading the page any more"]
