"""Installed copies of Quorvin for the end-to-end journeys: releases made
by the release tool from this build's staged application directory,
unpacked and registered the way the README says, and the application
processes the desktop starts from them (found by their windows, since they
are not the test's children)."""
import os
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

from Xlib import X, Xatom, display as xdisplay, protocol

from harness import BUILD_DIR, DEADLINE, DEMO, wait_until

SOURCE_DIR = Path(__file__).resolve().parents[2]
MAKE_RELEASE = SOURCE_DIR / "tools" / "make-release"
SECRET_KEY = BUILD_DIR / "demo-secrets" / "minisign.key"
APP_ID = "com.oskvargroup.quorvin"
UPDATE_PORT = 8444
RELEASES_PREFIX = "/storage/v1/object/public/desktop-app-releases/"
MANIFEST_REQUEST = f"GET {RELEASES_PREFIX}latest.json"
NEXT_VERSION = "0.1.12"


def stage(directory, next_version=False):
    """The application directory `cmake --install` makes of this build; for
    the next version, with the 0.1.12 executable and metainfo in place, as a
    build configured with -DQUORVIN_VERSION=0.1.12 stages it."""
    subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(directory)], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    if next_version:
        shutil.copy2(BUILD_DIR / "tests/e2e/quorvin-next", directory / "quorvin")
        shutil.copy2(BUILD_DIR / "tests/e2e/next" / f"{APP_ID}.metainfo.xml",
                     directory / "share/metainfo" / f"{APP_ID}.metainfo.xml")
    return directory


def make_release(app_dir, out, extra=()):
    """The package, signature and manifest for the demo update server."""
    subprocess.run([str(MAKE_RELEASE), "--app-dir", str(app_dir), "--no-deb", "--secret-key", str(SECRET_KEY),
                    "--out", str(out), "--base-url", f"https://localhost:{UPDATE_PORT}{RELEASES_PREFIX}", *extra],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return next(out.glob("Quorvin-*.tar.gz"))


def install_per_user(package, home):
    """The README's per-user install: unpack, then register."""
    applications = home.root / "Applications"
    applications.mkdir(exist_ok=True)
    subprocess.run(["tar", "-xzf", str(package), "-C", str(applications)], check=True)
    app = applications / "Quorvin"
    subprocess.run([str(app / "register-desktop")], env=home.env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    return app


def kill_processes_in(directory):
    """Kills every process whose executable lies in `directory`: copies the
    desktop or a relaunch started that a failed test never found. One left
    running would own the application's bus name, and every later start in
    the same session would hand over to it and end."""
    directory = Path(directory).resolve()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            executable = Path(os.readlink(entry / "exe").removesuffix(" (deleted)"))
        except OSError:  # not ours to read, or gone while we looked
            continue
        if executable.is_relative_to(directory):
            try:
                os.kill(int(entry.name), signal.SIGKILL)
            except ProcessLookupError:
                pass


def desktop(home, *args):
    """`gio` as the desktop uses it (open a link, launch an entry)."""
    subprocess.run(["gio", *args], env=home.env, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


class UpdateServer:
    """The demo server on the compiled-in update port, serving release files."""

    def __init__(self, directory):
        self.log_path = Path(tempfile.mkstemp(prefix="quorvin-update-log-")[1])
        self.process = subprocess.Popen(
            [str(DEMO), "--port", str(UPDATE_PORT), "--log", str(self.log_path),
             "--static", str(directory), "--static-prefix", RELEASES_PREFIX],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("listening on"):
            self.stop()
            raise AssertionError(f"update server did not start: {line!r}")

    def requests(self):
        return self.log_path.read_text().splitlines()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(10)
        self.log_path.unlink(missing_ok=True)


class DesktopStartedApp:
    """A Quorvin process that the desktop started from `executable`: found by
    its window, closed the way a window manager closes it."""

    def __init__(self, executable, exclude=()):
        self.executable = Path(executable)
        self.display = xdisplay.Display()
        self.window, self.pid = wait_until(lambda: self._find(exclude), f"a window of {executable}")

    def _find(self, exclude):
        atom = self.display.intern_atom("_NET_WM_PID")
        for child in self.display.screen().root.query_tree().children:
            try:
                if child.get_attributes().map_state != X.IsViewable:
                    continue
                pid = child.get_full_property(atom, Xatom.CARDINAL)
                if not pid or pid.value[0] in exclude:
                    continue
                if Path(os.readlink(f"/proc/{pid.value[0]}/exe")) == self.executable:
                    return child, pid.value[0]
            except Exception:  # windows and processes come and go while we look
                continue
        return None

    def alive(self):
        try:
            with open(f"/proc/{self.pid}/stat") as stat:
                return stat.read().split(") ", 1)[1][0] != "Z"
        except FileNotFoundError:
            return False

    def close(self):
        protocols = self.display.intern_atom("WM_PROTOCOLS")
        delete = self.display.intern_atom("WM_DELETE_WINDOW")
        self.window.send_event(protocol.event.ClientMessage(window=self.window, client_type=protocols,
                                                            data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        self.display.sync()
        wait_until(lambda: not self.alive(), "the application to end", DEADLINE)

    def kill(self):
        if self.alive():
            try:
                # This process alone: it may share the test's process group.
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            self.display.close()
        except Exception:
            pass
