"""The system-wide tarball, end to end: a release unpacked by root into a
root-owned prefix (standing in for /opt), registered for all users with
`register-desktop --system` (into a throwaway data root standing in for
/usr/local/share), then run by an unprivileged user (nobody, with a home
and a session bus of its own, on the test's display) who is offered the
next release. Only the administrator may replace that directory, so the
update goes through the privileged path: the privilege program is a
stand-in that the test controls, which runs the application's own
privileged step as root (it is root here) or refuses as a user who cancels
the prompt."""
import configparser
import os
import shutil
import stat
import subprocess
import tempfile
from pathlib import Path

import pytest

from harness import WAYLAND, wait_until
from installs import (MANIFEST_REQUEST, NEXT_VERSION, PRIVILEGE_TEST_APP, RELEASES_PREFIX, DesktopStartedApp,
                      PrivilegeStandIn, UnprivilegedSession, UpdateServer, kill_processes_in, make_release, stage,
                      workers_idle)

pytestmark = pytest.mark.skipif(WAYLAND, reason="runs the unprivileged session on the test's X display")

FAILURE_PREFIX = "[updater] check failed: "
APP_ID = "com.oskvargroup.quorvin"
PACKAGE_REQUEST = f"GET {RELEASES_PREFIX}Quorvin-{NEXT_VERSION}-"


@pytest.fixture(scope="module")
def made_releases(tmp_path_factory):
    """The 0.1.11 release (the application as shipped, but asking the
    stand-in for consent) and the 0.1.12 release on the update server (the
    application as shipped)."""
    made = tmp_path_factory.mktemp("system-releases")
    old = stage(made / "stage-0.1.11")
    shutil.copy2(PRIVILEGE_TEST_APP, old / "quorvin")
    package = make_release(old, made / "release-0.1.11")
    make_release(stage(made / "stage-0.1.12", next_version=True), made / "served", ["--version", NEXT_VERSION])
    return package, made / "served"


@pytest.fixture
def system_root():
    """A throwaway root that only root may change: /tmp/quorvin-system-*
    with opt/ and usr/local/share/ in it, every level root's, mode 0755."""
    top = Path(tempfile.mkdtemp(prefix="quorvin-system-"))
    os.chmod(top, 0o755)
    (top / "opt").mkdir(mode=0o755)
    (top / "usr/local/share").mkdir(mode=0o755, parents=True)
    yield top
    kill_processes_in(top)
    shutil.rmtree(top)


@pytest.fixture
def system_install(made_releases, system_root):
    """The README's system-wide recipe, run as root, with the throwaway root
    in place of /opt and /usr/local/share."""
    package, _ = made_releases
    subprocess.run(["tar", "-xzf", str(package), "-C", str(system_root / "opt")], check=True)
    installed = system_root / "opt/Quorvin"
    subprocess.run([str(installed / "register-desktop"), "--system", "--data-dir", str(system_root / "usr/local/share")],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return installed


@pytest.fixture
def served(made_releases, tmp_path):
    shutil.copytree(made_releases[1], tmp_path / "served")
    server = UpdateServer(tmp_path / "served")
    yield server, tmp_path / "served"
    server.stop()


@pytest.fixture
def session():
    session = UnprivilegedSession()
    yield session
    session.close()


@pytest.fixture
def standin_factory():
    standins = []
    # A directory the unprivileged user may enter, for the socket.
    directory = Path(tempfile.mkdtemp(prefix="quorvin-privilege-"))
    os.chmod(directory, 0o755)

    def start(consent):
        standin = PrivilegeStandIn(directory, consent)
        standins.append(standin)
        return standin

    yield start
    for standin in standins:
        standin.stop()
    shutil.rmtree(directory)


def ownership(root):
    """(path, uid, gid, whether others may write) of the tree and its top."""
    found = []
    for path in [root, *sorted(root.rglob("*"))]:
        status = path.lstat()
        writable = not stat.S_ISLNK(status.st_mode) and bool(status.st_mode & 0o022)
        found.append((str(path.relative_to(root.parent)), status.st_uid, status.st_gid, writable))
    return found


def root_owned(root):
    return all(uid == 0 and gid == 0 and not writable for _, uid, gid, writable in ownership(root))


def reports(service, key):
    return [line for line in service.requests() if line.startswith(f"GET /echo?{key}=")]


def test_a_user_updates_the_system_wide_install_through_the_privileged_step(system_install, system_root, served,
                                                                           session, standin_factory,
                                                                           service_factory, started_apps):
    installed = system_install
    assert root_owned(installed)
    # Registered for all users, pointing at the install.
    entry = configparser.ConfigParser(interpolation=None)
    entry.read(system_root / "usr/local/share/applications" / f"{APP_ID}.desktop")
    assert entry["Desktop Entry"]["Exec"] == f'"{installed}/quorvin" %u'
    server, _ = served
    standin = standin_factory(consent=True)
    service = service_factory("version.html")

    old = session.start(installed / "quorvin", standin.env())
    wait_until(lambda: "GET /echo?version=0.1.11" in reports(service, "version"), "0.1.11 reporting its version")
    new = DesktopStartedApp(installed / "quorvin", exclude={old.process.pid})
    started_apps.append(new)
    wait_until(lambda: "GET /echo?version=0.1.12" in reports(service, "version"), "0.1.12 reporting its version")
    assert old.wait() == 0

    # One privileged step: the installed executable, run as root with the
    # flag alone (all the prompt's details show); the signature and the
    # package arrive on its standard input.
    assert [call["argv"] for call in standin.calls] == [[str(installed / "quorvin"), "--quorvin-privileged-install"]]
    assert standin.calls[0]["status"] == 0, standin.calls[0]["stderr"]
    # The directory is the 0.1.12 release, root's alone, and nothing was
    # left beside it.
    assert b"quorvin-build-version=0.1.12" in (installed / "quorvin").read_bytes()
    assert root_owned(installed)
    assert sorted(p.name for p in installed.parent.iterdir()) == ["Quorvin"]
    # The relaunched 0.1.12 runs as the same user and finds nothing newer.
    assert os.stat(f"/proc/{new.pid}").st_uid == 65534
    wait_until(lambda: server.requests().count(MANIFEST_REQUEST) == 2, "0.1.12's manifest request")
    wait_until(lambda: workers_idle(new.pid), "0.1.12's update check to finish")
    new.close()
    assert old.updater_lines() == []
    assert len([r for r in server.requests() if r.startswith(PACKAGE_REQUEST)]) == 1


@pytest.mark.parametrize("privilege, line, downloads", [
    # The user cancels the administrator's prompt.
    ("refused", "Failed to move the new app into place: the request for the administrator's password was "
                "dismissed; nothing was installed", True),
    # The real pkexec where no polkit authority runs (no system bus here,
    # as in a container or a minimal system).
    ("no authority", "Failed to move the new app into place: no polkit authority is running, so nobody could be "
                     "asked for the administrator's password; nothing was installed", True),
    # No privilege program at all: said once, before anything is fetched.
    ("missing", "Updating `{root}` needs administrator rights, and `{missing}` is not installed (Debian package "
                "pkexec); install it, or update this copy by installing the new release by hand", False),
])
def test_without_the_administrators_consent_one_line_and_0_1_11_keeps_running(
        privilege, line, downloads, system_install, system_root, served, session, standin_factory,
        service_factory):
    installed = system_install
    server, _ = served
    before = ownership(installed), (installed / "quorvin").read_bytes()
    missing = system_root / "usr/bin/pkexec"
    if privilege == "refused":
        standin = standin_factory(consent=False)
        env = standin.env()
    elif privilege == "no authority":
        if Path("/run/dbus/system_bus_socket").exists():
            pytest.skip("a system bus runs here, and with it perhaps a polkit authority")
        standin = None
        env = {"QUORVIN_TEST_PRIVILEGE_PROGRAM": "/usr/bin/pkexec"}
    else:
        standin = None
        env = {"QUORVIN_TEST_PRIVILEGE_PROGRAM": str(missing)}
    service_factory()

    app = session.start(installed / "quorvin", env)
    expected = FAILURE_PREFIX + line.format(root=installed, missing=missing)
    assert wait_until(app.updater_lines, "the updater's line") == [expected]
    assert app.window() is not None
    wait_until(lambda: workers_idle(app.process.pid), "the update check to finish")
    assert app.updater_lines() == [expected]
    app.request_close()
    assert app.wait() == 0
    assert app.updater_lines() == [expected]
    assert any(r.startswith(PACKAGE_REQUEST) for r in server.requests()) == downloads
    if standin:
        assert [call["argv"][1] for call in standin.calls] == ["--quorvin-privileged-install"]
    assert (ownership(installed), (installed / "quorvin").read_bytes()) == before
    assert sorted(p.name for p in installed.parent.iterdir()) == ["Quorvin"]
