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
    the manifest (on this same local server in the test build) is refused too, but is no probe. Armed with
    hold_next(), it keeps the next probe waiting, unanswered, until release()."""

    def __init__(self, port):
        self.attempts = []
        self.lock = threading.Lock()
        self.hold = False
        self.held = []  # (moment, connection) of the probes kept waiting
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
            with self.lock:
                self.attempts.append(moment)
                if self.hold:
                    self.hold = False
                    self.held.append((moment, connection))
                    return
        self._reset(connection)

    @staticmethod
    def _reset(connection):
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        connection.close()

    def hold_next(self):
        with self.lock:
            self.hold = True

    def held_probes(self):
        with self.lock:
            return [moment for moment, _ in self.held]

    def release(self):
        """Fails the held probes now (and disarms); returns the moment."""
        with self.lock:
            self.hold = False
            held, self.held = self.held, []
        for _, connection in held:
            self._reset(connection)
        return time.monotonic()

    def probes(self):
        """Attempts closer than a second together count as one probe (the network stack may retry)."""
        bursts = []
        with self.lock:
            attempts = sorted(self.attempts)
        for moment in attempts:
            if not bursts or moment - bursts[-1] > 1.0:
                bursts.append(moment)
        return bursts

    def close(self):
        self.release()
        self.server.close()


# The retry timer runs 5 s after a probe failed, and a probe fails only after it came in: so two probes of the
# timer are at least 5 s apart. The margin covers when the listener's thread gets to note the time.
RETRY_AT_LEAST = 4.5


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

    @staticmethod
    def offline_texts(desktop):
        """The texts on screen once the offline state shows; None before, and while the accessibility bus the
        program starts is not up yet (a dump then fails)."""
        try:
            texts = desktop.shown_texts()
        except AssertionError:
            return None
        return texts if all(text in texts for text in OFFLINE) else None

    def assert_offline_state(self, texts):
        """One reading of the screen: the offline texts are there and "Opening" is not."""
        for text in OFFLINE:
            self.assertIn(text, texts)
        self.assertNotIn(OPENING, texts)

    def test_offline_state_retries_every_five_seconds_and_goes_on_when_the_dashboard_returns(self):
        with Desktop() as desktop:
            refuser = RefusingListener(DASHBOARD_PORT)
            try:
                desktop.launch()
                self.assert_offline_state(wait_until(lambda: self.offline_texts(desktop), 30, interval=0.5,
                                                     message="the offline state"))
                wait_until(lambda: len(refuser.probes()) >= 3, 30, interval=0.2, message="two timed retries")
                probes = refuser.probes()
                for earlier, later in zip(probes, probes[1:3]):
                    self.assertGreaterEqual(later - earlier, RETRY_AT_LEAST)

                self.click_retries_at_once_and_starts_a_fresh_cycle(desktop, refuser)
            finally:
                refuser.close()

            with Dashboard() as dashboard:
                self.assertEqual(dashboard.wait_for_page(timeout=30), DASHBOARD + "/live")
                self.assertEqual(dashboard.run("return history.length"), 1)

    def click_retries_at_once_and_starts_a_fresh_cycle(self, desktop, refuser):
        """ "Try again" while a timed retry is pending: the click probes at once, the pending timer is dropped, and
        the next timed probe comes 5 s after the click's probe failed. The click's probe is held unanswered until
        the test fails it, so the first probe after that is either the new cycle's, 5 s later, or the dropped
        timer's, due about 5 s after the probe before the click. (When this machine is too slow to press the
        button well before the pending retry, the round cannot tell the two apart and is run again.)"""
        for _ in range(4):
            count = len(refuser.probes())
            wait_until(lambda: len(refuser.probes()) > count, 30, interval=0.1, message="a timed retry")
            failed = refuser.probes()[-1]  # the timer for the next retry starts now
            refuser.hold_next()
            # The accessibility tree may be mid-update when we ask; ask again until the press goes through.
            wait_until(lambda: desktop.press_button("Try again"), 10, interval=0.1, message="pressing Try again")
            pressed = time.monotonic()
            if pressed - failed > 3.0:
                refuser.release()
                continue
            wait_until(refuser.held_probes, 10, interval=0.05, message="the probe of the click")
            # A retry in progress keeps the offline texts.
            self.assert_offline_state(desktop.shown_texts())
            released = refuser.release()
            if released - failed > 4.0:
                continue
            # The next timed probe, after the click's probe failed; anything sooner was the dropped timer's.
            wait_until(lambda: refuser.probes()[-1] > released + 1.0, 30, interval=0.1,
                       message="the retry after the click")
            after = [moment for moment in refuser.probes() if moment > released + 1.0]
            self.assertGreaterEqual(after[0] - released, RETRY_AT_LEAST,
                                    "a retry came before the 5 s after the click's probe")
            return
        self.fail("the button could not be pressed in time in four rounds")


if __name__ == "__main__":
    unittest.main()
