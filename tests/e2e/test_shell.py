"""The program as a whole: its main window, one instance per user, hiding instead of closing, and the
command bridge's grants as the pages meet them."""
import json
import signal
import subprocess
import unittest

from harness import BINARY, BRIDGE, DASHBOARD, DASHBOARD_PORT, Dashboard, Desktop, built_version, wait_until

APP_INFO = '{"version":"%s","channel":"prod","appUrl":"%s","os":"linux","arch":"x86_64"}' % (built_version(), DASHBOARD)
OTHER_ORIGIN = f"http://localhost:{DASHBOARD_PORT}"  # same server, another host name: another origin
STOPPED_AT_RESPONSE = "a page load was stopped at its response"  # the program's debug message


class Running(unittest.TestCase):
    """One program on one desktop, ready on the dashboard's live page."""

    arguments = ()

    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.dashboard = self.enterContext(Dashboard())
        self.app = self.desktop.launch(*self.arguments, env={"G_MESSAGES_DEBUG": "velmora"})
        self.assertEqual(self.dashboard.wait_for_page(), DASHBOARD + "/live")

    def main_window(self):
        return wait_until(lambda: self.desktop.all_windows(), 10, message="the main window")[0]


class MainWindowTest(Running):
    def test_main_window_settings(self):
        window = self.main_window()
        self.assertEqual(self.desktop.visible_windows(), [window])
        geometry = self.desktop.geometry(window)
        self.assertEqual((geometry["WIDTH"], geometry["HEIGHT"]), (1360, 880))
        self.assertEqual((geometry["X"], geometry["Y"]), ((1920 - 1360) // 2, (1080 - 880) // 2))
        hints = self.desktop.run(["xprop", "-id", str(window), "WM_NORMAL_HINTS", "_NET_WM_ICON"]).stdout
        self.assertIn("minimum size: 900 by 620", hints)
        self.assertIn("Icon (32 x 32)", hints)  # the compiled-in window icon
        background = self.dashboard.run("return getComputedStyle(document.body).backgroundColor")
        self.assertEqual(background, "rgb(13, 13, 12)")

    def test_close_request_hides_and_second_launch_brings_the_same_page_back(self):
        window = self.main_window()
        self.dashboard.run("window.__marker = 42")
        self.desktop.request_close(window)
        wait_until(lambda: not self.desktop.visible_windows(), 10, message="the window to hide")
        self.assertIsNone(self.app.poll(), "closing a window must not end the program")
        self.assertEqual(self.dashboard.run("return document.hidden === undefined ? 0 : window.__marker"), 42)

        # A second launch, even with "--hidden", hands over and ends; the running copy shows its window.
        second = self.desktop.launch("--hidden")
        self.assertEqual(second.wait(20), 0)
        wait_until(lambda: self.desktop.visible_windows() == [window], 10, message="the window to come back")
        self.assertIsNone(self.app.poll())
        self.assertEqual(len(self.desktop.all_windows()), 1)
        self.assertEqual(self.dashboard.run("return window.__marker"), 42)  # same page, not reloaded


class BuildFailureTest(unittest.TestCase):
    def test_no_display_aborts_the_build_with_its_reason(self):
        with Desktop() as desktop:
            program = subprocess.run([BINARY], env=dict(desktop.env, DISPLAY=""), capture_output=True, text=True,
                                     timeout=60, cwd=desktop.home)
            self.assertEqual(program.returncode, -signal.SIGABRT)
            self.assertIn("error while building Velmora: cannot open the display", program.stderr)
            self.assertEqual(desktop.all_windows(), [])


class HiddenStartTest(unittest.TestCase):
    def test_hidden_argument_must_be_exact(self):
        cases = [
            (("--hidden",), False),
            (("--hidden", "--hidden"), False),
            (("some-argument", "--hidden"), False),
            (("--Hidden",), True),
            (("--hidden=1",), True),
            ((" --hidden",), True),
        ]
        for arguments, visible in cases:
            with self.subTest(arguments=arguments), Desktop() as desktop, Dashboard() as dashboard:
                desktop.launch(*arguments)
                # The start page runs in the hidden window too and goes on to the dashboard.
                self.assertEqual(dashboard.wait_for_page(), DASHBOARD + "/live")
                self.assertEqual(len(desktop.all_windows()), 1)
                self.assertEqual(bool(desktop.visible_windows()), visible)


class BridgeGrantsTest(Running):
    def test_grants_by_window_and_origin(self):
        # An iframe of another origin inside the dashboard page.
        self.dashboard.add_frame(OTHER_ORIGIN + "/frame")

        audio = "new Uint8Array(64), {headers: {'x-velmora-stream': '1', 'x-velmora-rate': '48000'}}"
        cases = [
            # role, source of the call, granted?
            ("live", "velmora.invoke('app_info')", True),
            ("live", "velmora.invoke('listen', {event: 'update-state'})", True),
            ("live", "velmora.invoke('unlisten', {event: 'update-state'})", True),
            ("live", f"velmora.invoke('app_audio', {audio})", False),
            ("live", "velmora.invoke('APP_INFO')", False),
            ("live", "velmora.invoke('app_info ')", False),
            ("live", "velmora.invoke('app-info')", False),
            ("live", "velmora.invoke('emit', {event: 'update-state', payload: 1})", False),
            ("live", "velmora.invoke('plugin:event|emit', {event: 'update-state'})", False),
            ("frame", "velmora.invoke('app_info')", False),
            ("frame", "velmora.invoke('listen', {event: 'update-state'})", False),
        ]
        for role, call, granted in cases:
            with self.subTest(role=role, call=call):
                outcome = self.dashboard.run(f"try {{ await {call}; return 'ok'; }} catch (e) {{ return String(e); }}",
                                             role)
                if granted:
                    self.assertEqual(outcome, "ok")
                else:
                    self.assertIn("refused", outcome)

    def test_calls_take_the_way_under_test(self):
        # The dashboard's own calls go the way this run tests; a frame's always go on the URI scheme.
        self.dashboard.add_frame(DASHBOARD + "/frame")
        self.assertEqual(self.dashboard.route(), BRIDGE)
        self.assertEqual(self.dashboard.route(role="frame"), "scheme")

    def test_app_info_answer_byte_for_byte(self):
        raw = self.dashboard.run("""
            const response = await fetch("velmora-ipc://localhost/app_info",
                {method: "POST", headers: {"Content-Type": "application/json"}, body: "{}"});
            return [response.status, await response.text()];""")
        self.assertEqual(raw, [200, APP_INFO])

    def test_argument_errors_name_the_command_and_the_argument(self):
        for args, detail in (({}, "missing"), ({"event": 7}, "expected a string")):
            with self.subTest(args=args):
                outcome = self.dashboard.run(
                    f"try {{ await velmora.invoke('listen', {json.dumps(args)}); return 'ok'; }}"
                    " catch (e) { return String(e); }")
                self.assertIn("`event`", outcome)
                self.assertIn("listen", outcome)
                self.assertIn(detail, outcome)

    def test_a_local_server_of_another_origin_never_becomes_the_main_windows_page(self):
        # "localhost" is what any local process serves: the main window, which has no address bar, does not
        # show it. The request goes out (it might have been a frame's) and the answer is refused.
        self.dashboard.run("window.__marker = 42")
        self.dashboard.run(f"setTimeout(() => location.href = '{OTHER_ORIGIN}/frame?role=other', 100)")
        wait_until(lambda: any(entry["path"] == "/frame?role=other" and entry["host"].startswith("localhost:")
                               for entry in self.dashboard.log()), 10, message="the request to the local server")
        wait_until(lambda: STOPPED_AT_RESPONSE in self.desktop.program_output(), 20,
                   message="the load to be stopped at its response")
        # The stopped load cancelled the page's requests, the harness's among them: wait until it answers again.
        self.assertEqual(self.dashboard.wait_for_page(), DASHBOARD + "/live")
        self.assertEqual(self.dashboard.run("return [location.href, window.__marker]"), [DASHBOARD + "/live", 42])
        with self.assertRaises(AssertionError):
            self.dashboard.run("return location.href", "other", timeout=2)
        self.assertIsNone(self.app.poll())


if __name__ == "__main__":
    unittest.main()
