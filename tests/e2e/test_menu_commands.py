"""Page-built menus in the real GTK menu bar and pop-ups: activations reach the
page as the menu event; images from PNG bytes; resources released by id."""
import json
import subprocess


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def test_a_page_menu_reports_its_items_and_images_round_trip(service_factory, app_factory):
    service = service_factory("menu-commands.html")
    app = app_factory()
    results = json.loads(service.wait_for_report("results"))

    # Black, grey and white pixels of the canvas come back as they were drawn.
    assert results["size"] == {"width": 3, "height": 2}
    assert results["rgba"] == [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                               255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255]
    assert results["close"] == {"ok": None}
    gone = f"resource id {results['image']} is invalid"
    assert results["closeAgain"] == {"error": gone}
    assert results["sizeAfterClose"] == {"error": gone}

    # No window manager runs under the test display: focus is given directly.
    xdotool("windowfocus", "--sync", app.window().id)
    xdotool("key", "ctrl+shift+y")
    assert service.wait_for_report("activation-1") == "say-hello:false"
    # The check item has flipped before the page hears of it.
    xdotool("key", "ctrl+shift+u")
    assert service.wait_for_report("activation-2") == "wrap:true"
    xdotool("key", "ctrl+shift+u")
    assert service.wait_for_report("activation-3") == "wrap:false"
    # The page gave "say-hello" another key after its first activation: the
    # menu in the window follows, and the old key no longer reaches it.
    xdotool("key", "ctrl+shift+y")
    xdotool("key", "ctrl+shift+i")
    assert service.wait_for_report("activation-4") == "say-hello:false"

    service.set_flag("popup")
    assert json.loads(service.wait_for_report("popup")) == {"ok": None}
    xdotool("key", "Down")
    xdotool("key", "Return")
    assert service.wait_for_report("activation-5") == "from-popup:false"
    # One more activation from the menu bar: it must be the sixth, so the
    # pop-up item ran once and nothing else came in between.
    xdotool("windowfocus", "--sync", app.window().id)
    xdotool("key", "ctrl+shift+u")
    assert service.wait_for_report("activation-6") == "wrap:true"

    app.request_close()
    assert app.wait() == 0
