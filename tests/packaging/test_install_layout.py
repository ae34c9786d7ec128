"""`cmake --install --prefix P` makes P the application directory, and only
ever a directory of its own: an update later replaces the whole of it."""
import os

import pytest

from conftest import APP_ID, BUILD_DIR, MARKER, VERSION, install, tree

EXPECTED = [
    MARKER,
    "lib/",
    "lib/libquorvin-http.so",
    "quorvin",
    "register-desktop",
    "share/",
    "share/applications/",
    f"share/applications/{APP_ID}.desktop",
    "share/icons/",
    "share/icons/hicolor/",
    "share/icons/hicolor/128x128/",
    "share/icons/hicolor/128x128/apps/",
    f"share/icons/hicolor/128x128/apps/{APP_ID}.png",
    "share/icons/hicolor/256x256/",
    "share/icons/hicolor/256x256/apps/",
    f"share/icons/hicolor/256x256/apps/{APP_ID}.png",
    "share/icons/hicolor/32x32/",
    "share/icons/hicolor/32x32/apps/",
    f"share/icons/hicolor/32x32/apps/{APP_ID}.png",
    "share/metainfo/",
    f"share/metainfo/{APP_ID}.metainfo.xml",
    "web-extensions/",
    "web-extensions/libquorvin-page-extension.so",
]


def test_the_prefix_becomes_the_application_directory(staged):
    assert tree(staged) == EXPECTED
    # The relaunch target at the top, executable, and the marker listing
    # every file the install put there.
    assert os.access(staged / "quorvin", os.X_OK)
    assert (staged / "quorvin").read_bytes() == (BUILD_DIR / "src" / "quorvin").read_bytes()
    listed = (staged / MARKER).read_text().splitlines()
    assert sorted(listed) == [p for p in EXPECTED if not p.endswith("/") and p != MARKER]
    metainfo = (staged / "share/metainfo" / f"{APP_ID}.metainfo.xml").read_text()
    assert f'<release version="{VERSION}"' in metainfo
    entry = (staged / "share/applications" / f"{APP_ID}.desktop").read_text()
    assert "MimeType=x-scheme-handler/quorvin;" in entry.splitlines()


def test_installing_again_over_its_own_directory_works(tmp_path):
    prefix = tmp_path / "quorvin"
    assert install(prefix).returncode == 0
    result = install(prefix)
    assert result.returncode == 0, result.stderr
    assert tree(prefix) == EXPECTED


# Prefixes that hold other programs' files: /usr/local, ~/.local and the
# ~/.local/bin of the report. Each is refused before a file is written.
SHARED_PREFIXES = {
    "a user's ~/.local": ["bin/other-tool", "share/keyrings/login.keyring", "lib/python3/x.py"],
    "a user's ~/.local/bin": ["other-tool", "another-tool"],
    "a prefix holding only a share folder": ["share/applications/other.desktop"],
    "a directory holding one stray file": ["notes.txt"],
}


@pytest.mark.parametrize("name", SHARED_PREFIXES)
def test_a_prefix_shared_with_other_programs_is_refused(tmp_path, name):
    prefix = tmp_path / "prefix"
    for relative in SHARED_PREFIXES[name]:
        (prefix / relative).parent.mkdir(parents=True, exist_ok=True)
        (prefix / relative).write_text("theirs")
    before = tree(prefix)
    result = install(prefix)
    assert result.returncode != 0
    message = " ".join(result.stderr.split())  # CMake wraps long messages
    assert "Quorvin installs as one application directory, and an update replaces that whole directory" in message
    assert f"`{prefix}` already holds other files" in message
    assert "Nothing was installed." in message
    assert tree(prefix) == before
