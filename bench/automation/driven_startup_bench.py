"""Driven start-up: Quorvin's automation build against a driven MiniBrowser.

Each run starts a fresh WebKitWebDriver, asks it for a session (which
starts the browser and connects to it), then loads the demo service's start
page. Quorvin also loads that page by itself as its window opens; the
figure includes that, as a page author's test pays for it too. MiniBrowser
does not trust the demo's certificate, so its session accepts it
(acceptInsecureCerts). Runs alternate between the two so that a machine's
drift hits both alike.
"""
import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import SERVICE_URL, DemoService, UserHome  # noqa: E402

from selenium.webdriver import WebKitGTKOptions  # noqa: E402
from selenium.webdriver.remote.webdriver import WebDriver  # noqa: E402
from selenium.webdriver.webkitgtk.service import Service  # noqa: E402

QUORVIN = Path(os.environ["QUORVIN_AUTOMATION_BUILD_DIR"]) / "src" / "quorvin"
MINIBROWSER = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")


def options_for(name):
    options = WebKitGTKOptions()
    options.add_argument("--automation")
    if name == "quorvin":
        options.binary_location = str(QUORVIN)
        options.set_capability("browserName", "Quorvin")
    else:
        options.binary_location = str(MINIBROWSER)
        options.set_capability("acceptInsecureCerts", True)
    return options


def one_run(name, home):
    service = Service("/usr/bin/WebKitWebDriver", env=home.env, log_path=os.devnull)
    service.start()
    try:
        started = time.monotonic()
        browser = WebDriver(command_executor=service.service_url, options=options_for(name))
        session_ready = time.monotonic()
        browser.get(SERVICE_URL + "/")
        page_loaded = time.monotonic()
        assert browser.title == "Quorvin demo", browser.title
        browser.quit()
        return (session_ready - started) * 1000, (page_loaded - started) * 1000
    finally:
        service.stop()


def main():
    runs = int(sys.argv[1])
    if not MINIBROWSER.exists():
        sys.exit(f"{MINIBROWSER} is not installed (Debian package libwebkit2gtk-4.1-0 ships it): no baseline")
    service = DemoService()
    home = UserHome()
    figures = {"quorvin": [], "minibrowser": []}
    try:
        one_run("quorvin", home)  # warm the file cache for both
        one_run("minibrowser", home)
        for _ in range(runs):
            for name in figures:
                figures[name].append(one_run(name, home))
    finally:
        service.stop()
        home.cleanup()

    def median(name, index):
        return statistics.median(run[index] for run in figures[name])

    print(f"driven start-up, {runs} runs each, medians in ms (min in brackets)")
    for label, index in (("session ready", 0), ("session + start page loaded", 1)):
        q, m = median("quorvin", index), median("minibrowser", index)
        q_min = min(run[index] for run in figures["quorvin"])
        m_min = min(run[index] for run in figures["minibrowser"])
        print(f"  {label:28s} quorvin {q:7.1f} ({q_min:6.1f})   minibrowser {m:7.1f} ({m_min:6.1f})   "
              f"ratio quorvin/minibrowser {q / m:5.2f}")


if __name__ == "__main__":
    main()
