"""The release tool makes every artefact from one staged application
directory, and refuses what would make a broken or mislabelled release."""
import datetime
import json
import re
import shutil
import subprocess

import pytest

from conftest import APP_ID, MAINTAINER, MAKE_RELEASE, MARKER, VERSION, make_key, run, tree

ARCH = subprocess.run(["uname", "-m"], capture_output=True, text=True, check=True).stdout.strip()
DEB_ARCH = {"x86_64": "amd64", "aarch64": "arm64"}.get(ARCH, ARCH)
PACKAGE = f"Quorvin-{VERSION}-linux-{ARCH}.tar.gz"
DEB = f"quorvin_{VERSION.replace('-', '~')}_{DEB_ARCH}.deb"


def sections(binary):
    out = run(["readelf", "-S", "-W", binary]).stdout
    return {word for line in out.splitlines() for word in line.split() if word.startswith(".")}


def test_every_artefact_from_one_directory(release, staged):
    out = release["out"]
    assert sorted(p.name for p in out.iterdir()) == sorted(
        [PACKAGE, PACKAGE + ".minisig", "latest.json", DEB, f"quorvin-{VERSION}-linux-{ARCH}.debug"])
    manifest = json.loads((out / "latest.json").read_text())
    assert manifest["version"] == VERSION
    assert manifest["platforms"][f"linux-{ARCH}-app"]["url"] == f"https://127.0.0.1:8444/releases/{PACKAGE}"
    assert run(["minisign", "-V", "-H", "-q", "-p", release["pub"], "-m", out / PACKAGE]).returncode == 0


def test_the_package_is_the_directory_stripped_with_its_symbols_apart(release, staged, tmp_path):
    out = release["out"]
    assert run(["tar", "-xzf", out / PACKAGE, "-C", tmp_path]).returncode == 0
    unpacked = tmp_path / "Quorvin"
    assert tree(unpacked) == tree(staged)
    # The marker lists exactly the package's files.
    files = [p for p in tree(unpacked) if not p.endswith("/") and p != MARKER]
    assert sorted((unpacked / MARKER).read_text().splitlines()) == files
    shipped = unpacked / "quorvin"
    assert ".debug_info" in sections(staged / "quorvin")
    assert ".debug_info" not in sections(shipped) and ".symtab" not in sections(shipped)
    assert shipped.stat().st_size < (staged / "quorvin").stat().st_size
    assert ".gnu_debuglink" in sections(shipped)
    assert ".debug_info" in sections(out / f"quorvin-{VERSION}-linux-{ARCH}.debug")
    # Still the same program: the version it names is unchanged.
    assert f"quorvin-build-version={VERSION}".encode() in shipped.read_bytes()


def test_the_debian_package(release, tmp_path):
    deb = release["out"] / DEB
    fields = run(["dpkg-deb", "-f", deb]).stdout
    control = dict(line.split(": ", 1) for line in fields.splitlines() if ": " in line and not line.startswith(" "))
    assert control["Package"] == "quorvin"
    assert control["Version"] == VERSION.replace("-", "~")
    assert control["Architecture"] == DEB_ARCH
    assert control["Maintainer"] == MAINTAINER
    depends = control["Depends"]
    for needed in ["libwebkit2gtk-4.1-0", "libgtk-3-0", "libcurl4", "libsodium23", "libarchive13",
                   "libayatana-appindicator3-1", "xdg-utils"]:
        assert needed in depends, depends
    # Unpacked into a throwaway root: the directory under /usr/lib, the
    # command on PATH, the entry, icons and metainfo in the system's places,
    # and the documents every Debian package carries.
    root = tmp_path / "root"
    assert run(["dpkg-deb", "-x", deb, root]).returncode == 0
    assert (root / "usr/bin/quorvin").is_symlink()
    assert (root / "usr/bin/quorvin").resolve() == (root / "usr/lib/quorvin/quorvin").resolve()
    assert sorted(p.name for p in (root / "usr/lib/quorvin").iterdir()) == [".quorvin-package-managed", "lib", "quorvin", "web-extensions"]
    assert not (root / "usr/lib/quorvin" / MARKER).exists()
    assert not (root / "opt").exists()
    doc = root / "usr/share/doc/quorvin"
    assert sorted(p.name for p in doc.iterdir()) == ["changelog.gz", "copyright"]
    changelog = run(["zcat", doc / "changelog.gz"]).stdout
    assert changelog.startswith(f"quorvin ({VERSION.replace('-', '~')}) ")
    assert f" -- {MAINTAINER}  " in changelog
    assert (root / "usr/share/man/man1/quorvin.1.gz").is_file()
    entry = root / "usr/share/applications" / f"{APP_ID}.desktop"
    metainfo = root / "usr/share/metainfo" / f"{APP_ID}.metainfo.xml"
    for size in ["32x32", "128x128", "256x256"]:
        assert (root / "usr/share/icons/hicolor" / size / "apps" / f"{APP_ID}.png").is_file()
    assert "Exec=quorvin %u" in entry.read_text().splitlines()
    assert "Keywords=Quorvin;service;sign-in;notifications;" in entry.read_text().splitlines()
    listing = run(["dpkg-deb", "-c", deb]).stdout
    assert all(" root/root " in line for line in listing.splitlines())
    # The desktop's own validators accept the entry and the metainfo.
    validated = run(["desktop-file-validate", entry])
    assert validated.returncode == 0 and validated.stdout == "", validated.stdout
    checked = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
    assert checked.returncode == 0, checked.stdout


def test_the_debian_package_lists_the_md5sum_of_every_file(release, tmp_path):
    deb = release["out"] / DEB
    root, control = tmp_path / "root", tmp_path / "control"
    assert run(["dpkg-deb", "-x", deb, root]).returncode == 0
    assert run(["dpkg-deb", "-e", deb, control]).returncode == 0
    listed = (control / "md5sums").read_text().splitlines()
    files = sorted(str(p.relative_to(root)) for p in root.rglob("*") if p.is_file() and not p.is_symlink())
    assert sorted(line.split("  ", 1)[1] for line in listed) == files
    checked = run(["md5sum", "--check", "--strict", control / "md5sums"], cwd=root)
    assert checked.returncode == 0, checked.stdout + checked.stderr


def test_what_ships_is_hardened(release, staged, tmp_path):
    """The distribution's usual hardening, in the staged executable and in
    the stripped one the package and the .deb carry. Control-flow
    protection is left out: Debian 12's default build flags do not have it
    either."""
    assert run(["tar", "-xzf", release["out"] / PACKAGE, "-C", tmp_path]).returncode == 0
    for executable in [staged / "quorvin", tmp_path / "Quorvin/quorvin"]:
        checked = run(["hardening-check", "--nocfprotection", executable])
        assert checked.returncode == 0, checked.stdout + checked.stderr
        for feature in ["Position Independent Executable: yes", "Stack protected: yes",
                        "Fortify Source functions: yes", "Read-only relocations: yes", "Immediate binding: yes"]:
            assert feature in checked.stdout, checked.stdout


def test_the_debian_package_passes_lintian(release):
    """Debian's own package checker finds no error and no warning."""
    checked = run(["lintian", "--tag-display-limit", "0", "--fail-on", "error,warning", release["out"] / DEB])
    findings = [line for line in checked.stdout.splitlines() if line[:2] in ("E:", "W:")]
    assert findings == [], checked.stdout
    assert checked.returncode == 0, checked.stdout + checked.stderr


# Each case breaks a copy of the staged directory (or the call) and names
# the message; none may write anything into --out.
def without_marker(app):
    (app / MARKER).unlink()


def without_executable(app):
    (app / "quorvin").unlink()


def executable_not_executable(app):
    (app / "quorvin").chmod(0o644)


def whole_prefix_packed(app):
    # The report's recipe: the executable one level down.
    (app / "bin").mkdir()
    (app / "quorvin").rename(app / "bin" / "quorvin")


def metainfo_of_another_version(app):
    path = app / "share/metainfo" / f"{APP_ID}.metainfo.xml"
    path.write_text(path.read_text().replace(f'version="{VERSION}"', 'version="9.9.9"'))


def not_our_program(app):
    (app / "quorvin").write_text("#!/bin/sh\n")


def trusting_a_private_ca(app):
    # The mark a build configured with QUORVIN_UPDATE_TEST_CA carries.
    with open(app / "quorvin", "ab") as executable:
        executable.write(b"\0quorvin-update-test-ca=yes\0")


REFUSALS = {
    "no marker": (without_marker, [], "is not an application directory: it holds no `.quorvin-install-root` marker at its top"),
    "no executable": (without_executable, [], "is not an application directory: it holds no executable `quorvin` at its top"),
    "executable bit missing": (executable_not_executable, [], "holds no executable `quorvin` at its top"),
    "the whole prefix": (whole_prefix_packed, [], "holds no executable `quorvin` at its top"),
    "a --version that differs": (None, ["--version", "0.1.12"],
                                 f"--version 0.1.12 differs from the application directory's own version {VERSION}"),
    "metainfo naming another version": (metainfo_of_another_version, [],
                                        f"names version 9.9.9, but the executable is {VERSION}"),
    "an executable that names no version": (not_our_program, [], "does not name its version"),
    "a test build trusting a private CA": (trusting_a_private_ca, [],
                                           "trusts a private CA for updates (QUORVIN_UPDATE_TEST_CA): it is a test build"),
    "a password file that cannot be read": (None, ["--password-file", "/nonexistent/password"],
                                            "the password file /nonexistent/password cannot be read"),
    "a secret key that is not there": (None, ["--secret-key", "/nonexistent/minisign.key"],
                                       "the secret key /nonexistent/minisign.key does not exist"),
}


@pytest.mark.parametrize("name", REFUSALS)
def test_refusals_write_nothing(staged, tmp_path, name):
    break_it, extra, message = REFUSALS[name]
    if name == "a --version that differs" and VERSION == "0.1.12":
        extra = ["--version", "0.1.13"]
        message = f"--version 0.1.13 differs from the application directory's own version {VERSION}"
    app = tmp_path / "app"
    shutil.copytree(staged, app, symlinks=True)
    if break_it:
        break_it(app)
    _, sec = make_key(tmp_path / "keys")
    out = tmp_path / "out"
    # A later --secret-key replaces the first.
    result = run([MAKE_RELEASE, "--app-dir", app, "--secret-key", sec, "--out", out,
                  "--base-url", "https://127.0.0.1:8444/releases"] + extra)
    assert result.returncode == 1
    assert result.stderr.startswith("make-release: ")
    assert message in result.stderr
    assert result.stdout == ""
    assert not out.exists()


def test_a_key_with_a_password_signs_without_a_terminal(staged, tmp_path):
    """The password comes from --password-file, the way a release job
    without a terminal gives it; a wrong one is refused and writes nothing."""
    keys = tmp_path / "keys"
    keys.mkdir()
    made = subprocess.run(["minisign", "-G", "-p", keys / "key.pub", "-s", keys / "key.sec"],
                          input="release password\nrelease password\n", capture_output=True, text=True)
    assert made.returncode == 0, made.stderr
    (keys / "password").write_text("release password\n")
    (keys / "wrong").write_text("not the password\n")
    common = ["--app-dir", staged, "--secret-key", keys / "key.sec", "--no-deb",
              "--base-url", "https://127.0.0.1:8444/releases"]

    wrong = run([MAKE_RELEASE, *common, "--password-file", keys / "wrong", "--out", tmp_path / "refused"])
    assert wrong.returncode == 1
    assert (f"make-release: minisign could not sign with {keys / 'key.sec'} "
            f"(is the password in {keys / 'wrong'} right?)") in wrong.stderr
    assert not (tmp_path / "refused").exists()

    signed = run([MAKE_RELEASE, *common, "--password-file", keys / "password", "--out", tmp_path / "out"])
    assert signed.returncode == 0, signed.stderr
    assert run(["minisign", "-V", "-H", "-q", "-p", keys / "key.pub", "-m", tmp_path / "out" / PACKAGE]).returncode == 0


def test_the_metainfo_names_the_day_of_the_release(staged, tmp_path):
    """Whenever the build was configured, the release's metainfo, in the
    package and in the .deb, names the day the release was made."""
    app = tmp_path / "app"
    shutil.copytree(staged, app, symlinks=True)
    metainfo = f"share/metainfo/{APP_ID}.metainfo.xml"
    text = (app / metainfo).read_text()
    assert re.search(r'<release [^>]*date="\d{4}-\d\d-\d\d"', text)
    (app / metainfo).write_text(re.sub(r'(<release [^>]*date=")[^"]*"', r'\g<1>2001-02-03"', text))
    _, sec = make_key(tmp_path / "keys")
    before = datetime.datetime.now(datetime.timezone.utc).date().isoformat()
    result = run([MAKE_RELEASE, "--app-dir", app, "--secret-key", sec, "--out", tmp_path / "out",
                  "--base-url", "https://127.0.0.1:8444/releases", "--maintainer", MAINTAINER])
    after = datetime.datetime.now(datetime.timezone.utc).date().isoformat()
    assert result.returncode == 0, result.stderr
    assert run(["tar", "-xzf", tmp_path / "out" / PACKAGE, "-C", tmp_path]).returncode == 0
    assert run(["dpkg-deb", "-x", tmp_path / "out" / DEB, tmp_path / "deb"]).returncode == 0
    for released in [tmp_path / "Quorvin" / metainfo, tmp_path / "deb/usr" / metainfo]:
        date = re.search(r'<release [^>]*date="([^"]*)"', released.read_text()).group(1)
        assert date in {before, after}
    # The staged directory itself is left as it was.
    assert '2001-02-03' in (app / metainfo).read_text()
