#!/usr/bin/python3
"""A desktop portal's Settings interface with one setting, org.freedesktop.appearance color-scheme, on the
session bus. The test changes it with the method test.Control.Set(u), which emits SettingChanged like a
real portal does when the user switches the desktop's style.

Usage: fake_portal.py <initial color-scheme>; prints "READY" once it owns the portal's name."""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"


class Portal(dbus.service.Object):
    def __init__(self, bus, value):
        super().__init__(bus, PATH)
        self.value = dbus.UInt32(value)

    def _lookup(self, namespace, key):
        if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
            raise dbus.DBusException("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        return self.value

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        # The original method answers a variant holding a variant.
        return dbus.UInt32(self._lookup(namespace, key), variant_level=2)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        return self._lookup(namespace, key)

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    @dbus.service.method("test.Control", in_signature="u", out_signature="")
    def Set(self, value):
        self.value = dbus.UInt32(value)
        self.SettingChanged("org.freedesktop.appearance", "color-scheme", self.value)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    portal = Portal(bus, int(sys.argv[1]))
    print("READY", flush=True)
    GLib.MainLoop().run()
    del name, portal


if __name__ == "__main__":
    main()
