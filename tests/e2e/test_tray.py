"""The tray icon on a private session bus with a panel's StatusNotifierWatcher."""
import subprocess
import unittest

import dbus

from harness import PYTHON, ROOT, Dashboard, Desktop, built_version, read_line, wait_until

WATCHER = ROOT / "tests" / "scripts" / "tray" / "fake_watcher.py"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def expected_pixmap():
    """The compiled-in icon (the 32x32 product icon) as ARGB32 in network byte order."""
    rgba = subprocess.run(["convert", str(ROOT / "icons" / "32x32.png"), "-depth", "8", "rgba:-"],
                          capture_output=True, check=True).stdout
    return b"".join(bytes([rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]]) for i in range(0, len(rgba), 4))


class TrayTest(unittest.TestCase):
    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.dashboard = self.enterContext(Dashboard())
        self.bus = dbus.bus.BusConnection(self.desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        self.addCleanup(self.bus.close)

    def start_watcher(self):
        watcher = self.desktop.spawn([PYTHON, str(WATCHER)], stdout=subprocess.PIPE)
        self.addCleanup(watcher.stdout.close)
        self.assertEqual(read_line(watcher.stdout, what="the watcher").strip(), "READY")
        return watcher

    def registration(self, watcher):
        line = read_line(watcher.stdout, what="the tray icon's registration").split()
        self.assertEqual(line[0], "REGISTERED")
        return line[2]

    def item(self, service):
        return self.bus.get_object(service, "/StatusNotifierItem")

    def menu(self, service):
        return dbus.Interface(self.bus.get_object(service, "/MenuBar"), MENU)

    def layout(self, service):
        revision, (root, _, children) = self.menu(service).GetLayout(0, -1, [])
        return revision, [(int(child[0]), {str(k): v for k, v in child[1].items()}) for child in children]

    def test_registration_properties_menu_and_clicks(self):
        watcher = self.start_watcher()
        app = self.desktop.launch("--hidden")
        service = self.registration(watcher)
        self.dashboard.wait_for_page()
        properties = dbus.Interface(self.item(service), dbus.PROPERTIES_IFACE)
        self.assertEqual(properties.Get(ITEM, "Id"), "velmora")
        self.assertEqual(properties.Get(ITEM, "Title"), "Velmora")
        self.assertEqual(properties.Get(ITEM, "ToolTip")[2], "Velmora")
        self.assertFalse(properties.Get(ITEM, "ItemIsMenu"))
        self.assertEqual(properties.Get(ITEM, "Menu"), "/MenuBar")
        (width, height, pixels), = properties.Get(ITEM, "IconPixmap")
        self.assertEqual((width, height), (32, 32))
        self.assertEqual(bytes(pixels), expected_pixmap())

        _, entries = self.layout(service)
        shown = [("---" if props.get("type") == "separator" else str(props["label"]), bool(props.get("enabled", True)))
                 for _, props in entries]
        self.assertEqual(shown, [("Open Velmora", True), ("Up to date", False), ("---", True),
                                 (f"Velmora {built_version()}", False), ("Quit Velmora", True)])
        ids = {str(props.get("label", "---")): numeric for numeric, props in entries}

        # One property of one entry; a property the entry lacks, or an entry the menu lacks, is an error.
        self.assertEqual(str(self.menu(service).GetProperty(ids["Quit Velmora"], "label")), "Quit Velmora")
        for numeric, name in ((ids["---"], "label"), (max(ids.values()) + 100, "visible")):
            with self.assertRaises(dbus.DBusException) as raised:
                self.menu(service).GetProperty(numeric, name)
            self.assertEqual(raised.exception.get_dbus_name(), "com.canonical.dbusmenu.Error.NoSuchProperty")

        # A left click brings the hidden main window forward; a click on a disabled entry does nothing.
        self.assertEqual(self.desktop.visible_windows(), [])
        self.menu(service).Event(ids["Up to date"], "clicked", dbus.String("", variant_level=1), 0)
        # The program handles its bus calls one after the other on its main thread: once a later call has
        # been answered, whatever the click would have done (show the window) has been asked of the X server.
        self.layout(service)
        self.assertEqual(self.desktop.visible_windows(), [])
        dbus.Interface(self.item(service), ITEM).Activate(0, 0)
        wait_until(lambda: self.desktop.visible_windows(), 10, message="the main window")

        # "Quit Velmora" ends the program with status 0, even with its window hidden.
        self.desktop.request_close(self.desktop.visible_windows()[0])
        wait_until(lambda: not self.desktop.visible_windows(), 10, message="the window to hide")
        self.menu(service).Event(ids["Quit Velmora"], "clicked", dbus.String("", variant_level=1), 0)
        self.assertEqual(app.wait(20), 0)

    def status_icon_mapped(self):
        """Whether GTK's own status icon asks to be shown (the XEMBED flags of its window, which carries the
        icon's title like the main window does but is no application window); None when it has none."""
        normal = set(self.desktop.all_windows())
        found = self.desktop.run(["xdotool", "search", "--name", "^Velmora$"]).stdout.split()
        icons = [window for window in found if int(window) not in normal
                 and "_XEMBED_INFO" in self.desktop.run(["xprop", "-id", window, "_XEMBED_INFO"]).stdout
                 and "not found" not in self.desktop.run(["xprop", "-id", window, "_XEMBED_INFO"]).stdout]
        if not icons:
            return None
        info = self.desktop.run(["xprop", "-id", icons[0], "_XEMBED_INFO"]).stdout
        return info.strip().endswith("1")

    def test_x11_fallback_icon_shows_only_while_no_watcher_runs(self):
        self.desktop.launch("--hidden")
        self.dashboard.wait_for_page()
        wait_until(lambda: self.status_icon_mapped() is True, 10, message="the fallback icon")
        watcher = self.start_watcher()
        self.registration(watcher)
        wait_until(lambda: self.status_icon_mapped() is None, 10, message="the fallback icon to go")

    def test_open_entry_and_a_watcher_that_appears_later(self):
        self.desktop.launch("--hidden")
        self.dashboard.wait_for_page()
        watcher = self.start_watcher()
        service = self.registration(watcher)
        _, entries = self.layout(service)
        self.menu(service).Event(entries[0][0], "clicked", dbus.String("", variant_level=1), 0)
        wait_until(lambda: self.desktop.visible_windows(), 10, message="the main window")

        # A panel that restarts registers the item again.
        watcher.terminate()
        watcher.wait()
        self.assertEqual(self.registration(self.start_watcher()), service)


if __name__ == "__main__":
    unittest.main()
