"""A streaming day through the OBS relay: a studio's stream of events, quiet stretches, and the stream again.
The program's debug log is on, so that a failure shows where it happened."""
import subprocess
import time
import unittest

from harness import PYTHON, ROOT, Dashboard, Desktop, read_line, stop

STUDIO = ROOT / "tests" / "scripts" / "obs" / "studio_peer.py"

# One stream in the page, started in the background: listen, open a socket, let the studio stream for `seconds`,
# close the socket. The page parses every message and keeps the sequence numbers it saw in window.__stream.
START_STREAM = """
const stream = window.__stream = {seen: [], done: null, closed: null, opened: null, error: null, finished: false};
// A socket's first message may come before the answer to its obs_open: events are kept by socket id.
const bySocket = new Map();
const record = (id) => { if (!bySocket.has(id)) bySocket.set(id, {seen: [], done: null, closed: null}); return bySocket.get(id); };
(async () => {
  const unlisten = await velmora.listen("obs-socket", (event) => {
    const socket = record(event.id);
    if (event.kind === "closed") { socket.closed = event.code; return; }
    if (event.data === "hello") { socket.seen.push("hello"); return; }
    if (event.data.startsWith("done ")) { socket.done = Number(event.data.slice(5)); return; }
    socket.seen.push(JSON.parse(event.data).d.n);
  });
  const wait = async (condition) => { while (!condition()) await new Promise((resolve) => setTimeout(resolve, 20)); };
  stream.opened = await velmora.invoke("obs_open", {url: "ws://127.0.0.1:%(port)d", protocol: "obswebsocket.json"});
  Object.assign(stream, record(stream.opened));
  const socket = record(stream.opened);
  const follow = () => Object.assign(stream, {seen: socket.seen, done: socket.done, closed: socket.closed});
  await wait(() => follow().seen.length);
  await velmora.invoke("obs_send", {id: stream.opened, data: "!studio %(seconds)s"});
  await wait(() => follow().done !== null);
  await velmora.invoke("obs_close", {id: stream.opened});
  await wait(() => follow().closed !== null);
  await unlisten();
})().catch((error) => { stream.error = String(error); }).finally(() => { stream.finished = true; });"""

PROGRESS = """
const stream = window.__stream;
if (!stream) return null;
const {seen, done, closed, opened, error, finished} = stream;
return {finished, count: seen.length, last: seen.slice(-3), done, closed, opened, error,
        seen: finished ? seen : null};"""


class StreamingDayTest(unittest.TestCase):
    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.peer = subprocess.Popen([PYTHON, str(STUDIO)], stdout=subprocess.PIPE)
        self.addCleanup(self.peer.stdout.close)
        self.addCleanup(stop, self.peer)
        self.port = int(read_line(self.peer.stdout, what="the studio peer's port").split()[1])
        self.dashboard = self.enterContext(Dashboard())
        self.app = self.desktop.launch(env={"G_MESSAGES_DEBUG": "velmora"})
        self.dashboard.wait_for_page()

    def program_log(self):
        return "\n".join(path.read_text(errors="replace")[-4000:] for path in self.desktop.root.glob("velmora-*.log"))

    def stream(self, seconds):
        """Streams for `seconds`; the page's record of it once it ended, or a failure that says how far it came."""
        self.dashboard.run(START_STREAM % {"port": self.port, "seconds": seconds})
        deadline = time.monotonic() + seconds + 60
        progress = None
        while time.monotonic() < deadline and self.app.poll() is None:
            try:
                progress = self.dashboard.run(PROGRESS, timeout=5)
            except AssertionError as error:
                progress = f"no answer from the page ({error})"
            if isinstance(progress, dict) and progress["finished"]:
                return progress
            time.sleep(0.5)
        self.fail(f"the stream did not end: the program's exit status {self.app.poll()}, the page's record "
                  f"{progress}; the program's log:\n{self.program_log()}")

    def check_stream(self, seconds):
        result = self.stream(seconds)
        self.assertIsNone(result["error"])
        self.assertEqual(result["closed"], 1000)
        self.assertEqual(result["seen"], ["hello", *range(result["done"])])
        self.assertGreater(result["done"], 60 * seconds)
        self.assertIsNone(self.app.poll(), "the program ended")

    def test_streams_after_quiet_stretches_arrive_whole_and_in_order(self):
        # The quiet stretches are longer and shorter than the time after which the web engine lets the host's
        # own script context go; a reply the host kept across such a stretch once brought the program down.
        for name, seconds, quiet_after in (("first", 20, 20), ("after 20 s", 20, 11), ("after 11 s", 3, 3),
                                           ("after 3 s", 3, 0)):
            with self.subTest(stream=name):
                self.check_stream(seconds)
            time.sleep(quiet_after)


if __name__ == "__main__":
    unittest.main()
