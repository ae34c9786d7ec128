"""The update's polkit action, read by a real polkit authority: a private
system bus and polkitd in a mount namespace of the test's own (so the
machine's polkit folders are untouched), with `register-desktop --system`
run as an administrator runs it. A rule of the test's grants the action
alone to the user nobody without a password, so pkexec runs the step as
root only when it picked the action, which it does by the executable's
path; every other program still needs the administrator's password,
which nobody can give here. Needs root, as CI has, and polkitd."""
import os
import shutil
import tempfile
from pathlib import Path

import pytest

from conftest import APP_ID, SOURCE_DIR, run

SANDBOX = SOURCE_DIR / "tests/packaging/polkit-sandbox"
ACTION = f"{APP_ID}.update"
GRANT = f"""polkit.addRule(function(action, subject) {{
  if (action.id == "{ACTION}" && subject.user == "nobody") return polkit.Result.YES;
}});
"""

pytestmark = [
    pytest.mark.skipif(os.geteuid() != 0, reason="a polkit authority of the test's own needs root"),
    pytest.mark.skipif(not Path("/usr/lib/polkit-1/polkitd").exists(), reason="needs polkitd (package polkitd)"),
]


@pytest.fixture
def install(staged):
    """A system-wide install that only root may change, as under /opt."""
    top = Path(tempfile.mkdtemp(prefix="quorvin-polkit-"))
    os.chmod(top, 0o755)
    app = top / "Quorvin"
    shutil.copytree(staged, app, symlinks=True)
    yield top, app
    shutil.rmtree(top)


def sandboxed(top, script):
    scratch = top / "polkit"
    return run(["unshare", "-m", SANDBOX, scratch, "sh", "-c", script])


def test_pkexec_runs_the_step_through_its_own_action(install):
    top, app = install
    step = f"'{app}/quorvin' --quorvin-privileged-install"
    result = sandboxed(top, f"""
        '{app}/register-desktop' --system >/dev/null 2>&1
        printf '%s' '{GRANT}' > /etc/polkit-1/rules.d/10-quorvin-test.rules
        # polkitd reads actions and rules at start and on changes.
        sleep 1
        pkaction --action-id {ACTION} --verbose
        echo "-- the step:"
        setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/pkexec {step} </dev/null 2>&1
        echo "status $?"
        echo "-- another program:"
        setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/pkexec /bin/true </dev/null 2>&1
        echo "status $?"
        echo "-- removed:"
        '{app}/register-desktop' --system --remove >/dev/null 2>&1
        ls /usr/share/polkit-1/actions | grep -c quorvin || true
    """)
    out = result.stdout
    assert result.returncode == 0, out + result.stderr
    action, the_step, another, removed = [part.strip() for part in out.split("-- ")]
    assert "message:           Authentication is required to update Quorvin" in action
    assert f"org.freedesktop.policykit.exec.path -> {app}/quorvin" in action
    assert "org.freedesktop.policykit.exec.argv1 -> --quorvin-privileged-install" in action
    # Granted: the step ran as root, read its empty standard input and
    # refused that, in its own words.
    lines = the_step.splitlines()
    assert lines[1].startswith("quorvin: privileged install: "), the_step
    assert lines[-1] == "status 1", the_step
    # Not granted: the generic action asks for the password, and no one
    # can be asked.
    assert another.splitlines()[-1] == "status 127", another
    assert "authentication agent" in another, another
    assert removed.splitlines()[-1] == "0", removed
