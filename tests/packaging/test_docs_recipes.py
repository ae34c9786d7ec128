"""The recipes of README.md and docs/releasing.md, run exactly as written
(every shell block marked `<!-- recipe: NAME -->`), in a scratch folder
where `build` is this build tree and `tools` the project's tools: the docs
cannot drift from the tools."""
import json
import os
import re
import subprocess
import textwrap

from conftest import APP_ID, BUILD_DIR, SOURCE_DIR, VERSION, run

ARCH = subprocess.run(["uname", "-m"], capture_output=True, text=True, check=True).stdout.strip()
NEXT_VERSION = "0.1.12"
UPDATES = "https://updates.example.com/storage/v1/object/public/desktop-app-releases"


def recipes(document):
    text = (SOURCE_DIR / document).read_text()
    found = {}
    for match in re.finditer(r"<!-- recipe: (\S+) -->\s*\n([ \t]*)```sh\n(.*?)\n[ \t]*```", text, re.S):
        found[match.group(1)] = textwrap.dedent(match.group(2) + match.group(3))
    return found


def run_recipe(script, cwd, env, stdin=""):
    result = subprocess.run(["sh", "-eu", "-c", script], cwd=cwd, env=env, input=stdin, capture_output=True,
                            text=True)
    assert result.returncode == 0, f"{script}\n{result.stdout}\n{result.stderr}"
    return result


def workspace(tmp_path):
    work = tmp_path / "work"
    work.mkdir()
    (work / "build").symlink_to(BUILD_DIR)
    (work / "tools").symlink_to(SOURCE_DIR / "tools")
    return work


def clone(tmp_path):
    """A folder that stands for a fresh clone: every tracked top-level entry
    of the repository, linked, and no build tree."""
    work = tmp_path / "clone"
    work.mkdir()
    tracked = run(["git", "-C", SOURCE_DIR, "ls-files"]).stdout.splitlines()
    for name in sorted({path.split("/", 1)[0] for path in tracked} or {p.name for p in SOURCE_DIR.iterdir()}):
        (work / name).symlink_to(SOURCE_DIR / name)
    return work


# The key's password, as a release job has it: in a file of its own.
PASSWORD = "the release key's password"


def password_file(directory):
    path = directory / "key-password"
    path.write_text(PASSWORD + "\n")
    path.chmod(0o600)
    return path


def test_the_readme_release_and_per_user_install(tmp_path, private_home):
    home, env = private_home
    steps = recipes("README.md")
    assert set(steps) == {"release", "per-user"}
    work = workspace(tmp_path)
    env = dict(env, QUORVIN_KEY_PASSWORD_FILE=str(password_file(tmp_path)))
    # minisign asks for the new key's password twice.
    run_recipe(steps["release"], work, env, stdin=f"{PASSWORD}\n{PASSWORD}\n")

    release = work / "release"
    package = f"Quorvin-{VERSION}-linux-{ARCH}.tar.gz"
    manifest = json.loads((release / "latest.json").read_text())
    assert manifest["version"] == VERSION
    assert manifest["platforms"][f"linux-{ARCH}-app"]["url"] == f"{UPDATES}/{package}"
    assert run(["minisign", "-V", "-H", "-q", "-p", work / "minisign.pub", "-m", release / package]).returncode == 0
    assert any(p.name.endswith(".deb") for p in release.iterdir())
    # The key made by the recipe has a password: without it, nothing signs.
    unsigned = run([SOURCE_DIR / "tools/make-release", "--app-dir", work / "stage", "--secret-key",
                    work / "minisign.key", "--no-deb", "--base-url", UPDATES, "--out", tmp_path / "unsigned"])
    assert unsigned.returncode != 0 and not (tmp_path / "unsigned").exists()

    run_recipe(steps["per-user"], release, env)
    app = home / "Applications" / "Quorvin"
    assert os.access(app / "quorvin", os.X_OK)
    entry = home / ".local/share/applications" / f"{APP_ID}.desktop"
    assert f'Exec="{app}/quorvin" %u' in entry.read_text().splitlines()
    handler = run(["gio", "mime", "x-scheme-handler/quorvin"], env=env).stdout
    assert f"{APP_ID}.desktop" in handler.splitlines()[0]


def test_the_release_guide_runs_as_written(tmp_path, private_home):
    """The guide's two blocks, in a fresh clone, as a deployer runs them:
    the key (with a password), then one block that configures the release
    build with the deployer's values and the version, builds it, stages it
    and makes the release, the password read from a file. The build is
    real, so it takes minutes; it builds nothing but what ships."""
    _, env = private_home
    steps = recipes("docs/releasing.md")
    assert set(steps) == {"key", "release"}
    work = clone(tmp_path)
    # The machine is shared: at most six compilers at once.
    env = dict(env, QUORVIN_KEY_PASSWORD_FILE=str(password_file(tmp_path)),
               CMAKE_BUILD_PARALLEL_LEVEL=str(min(6, os.cpu_count() or 1)))
    run_recipe(steps["key"], work, env, stdin=f"{PASSWORD}\n{PASSWORD}\n")
    run_recipe(steps["release"], work, env)

    release = work / f"release-{NEXT_VERSION}"
    package = f"Quorvin-{NEXT_VERSION}-linux-{ARCH}.tar.gz"
    deb_arch = {"x86_64": "amd64", "aarch64": "arm64"}.get(ARCH, ARCH)
    assert sorted(p.name for p in release.iterdir()) == sorted(
        [package, package + ".minisig", "latest.json", f"quorvin_{NEXT_VERSION}_{deb_arch}.deb",
         f"quorvin-{NEXT_VERSION}-linux-{ARCH}.debug"])
    manifest = json.loads((release / "latest.json").read_text())
    assert (manifest["version"], manifest["notes"]) == (NEXT_VERSION, "What changed")
    assert manifest["platforms"][f"linux-{ARCH}"]["url"] == f"{UPDATES}/{package}"
    assert run(["minisign", "-V", "-H", "-q", "-p", work / "quorvin-release.pub", "-m",
                release / package]).returncode == 0
    control = run(["dpkg-deb", "-f", release / f"quorvin_{NEXT_VERSION}_{deb_arch}.deb", "Maintainer"]).stdout
    assert control.strip() == "Example Releases <releases@example.com>"

    # What was built: the deployer's values and the version compiled in, the
    # distribution's hardening, and no test, benchmark or fuzzer.
    stage = work / f"stage-{NEXT_VERSION}"
    executable = (stage / "quorvin").read_bytes()
    assert f"quorvin-build-version={NEXT_VERSION}".encode() in executable
    assert b"https://app.example.com" in executable and b"https://updates.example.com" in executable
    hardened = run(["hardening-check", "--nocfprotection", stage / "quorvin"])
    assert hardened.returncode == 0, hardened.stdout
    built = work / "build-release"
    assert not (built / "tests").exists() and not (built / "bench").exists() and not (built / "fuzz").exists()
    programs = [p.name for p in built.rglob("*") if p.is_file() and os.access(p, os.X_OK) and p.suffix == ""]
    assert not [name for name in programs if name.endswith(("_tests", "_fuzzer", "-bench"))], programs
