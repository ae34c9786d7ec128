"""A stand-in XSETTINGS manager on the test display.

GTK on X reads desktop-wide settings (the theme name, the window scale) from
the XSETTINGS manager: the owner of the selection _XSETTINGS_S0, which keeps
them in its window's _XSETTINGS_SETTINGS property and is watched for changes.
Under Xvfb there is none; this one lets a test change those settings while
the application runs.
"""
import struct

from Xlib import X, display as xdisplay, protocol


def _pad(length):
    return (4 - length % 4) % 4


class XSettingsManager:
    def __init__(self, settings):
        """`settings`: name -> int or str."""
        self.display = xdisplay.Display()
        self.screen = self.display.screen()
        self.settings = dict(settings)
        self.serial = 0
        self.window = self.screen.root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent,
                                                     event_mask=X.PropertyChangeMask)
        self.selection = self.display.intern_atom("_XSETTINGS_S0")
        self.property = self.display.intern_atom("_XSETTINGS_SETTINGS")
        self._write()
        self.window.set_selection_owner(self.selection, X.CurrentTime)
        self.display.sync()
        if self.display.get_selection_owner(self.selection) != self.window:
            raise AssertionError("another XSETTINGS manager owns the display")
        # Announce the new manager to clients already waiting for one.
        event = protocol.event.ClientMessage(window=self.screen.root, client_type=self.display.intern_atom("MANAGER"),
                                             data=(32, [X.CurrentTime, self.selection, self.window.id, 0, 0]))
        self.screen.root.send_event(event, event_mask=X.StructureNotifyMask)
        self.display.sync()

    def set(self, name, value):
        self.settings[name] = value
        self._write()

    def _write(self):
        self.serial += 1
        body = b""
        for name, value in self.settings.items():
            encoded = name.encode()
            kind = 0 if isinstance(value, int) else 1
            entry = struct.pack("<BxH", kind, len(encoded)) + encoded + b"\0" * _pad(len(encoded))
            entry += struct.pack("<I", self.serial)
            if kind == 0:
                entry += struct.pack("<i", value)
            else:
                text = value.encode()
                entry += struct.pack("<I", len(text)) + text + b"\0" * _pad(len(text))
            body += entry
        data = struct.pack("<B3xII", 0, self.serial, len(self.settings)) + body
        self.window.change_property(self.property, self.property, 8, data)
        self.display.sync()

    def close(self):
        self.window.destroy()
        self.display.close()
