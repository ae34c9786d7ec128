"""The automation build driven by a real WebDriver client: WebKitWebDriver
and Selenium (Python) against the demo service, through the main window
exactly as a page author's test would drive it. And the ordinary build,
which refuses the driver and is never driven.

The automation build lives in its own tree (QUORVIN_AUTOMATION_BUILD_DIR,
made by `cmake --preset automation`); its demo service is that tree's own,
as only that tree's program trusts its demo CA. The ordinary build is
QUORVIN_BUILD_DIR's.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import harness  # noqa: E402
from harness import DEADLINE, SERVICE_URL, DemoService, Quorvin, wait_until  # noqa: E402

import gi  # noqa: E402

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402
from selenium.common.exceptions import WebDriverException  # noqa: E402
from selenium.webdriver import WebKitGTKOptions  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.remote.webdriver import WebDriver  # noqa: E402
from selenium.webdriver.support import expected_conditions  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402
from selenium.webdriver.webkitgtk.service import Service  # noqa: E402

AUTOMATION_BUILD_DIR = Path(os.environ["QUORVIN_AUTOMATION_BUILD_DIR"])
DRIVEN_QUORVIN = AUTOMATION_BUILD_DIR / "src" / "quorvin"
ORDINARY_QUORVIN = harness.QUORVIN
RECORD_EXIT = Path(__file__).resolve().parent.parent / "tools" / "record-exit"
DRIVER = "/usr/bin/WebKitWebDriver"
# The demo's header colour (--accent in demo/pages/index.html).
DEMO_ACCENT = (0x3B, 0x5B, 0xDB)
SCRATCH_LINE = re.compile(r"^Quorvin: automation is on: a WebDriver session drives the main window; "
                          r"website data is in the scratch profile (\S+)$", re.M)
REFUSAL = ("Quorvin: this build cannot be driven by WebDriver: only a build configured with "
           "-DQUORVIN_AUTOMATION=ON can (docs/testing-your-service.md)")


class Driver:
    """One WebKitWebDriver server, starting `program` (through record-exit)
    as the browser of its sessions."""

    def __init__(self, home, program):
        self.log_path = Path(tempfile.mkstemp(prefix="quorvin-webdriver-log-")[1])
        self.status_path = Path(tempfile.mkdtemp(prefix="quorvin-status-")) / "status"
        env = dict(home.env)
        # Screenshots never finish with compositing off (the engine's own
        # limit, MiniBrowser's too), so the driven program draws as usual.
        env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
        env["QUORVIN_RECORD_PROGRAM"] = str(program)
        env["QUORVIN_RECORD_STATUS"] = str(self.status_path)
        self.service = Service(DRIVER, log_path=str(self.log_path), env=env)
        self.service.start()

    def new_session(self):
        options = WebKitGTKOptions()
        options.binary_location = str(RECORD_EXIT)
        options.add_argument("--automation")
        options.set_capability("browserName", "Quorvin")
        return WebDriver(command_executor=self.service.service_url, options=options)

    def log(self):
        return self.log_path.read_text(errors="replace")

    def exit_status(self):
        """The driven program's exit status once it has ended, else None."""
        return int(self.status_path.read_text()) if self.status_path.exists() else None

    def stop(self):
        self.service.stop()
        self.log_path.unlink(missing_ok=True)
        shutil.rmtree(self.status_path.parent, ignore_errors=True)


@pytest.fixture
def demo():
    # The automation tree's own demo service: its certificate is the one
    # that tree's program trusts.
    harness.DEMO = AUTOMATION_BUILD_DIR / "demo" / "quorvin-demo"
    service = DemoService()
    yield service
    service.stop()


@pytest.fixture
def driver_factory(home):
    drivers = []

    def start(program=DRIVEN_QUORVIN):
        driver = Driver(home, program)
        drivers.append(driver)
        return driver

    yield start
    for driver in drivers:
        driver.stop()


@pytest.fixture
def session(driver_factory, demo):
    driver = driver_factory()
    browser = driver.new_session()
    yield browser
    browser.quit()
    # Nothing of this run outlives the test: the program has ended.
    wait_until(lambda: driver.exit_status() is not None, "Quorvin to end")


def invoke(browser, command, args=None):
    """Calls the page bridge from the driver, as a page author's test does,
    and returns how the call settled."""
    return browser.execute_async_script(
        """
        const [command, args, done] = arguments;
        window.__quorvin_bridge__.invoke(command, args)
          .then(ok => done({ ok: ok === undefined ? null : ok }), error => done({ error: String(error) }));
        """, command, args or {})


def wait(browser):
    return WebDriverWait(browser, DEADLINE)


def test_the_session_drives_the_main_window_open_find_click_read(session):
    session.get(SERVICE_URL + "/")
    # The ordinary main window with its injected scripts, not a bare view.
    assert session.execute_script("return window.__quorvin_shell__") is True
    assert session.execute_script("return window.__quorvin_bridge__.metadata.currentWindow.label") == "main"
    assert session.find_element(By.ID, "shell-state").text == "This page runs inside Quorvin."
    action = session.find_element(By.ID, "account-action")
    assert action.text == "Sign in"
    action.click()
    wait(session).until(expected_conditions.url_to_be(SERVICE_URL + "/signin"))
    assert session.find_element(By.TAG_NAME, "h2").text == "Sign in"
    assert session.find_element(By.ID, "demo-sign-in").get_attribute("href") == SERVICE_URL + "/auth/callback?code=demo-user"
    # One window: the driver's "New Window" is refused and the main window stays.
    with pytest.raises(WebDriverException, match="failed to create a new browsing context"):
        session.switch_to.new_window("window")
    assert len(session.window_handles) == 1
    assert session.current_url == SERVICE_URL + "/signin"


def test_the_bridge_answers_granted_commands_and_refuses_the_rest_with_the_permission_text(session):
    session.get(SERVICE_URL + "/")
    cases = [
        # Granted to the service's pages: their answers come back.
        ("set_unread_badge", {"hasUnread": True}, {"ok": None}),
        ("plugin:notification|is_permission_granted", {}, {"ok": True}),
        ("plugin:app|version", {}, {"ok": "0.1.11"}),
        ("set_unread_badge", {"hasUnread": False}, {"ok": None}),
        # Not granted to the service's pages.
        ("plugin:window|toggle_maximize", {}, {"error": "Command plugin:window|toggle_maximize not allowed by ACL"}),
        ("plugin:window|close", {}, {"error": "Command plugin:window|close not allowed by ACL"}),
        # A granted command with a wrong argument: the usual argument text.
        ("set_unread_badge", {"hasUnread": "yes"}, None),
    ]
    for command, args, expected in cases:
        answer = invoke(session, command, args)
        if expected is None:
            assert "error" in answer and "hasUnread" in answer["error"], (command, answer)
        else:
            assert answer == expected, (command, args)


def test_a_launch_url_reaches_the_driven_instance_and_opens_the_callback_page(session, home, demo):
    session.get(SERVICE_URL + "/")
    # A second start with the URL, as the desktop does for a quorvin: link:
    # it hands the URL to the running (driven) instance and ends.
    second = Quorvin(home, ["quorvin://auth/callback?code=ada&state=s1"], program=DRIVEN_QUORVIN)
    assert second.wait() == 0
    wait(session).until(expected_conditions.url_to_be(SERVICE_URL + "/auth/callback?code=ada&state=s1"))
    assert session.find_element(By.ID, "heading").text == "Signed in"
    assert session.find_element(By.ID, "message").text == "You are signed in as ada."
    assert session.get_cookie("demo_session")["value"] == "ada"


def test_a_screenshot_shows_the_page(session):
    session.get(SERVICE_URL + "/")
    # The load has finished, but the first frame may not be on screen yet:
    # the next two animation frames are (see docs/testing-your-service.md).
    session.execute_async_script(
        "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")
    loader = GdkPixbuf.PixbufLoader.new_with_type("png")
    loader.write(session.get_screenshot_as_png())
    loader.close()
    image = loader.get_pixbuf()
    assert image.get_width() >= 880 and image.get_height() >= 600
    pixels = image.get_pixels()
    step = image.get_n_channels()
    stride = image.get_rowstride()
    colours = set()
    for y in range(0, image.get_height(), 4):
        row = y * stride
        for x in range(0, image.get_width(), 4):
            colours.add(tuple(pixels[row + x * step:row + x * step + 3]))
    assert len(colours) > 8, "a blank or single-coloured screenshot"
    assert DEMO_ACCENT in colours, "the demo's header is not in the picture"


def test_ending_the_session_ends_quorvin_cleanly_and_the_users_data_is_untouched(driver_factory, demo, home):
    driver = driver_factory()
    browser = driver.new_session()
    browser.get(SERVICE_URL + "/auth/callback?code=grace")
    assert browser.find_element(By.ID, "heading").text == "Signed in"
    lines = SCRATCH_LINE.findall(driver.log())
    assert len(lines) == 1, driver.log()
    scratch = Path(lines[0])
    assert scratch.is_dir() and (scratch / "data").is_dir()

    browser.quit()
    status = wait_until(lambda: driver.exit_status() is not None and [driver.exit_status()], "Quorvin to end")
    assert status == [0], driver.log()
    assert not scratch.exists(), "the scratch profile outlived the run"
    # The session signed in, yet nothing reached the user's own folders.
    for folder in ("data", "cache"):
        assert not (home.root / folder / "com.oskvargroup.quorvin").exists()


def test_the_ordinary_build_refuses_the_driver_and_is_never_driven(driver_factory, demo):
    driver = driver_factory(program=ORDINARY_QUORVIN)
    outcome = {}

    def ask_for_a_session():
        try:
            outcome["session"] = driver.new_session()
        except Exception as error:  # the driver is stopped under it
            outcome["error"] = error

    asking = threading.Thread(target=ask_for_a_session, daemon=True)
    asking.start()
    # The program ends at once with its one line; the driver (which never
    # notices a browser that is gone) is still waiting for it to answer.
    status = wait_until(lambda: driver.exit_status() is not None and [driver.exit_status()], "the refusal")
    assert status == [1]
    assert REFUSAL in driver.log().splitlines(), driver.log()
    assert "automation is on" not in driver.log()
    driver.service.stop()
    asking.join(DEADLINE)
    assert "session" not in outcome and "error" in outcome
    # It ended before it could load anything: the service saw no request.
    assert demo.requests() == []


def test_a_driven_run_refuses_to_start_beside_a_running_quorvin(driver_factory, demo, home):
    # Launch URLs go to the running instance, so a driven run must be it.
    running = Quorvin(home, program=DRIVEN_QUORVIN)
    try:
        wait_until(lambda: "GET /" in demo.requests(), "the running Quorvin to load its page")
        driver = driver_factory()
        asking = threading.Thread(target=lambda: pytest.raises(Exception, driver.new_session), daemon=True)
        asking.start()
        status = wait_until(lambda: driver.exit_status() is not None and [driver.exit_status()], "the refusal")
        assert status == [1]
        assert ("Quorvin: cannot start the automation session: another Quorvin is running on this session bus; "
                "quit it, or run the test in a session bus of its own (dbus-run-session)") in driver.log().splitlines()
        driver.service.stop()
        asking.join(DEADLINE)
        # The running one was not handed anything: it still shows its page.
        assert running.process.poll() is None
    finally:
        running.kill()


NO_INSPECTOR = ("Quorvin: this build cannot be inspected remotely (WEBKIT_INSPECTOR_HTTP_SERVER is set): only a build "
                "configured with -DQUORVIN_AUTOMATION=ON can (docs/testing-your-service.md)")


@pytest.mark.parametrize("args, env, line", [
    (["--automation"], {}, REFUSAL),
    (["--automation"], {"WEBKIT_INSPECTOR_SERVER": "127.0.0.1:9"}, REFUSAL),
    ([], {"WEBKIT_INSPECTOR_SERVER": "127.0.0.1:9"}, REFUSAL),
    (["quorvin://auth/callback?code=x", "--automation"], {}, REFUSAL),
    # The engine's remote inspector over HTTP would hand the page to anyone
    # on that address.
    ([], {"WEBKIT_INSPECTOR_HTTP_SERVER": "127.0.0.1:9"}, NO_INSPECTOR),
])
def test_the_ordinary_build_refuses_whatever_asks_for_automation(home, demo, args, env, line):
    app = Quorvin(home, args, program=ORDINARY_QUORVIN, env=env)
    assert app.wait() == 1
    assert app.stderr.splitlines() == [line]
    assert demo.requests() == []


def test_a_javascript_client_drives_it_too(demo, home):
    """webdriver_test.mjs: selenium-webdriver from npm, run by node."""
    here = Path(__file__).resolve().parent
    assert (here / "node_modules" / "selenium-webdriver").is_dir(), \
        "selenium-webdriver is not installed: run scripts/install-deps.sh (npm ci in tests/e2e/automation)"
    status_dir = Path(tempfile.mkdtemp(prefix="quorvin-status-"))
    env = dict(home.env)
    env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
    env.update({"QUORVIN_DRIVEN_PROGRAM": str(RECORD_EXIT), "QUORVIN_RECORD_PROGRAM": str(DRIVEN_QUORVIN),
                "QUORVIN_RECORD_STATUS": str(status_dir / "status"), "QUORVIN_SERVICE_URL": SERVICE_URL})
    try:
        run = subprocess.run(["node", "webdriver_test.mjs"], cwd=here, env=env, capture_output=True, text=True,
                             timeout=DEADLINE * 2)
        assert run.returncode == 0, run.stdout + run.stderr
        assert "webdriver_test.mjs: all checks passed" in run.stdout
        status = wait_until(lambda: (status_dir / "status").exists() and [(status_dir / "status").read_text()],
                            "Quorvin to end")
        assert status == ["0\n"]
    finally:
        for entry in status_dir.iterdir():
            entry.unlink()
        status_dir.rmdir()


def test_the_release_tool_refuses_an_automation_build(tmp_path):
    """Staged exactly as a release is, the automation build never becomes one."""
    stage, out = tmp_path / "stage", tmp_path / "release"
    subprocess.run(["cmake", "--install", str(AUTOMATION_BUILD_DIR), "--prefix", str(stage)], check=True,
                   capture_output=True)
    subprocess.run(["minisign", "-G", "-W", "-p", str(tmp_path / "key.pub"), "-s", str(tmp_path / "key.sec")],
                   check=True, capture_output=True)
    tool = Path(__file__).resolve().parents[3] / "tools" / "make-release"
    run = subprocess.run([str(tool), "--app-dir", str(stage), "--secret-key", str(tmp_path / "key.sec"),
                          "--base-url", "https://updates.example.com/releases", "--out", str(out), "--no-deb"],
                         capture_output=True, text=True)
    assert run.returncode == 1
    assert run.stderr.splitlines() == [
        f"make-release: {stage}/quorvin is an automation build (configured with -DQUORVIN_AUTOMATION=ON): it is "
        "for testing pages and is never released; stage a build configured without it"]
    assert not out.exists()
