"""The main window as a desktop program's window: its own keys (quit, hide, reload, zoom, with the zoom kept
from one start to the next), its context menu (read from the accessibility tree), the dashboard's notifications
on the desktop under the program's name and icon (a small notification server stands in for the desktop's), and
spelling in the user's languages. Keys and clicks are typed with xdotool into the X server, as a user would."""
import json
import shutil
import subprocess
import threading
import time
import unittest

from harness import DASHBOARD, DASHBOARD_PORT, PYTHON, ROOT, Dashboard, Desktop, stop, wait_until

IDENTIFIER = "live.velmora.desktop"
OTHER_ORIGIN = f"http://localhost:{DASHBOARD_PORT}"  # same server, another host name: another origin
NOTIFICATION_SERVER = ROOT / "tests" / "scripts" / "notifications" / "notification_server.py"
SETTLE = 1.5  # seconds to wait before saying that something did not happen


class Launched(unittest.TestCase):
    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.dashboard = self.enterContext(Dashboard())

    def launch(self, *arguments, env=None):
        self.app = self.desktop.launch(*arguments, env=env)
        self.assertEqual(self.dashboard.wait_for_page(), DASHBOARD + "/live")
        self.window = wait_until(lambda: self.desktop.all_windows(), 10, message="the main window")[0]

    def press(self, *keys):
        """Types each key combination into the main window, which has the keyboard focus."""
        self.desktop.run(["xdotool", "windowfocus", "--sync", str(self.window)], check=True)
        self.desktop.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


class KeysTest(Launched):
    def zoom(self):
        """The page's zoom as its layout sees it: the window's width over the page's width in CSS pixels."""
        return round(self.desktop.geometry(self.window)["WIDTH"] / self.dashboard.run("return innerWidth"), 2)

    def zoom_file(self):
        path = self.desktop.root / "config" / IDENTIFIER / "zoom"
        return path.read_text() if path.exists() else None

    def wait_for_zoom(self, zoom, saved):
        wait_until(lambda: self.zoom() == zoom and self.zoom_file() == saved, 10, message=f"zoom {saved}")

    def test_reload_zoom_hide_and_quit(self):
        self.launch()
        self.assertEqual(self.zoom(), 1.0)
        self.assertIsNone(self.zoom_file())

        # Other keys reach the page as they always did.
        self.dashboard.run("""window.__keys = [];
            addEventListener("keydown", (event) => {
                if (event.key.length === 1) __keys.push((event.ctrlKey ? "ctrl+" : "") + event.key);
            });""")
        self.press("ctrl+k", "a", "ctrl+shift+q")
        wait_until(lambda: self.dashboard.run("return __keys") == ["ctrl+k", "a", "ctrl+Q"], 10,
                   message="the page's keys")

        for keys in (["F5"], ["ctrl+r"], ["shift+F5"], ["ctrl+shift+r"]):
            with self.subTest(reload=keys):
                self.dashboard.run("window.__old_page = true")
                self.press(*keys)
                wait_until(lambda: self.dashboard.run("return window.__old_page === undefined", timeout=5), 20,
                           message=f"the page to reload after {keys}")

        steps = [
            (["ctrl+plus"], 1.1, "110"),
            (["ctrl+equal"], 1.2, "120"),
            (["ctrl+minus"], 1.1, "110"),
            (["ctrl+0"], 1.0, "100"),
            (["ctrl+minus", "ctrl+minus"], 0.8, "80"),
        ]
        for keys, zoom, saved in steps:
            with self.subTest(zoom=keys):
                self.press(*keys)
                self.wait_for_zoom(zoom, saved)
        # Ctrl with the wheel, over the page: up zooms in.
        box = self.desktop.geometry(self.window)
        self.desktop.run(["xdotool", "mousemove", "--sync", str(box["X"] + 400), str(box["Y"] + 300)], check=True)
        self.desktop.run(["xdotool", "keydown", "ctrl", "click", "4", "keyup", "ctrl"], check=True)
        self.wait_for_zoom(0.9, "90")

        # Ctrl+W hides the window as its close button does; the page lives on.
        self.dashboard.run("window.__marker = 42")
        self.press("ctrl+w")
        wait_until(lambda: not self.desktop.visible_windows(), 10, message="the window to hide")
        self.assertIsNone(self.app.poll())
        self.assertEqual(self.dashboard.run("return window.__marker"), 42)

        # Ctrl+Q quits as the tray's Quit does.
        self.assertEqual(self.desktop.launch().wait(20), 0)  # a second launch brings the window back
        wait_until(lambda: self.desktop.visible_windows() == [self.window], 10, message="the window to come back")
        self.press("ctrl+q")
        self.assertEqual(self.app.wait(20), 0)

        # The next start opens at the saved zoom; a damaged or foreign value means 100 %.
        self.launch()
        self.assertEqual(self.zoom(), 0.9)
        for text in ("900", "ninety", "", "-90"):
            with self.subTest(saved=text):
                self.press("ctrl+q")
                self.assertEqual(self.app.wait(20), 0)
                (self.desktop.root / "config" / IDENTIFIER / "zoom").write_text(text)
                self.launch()
                self.assertEqual(self.zoom(), 1.0)


class ContextMenuTest(Launched):
    def menu_items(self, x, y):
        """Right-clicks at (x, y) in the window; returns the texts of the menu that shows ("---" for separators)."""
        box = self.desktop.geometry(self.window)
        self.desktop.run(["xdotool", "mousemove", "--sync", str(box["X"] + x), str(box["Y"] + y), "click", "3"],
                         check=True)
        time.sleep(SETTLE)  # a menu that shows does so at once; none may show at all
        return [node["name"] or "---" for node in self.desktop.accessible_nodes()
                if node["showing"] and node["role"] in ("menu item", "separator")]

    def test_the_products_menu_and_open_link_in_browser(self):
        browser_log = self.desktop.root / "browser.log"
        browser = self.desktop.root / "browser"
        browser.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{browser_log}"\n')
        browser.chmod(0o755)
        applications = self.desktop.root / "data" / "applications"
        applications.mkdir(parents=True)
        (applications / "recording-browser.desktop").write_text(
            f"[Desktop Entry]\nType=Application\nName=Recording browser\nExec={browser} %u\n"
            "MimeType=x-scheme-handler/https;\n")
        (self.desktop.root / "config" / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/https=recording-browser.desktop\n")
        self.launch()
        self.dashboard.run("""
            document.body.style.margin = "0";
            const link = document.createElement("a");
            link.href = "https://www.example.com/news?a=1";
            link.textContent = "news";
            link.style = "position: fixed; left: 0; top: 0; width: 300px; height: 100px; font-size: 80px; "
                + "z-index: 99999; background: white";
            document.body.append(link);""")

        # The page itself: all the engine offers there is browsing, so no menu at all.
        self.assertEqual(self.menu_items(700, 500), [])
        # A link: ours to the browser, then copying its address; nothing that opens it in a window.
        self.assertEqual(self.menu_items(60, 50), ["Open Link in Browser", "---", "Copy Link Location"])
        self.desktop.run(["xdotool", "key", "Down", "Return"], check=True)
        wait_until(lambda: browser_log.exists() and browser_log.read_text().splitlines()
                   == ["https://www.example.com/news?a=1"], 10, message="the browser to open the link")
        self.assertEqual(self.dashboard.run("return location.href"), DASHBOARD + "/live")


class NotificationsTest(Launched):
    def setUp(self):
        super().setUp()
        self.server = self.desktop.spawn([PYTHON, str(NOTIFICATION_SERVER)], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.close_server)
        self.assertEqual(self.server.stdout.readline().strip(), "READY")
        self.notifications = []
        self.closed = []
        self.reader = threading.Thread(target=self.read_server, daemon=True)
        self.reader.start()
        self.launch()

    def close_server(self):
        stop(self.server)
        self.server.stdin.close()
        if hasattr(self, "reader"):
            self.reader.join(5)
        self.server.stdout.close()

    def read_server(self):
        for line in self.server.stdout:
            if line.startswith("NOTIFY "):
                self.notifications.append(json.loads(line[len("NOTIFY "):]))
            if line.startswith("CLOSED "):
                self.closed.append(int(line.split()[1]))

    def notify(self, title, role="live"):
        """Makes a notification in the page of `role`, which counts the clicks on it."""
        self.dashboard.run(f"""
            window.__notification = new Notification({json.dumps(title)}, {{body: "from " + location.origin}});
            window.__clicks = 0;
            __notification.onclick = () => window.__clicks++;""", role)

    def ask_with_a_click(self, role):
        """The user clicks in the page of `role`, which asks for permission to notify (the engine takes the
        request only on the user's gesture); returns the permission before, the answer, and the permission after."""
        self.dashboard.run("""
            window.__asked = null;
            const button = document.createElement("button");
            button.style = "position: fixed; inset: 0; width: 100vw; height: 100vh; z-index: 99999";
            button.onclick = async () => {
                const before = Notification.permission;
                const answer = await Notification.requestPermission();
                window.__asked = [before, answer, Notification.permission];
                button.remove();
            };
            document.body.append(button);""", role)
        box = self.desktop.geometry(self.window)
        self.desktop.run(["xdotool", "mousemove", "--sync", str(box["X"] + 200), str(box["Y"] + 200), "click", "1"],
                         check=True)
        return wait_until(lambda: self.dashboard.run("return window.__asked", role), 10, message="the answer")

    def test_the_dashboard_notifies_and_a_click_brings_the_window_forward(self):
        query = 'return (await navigator.permissions.query({name: "notifications"})).state'
        self.assertEqual(self.dashboard.run("return Notification.permission"), "granted")
        self.assertEqual(self.dashboard.run(query), "granted")
        self.assertEqual(self.ask_with_a_click("live"), ["granted", "granted", "granted"])

        self.notify("Stream started")
        wait_until(lambda: self.notifications, 10, message="the notification")
        shown = self.notifications[0]
        self.assertEqual((shown["summary"], shown["body"]), ("Stream started", "from " + DASHBOARD))
        self.assertEqual((shown["app_name"], shown["app_icon"], shown["desktop_entry"]),
                         ("Velmora", IDENTIFIER, IDENTIFIER))
        self.assertEqual(shown["image"], [32, 32, 32 * 32 * 4])  # the program's icon, for desktops without ours
        self.assertIn("default", shown["actions"])

        # A click on it while the window is hidden: the window comes forward and the page hears the click.
        self.desktop.request_close(self.window)
        wait_until(lambda: not self.desktop.visible_windows(), 10, message="the window to hide")
        self.server.stdin.write(f"INVOKE {shown['id']} default\n")
        self.server.stdin.flush()
        wait_until(lambda: self.desktop.visible_windows() == [self.window], 10, message="the window to come back")
        wait_until(lambda: self.dashboard.run("return __clicks") == 1, 10, message="the page's click event")

        # The page takes it back: it leaves the desktop too.
        self.dashboard.run("__notification.close()")
        wait_until(lambda: self.closed == [shown["id"]], 10, message="the notification to close")

    def test_other_origins_other_kinds_and_the_sound_window_are_refused(self):
        # A frame of another origin, over the whole window, where the user clicks.
        self.dashboard.add_frame(OTHER_ORIGIN + "/frame")
        self.dashboard.run("document.querySelector('iframe').style = 'position: fixed; inset: 0; width: 100vw; "
                           "height: 100vh; border: 0; z-index: 99999'")
        self.assertEqual(self.ask_with_a_click("frame"), ["default", "denied", "default"])
        self.notify("From a frame", "frame")

        # Every other kind, even for the dashboard: location here.
        located = self.dashboard.run("""return await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
            () => resolve("located"), (error) => resolve(error.code === error.PERMISSION_DENIED ? "denied" : "other")));""")
        self.assertEqual(located, "denied")
        self.assertEqual(self.dashboard.run('return (await navigator.permissions.query({name: "geolocation"})).state'),
                         "denied")

        # The hidden sound window's page: nothing shows.
        self.assertEqual(self.dashboard.call("sound_window", {"page": DASHBOARD + "/o/acme/sound"}), ("ok", None))
        self.dashboard.wait_for_page("sound")
        self.notify("From the sound window", "sound")

        time.sleep(SETTLE)
        self.assertEqual(self.notifications, [])
        # The dashboard's own still shows, so the quiet above was the rule's.
        self.notify("Still allowed")
        wait_until(lambda: [shown["summary"] for shown in self.notifications] == ["Still allowed"], 10,
                   message="the dashboard's notification")


class SpellingTest(unittest.TestCase):
    def test_languages_from_the_locale_falling_back_to_english(self):
        with Desktop() as desktop:
            # A dictionary of the user's own, where Enchant finds one (a copy of English under another name).
            dictionaries = desktop.root / "config" / "enchant" / "hunspell"
            dictionaries.mkdir(parents=True)
            for suffix in ("aff", "dic"):
                shutil.copy(f"/usr/share/hunspell/en_US.{suffix}", dictionaries / f"fr_FR.{suffix}")
            cases = [
                ({"LANG": "C.UTF-8"}, "en_US"),                          # no language: English
                ({"LANGUAGE": "de_DE", "LANG": "C.UTF-8"}, "en_US"),      # no German dictionary: English
                ({"LANGUAGE": "pt_BR:fr_FR:fr", "LANG": "C.UTF-8"}, "fr_FR"),  # the first with a dictionary
                ({"LANGUAGE": "fr_FR:en_US"}, "fr_FR en_US"),            # both have one
            ]
            for environment, languages in cases:
                with self.subTest(environment=environment):
                    log = desktop.root / f"velmora-{len(desktop.processes)}.log"
                    app = desktop.launch(env=dict(environment, G_MESSAGES_DEBUG="velmora"))
                    try:
                        line = wait_until(lambda: next((line for line in log.read_text(errors="replace").splitlines()
                                                        if "spell checking" in line), None), 20,
                                          message="the spelling languages")
                        self.assertTrue(line.endswith("spell checking in: " + languages), line)
                    finally:
                        stop(app)


if __name__ == "__main__":
    unittest.main()
