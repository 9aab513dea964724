"""Start at login: switched on by the first start, kept as the user leaves it, and a login entry that the
desktop's own readers accept and that starts exactly the program with "--hidden"."""
import os
import shutil
import unittest

from harness import BINARY, DASHBOARD, PYTHON, Dashboard, Desktop, stop_pid, wait_until

IDENTIFIER = "live.velmora.desktop"

# Launches a desktop entry the way a session does (GIO), and prints the started process's id. The program's
# output goes elsewhere, so this helper's output ends when it does.
LAUNCH_ENTRY = """
import os, sys, gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
log = os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT | os.O_APPEND)
pids = []
info.launch_uris_as_manager_with_fds([], None, GLib.SpawnFlags.DO_NOT_REAP_CHILD, None, None,
                                     lambda app, pid, data: pids.append(pid), None, -1, log, log)
print(pids[0])
"""


class StartAtLogin(unittest.TestCase):
    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.dashboard = self.enterContext(Dashboard())
        config = self.desktop.root / "config"
        self.directory = config / IDENTIFIER
        self.marker = self.directory / "first-run-done"
        self.entry = config / "autostart" / f"{IDENTIFIER}.desktop"

    def start(self, binary=None):
        self.app = self.desktop.launch(binary=binary)
        self.assertEqual(self.dashboard.wait_for_page(), DASHBOARD + "/live")
        # The first-run step runs within set-up, before the start page can ask anything.
        return self.app

    def stop(self):
        self.desktop.processes.remove(self.app)
        self.app.terminate()
        self.app.wait(10)
        self.dashboard.stop()  # no page of the old run is left polling the server for work
        self.dashboard.start()

    def test_first_start_switches_it_on_and_the_user_keeps_it_off(self):
        self.assertFalse(self.directory.exists())
        self.start()
        self.assertTrue(self.directory.is_dir())
        self.assertEqual(self.marker.read_bytes(), b"1")
        self.assertIn(f'Exec="{os.path.realpath(BINARY)}" --hidden\n', self.entry.read_text())
        self.assertEqual(self.dashboard.call("get_autostart"), ("ok", True))

        self.assertEqual(self.dashboard.call("set_autostart", {"enabled": False}), ("ok", None))
        self.assertFalse(self.entry.exists())
        self.assertEqual(self.dashboard.call("get_autostart"), ("ok", False))
        outcome, text = self.dashboard.call("set_autostart", {"enabled": "true"})
        self.assertEqual(outcome, "error")
        self.assertIn("`enabled`", text)
        self.assertFalse(self.entry.exists())

        self.stop()
        self.start()
        self.assertEqual(self.dashboard.call("get_autostart"), ("ok", False))
        self.assertFalse(self.entry.exists())
        self.assertEqual(self.marker.read_bytes(), b"1")

        # Switched on again, and written afresh at the next start.
        self.assertEqual(self.dashboard.call("set_autostart", {"enabled": True}), ("ok", None))
        self.entry.write_text("[Desktop Entry]\nType=Application\nName=Old\nExec=/old/velmora --hidden\n")
        self.stop()
        self.start()
        self.assertIn(f'Exec="{os.path.realpath(BINARY)}" --hidden\n', self.entry.read_text())
        self.assertEqual(self.dashboard.call("get_autostart"), ("ok", True))

        # The facility's own text when the entry cannot be written.
        self.entry.unlink()
        self.entry.mkdir()
        outcome, text = self.dashboard.call("set_autostart", {"enabled": True})
        self.assertEqual(outcome, "error")
        self.assertIn(str(self.entry), text)
        self.assertEqual(self.dashboard.call("get_autostart"), ("ok", False))

    def test_login_entry_starts_exactly_the_binary_hidden(self):
        # A binary whose path holds blanks, quotes and a dollar sign.
        binary = self.desktop.root / "opt" / 'my "apps"' / "$HOME dir" / "velmora"
        binary.parent.mkdir(parents=True)
        shutil.copy2(BINARY, binary)
        self.start(binary=str(binary))
        self.assertEqual(self.dashboard.call("get_autostart"), ("ok", True))

        validation = self.desktop.run(["desktop-file-validate", str(self.entry)])
        self.assertEqual(validation.returncode, 0, validation.stdout + validation.stderr)
        self.assertNotIn("error", validation.stdout + validation.stderr)

        # As at login: the program is not running, the session starts the entry.
        self.stop()
        launched = self.desktop.run([PYTHON, "-c", LAUNCH_ENTRY, str(self.entry),
                                     str(self.desktop.root / "velmora-at-login.log")], timeout=30)
        self.assertEqual(launched.returncode, 0, launched.stderr)
        pid = int(launched.stdout)
        self.addCleanup(stop_pid, pid)

        def arguments():
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                return cmdline.read().split(b"\0")[:-1]
        # GIO may start the process through its small launch helper, which then replaces itself.
        wait_until(lambda: arguments() == [bytes(binary), b"--hidden"], 10,
                   message="the program started with exactly its binary and --hidden")
        self.assertEqual(self.dashboard.wait_for_page(), DASHBOARD + "/live")
        wait_until(lambda: self.desktop.all_windows(), 10, message="the main window")
        self.assertEqual(self.desktop.visible_windows(), [])


if __name__ == "__main__":
    unittest.main()
