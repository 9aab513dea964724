"""The start page: from the embedded page to the dashboard's live page, or the offline state and its retries."""
import time
import unittest

from harness import DASHBOARD, Dashboard, Desktop, RefusingListener, wait_until

OPENING = "Opening Velmora\u2026"
OFFLINE = ["Can't reach Velmora", "Check that this computer is online. Velmora tries again on its own.", "Try again"]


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
            refuser = RefusingListener()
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
