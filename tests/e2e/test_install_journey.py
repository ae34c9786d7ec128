"""The per-user install, end to end: a release of this build unpacked and
registered as the README says; `gio open` of a quorvin: link, as a browser
hands it over at the end of a sign-in, reaches the demo service's sign-in
callback page, whether the application is running or not."""
import pytest

from harness import WAYLAND

from installs import DesktopStartedApp, desktop, install_per_user, kill_processes_in, make_release, stage


@pytest.fixture
def installed(tmp_path, home):
    package = make_release(stage(tmp_path / "stage"), tmp_path / "release")
    installed = install_per_user(package, home)
    yield installed
    kill_processes_in(installed)


def callbacks(service):
    return [line for line in service.requests() if line.startswith("GET /auth/callback")]


@pytest.mark.skipif(WAYLAND, reason="finds the processes the desktop starts by their X windows")
def test_a_sign_in_link_reaches_the_installed_app(installed, home, service_factory, started_apps):
    service = service_factory()
    executable = installed / "quorvin"

    # Not running: the link starts the application, which routes it.
    desktop(home, "open", "quorvin://auth/callback?code=first-start")
    app = DesktopStartedApp(executable)
    started_apps.append(app)
    service.wait_for_request("GET /auth/callback?code=first-start")

    # Running: the link goes to the running instance; the process the
    # desktop starts for it hands it over and ends.
    desktop(home, "open", "quorvin://auth/callback?code=while-running")
    service.wait_for_request("GET /auth/callback?code=while-running")
    assert callbacks(service) == ["GET /auth/callback?code=first-start", "GET /auth/callback?code=while-running"]
    assert app.alive()
    app.close()
