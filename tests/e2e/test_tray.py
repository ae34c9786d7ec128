"""A tray icon made by the page, seen from the session bus as a tray host
sees it: the item registers with the watcher, and its properties, icon file
and menu follow the page's calls; choosing a menu item there reaches the
page."""
import json
import struct
import subprocess
import sys
import tempfile
import urllib.parse
import zlib
from pathlib import Path

from gi.repository import Gio, GLib

from harness import wait_until

WATCHER = Path(__file__).parent / "tools" / "status_notifier_watcher.py"
NO_HOST_LINE = ("[tray] no tray host is running (D-Bus name org.kde.StatusNotifierWatcher; on GNOME, Debian package "
                "gnome-shell-extension-appindicator): tray icons cannot be shown")
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
# What the bus answers for an object that is no longer exported (GDBus says
# UnknownMethod, other libraries UnknownObject) or a name nobody owns.
GONE_ERRORS = {
    "org.freedesktop.DBus.Error.UnknownObject",
    "org.freedesktop.DBus.Error.UnknownMethod",
    "org.freedesktop.DBus.Error.ServiceUnknown",
    "org.freedesktop.DBus.Error.NameHasNoOwner",
}


class Watcher:
    def __init__(self):
        self.process = subprocess.Popen([sys.executable, str(WATCHER)], stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline().strip() == "ready"

    def next_item(self):
        line = self.process.stdout.readline()
        assert line, "the watcher ended"
        return json.loads(line)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class Item:
    """One registered status-notifier item, read over the bus."""

    def __init__(self, bus, registration):
        self.bus = bus
        self.service = registration["service"]
        self.path = registration["path"]

    def call(self, path, interface, method, args, signature):
        reply = self.bus.call_sync(self.service, path, interface, method, GLib.Variant(signature, args), None,
                                   Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack()

    def properties(self):
        return self.call(self.path, "org.freedesktop.DBus.Properties", "GetAll", (ITEM,), "(s)")[0]

    def exists(self):
        """True while the item answers; False once the bus says there is no
        such object or service. Any other error (a timeout, a failing
        property) is not an icon gone, and fails the test."""
        try:
            self.properties()
            return True
        except GLib.Error as error:
            if Gio.DBusError.get_remote_error(error) in GONE_ERRORS:
                return False
            raise

    def menu(self):
        """The menu's top level: (dbusmenu id, properties) per item."""
        _, layout = self.call(self.properties()["Menu"], MENU, "GetLayout", (0, -1, []), "(iias)")
        return [(child[0], child[1]) for child in layout[2]]

    def labels(self):
        shown = []
        for _, props in self.menu():
            if props.get("type") == "separator":
                shown.append("---")
                continue
            label = props.get("label", "").replace("_", "")
            if props.get("toggle-type") == "checkmark":
                label = ("[x] " if props.get("toggle-state") == 1 else "[ ] ") + label
            if props.get("enabled") is False:
                label += " (disabled)"
            shown.append(label)
        return shown

    def click(self, label):
        for item_id, props in self.menu():
            if props.get("label", "").replace("_", "") == label:
                self.call(self.properties()["Menu"], MENU, "Event",
                          (item_id, "clicked", GLib.Variant("s", ""), 0), "(isvu)")
                return
        raise AssertionError(f"no menu item {label!r}")


def last_report(service, key):
    """The value of the latest report under `key`, or None."""
    prefix = f"GET /echo?{key}="
    lines = [line for line in service.requests() if line.startswith(prefix)]
    if not lines:
        return None
    return json.loads(urllib.parse.unquote(lines[-1][len(prefix):].split("&", 1)[0]))


def png_pixels(path):
    """Width, height and the first pixel (RGBA) of an 8-bit RGBA PNG."""
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    assert (depth, colour) == (8, 6)
    chunks, at = b"", 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            chunks += data[at + 8:at + 8 + length]
        at += 12 + length
    rows = zlib.decompress(chunks)
    return width, height, tuple(rows[1:5])  # after the first row's filter byte


def test_page_tray_icon_on_the_bus(service_factory, app_factory, home):
    watcher = Watcher()
    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        runtime = home.root / "runtime"
        runtime.mkdir(mode=0o700)
        home.env["XDG_RUNTIME_DIR"] = str(runtime)
        service = service_factory("tray.html")
        app = app_factory()
        created = json.loads(service.wait_for_report("created"))
        assert created["created"]["ok"][1] == "status"
        assert created["unnamed"]["ok"][1] == "tray-icon-1"
        assert created["duplicate"] == {"error": "a tray icon with the id `status` already exists"}
        assert created["badIcon"] == {"error": "resource id 999 is invalid"}
        assert created["badRid"] == {"error": "resource id 999 is invalid"}
        assert created["removeUnnamed"] == {"ok": None}
        # A host is there: nothing said about a missing one (an icon is
        # made, and the line written, before `new` answers).
        assert "[tray]" not in b"".join(app._stderr_chunks).decode(errors="replace")

        # Both icons registered; the unnamed one is gone again.
        registrations = [watcher.next_item(), watcher.next_item()]
        items = [Item(bus, registration) for registration in registrations]
        wait_until(lambda: sum(item.exists() for item in items) == 1, "the unnamed icon to leave the bus")
        item = next(item for item in items if item.exists())

        props = item.properties()
        assert props["Id"] == "status"
        assert props["Status"] == "Active"
        assert props["Title"] == "Inbox 3"
        assert props["XAyatanaLabel"] == "Inbox 3"
        assert props["IconAccessibleDesc"] == "All synced"
        icon = Path(props["IconName"])
        # The icon file lives in a private directory under the runtime dir
        # named by the bundle identifier, and shows the page's pixels.
        assert icon.parent == Path(props["IconThemePath"])
        assert icon.parent.parent == runtime / "com.oskvargroup.quorvin"
        assert icon.parent.stat().st_mode & 0o777 == 0o700
        assert png_pixels(icon) == (4, 2, (0, 200, 0, 255))
        assert item.labels() == ["Open inbox", "[ ] Sync", "Starred", "---", "Copy (disabled)", "Quit Quorvin"]
        # The icon item carries its picture to the host (as PNG data).
        starred = dict(item.menu()[2][1])
        assert bytes(starred["icon-data"]).startswith(b"\x89PNG")

        # Choosing items in the host's menu reaches the page; the check item flips.
        item.click("Open inbox")
        assert json.loads(service.wait_for_report("menuEvents")) == ["open"]
        item.click("Sync")
        wait_until(lambda: "[x] Sync" in item.labels(), "the check item to flip")
        wait_until(lambda: last_report(service, "menuEvents") == ["open", "sync"], "the second menu event")

        service.set_flag("change")
        changed = json.loads(service.wait_for_report("changed"))
        assert isinstance(changed["again"], int) and changed["again"] != created["created"]["ok"][0]
        assert changed["missing"] == {"ok": None}
        for key in ("title", "tooltip", "icon", "leftClick", "template", "text", "hidden"):
            assert changed[key] == {"ok": None}, key
        props = wait_until(lambda: (lambda p: p if p["Status"] == "Passive" else None)(item.properties()),
                           "the icon to be hidden")
        assert props["Title"] == "Inbox 4"
        assert props["IconAccessibleDesc"] == ""
        new_icon = Path(props["IconName"])
        assert new_icon != icon and not icon.exists()
        assert png_pixels(new_icon) == (3, 3, (255, 0, 0, 255))
        wait_until(lambda: item.labels()[0] == "Open mail", "the menu to follow the page's change")

        place = home.root / "tray icons"
        (service.pages / "flags" / "move").write_text(str(place))
        moved = json.loads(service.wait_for_report("moved"))
        assert moved == {"moved": {"ok": None}, "shown": {"ok": None}, "noMenu": {"ok": None}}
        props = item.properties()
        assert props["Status"] == "Active"
        moved_icon = Path(props["IconName"])
        assert moved_icon.parent.parent == place
        assert png_pixels(moved_icon) == (3, 3, (255, 0, 0, 255))
        assert not new_icon.parent.exists()
        assert item.labels() == []

        service.set_flag("remove")
        removed = json.loads(service.wait_for_report("removed"))
        assert removed["removed"] == {"ok": None}
        assert removed["after"] == {"error": "tray icon `status` was removed"}
        # AppIndicator reports no pointer events: the handler heard only the
        # end of its channel, when the icon went.
        assert removed["trayEvents"] == [{"end": True, "index": 0}]
        wait_until(lambda: not item.exists(), "the icon to leave the bus")
        assert not moved_icon.parent.exists()

        app.request_close()
        assert app.wait() == 0
    finally:
        watcher.stop()


def test_without_a_tray_host_one_line_says_so_once(service_factory, app_factory, home):
    """No StatusNotifier host on the bus: the page's icons are still made
    (a host may come later), and the user learns once per run, not once per
    icon, why none shows."""
    runtime = home.root / "runtime"
    runtime.mkdir(mode=0o700)
    home.env["XDG_RUNTIME_DIR"] = str(runtime)
    service = service_factory("tray.html")
    stderr = tempfile.NamedTemporaryFile(prefix="quorvin-stderr-")
    app = app_factory(stderr=stderr)
    created = json.loads(service.wait_for_report("created"))
    # Two icons made, both before `new` answered.
    assert created["created"]["ok"][1] == "status"
    assert created["unnamed"]["ok"][1] == "tray-icon-1"
    tray_lines = lambda: [line for line in Path(stderr.name).read_text().splitlines() if line.startswith("[tray]")]
    assert tray_lines() == [NO_HOST_LINE]
    # The page goes on changing its icon; the application keeps running.
    service.set_flag("change")
    service.wait_for_report("changed")
    app.request_close()
    assert app.wait() == 0
    assert tray_lines() == [NO_HOST_LINE]
