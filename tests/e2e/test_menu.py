"""The standard menu's key equivalents, with Ctrl in place of Command, acting
on the page and the window through the real GTK menu bar."""
import subprocess

import pytest


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def focus(app):
    # No window manager runs under the test display, so focus is given directly.
    xdotool("windowfocus", "--sync", app.window().id)


def test_copy_and_paste_act_on_the_pages_text_fields(service_factory, app_factory):
    service = service_factory("menu.html")
    app = app_factory()
    service.wait_for_report("selected")
    focus(app)
    xdotool("key", "ctrl+c")
    service.wait_for_report("copy")
    service.set_flag("copied")
    service.wait_for_report("pasting")
    xdotool("key", "ctrl+v")
    assert service.wait_for_report("pasted") == "copied through the menu"


@pytest.mark.parametrize("key", ["ctrl+w", "ctrl+q"], ids=["close window", "quit"])
def test_close_and_quit_keys_end_the_process_with_status_zero(service_factory, app_factory, key):
    service = service_factory("loaded.html")
    app = app_factory()
    service.wait_for_report("loaded")
    focus(app)
    xdotool("key", key)
    assert app.wait() == 0
