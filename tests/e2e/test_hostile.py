"""Hostile requests, sent from the dashboard page and from an iframe of another origin: whatever a page sends,
the program stays up and the next app_info answers."""
import socket
import threading
import time
import unittest
from pathlib import Path

from harness import BRIDGE, DASHBOARD, DASHBOARD_PORT, Dashboard, Desktop

OTHER_ORIGIN = f"http://localhost:{DASHBOARD_PORT}"  # same server, another host name: another origin

# The page's helpers: a raw call on the command scheme (status and text, or "network error" when the engine
# refuses to show the answer to a page of another origin), and velmora.invoke's outcome as text.
HELPERS = """
const ipc = async (path, init) => {
  try {
    const response = await fetch("velmora-ipc://localhost/" + path, Object.assign({method: "POST"}, init || {}));
    return response.status + " " + await response.text();
  } catch (e) { return "network error"; }
};
const call = async (command, args, options) => {
  try { return JSON.stringify(await velmora.invoke(command, args, options)); } catch (e) { return String(e); }
};
"""


class Silent:
    """A TCP server that takes connections and never says a word (the kernel completes them from the backlog)."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(128)
        self.port = self.socket.getsockname()[1]

    def close(self):
        self.socket.close()


class Trickle:
    """A server that answers the WebSocket handshake one byte every half second, and never finishes."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        self.stopped = threading.Event()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while not self.stopped.is_set():
            try:
                client, _ = self.socket.accept()
            except OSError:
                return
            threading.Thread(target=self.trickle, args=(client,), daemon=True).start()

    def trickle(self, client):
        answer = b"HTTP/1.1 101 Switching Protocols\r\nX-Padding: " + b"x" * 100000
        with client:
            for byte in answer:
                if self.stopped.wait(0.5):
                    return
                try:
                    client.sendall(bytes([byte]))
                except OSError:
                    return

    def close(self):
        self.stopped.set()
        self.socket.close()


class HostileRequestsTest(unittest.TestCase):
    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.dashboard = self.enterContext(Dashboard())
        # An OBS configuration with a directory where obs-websocket's file should be (it used to abort).
        config = Path(self.desktop.env["XDG_CONFIG_HOME"]) / "obs-studio"
        (config / "plugin_config/obs-websocket/config.json").mkdir(parents=True)
        (config / "user.ini").mkdir()
        (config / "global.ini").write_text("[OBSWebSocket]\nServerPort=4455\n")
        self.silent = Silent()
        self.addCleanup(self.silent.close)
        self.trickle = Trickle()
        self.addCleanup(self.trickle.close)
        self.app = self.desktop.launch()
        self.assertEqual(self.dashboard.wait_for_page(), DASHBOARD + "/live")
        self.dashboard.add_frame(OTHER_ORIGIN + "/frame")
        self.assertEqual(self.dashboard.route(), BRIDGE)

    def assert_alive(self, what):
        self.assertIsNone(self.app.poll(), f"the program ended after: {what}")
        self.assertEqual(self.dashboard.call("app_info")[0], "ok", f"app_info after: {what}")

    def test_hostile_requests_leave_the_program_running(self):
        silent, trickle = self.silent.port, self.trickle.port
        cases = [
            # name, page source (returns a text), what the dashboard page itself gets (None: only stay alive)
            ("a command name that is not UTF-8", "return await ipc('%ff');", None),
            ("a broken UTF-8 sequence in an image of the page",
             """await new Promise((done) => {
                  const image = new Image(); image.onload = image.onerror = done; setTimeout(done, 3000);
                  image.src = "velmora-ipc://localhost/%c3%28"; document.body.append(image); });
                return "loaded";""", "loaded"),
            ("NUL, controls and right-to-left in the name",
             "return [await ipc('app_info%00'), await ipc('%00'), await ipc('%1b%5b2J'), await ipc('%e2%80%ae')]"
             ".join();", None),
            ("a name of a megabyte", "return await ipc('a'.repeat(1 << 20));", None),
            ("other methods", "return [await ipc('app_info', {method: 'GET'}), await ipc('app_info', {method: 'PUT'})"
             ", await ipc('app_info', {method: 'DELETE'})].join();", None),
            ("a JSON body that is not UTF-8",
             "return await call('set_live', new Uint8Array([0x7b, 0x22, 0xff, 0x22, 0x3a, 0x31, 0x7d]),"
             " {headers: {'Content-Type': 'application/json'}});", None),
            ("a JSON body above the cap",
             "return await call('obs_send', {id: 1, data: 'x'.repeat(17 << 20)});",
             "refused: the request body is larger than 16 MiB"),
            ("arguments nested a hundred thousand deep",
             "return await ipc('obs_send', {headers: {'Content-Type': 'application/json'},"
             " body: '{\"id\":1,\"data\":' + '['.repeat(100000) + ']'.repeat(100000) + '}'});", None),
            ("a raw body of 32 MiB", "return await call('app_info', new Uint8Array(32 << 20));", None),
            ("header values that are not text",
             "return await call('app_audio', new Uint8Array(8), {headers: {'x-velmora-stream': '\\xff\\xfe',"
             " 'x-velmora-rate': '4'.repeat(10000)}});", None),
            ("mistyped and out-of-range arguments",
             "return [await call('obs_close', {id: -1}), await call('obs_close', {id: 1e300}),"
             " await call('obs_send', {id: 4294967296, data: 'x'}), await call('set_live', {live: [true]}),"
             " await call('sound_window', {page: '\\u0000\\ud800'})].join(' | ');", None),
            ("a listener name of a megabyte", "return await call('listen', {event: 'e'.repeat(1 << 20)});",
             "refused: an event name is at most 128 bytes long"),
            ("listeners without end",
             "const answers = new Set();"
             " for (let i = 0; i < 100; i++) answers.add(await call('listen', {event: 'hostile-' + i}));"
             " return [...answers].filter((a) => a !== 'null').join();",
             "refused: a page listens to at most 32 events"),
            ("OBS sockets without end",
             f"const url = 'ws://127.0.0.1:{silent}', protocol = 'obswebsocket.json';"
             " const pending = []; for (let i = 0; i < 32; i++) pending.push(call('obs_open', {url, protocol}));"
             " const refused = await call('obs_open', {url, protocol});"
             " return refused + ' / ' + [...new Set(await Promise.all(pending))].join();",
             "too many OBS sockets: at most 32 per window / unreachable"),
            ("an OBS server that trickles its handshake",
             f"return await call('obs_open', {{url: 'ws://127.0.0.1:{trickle}', protocol: 'obswebsocket.json'}});",
             "unreachable"),
            ("OBS settings with a directory for a file", "return await call('obs_settings');",
             '{"enabled":false,"port":4455,"auth":false,"password":null}'),
        ]
        for role in ("live", "frame"):
            for name, source, expected in cases:
                with self.subTest(role=role, case=name):
                    started = time.monotonic()
                    outcome = self.dashboard.run(HELPERS + source, role, timeout=60)
                    if role == "live" and expected is not None:
                        self.assertEqual(outcome, expected)
                    if role == "frame":
                        # Nothing is granted to another origin: whatever it tried was refused.
                        self.assertNotIn('"version"', str(outcome))
                    self.assert_alive(f"{name} from the {role} page ({time.monotonic() - started:.1f} s)")

    def test_a_page_full_of_listeners_leaves_none_to_the_next_page_in_its_window(self):
        # Listens until refused (the dashboard page listens to a few events of its own already).
        fill = ("for (let i = 0; i < 40; i++) {"
                "  const answer = await call('listen', {event: 'page-' + i});"
                "  if (answer !== 'null') return answer;"
                "} return 'never refused';")
        self.assertEqual(self.dashboard.run(HELPERS + fill), "refused: a page listens to at most 32 events")
        # The same address again, so the same origin: only the new page load clears the old page's listeners.
        self.dashboard.reload()
        self.assertEqual(self.dashboard.run(HELPERS + "return await call('listen', {event: 'after-reload'});"),
                         "null")

    def test_raw_bodies_of_the_sound_page_are_refused_without_being_read_whole(self):
        self.assertEqual(self.dashboard.call("sound_window", {"page": DASHBOARD + "/o/acme/sound"}), ("ok", None))
        self.dashboard.wait_for_page("sound")
        headers = "{headers: {'x-velmora-stream': '1', 'x-velmora-rate': '48000'}}"
        cases = [
            ("one byte over", "new Uint8Array(65537)", '"size"'),
            ("64 MiB", "new Uint8Array(64 << 20)", '"size"'),
            ("exactly the limit", "new Uint8Array(65536)", "false"),
        ]
        for name, body, expected in cases:
            with self.subTest(case=name):
                outcome = self.dashboard.run(
                    HELPERS + f"try {{ return JSON.stringify(await velmora.invoke('app_audio', {body}, {headers})); }}"
                    " catch (e) { return JSON.stringify(e); }", "sound", timeout=60)
                self.assertEqual(outcome, expected)
                self.assert_alive(f"{name} from the sound page")


if __name__ == "__main__":
    unittest.main()
