"""Shortcuts reach the page before the menu: a capturing keydown listener
hears every key equivalent of the standard menu and may cancel it; a key the
page leaves alone runs the menu item."""
import subprocess
import urllib.parse

from harness import wait_until

# The standard menu's key equivalents as xdotool names them, and as the page
# names the keydown it hears.
SHORTCUTS = [
    ("ctrl+z", "ctrl+z"),           # Undo
    ("ctrl+shift+z", "ctrl+shift+z"),  # Redo
    ("ctrl+x", "ctrl+x"),           # Cut
    ("ctrl+c", "ctrl+c"),           # Copy
    ("ctrl+v", "ctrl+v"),           # Paste
    ("ctrl+a", "ctrl+a"),           # Select All
    ("ctrl+h", "ctrl+h"),           # Hide
    ("ctrl+m", "ctrl+m"),           # Minimize
    ("F11", "f11"),                 # Toggle Full Screen
    ("ctrl+w", "ctrl+w"),           # Close Window
    ("ctrl+q", "ctrl+q"),           # Quit
]


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def reports(service, key):
    prefix = f"GET /echo?{key}="
    return [urllib.parse.unquote(line[len(prefix):]) for line in service.requests() if line.startswith(prefix)]


def start(service_factory, app_factory):
    service = service_factory("shortcuts.html")
    app = app_factory()
    service.wait_for_report("ready")
    # No window manager runs under the test display: the focus is given directly.
    xdotool("windowfocus", "--sync", app.window().id)
    return service, app


def test_every_shortcut_reaches_the_page_first_and_a_cancelled_one_does_nothing(service_factory, app_factory):
    service, app = start(service_factory, app_factory)
    for keys, _ in SHORTCUTS:
        xdotool("key", keys)
    # A plain key last: once the page has it, every shortcut before it has
    # been through the page and, had it run, through the menu.
    xdotool("key", "period")
    wait_until(lambda: "insertText:." in reports(service, "input"), "the closing key's input")
    assert reports(service, "keydown") == [heard for _, heard in SHORTCUTS] + ["."]
    # Cancelled, Close Window and Quit left the application running: its main
    # loop still answers calls made after every key.
    service.set_flag("ping")
    service.wait_for_report("pong")
    assert app.process.poll() is None
    assert app.top_level_windows()
    assert reports(service, "input") == ["insertText:."]


def test_a_cancelled_undo_does_nothing_and_uncancelled_keys_run_the_menu(service_factory, app_factory):
    service, app = start(service_factory, app_factory)
    xdotool("type", "ab")
    xdotool("key", "ctrl+z")
    xdotool("type", "c")
    wait_until(lambda: "insertText:abc" in reports(service, "input"), "the third letter")
    assert reports(service, "input") == ["insertText:a", "insertText:ab", "insertText:abc"]

    service.set_flag("allow")
    service.wait_for_report("allowing")
    xdotool("key", "ctrl+z")
    wait_until(lambda: any(value.startswith("historyUndo:") for value in reports(service, "input")), "the undo")
    assert reports(service, "input")[-1] != "historyUndo:abc"

    xdotool("key", "ctrl+q")
    assert app.wait() == 0
    assert reports(service, "keydown")[-1] == "ctrl+q"
