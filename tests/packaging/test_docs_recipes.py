"""The recipes of README.md and docs/releasing.md, run exactly as written
(every shell block marked `<!-- recipe: NAME -->`), in a scratch folder
where `build` is this build tree and `tools` the project's tools: the docs
cannot drift from the tools."""
import json
import os
import re
import shutil
import subprocess
import textwrap

from conftest import APP_ID, BUILD_DIR, SOURCE_DIR, VERSION, run, tree

ARCH = subprocess.run(["uname", "-m"], capture_output=True, text=True, check=True).stdout.strip()
NEXT_VERSION = "0.1.12"
UPDATES = "https://updates.example.com/storage/v1/object/public/desktop-app-releases"


def recipes(document):
    text = (SOURCE_DIR / document).read_text()
    found = {}
    for match in re.finditer(r"<!-- recipe: (\S+) -->\s*\n([ \t]*)```sh\n(.*?)\n[ \t]*```", text, re.S):
        found[match.group(1)] = textwrap.dedent(match.group(2) + match.group(3))
    return found


def run_recipe(script, cwd, env):
    result = subprocess.run(["sh", "-eu", "-c", script], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True)
    assert result.returncode == 0, f"{script}\n{result.stdout}\n{result.stderr}"
    return result


def workspace(tmp_path):
    work = tmp_path / "work"
    work.mkdir()
    (work / "build").symlink_to(BUILD_DIR)
    (work / "tools").symlink_to(SOURCE_DIR / "tools")
    return work


def test_the_readme_release_and_per_user_install(tmp_path, private_home):
    home, env = private_home
    steps = recipes("README.md")
    assert set(steps) == {"release", "per-user"}
    work = workspace(tmp_path)
    run_recipe(steps["release"], work, env)

    release = work / "release"
    package = f"Quorvin-{VERSION}-linux-{ARCH}.tar.gz"
    manifest = json.loads((release / "latest.json").read_text())
    assert manifest["version"] == VERSION
    assert manifest["platforms"][f"linux-{ARCH}-app"]["url"] == f"{UPDATES}/{package}"
    assert run(["minisign", "-V", "-H", "-q", "-p", work / "minisign.pub", "-m", release / package]).returncode == 0
    assert any(p.name.endswith(".deb") for p in release.iterdir())

    run_recipe(steps["per-user"], release, env)
    app = home / "Applications" / "Quorvin"
    assert os.access(app / "quorvin", os.X_OK)
    entry = home / ".local/share/applications" / f"{APP_ID}.desktop"
    assert f'Exec="{app}/quorvin" %u' in entry.read_text().splitlines()
    handler = run(["gio", "mime", "x-scheme-handler/quorvin"], env=env).stdout
    assert f"{APP_ID}.desktop" in handler.splitlines()[0]


def test_the_release_guide(tmp_path, private_home):
    _, env = private_home
    steps = recipes("docs/releasing.md")
    assert set(steps) == {"stage", "pack"}
    work = workspace(tmp_path)
    # The guide's key, made without a password so that nothing asks for one.
    subprocess.run(["minisign", "-G", "-W", "-p", "quorvin-release.pub", "-s", "quorvin-release.key"], cwd=work,
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    run_recipe(steps["stage"], work, env)
    stage = work / "stage"
    assert (stage / ".quorvin-install-root").is_file() and os.access(stage / "quorvin", os.X_OK)
    if VERSION != NEXT_VERSION:
        # The guide's release is 0.1.12: what a build configured with
        # -DQUORVIN_VERSION=0.1.12 stages, its executable and metainfo,
        # stands in for rebuilding this tree.
        shutil.copy2(BUILD_DIR / "tests/e2e/quorvin-next", stage / "quorvin")
        shutil.copy2(BUILD_DIR / "tests/e2e/next" / f"{APP_ID}.metainfo.xml",
                     stage / "share/metainfo" / f"{APP_ID}.metainfo.xml")
    run_recipe(steps["pack"], work, env)

    release = work / "release"
    package = f"Quorvin-{NEXT_VERSION}-linux-{ARCH}.tar.gz"
    deb_arch = {"x86_64": "amd64", "aarch64": "arm64"}.get(ARCH, ARCH)
    assert sorted(p.name for p in release.iterdir()) == sorted(
        [package, package + ".minisig", "latest.json", f"quorvin_{NEXT_VERSION}_{deb_arch}.deb",
         f"quorvin-{NEXT_VERSION}-linux-{ARCH}.debug"])
    manifest = json.loads((release / "latest.json").read_text())
    assert (manifest["version"], manifest["notes"]) == (NEXT_VERSION, "What changed")
    assert manifest["platforms"][f"linux-{ARCH}"]["url"] == f"{UPDATES}/{package}"
    assert run(["minisign", "-V", "-H", "-q", "-p", work / "quorvin-release.pub", "-m", release / package]).returncode == 0
    # The stage itself is left as the install made it.
    assert "bin/" not in tree(stage)
