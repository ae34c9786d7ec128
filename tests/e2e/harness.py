"""Drives the real quorvin binary against the demo service for end-to-end tests.

Everything is observed from outside, as a user or the desktop would: the X
window's properties and geometry, the requests the service sees (pages report
what they read by fetching /echo?...), the process's exit status and stderr.

Under Wayland (run-e2e-wayland) there is no X display: only the page, the
bus and the process are observed, and a close request is the system's
request to terminate (SIGTERM), which the application handles as Quit.
"""
import os
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

from Xlib import X, Xatom, Xutil, display as xdisplay, protocol

BUILD_DIR = Path(os.environ["QUORVIN_BUILD_DIR"])
SERVICE_URL = os.environ.get("QUORVIN_SERVICE_URL", "https://localhost:8443")
SERVICE_PORT = urllib.parse.urlsplit(SERVICE_URL).port or 443
PAGES_DIR = Path(__file__).parent / "pages"
QUORVIN = BUILD_DIR / "src" / "quorvin"
# A test build of the application with a streaming command (tests/e2e/tools).
CHANNEL_STREAM_APP = BUILD_DIR / "tests" / "e2e" / "quorvin-channel-stream"
DEMO = BUILD_DIR / "demo" / "quorvin-demo"

# Guards against a hung run; never a measurement.
DEADLINE = 60.0

WAYLAND = os.environ.get("GDK_BACKEND") == "wayland"


def x_display():
    """A connection to the test's X display, or None under Wayland."""
    return None if WAYLAND else xdisplay.Display()


def wait_until(predicate, what, timeout=DEADLINE, interval=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


class DemoService:
    """The demo service on the compiled-in port, with the test pages under /e2e/."""

    def __init__(self, root_page=None):
        self.log_path = Path(tempfile.mkstemp(prefix="quorvin-demo-log-")[1])
        # A copy of the pages, so a test can drop flag files that pages poll.
        self.pages = Path(tempfile.mkdtemp(prefix="quorvin-pages-"))
        shutil.copytree(PAGES_DIR, self.pages, dirs_exist_ok=True)
        (self.pages / "flags").mkdir(exist_ok=True)
        args = [str(DEMO), "--port", str(SERVICE_PORT), "--log", str(self.log_path),
                "--static", str(self.pages), "--static-prefix", "/e2e/"]
        if root_page:
            args += ["--root-redirect", "/e2e/" + root_page]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], DEADLINE)
        line = self.process.stdout.readline() if ready else ""
        if not line.startswith("listening on"):
            self.stop()
            raise AssertionError(f"demo service did not start: {line!r} {self.process.stderr.read()}")

    def requests(self):
        return self.log_path.read_text().splitlines()

    def wait_for_request(self, prefix, timeout=DEADLINE):
        return wait_until(lambda: next((r for r in self.requests() if r.startswith(prefix)), None),
                          f"a request starting with {prefix!r}", timeout)

    def wait_for_report(self, key, timeout=DEADLINE):
        """A page reports a value by fetching /echo?key=value; returns the value."""
        line = self.wait_for_request(f"GET /echo?{key}=", timeout)
        return urllib.parse.unquote(line.split(f"?{key}=", 1)[1].split("&", 1)[0])

    def set_flag(self, name):
        """Pages wait for a step with waitForFlag(name) (report.js)."""
        (self.pages / "flags" / name).write_text("set")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.log_path.unlink(missing_ok=True)
        shutil.rmtree(self.pages, ignore_errors=True)


class UserHome:
    """A private home folder, so website data starts empty and can be reused."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="quorvin-home-", ignore_cleanup_errors=True)
        root = Path(self.dir.name)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": str(root),
            "XDG_DATA_HOME": str(root / "data"),
            "XDG_CACHE_HOME": str(root / "cache"),
            "XDG_CONFIG_HOME": str(root / "config"),
        })
        self.root = root

    def cleanup(self):
        self.dir.cleanup()


class Quorvin:
    """One run of the application."""

    def __init__(self, home, args=(), program=QUORVIN, env=None, stderr=subprocess.PIPE):
        # A session of its own, so that the web and network processes go too
        # when a test ends early. `env` adds variables to the home's; a file
        # for `stderr` can be read while the process runs.
        self.process = subprocess.Popen([str(program), *args], env={**home.env, **(env or {})},
                                        start_new_session=True, stdout=subprocess.PIPE, stderr=stderr)
        # Read as it comes: a run that writes more than a pipe holds (a page
        # flooding the bridge with wrong keys) would otherwise block on it.
        self._stderr_chunks = []
        self._stderr_reader = None
        if self.process.stderr is not None:
            self._stderr_reader = threading.Thread(target=self._read_stderr, daemon=True)
            self._stderr_reader.start()
        self.display = x_display()
        self._window = None

    def _read_stderr(self):
        for chunk in iter(lambda: self.process.stderr.read1(65536), b""):
            self._stderr_chunks.append(chunk)

    # -- the X window ------------------------------------------------------
    def window(self):
        if WAYLAND:
            raise AssertionError("no X window to look at under Wayland")
        if self._window is None:
            self._window = wait_until(self._find_window, "the Quorvin window")
        return self._window

    def _find_window(self):
        for child in self.display.screen().root.query_tree().children:
            try:
                attributes = child.get_attributes()
                if attributes.map_state != X.IsViewable:
                    continue
                pid = child.get_full_property(self.display.intern_atom("_NET_WM_PID"), Xatom.CARDINAL)
                if pid and pid.value[0] == self.process.pid:
                    return child
            except Exception:  # windows come and go while we look
                continue
        return None

    def top_level_windows(self):
        found = []
        for child in self.display.screen().root.query_tree().children:
            try:
                pid = child.get_full_property(self.display.intern_atom("_NET_WM_PID"), Xatom.CARDINAL)
                if pid and pid.value[0] == self.process.pid and child.get_attributes().map_state == X.IsViewable:
                    found.append(child)
            except Exception:
                continue
        return found

    def title(self):
        value = self.window().get_full_property(self.display.intern_atom("_NET_WM_NAME"),
                                                self.display.intern_atom("UTF8_STRING"))
        return value.value.decode() if value else self.window().get_wm_name()

    def geometry(self):
        window = self.window()
        geometry = window.get_geometry()
        origin = window.translate_coords(self.display.screen().root, 0, 0)
        return {"x": -origin.x, "y": -origin.y, "width": geometry.width, "height": geometry.height}

    def urgent(self):
        """Whether the window carries the X urgency hint (WM_HINTS)."""
        hints = self.window().get_wm_hints()
        return bool(hints and hints.flags & Xutil.UrgencyHint)

    def min_size(self):
        hints = self.window().get_wm_normal_hints()
        return hints.min_width, hints.min_height

    def screen_size(self):
        screen = self.display.screen()
        return screen.width_in_pixels, screen.height_in_pixels

    def resize(self, width, height):
        self.window().configure(width=width, height=height)
        self.display.sync()

    def move(self, x, y):
        """There is no window manager under Xvfb: the window moves as asked."""
        self.window().configure(x=x, y=y)
        self.display.sync()

    def focus(self):
        self.window().set_input_focus(X.RevertToPointerRoot, X.CurrentTime)
        self.display.sync()

    def unfocus(self):
        """Takes the keyboard focus from every window, as a click elsewhere would
        take it from this one; the pointer goes to the screen's corner, so that
        no window holds the focus by being under it."""
        root = self.display.screen().root
        root.warp_pointer(0, 0)
        self.display.set_input_focus(X.NONE, X.RevertToNone, X.CurrentTime)
        self.display.sync()

    def request_close(self):
        """What a window manager does when the user clicks the close button;
        under Wayland, the system's request to terminate."""
        if WAYLAND:
            self.process.send_signal(signal.SIGTERM)
            return
        window = self.window()
        protocols = self.display.intern_atom("WM_PROTOCOLS")
        delete = self.display.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event)
        self.display.sync()

    # -- the process -------------------------------------------------------
    def wait(self, timeout=DEADLINE):
        try:
            status = self.process.wait(timeout)
        finally:
            if self.display:
                self.display.close()
        if self._stderr_reader is not None:
            self._stderr_reader.join(DEADLINE)
            self.stderr = b"".join(self._stderr_chunks).decode(errors="replace")
        return status

    def descendants(self):
        """The pids of every process below the application: its web and
        network processes (and the sandbox's helpers around them)."""
        parents = {}
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            # The command name may hold spaces and parentheses: the fields
            # after the last ")" are fixed.
            parents[int(entry.name)] = int(stat.rsplit(")", 1)[1].split()[1])
        found, frontier = [], [self.process.pid]
        while frontier:
            parent = frontier.pop()
            children = [pid for pid, ppid in parents.items() if ppid == parent]
            found += children
            frontier += children
        return found

    def web_processes(self):
        """The pids of this run's WebKit web content processes."""
        found = []
        for pid in self.descendants():
            try:
                program = (Path("/proc") / str(pid) / "cmdline").read_bytes().split(b"\0")[0]
            except OSError:
                continue
            if program.endswith(b"WebKitWebProcess"):
                found.append(pid)
        return found

    def kill(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        try:
            if self.display:
                self.display.close()
        except Exception:
            pass
