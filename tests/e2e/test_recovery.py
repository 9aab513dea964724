"""Healing by itself: a killed web process, a crash loop, a page whose script never returns (and one that hangs
after each load), a dashboard load that fails on the network, and OBS going away under open sockets; and neither
window stopping the other, nor a page that waits on the user being taken for a hung one."""
import os
import re
import signal
import subprocess
import time
import unittest
from pathlib import Path

from harness import DASHBOARD, PYTHON, ROOT, Dashboard, Desktop, RefusingListener, stop, wait_until

PEER = ROOT / "tests" / "scripts" / "obs" / "ws_peer.py"
SPINNING_PAGE = "/o/spin/sound"  # a sound page whose script spins for ever soon after each load


def children(pid):
    """Pids of the processes whose parent is `pid`."""
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry.name))
            except (OSError, IndexError, ValueError):
                pass
    return found


def web_processes(pid):
    """The live web processes of `pid`: one that has ended but is not reaped yet (a zombie) is not among them."""
    result = []
    for child in children(pid):
        try:
            ended = Path(f"/proc/{child}/stat").read_text().rsplit(")", 1)[1].split()[0] in ("Z", "X")
            if not ended and Path(f"/proc/{child}/comm").read_text().startswith("WebKitWebProces"):
                result.append(child)
        except OSError:
            pass
    return result


def cpu_ticks(pid):
    """User and system time of `pid` so far, in clock ticks; 0 once it is gone."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return 0


def serving_web_process(dashboard, app_pid, role):
    """The web process (a pid among the program's children) that runs the page of `role`: the one whose CPU time
    grows, by far the most, while that page's script spins for 2 s. The program tells no page which process runs
    it, so it is found from /proc. (On a busy machine the spinning process may get well under a core.)"""
    # The dashboard page's own work at its start (200 timed calls) is over first: it would make its process grow.
    wait_until(lambda: "calls" in (page_answer(dashboard, "return document.getElementById('round-trip')"
                                                          "?.textContent ?? 'no such page: calls'") or ""),
               60, 0.2, "the dashboard page's start")
    before = {pid: cpu_ticks(pid) for pid in web_processes(app_pid)}
    dashboard.run("const until = Date.now() + 2000; while (Date.now() < until) {}", role)
    grown = sorted(((cpu_ticks(pid) - ticks, pid) for pid, ticks in before.items()), reverse=True)
    if not grown or grown[0][0] < os.sysconf("SC_CLK_TCK") // 5 or (len(grown) > 1 and grown[0][0] < 2 * grown[1][0]):
        raise AssertionError(f"no one web process ran the page of {role}: {grown} (ticks, pid)")
    return grown[0][1]


def start_beating(dashboard, role):
    """Marks the page of `role` and makes it note the time every 100 ms from now on (see assert_beating)."""
    dashboard.run("""window.__marker = "beating"; window.__beats = [Date.now()];
                     setInterval(() => window.__beats.push(Date.now()), 100);""", role)


def page_answer(dashboard, source, role="live"):
    """What `source` returns in the page of `role`; None when no page answers within 3 s."""
    try:
        return dashboard.run(source, role, timeout=3)
    except AssertionError:
        return None


class SignInRefuser(RefusingListener):
    """Refuses every connection on the dashboard's port, and records only the start page's probes (GET /sign-in),
    not the requests of a dashboard page that is going away."""

    def _refuse(self, connection, moment):
        if self._request_line(connection).startswith(b"GET /sign-in "):
            self.attempts.append(moment)
        self._reset(connection)


def connections_to(pid, port):
    """TCP connections of process `pid` whose far end is `port` on this machine."""
    inodes = set()
    for fd in Path(f"/proc/{pid}/fd").iterdir():
        try:
            target = os.readlink(fd)
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    found = 0
    for table in ("tcp", "tcp6"):
        for line in Path(f"/proc/{pid}/net/{table}").read_text().splitlines()[1:]:
            fields = line.split()
            if int(fields[2].rsplit(":", 1)[1], 16) == port and fields[9] in inodes:
                found += 1
    return found


def threads_named(pid, name):
    count = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            if (task / "comm").read_text().strip() == name:
                count += 1
        except OSError:
            pass
    return count


class RecoveryTest(unittest.TestCase):
    def setUp(self):
        self.desktop = self.enterContext(Desktop())

    def start_peer(self):
        peer = subprocess.Popen([PYTHON, str(PEER)], stdout=subprocess.PIPE, text=True)
        self.addCleanup(peer.stdout.close)
        self.addCleanup(stop, peer)
        return peer, int(peer.stdout.readline().split()[1])

    def kill_web_processes(self, app):
        victims = wait_until(lambda: web_processes(app.pid), 10, message="the web process")
        for victim in victims:
            os.kill(victim, signal.SIGKILL)
        wait_until(lambda: not set(victims) & set(web_processes(app.pid)), 10, message="the web process to end")
        return time.monotonic()

    def open_socket(self, dashboard, port):
        return dashboard.run(f"""
            window.__obs = [];
            await velmora.listen("obs-socket", (event) => window.__obs.push(event));
            return await velmora.invoke("obs_open", {{url: "ws://127.0.0.1:{port}", protocol: "obswebsocket.json"}});""")

    def open_sound_window(self, dashboard, page="/o/demo/sound"):
        self.assertEqual(dashboard.call("sound_window", {"page": DASHBOARD + page}), ("ok", None))
        return dashboard.wait_for_page("sound")

    def test_a_killed_web_process_brings_back_only_its_own_window_and_sockets_go_on(self):
        _, port = self.start_peer()
        dashboard = self.enterContext(Dashboard())
        app = self.desktop.launch(env={"G_MESSAGES_DEBUG": "velmora"})
        dashboard.wait_for_page()
        self.open_sound_window(dashboard)
        socket_id = self.open_socket(dashboard, port)
        wait_until(lambda: dashboard.run("return window.__obs.length") >= 1, 10, message="the greeting")
        # Each window runs its page in a web process of its own.
        main_process = serving_web_process(dashboard, app.pid, "live")
        sound_process = serving_web_process(dashboard, app.pid, "sound")
        self.assertNotEqual(main_process, sound_process)

        # The dashboard's process dies (a crash, a memory kill): only the dashboard reloads.
        start_beating(dashboard, "sound")
        os.kill(main_process, signal.SIGKILL)
        self.assertEqual(dashboard.wait_for_page(timeout=30), DASHBOARD + "/live")
        self.assertEqual(dashboard.run("return window.__marker"), None)  # a new page
        self.assert_beating(dashboard, "sound")
        self.assertIn(sound_process, web_processes(app.pid))
        self.assertIsNone(app.poll())
        self.assertEqual(dashboard.call("app_info")[0], "ok")
        # The socket opened by the dead page still runs; the new page listens and hears it.
        dashboard.run("""window.__obs = []; await velmora.listen("obs-socket", (event) => window.__obs.push(event));""")
        self.assertEqual(dashboard.call("obs_send", {"id": socket_id, "data": "body 7f3a"}), ("ok", None))
        wait_until(lambda: dashboard.run("return window.__obs.length") >= 1, 10, message="the echo")
        self.assertEqual(dashboard.run("return window.__obs")[0], {"kind": "message", "id": socket_id,
                                                                 "data": "body 7f3a"})

        # The sound page's process dies: only the sound page reloads.
        start_beating(dashboard, "live")
        os.kill(sound_process, signal.SIGKILL)
        wait_until(lambda: page_answer(dashboard, "return window.__marker === undefined", "sound"), 30,
                   message="the sound page to come back")
        self.assertEqual(dashboard.wait_for_page("sound"), DASHBOARD + "/o/demo/sound?app=1")
        self.assert_beating(dashboard, "live")

        # With the program's debug messages on, it told what happened, and no message body.
        log = self.debug_log()
        for expected in ('OBS socket 1 opened for window "main"', 'web process of window "main" crashed',
                         'web process of window "sound" crashed'):
            self.assertEqual(log.count(expected), 1, expected)
        self.assertNotIn("7f3a", log)

    def assert_beating(self, dashboard, role):
        """The page of `role` is the one start_beating() ran in, and its beat never stopped for long since."""
        marker, longest, last = dashboard.run("""
            const beats = window.__beats || [];
            let longest = 0;
            for (let i = 1; i < beats.length; i++) longest = Math.max(longest, beats[i] - beats[i - 1]);
            return [window.__marker, longest, Date.now() - beats[beats.length - 1]];""", role)
        self.assertEqual(marker, "beating", f"the page of {role} is not the one that beat")
        self.assertLess(longest, 2000, f"the page of {role} stopped beating for {longest} ms")
        self.assertLess(last, 2000, f"the page of {role} has not beaten for {last} ms")

    def test_a_web_process_that_keeps_dying_leaves_the_start_page_offline_until_its_retry(self):
        dashboard = Dashboard()
        dashboard.start()
        self.addCleanup(dashboard.stop)
        app = self.desktop.launch()
        dashboard.wait_for_page()
        for _ in range(2):
            self.kill_web_processes(app)
            dashboard.wait_for_page(timeout=30)
        # The third end within a minute, with the dashboard refusing: a reload of the start page would probe at
        # once; the start page opened offline probes only when its own retry comes, 5 s later.
        dashboard.stop()
        refuser = SignInRefuser()
        try:
            killed_at = self.kill_web_processes(app)
            wait_until(lambda: refuser.probes(), 20, message="the retry's probe")
            self.assertGreater(refuser.probes()[0] - killed_at, 4.0)
        finally:
            refuser.close()
        dashboard.start()
        self.assertEqual(dashboard.wait_for_page(timeout=30), DASHBOARD + "/live")
        self.assertIsNone(app.poll())

    def debug_log(self):
        return "".join(path.read_text(errors="replace") for path in self.desktop.root.glob("velmora-*.log"))

    def stop_answering(self, dashboard, statement):
        """Runs `statement` in the dashboard page once the harness has its answer, and checks it holds the page."""
        dashboard.run(f"setTimeout(() => {{ {statement}; }}, 100);")
        time.sleep(1)
        with self.assertRaises(AssertionError):
            dashboard.run("return 1", timeout=2)

    def test_a_page_whose_script_never_returns_is_ended_and_comes_back(self):
        # The window asks its page every 10 s; a question open for 30 s ends the web process, and recovery
        # reloads the window. The sound page, in a process of its own, beats on throughout.
        dashboard = self.enterContext(Dashboard())
        app = self.desktop.launch(env={"G_MESSAGES_DEBUG": "velmora"})
        dashboard.wait_for_page()
        self.open_sound_window(dashboard)
        hung = serving_web_process(dashboard, app.pid, "live")
        sound_process = serving_web_process(dashboard, app.pid, "sound")
        start_beating(dashboard, "sound")
        # A page that answers is left alone past the limit.
        dashboard.run("window.__marker = 1;")
        time.sleep(35)
        self.assertEqual(dashboard.run("return window.__marker"), 1)
        self.assertNotIn("has not answered", self.debug_log())

        self.stop_answering(dashboard, "for (;;) {}")
        self.assertEqual(dashboard.wait_for_page(timeout=90), DASHBOARD + "/live")
        self.assertNotIn(hung, web_processes(app.pid))
        self.assertIsNone(app.poll())
        self.assertEqual(dashboard.call("app_info")[0], "ok")
        log = self.debug_log()
        self.assertIn('the page of window "main" has not answered for 30 s', log)
        self.assertNotIn('window "sound"', log)
        self.assert_beating(dashboard, "sound")
        self.assertIn(sound_process, web_processes(app.pid))

    def test_dialogs_and_print_left_open_in_the_dashboard_stop_nothing(self):
        # The hang limit is 2 s here (VELMORA_TEST_HANG_BASE_SECONDS, read by test builds only), the ticks 0.67 s:
        # each dialog stays open for five limits, fifteen ticks.
        (self.desktop.root / "config" / "gtk-3.0").mkdir(parents=True)
        # The print dialog offers printing to a file only: the test desktop has no printing system to ask.
        (self.desktop.root / "config" / "gtk-3.0" / "settings.ini").write_text("[Settings]\ngtk-print-backends=file\n")
        dashboard = self.enterContext(Dashboard())
        app = self.desktop.launch(env={"G_MESSAGES_DEBUG": "velmora", "VELMORA_TEST_HANG_BASE_SECONDS": "2"})
        dashboard.wait_for_page()
        self.open_sound_window(dashboard)
        main_process = serving_web_process(dashboard, app.pid, "live")
        sound_process = serving_web_process(dashboard, app.pid, "sound")
        start_beating(dashboard, "sound")
        dashboard.run("window.__marker = 'still here'; window.__answers = [];")
        for statement, title in (("__answers.push(alert('a long read'))", "Velmora"),
                                 ("__answers.push(confirm('sure?'))", "Velmora"),
                                 ("window.print(); __answers.push('print closed')", "Print")):
            with self.subTest(statement=statement):
                self.stop_answering(dashboard, statement)  # the page waits on the user
                time.sleep(10)
                self.assert_beating(dashboard, "sound")
                # The user closes it.
                window = wait_until(lambda: self.desktop.run(["xdotool", "search", "--onlyvisible", "--name",
                                                               f"^{title}$"]).stdout.split(),
                                    10, message=f"the window {title}")
                self.desktop.run(["xdotool", "windowfocus", "--sync", window[-1]], check=True)
                self.desktop.run(["xdotool", "key", "Escape"], check=True)
                wait_until(lambda: page_answer(dashboard, "return window.__marker") == "still here", 10,
                           message="the dashboard to answer again")
        self.assertEqual(dashboard.run("return window.__answers"), [None, False, "print closed"])
        self.assert_beating(dashboard, "sound")
        self.assertEqual(set(web_processes(app.pid)) & {main_process, sound_process}, {main_process, sound_process})
        log = self.debug_log()
        self.assertNotIn("has not answered", log)
        self.assertNotIn("web process of window", log)
        paths = [entry["path"] for entry in dashboard.log()]
        self.assertEqual((paths.count("/live"), paths.count("/o/demo/sound?app=1")), (1, 1))
        self.assertIsNone(app.poll())

    def test_a_sound_page_that_hangs_after_each_load_alone_is_ended_less_and_less_often(self):
        # The hang limit starts at 2 s here (VELMORA_TEST_HANG_BASE_SECONDS, read by test builds only) and doubles
        # with each hang that follows a reload: 2, 4, 8, 16 s (30 s, 1, 2, 4 min in a user's program).
        dashboard = self.enterContext(Dashboard())
        dashboard.serve(SPINNING_PAGE, b"<!doctype html><title>Sound</title><body>spins"
                        b"<script>setTimeout(() => { for (;;) {} }, 200);</script>", content_type="text/html")
        app = self.desktop.launch(env={"G_MESSAGES_DEBUG": "velmora", "VELMORA_TEST_HANG_BASE_SECONDS": "2"})
        dashboard.wait_for_page()
        main_process = serving_web_process(dashboard, app.pid, "live")
        start_beating(dashboard, "live")
        self.assertEqual(dashboard.call("sound_window", {"page": DASHBOARD + SPINNING_PAGE}), ("ok", None))

        def loads():
            return [entry["time"] for entry in dashboard.log() if entry["path"].startswith(SPINNING_PAGE)]
        slowest = 0.0
        deadline = time.monotonic() + 90
        while len(loads()) < 5:  # the first load and four reloads
            self.assertLess(time.monotonic(), deadline, f"only {len(loads())} loads of the spinning page")
            started = time.monotonic()
            self.assertEqual(dashboard.run("return window.__marker", timeout=5), "beating")  # the dashboard answers
            slowest = max(slowest, time.monotonic() - started)
            time.sleep(0.5)
        limits = [int(seconds) for seconds in
                  re.findall(r'the page of window "sound" has not answered for (\d+) s', self.debug_log())]
        self.assertEqual(limits[:4], [2, 4, 8, 16])
        pauses = [later - earlier for earlier, later in zip(loads(), loads()[1:])][:4]
        for limit, pause in zip(limits, pauses):
            # Each pause is the page's limit, plus up to a tick before it was asked and the reload itself.
            self.assertGreaterEqual(pause, limit, pauses)
            self.assertLess(pause, limit + 6, pauses)
        self.assertEqual(pauses, sorted(pauses))
        # Only the sound page was ended: the dashboard answered throughout, in its own process, never reloaded.
        self.assertLess(slowest, 3.0)
        self.assert_beating(dashboard, "live")
        self.assertIn(main_process, web_processes(app.pid))
        self.assertNotIn('window "main"', self.debug_log())
        self.assertIsNone(app.poll())

    def test_a_dashboard_load_that_fails_on_the_network_lands_on_the_offline_start_page(self):
        dashboard = Dashboard()
        dashboard.start()
        self.addCleanup(dashboard.stop)
        self.desktop.launch()
        dashboard.wait_for_page()
        dashboard.run("setTimeout(() => { location.href = '/live?again'; }, 500)")
        dashboard.stop()  # the navigation finds the port refusing
        refuser = SignInRefuser()
        try:
            # Not the engine's error page: the start page, retrying every 5 s (a probe fails only after it came
            # in, and its retry runs 5 s later: the margin covers when the listener's thread notes the time).
            wait_until(lambda: len(refuser.probes()) >= 2, 60, message="two probes of the start page")
            self.assertGreaterEqual(refuser.probes()[1] - refuser.probes()[0], 4.5)
        finally:
            refuser.close()
        dashboard.start()
        self.assertEqual(dashboard.wait_for_page(timeout=20), DASHBOARD + "/live")

    def test_obs_killed_under_three_sockets_closes_each_once_and_leaves_nothing(self):
        peer, port = self.start_peer()
        dashboard = self.enterContext(Dashboard())
        app = self.desktop.launch()
        dashboard.wait_for_page()
        ids = [self.open_socket(dashboard, port)]
        ids += [dashboard.call("obs_open", {"url": f"ws://127.0.0.1:{port}", "protocol": "obswebsocket.json"})[1]
                for _ in range(2)]
        self.assertEqual(ids, [1, 2, 3])
        wait_until(lambda: threads_named(app.pid, "velmora-obs") == 3, 10, message="three socket workers")
        self.assertEqual(connections_to(app.pid, port), 3)
        peer.kill()
        peer.wait()
        closed = lambda: [event for event in dashboard.run("return window.__obs") if event["kind"] == "closed"]
        wait_until(lambda: len(closed()) >= 3, 20, message="three closed events")
        wait_until(lambda: threads_named(app.pid, "velmora-obs") == 0, 20, message="the workers to end")
        self.assertEqual(connections_to(app.pid, port), 0)
        for socket_id in ids:
            self.assertEqual(dashboard.call("obs_send", {"id": socket_id, "data": "x"}), ("error", "closed"))
        # OBS started again: opening works again. The new socket's greeting comes to the page after every event
        # sent before it, a second "closed" of the old sockets among them.
        _, port = self.start_peer()
        self.assertEqual(dashboard.call("obs_open", {"url": f"ws://127.0.0.1:{port}", "protocol": "obswebsocket.json"}),
                         ("ok", 4))
        wait_until(lambda: any(event["id"] == 4 for event in dashboard.run("return window.__obs")), 20,
                   message="the new socket's greeting")
        self.assertEqual(sorted(closed(), key=lambda event: event["id"]),
                         [{"kind": "closed", "id": i, "code": 1006, "reason": ""} for i in ids])


if __name__ == "__main__":
    unittest.main()
