#!/usr/bin/python3
"""A desktop notification server (org.freedesktop.Notifications), as a desktop shell runs one: prints each
notification it is sent as "NOTIFY <json>" and each one closed by its sender as "CLOSED <id>", and emits
ActionInvoked for each "INVOKE <id> <action>" line read from stdin, as a click on the notification or one of its
buttons does. Prints "READY" once it owns the name."""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.last_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        image = hints.get("image-data")
        record = {"id": self.last_id, "app_name": str(app_name), "app_icon": str(icon), "summary": str(summary),
                  "body": str(body), "actions": [str(action) for action in actions],
                  "desktop_entry": str(hints.get("desktop-entry", "")),
                  # width, height and the number of bytes of the icon's pixels sent along
                  "image": [int(image[0]), int(image[1]), len(image[6])] if image else None}
        print("NOTIFY " + json.dumps(record), flush=True)
        return dbus.UInt32(self.last_id)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        print(f"CLOSED {int(notification_id)}", flush=True)
        self.NotificationClosed(notification_id, dbus.UInt32(3))

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("test notifications", "velmora tests", "1", "1.2")

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    server = Server(bus)
    loop = GLib.MainLoop()

    def command(channel, _condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if len(words) == 3 and words[0] == "INVOKE":
            server.ActionInvoked(dbus.UInt32(int(words[1])), words[2])
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, command)
    print("READY", flush=True)
    loop.run()
    del name, server


if __name__ == "__main__":
    main()
