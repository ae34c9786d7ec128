"""Shared fixtures of the packaging tests: this build tree's application
directory staged the documented way, and releases made from it."""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

BUILD_DIR = Path(os.environ["QUORVIN_BUILD_DIR"])
SOURCE_DIR = Path(__file__).resolve().parents[2]
VERSION = os.environ.get("QUORVIN_VERSION", "0.1.11")
MAKE_RELEASE = SOURCE_DIR / "tools" / "make-release"
MARKER = ".quorvin-install-root"
APP_ID = "com.oskvargroup.quorvin"
# The .deb's Maintainer as a deployer sets it (the tool's default names no
# address anyone reads).
MAINTAINER = "Quorvin Releases <releases@quorvin.invalid>"


def run(args, **options):
    """Runs a command, its output captured as text; never raises on status."""
    return subprocess.run([str(a) for a in args], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          **options)


def install(prefix):
    return run(["cmake", "--install", BUILD_DIR, "--prefix", prefix])


def tree(root):
    """Every path under `root`, relative, directories marked with a slash."""
    root = Path(root)
    return sorted(str(p.relative_to(root)) + ("/" if p.is_dir() and not p.is_symlink() else "")
                  for p in root.rglob("*"))


def make_key(directory):
    directory.mkdir(parents=True, exist_ok=True)
    subprocess.run(["minisign", "-G", "-W", "-p", str(directory / "key.pub"), "-s", str(directory / "key.sec")],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return directory / "key.pub", directory / "key.sec"


@pytest.fixture(scope="session")
def staged(tmp_path_factory):
    """The application directory `cmake --install` makes of this build."""
    stage = tmp_path_factory.mktemp("stage") / "app"
    result = install(stage)
    assert result.returncode == 0, result.stderr
    return stage


@pytest.fixture(scope="session")
def release(tmp_path_factory, staged):
    """Every artefact the release tool makes of `staged`."""
    directory = tmp_path_factory.mktemp("release")
    pub, sec = make_key(directory / "keys")
    out = directory / "out"
    result = run([MAKE_RELEASE, "--app-dir", staged, "--secret-key", sec, "--out", out,
                  "--base-url", "https://127.0.0.1:8444/releases/", "--maintainer", MAINTAINER])
    assert result.returncode == 0, result.stderr
    return {"out": out, "pub": pub, "sec": sec, "stdout": result.stdout}


@pytest.fixture
def private_home(tmp_path):
    """An environment whose home and XDG folders are private to the test."""
    home = tmp_path / "home"
    home.mkdir()
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / ".local/share"),
               XDG_CONFIG_HOME=str(home / ".config"), XDG_CACHE_HOME=str(home / ".cache"),
               XDG_DATA_DIRS="/usr/share", XDG_CONFIG_DIRS="/etc/xdg")
    return home, env
