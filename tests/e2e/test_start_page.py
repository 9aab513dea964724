"""The start page: from the embedded page to the dashboard's live page, or the offline state and its retries."""
import socket
import struct
import threading
import time
import unittest

from harness import DASHBOARD, DASHBOARD_PORT, Dashboard, Desktop, wait_until

OPENING = "Opening Velmora\u2026"
OFFLINE = ["Can't reach Velmora", "Check that this computer is online. Velmora tries again on its own.", "Try again"]


class RefusingListener:
    """Stands where the dashboard should be: accepts each connection and resets it at once, so every
    probe fails like an unreachable server, and records when each attempt came. The update loop's check of
    the manifest (on this same local server in the test build) is refused too, but is no probe."""

    def __init__(self, port):
        self.attempts = []
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(16)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._refuse, args=(connection, time.monotonic()), daemon=True).start()

    def _refuse(self, connection, moment):
        connection.settimeout(1)
        try:
            request = connection.recv(4096)
        except OSError:
            request = b""
        if b" /desktop/latest.json " not in request.split(b"\r\n", 1)[0]:
            self.attempts.append(moment)
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        connection.close()

    def probes(self):
        """Attempts closer than a second together count as one probe (the network stack may retry)."""
        bursts = []
        for moment in sorted(self.attempts):
            if not bursts or moment - bursts[-1] > 1.0:
                bursts.append(moment)
        return bursts

    def close(self):
        self.server.close()


class StartPageTest(unittest.TestCase):
    def test_reachable_dashboard_is_replaced_by_live_page_without_history(self):
        for status in (200, 500):
            with self.subTest(sign_in_status=status), Desktop() as desktop, Dashboard() as dashboard:
                dashboard.configure(signin_status=status)
                desktop.launch()
                self.assertEqual(dashboard.wait_for_page(), DASHBOARD + "/live")
                self.assertEqual(dashboard.run("return history.length"), 1)
                paths = [entry["path"] for entry in dashboard.log()]
                self.assertLess(paths.index("/sign-in"), paths.index("/live"))

    def test_offline_state_retries_every_five_seconds_and_goes_on_when_the_dashboard_returns(self):
        with Desktop() as desktop:
            refuser = RefusingListener(DASHBOARD_PORT)
            try:
                desktop.launch()
                wait_until(lambda: all(text in desktop.shown_texts() for text in OFFLINE), 30,
                           interval=0.5, message="the offline state")
                self.assertNotIn(OPENING, desktop.shown_texts())
                wait_until(lambda: len(refuser.probes()) >= 3, 20, interval=0.2, message="two timed retries")
                probes = refuser.probes()
                for earlier, later in zip(probes, probes[1:3]):
                    self.assertAlmostEqual(later - earlier, 5.0, delta=1.5)

                # "Try again" probes at once and starts a fresh 5-second cycle.
                wait_until(lambda: time.monotonic() - refuser.probes()[-1] > 2, 10, message="mid-cycle")
                before = len(refuser.probes())
                clicked_at = time.monotonic()
                # The accessibility tree may be mid-update when we ask; ask again until the press goes through.
                wait_until(lambda: desktop.press_button("Try again"), 3, interval=0.1, message="pressing Try again")
                wait_until(lambda: len(refuser.probes()) > before, 3, message="the probe of the click")
                self.assertLess(refuser.probes()[before] - clicked_at, 1.5)
                wait_until(lambda: len(refuser.probes()) > before + 1, 10, message="the next timed retry")
                self.assertAlmostEqual(refuser.probes()[before + 1] - refuser.probes()[before], 5.0, delta=1.5)
                self.assertTrue(all(text in desktop.shown_texts() for text in OFFLINE))
                self.assertNotIn(OPENING, desktop.shown_texts())
            finally:
                refuser.close()

            with Dashboard() as dashboard:
                self.assertEqual(dashboard.wait_for_page(timeout=20), DASHBOARD + "/live")
                self.assertEqual(dashboard.run("return history.length"), 1)


if __name__ == "__main__":
    unittest.main()
