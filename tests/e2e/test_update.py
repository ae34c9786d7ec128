"""Self-update at start, end to end: an installed 0.1.11 in a private install
root asks the local update server, installs the 0.1.12 package the release
tool made and signed with the demo key, and relaunches into it."""
import base64
import json
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

import pytest

from harness import BUILD_DIR, DEADLINE, DEMO, QUORVIN, WAYLAND, wait_until

SOURCE_DIR = Path(__file__).resolve().parents[2]
MAKE_RELEASE = SOURCE_DIR / "tools" / "make-release"
SECRET_KEY = BUILD_DIR / "demo-secrets" / "minisign.key"
UPDATE_PORT = 8444
RELEASES_PREFIX = "/storage/v1/object/public/desktop-app-releases/"
MANIFEST_REQUEST = f"GET {RELEASES_PREFIX}latest.json"
FAILURE_PREFIX = "[updater] check failed: "
MARKER = ".quorvin-install-root"

# The "0.1.12" release: a program with the application's file name that
# says it was started, with which arguments, into the file the test watches.
NEW_RELEASE_PROGRAM = """#!/bin/sh
printf '0.1.12 started%s\\n' "$*" > "$QUORVIN_TEST_STARTED"
"""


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


def stderr_lines(app):
    return app.stderr_path.read_text(errors="replace").splitlines()


def workers_idle(pid):
    """Whether every thread of the application's worker pool waits for work.
    The pool's threads are unnamed, so they carry the program's own name like
    the main thread; idle, each sleeps on the pool's condition variable (a
    futex). The update check at start runs there, in the network or parsing
    or printing until it is done."""
    tasks = Path(f"/proc/{pid}/task")
    try:
        own_name = (tasks / str(pid) / "comm").read_text()
        workers = [task for task in tasks.iterdir()
                   if task.name != str(pid) and (task / "comm").read_text() == own_name]
        return bool(workers) and all((task / "wchan").read_text().startswith("futex") for task in workers)
    except FileNotFoundError:  # a thread ended while we looked
        return False


@pytest.fixture
def release(tmp_path):
    """An install root holding this build as 0.1.11, and a release directory
    for the update server."""
    install_root = tmp_path / "installed" / "quorvin-app"
    install_root.mkdir(parents=True)
    shutil.copy2(QUORVIN, install_root / "quorvin")
    (install_root / MARKER).write_text("")
    new_tree = tmp_path / "new" / "quorvin-app"
    new_tree.mkdir(parents=True)
    (new_tree / "quorvin").write_text(NEW_RELEASE_PROGRAM)
    (new_tree / "quorvin").chmod(0o755)
    releases = tmp_path / "releases"
    subprocess.run([str(MAKE_RELEASE), "--app-dir", str(new_tree), "--version", "0.1.12",
                    "--secret-key", str(SECRET_KEY), "--out", str(releases),
                    "--base-url", f"https://localhost:{UPDATE_PORT}{RELEASES_PREFIX}"],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return install_root, releases, tmp_path / "started"


@pytest.fixture
def update_server_factory():
    servers = []

    def start(directory):
        server = UpdateServer(directory)
        servers.append(server)
        return server

    yield start
    for server in servers:
        server.stop()


@pytest.fixture
def installed_app_factory(app_factory, tmp_path):
    """Runs the Quorvin installed in `install_root`, its stderr in a file so
    that it can be read while the process runs."""
    def start(install_root, env_extra):
        stderr_path = Path(tempfile.mkstemp(prefix="quorvin-stderr-", dir=tmp_path)[1])
        with open(stderr_path, "wb") as stderr:
            app = app_factory(program=install_root / "quorvin", env=env_extra, stderr=stderr)
        app.stderr_path = stderr_path
        return app

    return start


def test_an_installed_quorvin_updates_itself_and_relaunches(release, service_factory, update_server_factory,
                                                            installed_app_factory):
    install_root, releases, started = release
    service_factory()
    server = update_server_factory(releases)
    app = installed_app_factory(install_root, {"QUORVIN_TEST_STARTED": str(started)})

    wait_until(started.exists, "the relaunched 0.1.12")
    assert started.read_text() == "0.1.12 started\n"
    # The old process ended the ordinary way, with status 0, and printed nothing.
    assert app.wait() == 0
    assert not [line for line in stderr_lines(app) if line.startswith("[updater]")]
    assert MANIFEST_REQUEST in server.requests()
    # The install root holds the new tree, marker included, and nothing was
    # left beside it.
    assert (install_root / "quorvin").read_text() == NEW_RELEASE_PROGRAM
    assert (install_root / MARKER).is_file()
    assert sorted(p.name for p in install_root.parent.iterdir()) == ["quorvin-app"]


def test_a_bad_signature_leaves_one_line_and_0_1_11_running(release, service_factory, update_server_factory,
                                                           installed_app_factory, tmp_path):
    install_root, releases, started = release
    # A signature by the same key over other bytes.
    other = tmp_path / "other"
    other.write_bytes(b"not the package")
    subprocess.run(["minisign", "-S", "-s", str(SECRET_KEY), "-m", str(other)], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    bad_signature = base64.b64encode((tmp_path / "other.minisig").read_bytes()).decode()
    manifest = json.loads((releases / "latest.json").read_text())
    for entry in manifest["platforms"].values():
        entry["signature"] = bad_signature
    (releases / "latest.json").write_text(json.dumps(manifest))
    installed_before = (install_root / "quorvin").read_bytes()

    service_factory()
    server = update_server_factory(releases)
    app = installed_app_factory(install_root, {"QUORVIN_TEST_STARTED": str(started)})

    lines = wait_until(lambda: [l for l in stderr_lines(app) if l.startswith(FAILURE_PREFIX)], "the failure line")
    assert lines == [FAILURE_PREFIX + "The signature verification failed"]
    assert MANIFEST_REQUEST in server.requests()
    # Still 0.1.11, with its window, and nothing replaced.
    assert app.process.poll() is None
    if not WAYLAND:  # no window to see there; the process is still running
        assert app.window() is not None
    assert not started.exists()
    assert (install_root / "quorvin").read_bytes() == installed_before
    assert sorted(p.name for p in install_root.parent.iterdir()) == ["quorvin-app"]
    app.request_close()
    assert app.wait() == 0
    assert [l for l in stderr_lines(app) if l.startswith("[updater]")] == lines


def test_the_running_version_announced_prints_nothing(release, service_factory, update_server_factory,
                                                      installed_app_factory):
    install_root, releases, started = release
    manifest = json.loads((releases / "latest.json").read_text())
    manifest["version"] = "0.1.11"
    (releases / "latest.json").write_text(json.dumps(manifest))

    service_factory()
    server = update_server_factory(releases)
    app = installed_app_factory(install_root, {"QUORVIN_TEST_STARTED": str(started)})
    if not WAYLAND:
        app.window()
    wait_until(lambda: MANIFEST_REQUEST in server.requests(), "the manifest request")
    # The check has finished (and printed whatever it was going to) once the
    # worker that ran it is back waiting for work.
    wait_until(lambda: workers_idle(app.process.pid), "the update check to finish")
    app.request_close()
    assert app.wait() == 0
    assert not [l for l in stderr_lines(app) if l.startswith("[updater]")]
    assert not started.exists()


@pytest.mark.parametrize("announced, installs", [("0.1.12", True), ("0.2.0", False)])
def test_the_executable_is_its_own_privileged_step(release, announced, installs):
    """What pkexec runs in the system-wide layout: the installed executable
    with --quorvin-privileged-install, the package on standard input. It
    checks the package against the key compiled into it and the announced
    version, then swaps the tree in, or leaves the old one."""
    install_root, releases, _ = release
    package = next(releases.glob("*.tar.gz"))
    signature = base64.b64encode(Path(f"{package}.minisig").read_bytes()).decode()
    old_tree = (install_root / "quorvin").read_bytes()
    with package.open("rb") as stdin:
        done = subprocess.run([str(install_root / "quorvin"), "--quorvin-privileged-install", str(install_root),
                               signature, announced],
                              stdin=stdin, capture_output=True, text=True, timeout=DEADLINE)
    if installs:
        assert done.returncode == 0, done.stderr
        assert (install_root / "quorvin").read_text() == NEW_RELEASE_PROGRAM
    else:
        assert done.returncode == 1
        assert done.stderr == ("quorvin: privileged install: The update package is version 0.1.12, but the "
                               "release manifest announces 0.2.0; nothing was installed\n")
        assert (install_root / "quorvin").read_bytes() == old_tree
    assert sorted(p.name for p in install_root.parent.iterdir()) == ["quorvin-app"]
