"""The windows follow the desktop's light/dark preference read from the desktop portal."""
import subprocess
import unittest

from harness import PYTHON, ROOT, Dashboard, Desktop, read_line, wait_until

PORTAL = ROOT / "tests" / "scripts" / "portal" / "fake_portal.py"
DARK = "return matchMedia('(prefers-color-scheme: dark)').matches"


class AppearanceTest(unittest.TestCase):
    def start_portal(self, desktop, value):
        portal = desktop.spawn([PYTHON, str(PORTAL), str(value)], stdout=subprocess.PIPE)
        self.addCleanup(portal.stdout.close)
        self.assertEqual(read_line(portal.stdout, what="the portal").strip(), "READY")
        return portal

    def set_portal(self, desktop, value):
        desktop.run(["dbus-send", "--session", "--type=method_call", "--print-reply",
                     "--dest=org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                     "test.Control.Set", f"uint32:{value}"], check=True)

    def test_follows_the_portal_at_start_and_while_running(self):
        with Desktop() as desktop, Dashboard() as dashboard:
            self.start_portal(desktop, 1)
            desktop.launch()
            dashboard.wait_for_page()
            wait_until(lambda: dashboard.run(DARK) is True, 10, message="dark at start")
            self.set_portal(desktop, 2)
            wait_until(lambda: dashboard.run(DARK) is False, 10, message="light after the change")
            self.set_portal(desktop, 1)
            wait_until(lambda: dashboard.run(DARK) is True, 10, message="dark again")

    def test_without_portal_gtk_default_stays(self):
        with Desktop() as desktop, Dashboard() as dashboard:
            desktop.launch()
            dashboard.wait_for_page()
            self.assertIs(dashboard.run(DARK), False)


if __name__ == "__main__":
    unittest.main()
