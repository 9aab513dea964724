"""The OBS relay from the dashboard page: settings from OBS's files, a relayed connection, its events."""
import json
import subprocess
import unittest
from pathlib import Path

from harness import DASHBOARD, PYTHON, ROOT, Dashboard, Desktop, read_line, stop, wait_until

PEER = ROOT / "tests" / "scripts" / "obs" / "ws_peer.py"


class ObsBridgeTest(unittest.TestCase):
    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.log = self.desktop.root / "peer.log"
        self.peer = subprocess.Popen([PYTHON, str(PEER), "--log", str(self.log)], stdout=subprocess.PIPE)
        self.addCleanup(self.peer.stdout.close)
        self.addCleanup(stop, self.peer)
        self.port = int(read_line(self.peer.stdout, what="the OBS peer's port").split()[1])
        websocket_config = Path(self.desktop.env["XDG_CONFIG_HOME"]) / "obs-studio/plugin_config/obs-websocket"
        websocket_config.mkdir(parents=True)
        (websocket_config / "config.json").write_text(json.dumps(
            {"server_enabled": True, "server_port": self.port, "auth_required": True, "server_password": "s3cret"}))
        self.dashboard = self.enterContext(Dashboard())
        self.desktop.launch()
        self.dashboard.wait_for_page()

    def test_the_sound_page_may_not_listen_to_events(self):
        # Events reach a page only through its own listen call, and the sound page's is refused: nothing of the
        # main window's sockets can reach it. (The host's routing of events by window is a unit test.)
        self.assertEqual(self.dashboard.call("sound_window", {"page": DASHBOARD + "/o/demo/sound"}), ("ok", None))
        self.dashboard.wait_for_page("sound")
        for event in ("obs-socket", "update-state"):
            with self.subTest(event=event):
                outcome = self.dashboard.run(f"try {{ await velmora.listen({event!r}, () => {{}}); return 'ok'; }}"
                                             " catch (e) { return String(e); }", "sound")
                self.assertIn("refused", outcome)

    def test_settings_connection_messages_and_close_from_the_page(self):
        self.assertEqual(self.dashboard.call("obs_settings"),
                         ("ok", {"enabled": True, "port": self.port, "auth": True, "password": "s3cret"}))
        raw = self.dashboard.run("""
            const response = await fetch("velmora-ipc://localhost/obs_settings",
                {method: "POST", headers: {"Content-Type": "application/json"}, body: "{}"});
            return await response.text();""")
        self.assertEqual(raw, '{"enabled":true,"port":%d,"auth":true,"password":"s3cret"}' % self.port)

        # Listen first, then open: OBS's first message ("hello") must not be lost.
        socket_id = self.dashboard.run(f"""
            window.__obs = [];
            await velmora.listen("obs-socket", (event) => window.__obs.push(event));
            return await velmora.invoke("obs_open", {{url: "ws://127.0.0.1:{self.port}", protocol: "obswebsocket.json"}});""")
        self.assertEqual(socket_id, 1)
        events = lambda: self.dashboard.run("return window.__obs")
        wait_until(lambda: len(events()) >= 1, 10, message="OBS's first message")
        self.assertEqual(events()[0], {"kind": "message", "id": 1, "data": "hello"})

        self.assertEqual(self.dashboard.call("obs_send", {"id": 1, "data": "ping ü"}), ("ok", None))
        wait_until(lambda: len(events()) >= 2, 10, message="the echo")
        self.assertEqual(events()[1], {"kind": "message", "id": 1, "data": "ping ü"})
        self.assertIn("1 ping ü", self.log.read_text(encoding="utf-8"))

        self.assertEqual(self.dashboard.call("obs_close", {"id": 1}), ("ok", None))
        wait_until(lambda: len(events()) >= 3, 10, message="the closed event")
        self.assertEqual(events()[2]["kind"], "closed")
        self.assertEqual(events()[2]["code"], 1000)
        self.assertEqual(self.dashboard.call("obs_send", {"id": 1, "data": "late"}), ("error", "closed"))

    def test_sends_reach_the_peer_in_the_order_the_page_made_them(self):
        # Sends above 64 KiB go to the host another way than small ones: none may overtake another.
        sizes = [2000000, 10, 70000, 10, 10, 70000, 10, 70000, 70000, 10]
        echoes = self.dashboard.run(f"""
            const echoes = [];
            await velmora.listen("obs-socket", (event) => {{
              if (event.kind === "message") echoes.push(event.data.split(".")[0]);
            }});
            const id = await velmora.invoke("obs_open",
                                            {{url: "ws://127.0.0.1:{self.port}", protocol: "obswebsocket.json"}});
            while (!echoes.length) await new Promise((resolve) => setTimeout(resolve, 10));
            const sizes = {json.dumps(sizes)};
            const data = (size, i) => String(i).padEnd(size, ".");
            await Promise.all(sizes.map((size, i) => velmora.invoke("obs_send", {{id, data: data(size, i)}})));
            while (echoes.length <= sizes.length) await new Promise((resolve) => setTimeout(resolve, 10));
            return echoes;""")
        self.assertEqual(echoes, ["hello", *map(str, range(len(sizes)))])

    def test_a_flood_reaches_the_page_whole_and_in_order_before_and_after_a_reload(self):
        # Events come to the page in batches, however fast the peer sends: none lost, none out of order. A new
        # page of the window gets its events as well.
        count = 20000
        open_and_flood = f"""
            window.__seen = [];
            // How many turns of the page's event loop delivered them: a batch of the channel is one.
            window.__batches = 0;
            let delivering = false;
            await velmora.listen("obs-socket", (event) => {{
              if (event.kind === "message") window.__seen.push(event.data);
              if (delivering) return;
              delivering = true;
              window.__batches++;
              queueMicrotask(() => {{ delivering = false; }});
            }});
            const id = await velmora.invoke("obs_open",
                                            {{url: "ws://127.0.0.1:{self.port}", protocol: "obswebsocket.json"}});
            while (!window.__seen.length) await new Promise((resolve) => setTimeout(resolve, 10));
            await velmora.invoke("obs_send", {{id, data: "!flood {count}"}});
            while (window.__seen.length <= {count}) await new Promise((resolve) => setTimeout(resolve, 10));
            return [window.__seen, window.__batches];"""
        for page in ("first", "reloaded"):
            if page == "reloaded":
                self.dashboard.reload()
            with self.subTest(page=page):
                seen, batches = self.dashboard.run(open_and_flood, timeout=60)
                self.assertEqual(seen, ["hello", *map(str, range(count))])
                # The page's channel carried them, many to an answer.
                self.assertTrue(0 < batches < count, batches)

    def test_a_page_that_stops_for_seconds_still_gets_every_message_in_order(self):
        # The page's listener holds its thread for 3 s on the first message while the peer floods: the host
        # stops waiting for the page's channel and hands the rest to the engine, which must keep their order.
        count = 2000
        seen = self.dashboard.run(f"""
            const seen = [];
            await velmora.listen("obs-socket", (event) => {{
              if (event.kind !== "message") return;
              seen.push(event.data);
              if (event.data === "0") for (const end = Date.now() + 3000; Date.now() < end;) {{}}
            }});
            const id = await velmora.invoke("obs_open",
                                            {{url: "ws://127.0.0.1:{self.port}", protocol: "obswebsocket.json"}});
            while (!seen.length) await new Promise((resolve) => setTimeout(resolve, 10));
            await velmora.invoke("obs_send", {{id, data: "!flood {count}"}});
            while (seen.length <= {count}) await new Promise((resolve) => setTimeout(resolve, 10));
            await new Promise((resolve) => setTimeout(resolve, 200));
            return seen;""", timeout=60)
        self.assertEqual(seen, ["hello", *map(str, range(count))])

    def test_open_errors_and_argument_checks(self):
        cases = [
            ({"url": "not a url", "protocol": "other"}, ("error", "protocol")),
            ({"url": f"wss://127.0.0.1:{self.port}", "protocol": "obswebsocket.json"}, ("error", "address")),
            ({"url": "ws://127.0.0.1:1", "protocol": "obswebsocket.json"}, ("error", "unreachable")),
            ({"url": f"ws://127.0.0.1:{self.port}"}, None),  # missing protocol: the bridge's argument error
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                outcome = self.dashboard.call("obs_open", args)
                if expected:
                    self.assertEqual(outcome, expected)
                else:
                    self.assertEqual(outcome[0], "error")
                    self.assertIn("`protocol`", outcome[1])
        self.assertEqual(self.dashboard.call("obs_send", {"id": 77, "data": "x"}), ("error", "closed"))
        self.assertEqual(self.dashboard.call("obs_send", {"id": -1, "data": "x"})[0], "error")


if __name__ == "__main__":
    unittest.main()
