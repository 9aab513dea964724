"""Healing by itself: a killed web process, a crash loop, a page whose script never returns, a dashboard load that
fails on the network, and OBS going away under open sockets."""
import os
import signal
import socket
import struct
import subprocess
import time
import unittest
from pathlib import Path

from harness import DASHBOARD, PYTHON, ROOT, Dashboard, Desktop, RefusingListener, stop, wait_until

PEER = ROOT / "tests" / "scripts" / "obs" / "ws_peer.py"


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
    result = []
    for child in children(pid):
        try:
            if Path(f"/proc/{child}/comm").read_text().startswith("WebKitWebProces"):
                result.append(child)
        except OSError:
            pass
    return result


class SignInRefuser(RefusingListener):
    """Refuses every connection on the dashboard's port, and records only the start page's probes (GET /sign-in),
    not the requests of a dashboard page that is going away."""

    def _refuse(self, connection, moment):
        connection.settimeout(1)
        try:
            request = connection.recv(4096)
        except OSError:
            request = b""
        if request.split(b"\r\n", 1)[0].startswith(b"GET /sign-in "):
            self.attempts.append(moment)
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        connection.close()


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

    def test_a_killed_web_process_brings_both_windows_back_and_sockets_go_on(self):
        _, port = self.start_peer()
        dashboard = self.enterContext(Dashboard())
        app = self.desktop.launch(env={"G_MESSAGES_DEBUG": "velmora"})
        dashboard.wait_for_page()
        self.assertEqual(dashboard.call("sound_window", {"page": DASHBOARD + "/o/demo/sound"}), ("ok", None))
        dashboard.wait_for_page("sound")
        socket_id = self.open_socket(dashboard, port)
        wait_until(lambda: dashboard.run("return window.__obs.length") >= 1, 10, message="the greeting")
        # The sound window shares the main window's web process.
        self.assertEqual(len(web_processes(app.pid)), 1)

        self.kill_web_processes(app)
        self.assertEqual(dashboard.wait_for_page(timeout=30), DASHBOARD + "/live")
        self.assertEqual(dashboard.wait_for_page("sound", timeout=30), DASHBOARD + "/o/demo/sound?app=1")
        self.assertIsNone(app.poll())
        self.assertEqual(dashboard.call("app_info")[0], "ok")
        # The socket opened by the dead page still runs; the new page listens and hears it.
        dashboard.run("""window.__obs = []; await velmora.listen("obs-socket", (event) => window.__obs.push(event));""")
        self.assertEqual(dashboard.call("obs_send", {"id": socket_id, "data": "body 7f3a"}), ("ok", None))
        wait_until(lambda: dashboard.run("return window.__obs.length") >= 1, 10, message="the echo")
        self.assertEqual(dashboard.run("return window.__obs")[0], {"kind": "message", "id": socket_id,
                                                                 "data": "body 7f3a"})

        # With the program's debug messages on, it told what happened, and no message body.
        log = self.debug_log()
        for expected in ('OBS socket 1 opened for window "main"', 'web process of window "main" crashed',
                         'web process of window "sound" crashed'):
            self.assertIn(expected, log)
        self.assertNotIn("7f3a", log)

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
        # reloads the window.
        dashboard = self.enterContext(Dashboard())
        app = self.desktop.launch(env={"G_MESSAGES_DEBUG": "velmora"})
        dashboard.wait_for_page()
        # A page that answers is left alone past the limit.
        dashboard.run("window.__marker = 1;")
        time.sleep(35)
        self.assertEqual(dashboard.run("return window.__marker"), 1)
        self.assertNotIn("has not answered", self.debug_log())

        hung = wait_until(lambda: web_processes(app.pid), 10, message="the web process")
        self.stop_answering(dashboard, "for (;;) {}")
        self.assertEqual(dashboard.wait_for_page(timeout=90), DASHBOARD + "/live")
        self.assertFalse(set(hung) & set(web_processes(app.pid)))
        self.assertIsNone(app.poll())
        self.assertEqual(dashboard.call("app_info")[0], "ok")
        self.assertIn('the page of window "main" has not answered for 30 s', self.debug_log())

    def test_a_page_that_waits_on_an_alert_is_left_alone(self):
        dashboard = self.enterContext(Dashboard())
        app = self.desktop.launch(env={"G_MESSAGES_DEBUG": "velmora"})
        dashboard.wait_for_page()
        self.stop_answering(dashboard, "alert('a long read')")  # the page waits for the alert's answer
        time.sleep(45)  # longer than the hang limit and the next ticks
        log = self.debug_log()
        self.assertNotIn("has not answered", log)
        self.assertNotIn('web process of window "main"', log)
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
