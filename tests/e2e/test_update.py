"""Self-update at start, end to end, with real releases: the installed
0.1.11 (this build, unpacked and registered as the README says) finds the
0.1.12 (this build's code as the next version, made by the release tool on
the demo update server), installs it, and relaunches into it."""
import base64
import json
import shutil
import socket
import subprocess
import tempfile
from pathlib import Path

import pytest

from harness import DEADLINE, WAYLAND, Quorvin, wait_until, x_display
from installs import (MANIFEST_REQUEST, NEXT_VERSION, RELEASES_PREFIX, SECRET_KEY, DesktopStartedApp, UpdateServer,
                      UPDATE_PORT, desktop, install_per_user, kill_processes_in, make_release, stage,
                      workers_idle)

FAILURE_PREFIX = "[updater] check failed: "
MARKER = ".quorvin-install-root"


@pytest.fixture(scope="module")
def made_releases(tmp_path_factory):
    """The 0.1.11 package and the 0.1.12 release, made once for the file."""
    made = tmp_path_factory.mktemp("releases")
    package = make_release(stage(made / "stage-0.1.11"), made / "release-0.1.11")
    make_release(stage(made / "stage-0.1.12", next_version=True), made / "served", ["--version", NEXT_VERSION])
    return package, made / "served"


@pytest.fixture
def releases(made_releases, tmp_path, home):
    """The installed 0.1.11 and the directory the update server serves,
    holding the 0.1.12 release (a copy a test may change)."""
    package, served = made_releases
    installed = install_per_user(package, home)
    shutil.copytree(served, tmp_path / "served")
    yield installed, tmp_path / "served"
    kill_processes_in(installed)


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


class InstalledQuorvin(Quorvin):
    """A run of an installed Quorvin, its stderr in a file so that it can be
    read while the process runs."""

    def __init__(self, home, executable, env_extra=None):
        self.stderr_path = Path(tempfile.mkstemp(prefix="quorvin-stderr-")[1])
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen([str(executable)], env=dict(home.env, **(env_extra or {})),
                                            start_new_session=True, stdout=subprocess.DEVNULL, stderr=stderr)
        self.display = x_display()
        self._window = None

    def wait(self, timeout=DEADLINE):
        try:
            return self.process.wait(timeout)
        finally:
            if self.display:
                self.display.close()

    def updater_lines(self):
        return [line for line in self.stderr_path.read_text(errors="replace").splitlines()
                if line.startswith("[updater]")]

    def expect_only_updater_line(self, line):
        """The run writes `line` and no other updater line, keeps its window
        and ends with status 0 when closed."""
        assert wait_until(self.updater_lines, "the updater's line") == [line]
        if not WAYLAND:  # no window to see there; the process is still running
            assert self.window() is not None
        self.request_close()
        assert self.wait() == 0
        assert self.updater_lines() == [line]


@pytest.fixture
def installed_app_factory(home):
    apps = []

    def start(executable, env_extra=None):
        app = InstalledQuorvin(home, executable, env_extra)
        apps.append(app)
        return app

    yield start
    for app in apps:
        app.kill()
        app.stderr_path.unlink(missing_ok=True)


def reports(service, key):
    return [line for line in service.requests() if line.startswith(f"GET /echo?{key}=")]


@pytest.mark.skipif(WAYLAND, reason="finds the processes the desktop starts by their X windows")
def test_the_installed_app_updates_itself_and_relaunches_anew(releases, home, service_factory, update_server_factory,
                                                               started_apps):
    installed, served = releases
    package_request = f"GET {RELEASES_PREFIX}Quorvin-{NEXT_VERSION}-"
    service = service_factory("version.html")
    server = update_server_factory(served)

    # Started by a sign-in link: the old process routes it once; the new
    # release must be started anew, without it.
    desktop(home, "open", "quorvin://auth/callback?code=once")
    old = DesktopStartedApp(installed / "quorvin")
    started_apps.append(old)
    service.wait_for_request("GET /auth/callback?code=once")
    wait_until(lambda: any(r.startswith(package_request) for r in server.requests()), "the package download")

    new = DesktopStartedApp(installed / "quorvin", exclude={old.pid})
    started_apps.append(new)
    wait_until(lambda: "GET /echo?version=0.1.12" in reports(service, "version"), "0.1.12 reporting its version")
    wait_until(lambda: not old.alive(), "the old process to end")
    # The directory holds the new release, marker included, and nothing was
    # left beside it.
    assert b"quorvin-build-version=0.1.12" in (installed / "quorvin").read_bytes()
    assert "quorvin" in (installed / MARKER).read_text().splitlines()
    assert sorted(p.name for p in installed.parent.iterdir()) == ["Quorvin"]
    new.close()
    assert [r for r in service.requests() if r.startswith("GET /auth/callback")] == ["GET /auth/callback?code=once"]

    # The registered desktop entry still starts it, now as 0.1.12, and
    # 0.1.12 finds nothing newer.
    before = len(server.requests())
    desktop(home, "launch", str(home.root / "data/applications/com.oskvargroup.quorvin.desktop"))
    again = DesktopStartedApp(installed / "quorvin")
    started_apps.append(again)
    wait_until(lambda: reports(service, "version").count("GET /echo?version=0.1.12") == 2, "0.1.12 started again")
    wait_until(lambda: MANIFEST_REQUEST in server.requests()[before:], "its manifest request")
    again.close()
    assert not any(r.startswith(package_request) for r in server.requests()[before:])


def test_a_relaunched_copy_offered_the_same_release_again_does_not_install_it(releases, home, service_factory,
                                                                              update_server_factory,
                                                                              installed_app_factory):
    """The loop guard: this process was started by a relaunch into 0.1.12,
    yet reports 0.1.11 (a mislabelled release) and is offered 0.1.12 again."""
    installed, served = releases
    service_factory("version.html")
    server = update_server_factory(served)
    app = installed_app_factory(installed / "quorvin", {"QUORVIN_RELAUNCHED_INTO": NEXT_VERSION})
    line = FAILURE_PREFIX + "release 0.1.12 was installed and started, but it reports version 0.1.11; " \
                            "not installing it again"
    app.expect_only_updater_line(line)
    assert not any(r.startswith(f"GET {RELEASES_PREFIX}Quorvin-") for r in server.requests())
    assert b"quorvin-build-version=0.1.11" in (installed / "quorvin").read_bytes()


def test_a_bad_signature_leaves_one_line_and_0_1_11_running(releases, home, service_factory, update_server_factory,
                                                           installed_app_factory, tmp_path):
    installed, served = releases
    # A signature by the same key over other bytes.
    other = tmp_path / "other"
    other.write_bytes(b"not the package")
    subprocess.run(["minisign", "-S", "-s", str(SECRET_KEY), "-m", str(other), "-t", f"version:{NEXT_VERSION}"], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    bad_signature = base64.b64encode((tmp_path / "other.minisig").read_bytes()).decode()
    manifest = json.loads((served / "latest.json").read_text())
    for entry in manifest["platforms"].values():
        entry["signature"] = bad_signature
    (served / "latest.json").write_text(json.dumps(manifest))
    installed_before = (installed / "quorvin").read_bytes()

    service_factory()
    server = update_server_factory(served)
    app = installed_app_factory(installed / "quorvin")
    line = FAILURE_PREFIX + "The signature verification failed"
    app.expect_only_updater_line(line)
    assert MANIFEST_REQUEST in server.requests()
    assert (installed / "quorvin").read_bytes() == installed_before
    assert sorted(p.name for p in installed.parent.iterdir()) == ["Quorvin"]


def test_the_running_version_announced_prints_nothing(releases, home, service_factory, update_server_factory,
                                                      installed_app_factory):
    installed, served = releases
    manifest = json.loads((served / "latest.json").read_text())
    manifest["version"] = "0.1.11"
    (served / "latest.json").write_text(json.dumps(manifest))

    service_factory()
    server = update_server_factory(served)
    app = installed_app_factory(installed / "quorvin")
    if not WAYLAND:
        app.window()
    wait_until(lambda: MANIFEST_REQUEST in server.requests(), "the manifest request")
    # The check has finished (and printed whatever it was going to) once the
    # worker that ran it is back waiting for work.
    wait_until(lambda: workers_idle(app.process.pid), "the update check to finish")
    app.request_close()
    assert app.wait() == 0
    assert app.updater_lines() == []


def test_a_package_managed_install_leaves_updates_to_the_package_manager(made_releases, tmp_path, home,
                                                                         service_factory, update_server_factory,
                                                                         installed_app_factory):
    """The .deb's files belong to the package manager: the application
    says so in one line and does not even ask for the manifest."""
    out = tmp_path / "release"
    subprocess.run([str(Path(__file__).resolve().parents[2] / "tools/make-release"),
                    "--app-dir", str(stage(tmp_path / "stage")), "--secret-key", str(SECRET_KEY), "--out", str(out),
                    "--base-url", f"https://localhost:8444{RELEASES_PREFIX}"],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    root = tmp_path / "root"
    subprocess.run(["dpkg-deb", "-x", str(next(out.glob("*.deb"))), str(root)], check=True)
    _, served = made_releases
    before = sorted(str(p) for p in root.rglob("*"))

    service_factory()
    server = update_server_factory(served)
    app = installed_app_factory(root / "usr/bin/quorvin")
    line = "[updater] self-update is off: the system's package manager installed this copy and updates it"
    app.expect_only_updater_line(line)
    assert MANIFEST_REQUEST not in server.requests()
    assert sorted(str(p) for p in root.rglob("*")) == before


@pytest.mark.parametrize("release, installs", [("0.1.12", True), ("0.1.11", False)])
def test_the_executable_is_its_own_privileged_step(made_releases, releases, release, installs):
    """What pkexec runs in the system-wide layout: the installed executable
    with --quorvin-privileged-install and nothing else; the signature line,
    then the package, on standard input. It replaces the directory it lies
    in, after checking the package against the key compiled into it and its
    signed version against its own: the release it already is stays."""
    installed, served = releases
    package = next(served.glob("*.tar.gz")) if release == NEXT_VERSION else made_releases[0]
    signature = base64.b64encode(Path(f"{package}.minisig").read_bytes())
    old_tree = (installed / "quorvin").read_bytes()
    done = subprocess.run([str(installed / "quorvin"), "--quorvin-privileged-install"],
                          input=signature + b"\n" + package.read_bytes(), capture_output=True, timeout=DEADLINE)
    if installs:
        assert done.returncode == 0, done.stderr
        assert b"quorvin-build-version=0.1.12" in (installed / "quorvin").read_bytes()
    else:
        assert done.returncode == 1
        assert done.stderr.decode() == ("quorvin: privileged install: The update package is version 0.1.11, which is "
                                        "not newer than the installed version 0.1.11; nothing was installed\n")
        assert (installed / "quorvin").read_bytes() == old_tree
    assert sorted(p.name for p in installed.parent.iterdir()) == ["Quorvin"]


def update_check_children(app):
    """The application's update-check child processes."""
    found = []
    for pid in app.descendants():
        try:
            if b"--quorvin-update-check" in Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0"):
                found.append(pid)
        except OSError:
            continue
    return found


def child_ended(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def test_the_update_check_runs_in_a_child_that_ends_with_the_application(releases, home, service_factory,
                                                                          installed_app_factory):
    """The check runs in a child process; a server that takes the connection
    and never answers keeps it waiting, and killing the application ends
    that child too, so a second start never meets a first one's check still
    installing."""
    installed, _ = releases
    service_factory()
    with socket.socket() as silent:
        silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        silent.bind(("127.0.0.1", UPDATE_PORT))
        silent.listen()
        app = installed_app_factory(installed / "quorvin")
        children = wait_until(lambda: update_check_children(app), "the update check's child process")
        connection, _ = silent.accept()  # the child is now waiting for an answer
        with connection:
            app.process.kill()
            app.process.wait(DEADLINE)
            # Left alone, the child would wait 30 seconds for the handshake
            # before giving up: it must be gone well before that.
            wait_until(lambda: child_ended(children[0]), "the child to end with the application", timeout=10)
