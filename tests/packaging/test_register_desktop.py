"""register-desktop, shipped inside the application directory, registers
that directory with the user's desktop: the entry with the absolute path,
the icons and the default handler of quorvin: links, checked through GIO's
own lookup, which `gio open` and browsers use."""
import configparser
import shutil
import xml.etree.ElementTree as ElementTree

from conftest import APP_ID, run, tree

ENTRY = f"{APP_ID}.desktop"


def gio_handler(env):
    """The desktop file GIO picks for quorvin: links."""
    result = run(["gio", "mime", "x-scheme-handler/quorvin"], env=env)
    first = result.stdout.splitlines()[0] if result.stdout else ""
    return first


def exec_line(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return parser["Desktop Entry"]["Exec"]


def snapshot(home):
    return {p: (home / p).read_bytes() if not p.endswith("/") else None for p in tree(home)}


def test_register_move_and_remove(staged, tmp_path, private_home):
    home, env = private_home
    # What the user had before: another handler's list and an unrelated entry.
    (home / ".config").mkdir()
    (home / ".config/mimeapps.list").write_text("[Default Applications]\ntext/html=firefox.desktop\n")
    (home / ".local/share/applications").mkdir(parents=True)
    (home / ".local/share/applications/other.desktop").write_text("[Desktop Entry]\nType=Application\nName=O\nExec=o\n")
    before = snapshot(home)

    # A directory whose path needs quoting in a desktop entry.
    app = tmp_path / "my apps" / 'Quo"rvin'
    shutil.copytree(staged, app, symlinks=True)
    result = run([app / "register-desktop"], env=env)
    assert result.returncode == 0, result.stderr
    entry = home / ".local/share/applications" / ENTRY
    assert exec_line(entry) == f'"{tmp_path}/my apps/Quo\\\\"rvin/quorvin" %u'
    assert run(["desktop-file-validate", entry]).stdout == ""
    for size in ["32x32", "128x128", "256x256"]:
        assert (home / ".local/share/icons/hicolor" / size / "apps" / f"{APP_ID}.png").is_file()
    mimeapps = (home / ".config/mimeapps.list").read_text()
    assert "text/html=firefox.desktop" in mimeapps
    assert f"x-scheme-handler/quorvin={ENTRY}" in mimeapps
    assert ENTRY in gio_handler(env)
    # GIO reads the Exec line back to the path itself.
    launched = run(["python3", "-c", "import gi; gi.require_version('Gio', '2.0'); from gi.repository import Gio; "
                    f"print(Gio.DesktopAppInfo.new('{ENTRY}').get_executable())"], env=env)
    if launched.returncode == 0:
        assert launched.stdout.strip() == str(app / "quorvin")

    # Moved: running it again points the registration at the new place.
    moved = tmp_path / "elsewhere" / "Quorvin"
    moved.parent.mkdir()
    app.rename(moved)
    assert run([moved / "register-desktop"], env=env).returncode == 0
    assert exec_line(entry) == f'"{moved}/quorvin" %u'
    assert (home / ".config/mimeapps.list").read_text().count("x-scheme-handler/quorvin") == 1

    # Removed: exactly what registering added goes, nothing else.
    result = run([moved / "register-desktop", "--remove"], env=env)
    assert result.returncode == 0, result.stderr
    assert snapshot(home) == before


def test_a_fresh_home_is_left_as_it_was(staged, private_home):
    home, env = private_home
    assert run([staged / "register-desktop"], env=env).returncode == 0
    assert ENTRY in gio_handler(env)
    assert run([staged / "register-desktop", "--remove"], env=env).returncode == 0
    assert tree(home) == []


def test_a_place_it_cannot_write_is_a_clear_error(staged, private_home):
    home, env = private_home
    # A file where the applications folder should be.
    (home / ".local/share").mkdir(parents=True)
    (home / ".local/share/applications").write_text("not a folder")
    result = run([staged / "register-desktop"], env=env)
    assert result.returncode == 1
    # One line says what failed (a second may say xdg-open is missing).
    assert result.stderr.splitlines()[-1] == f"register-desktop: cannot create {home}/.local/share/applications"
    assert all(line.startswith("register-desktop: ") for line in result.stderr.splitlines())
    assert not (home / ".config/mimeapps.list").exists()
    assert tree(home / ".local/share") == ["applications"]


def test_a_directory_without_the_application_is_refused(tmp_path, private_home):
    home, env = private_home
    lonely = tmp_path / "lonely"
    lonely.mkdir()
    shutil.copy2(__import__("conftest").SOURCE_DIR / "packaging/register-desktop", lonely)
    result = run([lonely / "register-desktop"], env=env)
    assert result.returncode == 1
    assert result.stderr == (f"register-desktop: {lonely} is not a Quorvin application directory "
                             "(no executable quorvin or desktop entry)\n")
    assert tree(home) == []


def test_system_registration_is_the_default_for_every_user_and_is_removed_whole(staged, tmp_path, private_home):
    """--system in a throwaway data root standing in for /usr/local/share:
    the entry, the icons and a system-wide default handler, which GIO
    follows for a user who chose nothing, even with another program that
    declares the scheme earlier in the data directories."""
    home, env = private_home
    root = tmp_path / "root"
    data = root / "usr/local/share"
    # What the machine had before: an unrelated system-wide default.
    (data / "applications").mkdir(parents=True)
    (data / "applications/mimeapps.list").write_text("[Default Applications]\ntext/html=firefox.desktop\n")
    other = tmp_path / "other/share/applications"
    other.mkdir(parents=True)
    (other / "other.desktop").write_text("[Desktop Entry]\nType=Application\nName=Other\nExec=other %u\n"
                                         "MimeType=x-scheme-handler/quorvin;\n")
    run(["update-desktop-database", other])
    before = snapshot(root)
    user_env = dict(env, XDG_DATA_DIRS=f"{other.parent}:{data}:/usr/share")

    result = run([staged / "register-desktop", "--system", "--data-dir", data], env=env)
    assert result.returncode == 0, result.stderr
    entry = data / "applications" / ENTRY
    assert exec_line(entry) == f'"{staged}/quorvin" %u'
    for size in ["32x32", "128x128", "256x256"]:
        assert (data / "icons/hicolor" / size / "apps" / f"{APP_ID}.png").is_file()
    mimeapps = (data / "applications/mimeapps.list").read_text()
    assert "text/html=firefox.desktop" in mimeapps
    assert f"x-scheme-handler/quorvin={ENTRY}\n" in mimeapps
    assert ENTRY in gio_handler(user_env)
    # Nothing of the user's was written.
    assert tree(home) == []
    # Registering again changes nothing.
    registered = snapshot(root)
    assert run([staged / "register-desktop", "--system", "--data-dir", data], env=env).returncode == 0
    assert snapshot(root) == registered

    result = run([staged / "register-desktop", "--remove", "--system", "--data-dir", data], env=env)
    assert result.returncode == 0, result.stderr
    assert snapshot(root) == before
    assert ENTRY not in gio_handler(user_env)
    assert not (root / "usr/share").exists()


def test_a_fresh_system_root_is_left_as_it_was(staged, tmp_path, private_home):
    _, env = private_home
    data = tmp_path / "root/usr/local/share"
    data.mkdir(parents=True)
    assert run([staged / "register-desktop", "--system", f"--data-dir={data}"], env=env).returncode == 0
    assert f"x-scheme-handler/quorvin={ENTRY}\n" in (data / "applications/mimeapps.list").read_text()
    assert run([staged / "register-desktop", "--system", "--remove", f"--data-dir={data}"], env=env).returncode == 0
    assert tree(data) == []
    assert tree(tmp_path / "root") == ["usr/", "usr/local/", "usr/local/share/"]


def polkit_action(path):
    """The one action of a polkit policy file: its message and annotations."""
    action, = ElementTree.parse(path).getroot().iter("action")
    annotations = {a.get("key"): a.text for a in action.iter("annotate")}
    return action.get("id"), action.findtext("message"), annotations


def test_system_registration_gives_the_update_its_own_prompt(staged, tmp_path, private_home):
    """pkexec picks the action whose exec.path is the program it runs, so
    the prompt names the update instead of "run … as the super user"; the
    path, one that needs escaping in XML, is this directory's executable."""
    _, env = private_home
    app = tmp_path / "A&B <apps>" / "Quorvin"
    shutil.copytree(staged, app, symlinks=True)
    image = tmp_path / "root"
    data = image / "usr/local/share"
    data.mkdir(parents=True)
    assert run([app / "register-desktop", "--system", "--data-dir", data], env=env).returncode == 0
    policy = image / "usr/share/polkit-1/actions" / f"{APP_ID}.policy"
    assert polkit_action(policy) == (f"{APP_ID}.update", "Authentication is required to update Quorvin", {
        "org.freedesktop.policykit.exec.path": str(app / "quorvin"),
        "org.freedesktop.policykit.exec.argv1": "--quorvin-privileged-install"})
    assert policy.stat().st_mode & 0o777 == 0o644
    # The user's registration asks for no prompt and writes no policy.
    assert run([app / "register-desktop"], env=env).returncode == 0
    assert sorted(p.name for p in policy.parent.iterdir()) == [policy.name]

    assert run([app / "register-desktop", "--system", "--remove", "--data-dir", data], env=env).returncode == 0
    assert not (image / "usr/share").exists()


def test_a_data_dir_is_only_for_the_system_registration(staged, tmp_path, private_home):
    home, env = private_home
    result = run([staged / "register-desktop", "--data-dir", tmp_path / "data"], env=env)
    assert result.returncode == 2
    assert result.stderr.splitlines()[0] == "register-desktop: --data-dir needs --system"
    assert tree(home) == [] and not (tmp_path / "data").exists()
