"""After the computer wakes from sleep, a failed update check runs again soon instead of six hours later.
logind is played by a process that owns its name on a private system bus and sends PrepareForSleep."""
import subprocess
import time
import unittest

import dbus
import dbus.bus
import dbus.lowlevel

from harness import Dashboard, Desktop, wait_until

MANIFEST = "/desktop/latest.json"


class Logind:
    """Owns org.freedesktop.login1 on the given bus and announces sleep and wake."""

    def __init__(self, address):
        self.bus = dbus.bus.BusConnection(address)
        self.bus.request_name("org.freedesktop.login1")

    def prepare_for_sleep(self, going_to_sleep):
        message = dbus.lowlevel.SignalMessage("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                              "PrepareForSleep")
        message.append(dbus.Boolean(going_to_sleep))
        self.bus.send_message(message)
        self.bus.flush()

    def close(self):
        self.bus.close()


class WakeTest(unittest.TestCase):
    def test_a_wake_brings_a_failed_update_check_forward(self):
        desktop = self.enterContext(Desktop())
        address = f"unix:path={desktop.root / 'runtime' / 'system_bus'}"
        desktop.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={address}"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: (desktop.root / "runtime" / "system_bus").exists(), 10, message="the system bus")
        logind = Logind(address)
        self.addCleanup(logind.close)
        dashboard = self.enterContext(Dashboard())
        dashboard.serve(MANIFEST, b"down", status=503)

        checks = lambda: [entry["time"] for entry in dashboard.log() if entry["path"] == MANIFEST]
        desktop.launch(env={"DBUS_SYSTEM_BUS_ADDRESS": address})
        dashboard.wait_for_page()
        wait_until(lambda: len(checks()) == 1, 20, message="the first update check")
        dashboard.serve(MANIFEST, b"", status=204)  # the server is back: nothing newer

        # Going to sleep is no reason to check; waking up is.
        logind.prepare_for_sleep(True)
        time.sleep(1)
        woke_at = time.time()
        logind.prepare_for_sleep(False)
        wait_until(lambda: len(checks()) == 2, 30, message="the check after the wake")
        self.assertGreater(checks()[1] - woke_at, 5)  # it lets the network settle first


if __name__ == "__main__":
    unittest.main()
