"""A window of another application that things can be dragged from.

It shows one 120 × 120 square at the given screen position; a drag that
starts on it offers a URI list of the given files (--files) or, with --text,
plain text only. It prints "ready" once the window is mapped.

    drag_source.py X Y [--text TEXT] [FILE...]
"""
import sys
from pathlib import Path

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    rest = sys.argv[3:]
    text = None
    if rest[:1] == ["--text"]:
        text, rest = rest[1], rest[2:]
    uris = [Path(name).resolve().as_uri() for name in rest]

    window = Gtk.Window(title="drag source")
    window.set_decorated(False)
    window.set_default_size(120, 120)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag me"))
    window.add(area)
    if text is None:
        targets = [Gtk.TargetEntry.new("text/uri-list", 0, 0)]
    else:
        targets = [Gtk.TargetEntry.new("text/plain;charset=utf-8", 0, 1), Gtk.TargetEntry.new("text/plain", 0, 1)]
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets, Gdk.DragAction.COPY)

    def data_get(widget, context, selection, info, time):
        if text is None:
            selection.set_uris(uris)
        else:
            selection.set_text(text, -1)

    area.connect("drag-data-get", data_get)
    window.connect("map-event", lambda *_: print("ready", flush=True))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
