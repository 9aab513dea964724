"""The hidden sound window as the dashboard drives it: opened on a sound page, left alone when asked again,
re-targeted, closed, reopened at the next start from its file; and the audio its page offers."""
import json
import unittest

from harness import DASHBOARD, DASHBOARD_PORT, Dashboard, Desktop, wait_until

SOUND_TITLE = "Velmora sound"
OTHER_ORIGIN = f"http://localhost:{DASHBOARD_PORT}"  # same server, another host name: another origin


def offer(body, headers=None, role="sound"):
    """Script for the page of `role`: app_audio with `body` (JS source) and headers; [outcome, value]."""
    options = json.dumps({"headers": headers or {}})
    return (f"try {{ return ['ok', await velmora.invoke('app_audio', {body}, {options})]; }}"
            " catch (e) { return ['error', String(e)]; }")


VALID = {"x-velmora-stream": "1", "x-velmora-rate": "48000"}


class SoundWindow(unittest.TestCase):
    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.dashboard = self.enterContext(Dashboard())
        self.file = self.desktop.root / "config" / "live.velmora.desktop" / "sound-page"

    def start(self):
        self.app = self.desktop.launch()
        self.assertEqual(self.dashboard.wait_for_page(), DASHBOARD + "/live")

    def restart(self):
        """Ends the program and starts it again, with a fresh dashboard server (no page of the old run is
        left polling it for work)."""
        self.desktop.processes.remove(self.app)
        self.app.terminate()
        self.app.wait(10)
        self.dashboard.stop()
        self.dashboard.start()
        self.start()

    def sound_page_requests(self):
        return [entry["path"] for entry in self.dashboard.log() if entry["path"].startswith("/o/")]

    def sound_page_at(self, expression, expected):
        """Waits until the sound page's `expression` is `expected`. A navigation leaves the old page's request
        for work pending at the server, which may swallow a script: ask again until the new page answers."""
        def arrived():
            try:
                return self.dashboard.run(f"return {expression}", "sound", timeout=3) == expected
            except AssertionError:
                return False
        wait_until(arrived, 30, message=f"the sound page's {expression} to be {expected}")

    def assert_never_shown(self):
        self.assertEqual(self.desktop.visible_windows(SOUND_TITLE), [])
        self.assertEqual(len(self.desktop.visible_windows()), 1)  # only the main window

    def test_open_again_retarget_and_close(self):
        self.start()
        self.assertEqual(self.dashboard.call("sound_window_on"), ("ok", False))

        self.assertEqual(self.dashboard.call("sound_window", {"page": DASHBOARD + "/o/acme_2/sound?tab=1#x"}),
                         ("ok", None))
        address = DASHBOARD + "/o/acme_2/sound?app=1"
        self.assertEqual(self.file.read_text(), address)
        self.assertEqual(self.dashboard.wait_for_page("sound"), address)
        self.assertEqual(self.dashboard.call("sound_window_on"), ("ok", True))
        self.assert_never_shown()
        self.dashboard.run("window.__marker = 7", "sound")

        # The same page again (written another way): the file is rewritten, the page is not reloaded.
        self.file.unlink()
        self.assertEqual(self.dashboard.call("sound_window", {"page": DASHBOARD + "/o/acme_2/sound#y"}),
                         ("ok", None))
        self.assertEqual(self.file.read_text(), address)
        self.assertEqual(self.dashboard.run("return window.__marker", "sound"), 7)
        self.assertEqual(self.sound_page_requests(), ["/o/acme_2/sound?app=1"])

        # Pages that are not a sound page of the dashboard change nothing.
        for page in (OTHER_ORIGIN + "/o/acme/sound", f"http://127.0.0.1:{DASHBOARD_PORT + 1}/o/acme/sound",
                     "/o/acme/sound", DASHBOARD + "/o/ac.me/sound", DASHBOARD + "/o/caf\u00e9/sound",
                     DASHBOARD + "/o/acme/sounds", DASHBOARD + "/x/acme/sound"):
            with self.subTest(page=page):
                self.assertEqual(self.dashboard.call("sound_window", {"page": page}), ("error", "page"))
        outcome, text = self.dashboard.call("sound_window", {"page": 7})
        self.assertEqual(outcome, "error")
        self.assertIn("`page`", text)
        self.assertEqual(self.file.read_text(), address)
        self.assertEqual(self.dashboard.run("return window.__marker", "sound"), 7)

        # Another page: the same window navigates there and stays hidden.
        self.assertEqual(self.dashboard.call("sound_window", {"page": DASHBOARD + "/o/other/sound/"}), ("ok", None))
        other = DASHBOARD + "/o/other/sound/?app=1"
        self.assertEqual(self.file.read_text(), other)
        self.sound_page_at("location.href", other)
        self.assertIsNone(self.dashboard.run("return window.__marker", "sound"))
        self.assert_never_shown()

        # Closing: the window and the file go; closing again still answers null.
        self.assertEqual(self.dashboard.call("sound_window", {"page": None}), ("ok", None))
        self.assertFalse(self.file.exists())
        self.assertEqual(self.dashboard.call("sound_window_on"), ("ok", False))
        self.assertEqual(self.dashboard.call("sound_window"), ("ok", None))
        self.assertEqual(self.dashboard.call("sound_window_on"), ("ok", False))
        self.assertIsNone(self.app.poll())

    def test_sound_page_offers_audio_and_stays_on_the_dashboard(self):
        self.start()
        self.assertEqual(self.dashboard.call("sound_window", {"page": DASHBOARD + "/o/acme/sound"}), ("ok", None))
        self.dashboard.wait_for_page("sound")

        cases = [
            ("new Float32Array(1024)", VALID, ["ok", False]),
            ("new Uint8Array(65536)", {"x-velmora-stream": "4294967295", "x-velmora-rate": "+192000"}, ["ok", False]),
            ("new Uint8Array(0)", VALID, ["ok", False]),
            ("new Uint8Array(65537)", {}, ["error", "size"]),
            ("new Uint8Array(8)", {"x-velmora-rate": "7999"}, ["error", "headers"]),
            ("new Uint8Array(8)", {"x-velmora-stream": "-1", "x-velmora-rate": "48000"}, ["error", "headers"]),
            ("new Uint8Array(8)", {"x-velmora-stream": "1", "x-velmora-rate": "4294967296"}, ["error", "headers"]),
            ("new Uint8Array(8)", {"X-Velmora-Stream": "1", "X-VELMORA-RATE": "192001"}, ["error", "rate"]),
            ("new Uint8Array(8)", {"x-velmora-stream": "1", "x-velmora-rate": "8000"}, ["ok", False]),
            ("{stream: 1}", VALID, ["error", "body"]),
        ]
        for body, headers, expected in cases:
            with self.subTest(body=body, headers=headers):
                self.assertEqual(self.dashboard.run(offer(body, headers), "sound"), expected)

        # The sound page may call nothing else; the main window may not offer audio.
        outcome = self.dashboard.call("sound_window_on", role="sound")
        self.assertEqual(outcome[0], "error")
        self.assertIn("refused", outcome[1])
        outcome = self.dashboard.run(offer("new Uint8Array(8)", VALID), "live")
        self.assertEqual(outcome[0], "error")
        self.assertIn("refused", outcome[1])

        # Its navigation rule: another origin is refused in place, the dashboard's own pages load.
        self.dashboard.run(f"window.__marker = 1; location.href = '{OTHER_ORIGIN}/frame?role=escaped'", "sound")
        self.assertEqual(self.dashboard.run("return window.__marker", "sound"), 1)
        # The window's next page comes after the refused one was decided: had that one loaded, it would be in
        # the server's log before this one, and in the window's history.
        self.dashboard.run(f"setTimeout(() => location.href = '{DASHBOARD}/o/next/sound', 50)", "sound")
        self.sound_page_at("location.pathname", "/o/next/sound")
        self.assertFalse([entry for entry in self.dashboard.log() if "escaped" in entry["path"]])
        self.assertEqual(self.dashboard.run("return history.length", "sound"), 2)

        # Its dialogs, which nobody could answer, are dismissed at once; print does nothing, and nothing shows.
        self.assertEqual(self.dashboard.run("alert('a'); return [confirm('b'), prompt('c', 'd')]", "sound"),
                         [False, None])
        self.assertEqual(self.dashboard.run("window.print(); return 'went on'", "sound", timeout=5), "went on")
        self.assertEqual(self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "^Print$"]).stdout, "")
        self.assert_never_shown()

    def test_next_start_reopens_from_the_file(self):
        self.start()
        self.assertEqual(self.dashboard.call("sound_window", {"page": DASHBOARD + "/o/acme/sound"}), ("ok", None))
        self.dashboard.wait_for_page("sound")
        self.restart()
        self.assertEqual(self.dashboard.wait_for_page("sound"), DASHBOARD + "/o/acme/sound?app=1")
        self.assertEqual(self.dashboard.call("sound_window_on"), ("ok", True))
        self.assert_never_shown()

        # A file written by hand: the trimmed text is the page.
        self.file.write_text(f"  {DASHBOARD}/o/by_hand/sound?app=1\r\n")
        self.restart()
        self.assertEqual(self.dashboard.wait_for_page("sound"), DASHBOARD + "/o/by_hand/sound?app=1")

        # A page of another origin opens nothing and stays in the file.
        stale = f"{OTHER_ORIGIN}/o/acme/sound?app=1\n"
        self.file.write_text(stale)
        self.restart()
        self.assertEqual(self.dashboard.call("sound_window_on"), ("ok", False))
        self.assertEqual(self.file.read_text(), stale)
        self.assertFalse(self.sound_page_requests())
        # Closing with no window still deletes the file.
        self.assertEqual(self.dashboard.call("sound_window", {"page": None}), ("ok", None))
        self.assertFalse(self.file.exists())


if __name__ == "__main__":
    unittest.main()
