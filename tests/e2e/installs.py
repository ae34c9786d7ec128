"""Installed copies of Quorvin for the end-to-end journeys: releases made
by the release tool from this build's staged application directory,
unpacked and registered the way the README says, and the application
processes the desktop starts from them (found by their windows, since they
are not the test's children)."""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import uuid
from pathlib import Path

from Xlib import X, Xatom, display as xdisplay, protocol

from harness import BUILD_DIR, DEADLINE, DEMO, Quorvin, wait_until, x_display

SOURCE_DIR = Path(__file__).resolve().parents[2]
MAKE_RELEASE = SOURCE_DIR / "tools" / "make-release"
SECRET_KEY = BUILD_DIR / "demo-secrets" / "minisign.key"
APP_ID = "com.oskvargroup.quorvin"
UPDATE_PORT = 8444
RELEASES_PREFIX = "/storage/v1/object/public/desktop-app-releases/"
MANIFEST_REQUEST = f"GET {RELEASES_PREFIX}latest.json"
NEXT_VERSION = "0.1.12"
# The stand-in for pkexec, and the application built to use it when
# QUORVIN_TEST_PRIVILEGE_PROGRAM names it (the shipped one only ever runs
# /usr/bin/pkexec).
PRIVILEGE_STANDIN = SOURCE_DIR / "tests" / "e2e" / "tools" / "privilege-standin"
PRIVILEGE_TEST_APP = BUILD_DIR / "tests" / "e2e" / "quorvin-privilege-test"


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


def kill_processes_tagged(tag):
    """Kills every process whose environment holds `tag` (a variable that
    every process of one test's unprivileged session inherits): the
    applications, their web processes, the session's bus and whatever it
    started. Root may read any process's environment."""
    needle = tag.encode()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            tagged = needle in (entry / "environ").read_bytes().split(b"\0")
        except OSError:  # gone while we looked
            continue
        if tagged:
            try:
                os.kill(int(entry.name), signal.SIGKILL)
            except ProcessLookupError:
                pass


def workers_idle(pid):
    """Whether every thread of the application's worker pool waits for work.
    The pool's threads are unnamed, so they carry the program's own name like
    the main thread; idle, each sleeps on the pool's condition variable (a
    futex). The update check at start is waited for there: the thread reads
    the check's child process until that ends. Kernels name that wait differently
    ("futex_wait_queue", "__futex_wait"), so any name with "futex" in it
    counts."""
    tasks = Path(f"/proc/{pid}/task")
    try:
        own_name = (tasks / str(pid) / "comm").read_text()
        workers = [task for task in tasks.iterdir()
                   if task.name != str(pid) and (task / "comm").read_text() == own_name]
        return bool(workers) and all("futex" in (task / "wchan").read_text() for task in workers)
    except FileNotFoundError:  # a thread ended while we looked
        return False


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


class PrivilegeStandIn:
    """The administrator's side of the stand-in pkexec: receives each
    command line with its standard input and, with consent, runs it as root
    with pkexec's minimal environment; without, answers 126 as pkexec does
    when the user cancels the prompt. Records every call."""

    def __init__(self, directory, consent=True):
        self.socket_path = Path(directory) / "privilege.sock"
        self.consent = consent
        self.calls = []
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(str(self.socket_path))
        os.chmod(self.socket_path, 0o666)  # the unprivileged user connects
        self.listener.listen()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def env(self):
        return {"QUORVIN_TEST_PRIVILEGE_PROGRAM": str(PRIVILEGE_STANDIN),
                "QUORVIN_TEST_PRIVILEGE_SOCKET": str(self.socket_path)}

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:  # stopped
                return
            with connection:
                message, fds, _, _ = socket.recv_fds(connection, 1 << 20, 1)
                while chunk := connection.recv(1 << 20):
                    message += chunk
                argv = json.loads(message)
                call = {"argv": argv, "status": 126, "stderr": ""}
                try:
                    if self.consent and fds:
                        done = subprocess.run(argv, stdin=fds[0], capture_output=True, text=True, timeout=DEADLINE,
                                              env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"})
                        call.update(status=done.returncode, stderr=done.stderr)
                finally:
                    for fd in fds:
                        os.close(fd)
                    self.calls.append(call)
                    connection.sendall(str(call["status"]).encode())

    def stop(self):
        try:
            self.listener.shutdown(socket.SHUT_RDWR)  # wakes the accept
        except OSError:
            pass
        self.listener.close()
        self.thread.join(DEADLINE)


class UnprivilegedSession:
    """A desktop session of the user nobody on the test's X display: a
    private home, a copy of the display's cookie it may read, and a session
    bus of its own (the test's bus accepts only root). Every process started
    in it carries a tag in its environment, so that all of them, started by
    the desktop, a relaunch or the bus, are killed at the end."""

    # A session bus that starts no services: nothing but the application
    # talks on it.
    BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={directory}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

    def __init__(self):
        self.tag = f"QUORVIN_E2E_SESSION={uuid.uuid4().hex}"
        self.apps = []
        self.home = Path(tempfile.mkdtemp(prefix="quorvin-nobody-"))
        os.chmod(self.home, 0o700)
        os.chown(self.home, NOBODY_UID, NOBODY_GID)
        environment = {
            "PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.home / "data"), "XDG_CACHE_HOME": str(self.home / "cache"),
            "XDG_CONFIG_HOME": str(self.home / "config"), "DISPLAY": os.environ["DISPLAY"],
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1", "NO_AT_BRIDGE": "1", "GDK_BACKEND": "x11", "GDK_SCALE": "1",
        }
        if "XAUTHORITY" in os.environ:
            cookie = self.home / ".Xauthority"
            shutil.copyfile(os.environ["XAUTHORITY"], cookie)
            os.chown(cookie, NOBODY_UID, NOBODY_GID)
            environment["XAUTHORITY"] = str(cookie)
        name, value = self.tag.split("=", 1)
        environment[name] = value
        self.env = environment
        config = self.home / "bus.conf"
        config.write_text(self.BUS_CONFIG.format(directory=self.home))
        self.bus = subprocess.Popen(as_nobody("dbus-daemon", f"--config-file={config}", "--nofork",
                                              "--print-address=1"),
                                    env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        address = self.bus.stdout.readline().strip()
        if not address:
            self.close()
            raise AssertionError("the unprivileged session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def start(self, executable, env_extra=None):
        app = UnprivilegedQuorvin(self, executable, env_extra)
        self.apps.append(app)
        return app

    def close(self):
        for app in self.apps:
            app.kill()
        kill_processes_tagged(self.tag)
        self.bus.wait(DEADLINE)
        shutil.rmtree(self.home, ignore_errors=True)


NOBODY_UID = 65534
NOBODY_GID = 65534


def as_nobody(*command):
    return ["setpriv", f"--reuid={NOBODY_UID}", f"--regid={NOBODY_GID}", "--clear-groups", "--", *map(str, command)]


class UnprivilegedQuorvin(Quorvin):
    """A run of an installed Quorvin as nobody, its standard error in a file
    that the relaunched process inherits and the test reads as they run."""

    def __init__(self, session, executable, env_extra=None):
        self.stderr_path = Path(tempfile.mkstemp(prefix="quorvin-stderr-")[1])
        with open(self.stderr_path, "wb") as stderr:
            # setpriv replaces itself with the application: the pid is its.
            self.process = subprocess.Popen(as_nobody(executable), env=dict(session.env, **(env_extra or {})),
                                            start_new_session=True, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=stderr)
        self._stderr_reader = None
        self.display = x_display()
        self._window = None

    def updater_lines(self):
        return [line for line in self.stderr_path.read_text(errors="replace").splitlines()
                if line.startswith("[updater]")]

    def kill(self):
        super().kill()
        self.stderr_path.unlink(missing_ok=True)
