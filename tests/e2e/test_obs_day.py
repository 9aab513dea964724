"""A streaming day of the OBS relay, from the dashboard's window: hundreds of page loads that leave their sockets
open or open and close many, and a peer that sends one message in fragments for ever. Nothing piles up: the window
is never locked out of OBS, the program's threads and the peer's connections stay bounded, and so does the
program's memory."""
import contextlib
import os
import signal
import subprocess
import threading
import time
import unittest

from harness import PYTHON, ROOT, Dashboard, Desktop, read_line, stop, wait_until

PEER = ROOT / "tests" / "scripts" / "obs" / "ws_peer.py"
# The program's bounds (src/obs/obs_sockets.h).
PLACES_PER_WINDOW = 32
CLOSE_ANSWER_SECONDS = 5
MAX_INCOMING_MESSAGE = 64 * 1024 * 1024

# A page that does one load's part of the day and reloads itself until it has done `loads` of them, keeping its
# tally in sessionStorage. `mode` "one": open one socket and leave it open; "sixty": open, use (20 sends) and close
# 60 sockets one after the other, waiting only for each obs_open. The last load leaves the tally in window.__day
# for the test.
DAY_PAGE = """<!doctype html>
<meta charset="utf-8">
<script src="/harness.js"></script>
<script>
(async () => {
  const params = new URLSearchParams(location.search);
  const loads = Number(params.get("loads"));
  const open = () => velmora.invoke("obs_open", {url: params.get("peer"), protocol: "obswebsocket.json"});
  const day = JSON.parse(sessionStorage.getItem("obs-day") || '{"loads": 0, "results": []}');
  if (day.loads >= loads) {
    window.__day = day;
    return;
  }
  day.loads += 1;
  const started = Date.now();
  try {
    if (params.get("mode") === "one") {
      await open();
    } else {
      // As a busy page does: the sends and the close go out without waiting for their answers, and the page
      // reloads right after its last close went out.
      for (let i = 0; i < 60; i++) {
        const id = await open();
        for (let n = 0; n < 20; n++) velmora.invoke("obs_send", {id, data: "m" + n}).catch(() => {});
        velmora.invoke("obs_close", {id});
      }
    }
    day.results.push("ok");
  } catch (error) {
    day.results.push("load " + day.loads + ": " + String(error));
  }
  day.longest = Math.max(day.longest || 0, Date.now() - started);
  sessionStorage.setItem("obs-day", JSON.stringify(day));
  location.reload();
})();
</script>
"""


def threads(pid, name=None):
    """The threads of process `pid`, or those of them named `name`."""
    count = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as comm:
                if name is None or comm.read().strip() == name:
                    count += 1
        except FileNotFoundError:
            pass  # ended meanwhile
    return count


def established_to(port):
    """TCP connections on this machine, in the established state, whose remote end is local port `port`: the
    program's connections to the peer. The kernel lists its tables a piece per read and goes on from a count of
    entries, so a connection can be listed twice while others come and go: each is counted once, by its ends."""
    connections = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as lines:
            next(lines)
            for line in lines:
                fields = line.split()
                if fields[3] == "01" and int(fields[2].rsplit(":", 1)[1], 16) == port:
                    connections.add((fields[1], fields[2]))
    return len(connections)


ASAN_QUARANTINE_MIB = 16


def sanitizer_allowance_mib(pid, live_mib):
    """What AddressSanitizer adds to the memory of process `pid` that holds `live_mib`: the quarantine the test
    gives it and the shadow of what it holds (an eighth); 0 unless the program is an AddressSanitizer build."""
    with open(f"/proc/{pid}/maps") as maps:
        return ASAN_QUARANTINE_MIB + (live_mib + ASAN_QUARANTINE_MIB) / 8 if "libasan" in maps.read() else 0


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


FREEZING = threading.Lock()  # one freeze at a time: a sampler must not let the process go under another's reading


def all_stopped(pid):
    """Whether every thread of process `pid` is stopped."""
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/stat") as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] not in ("T", "t"):
                    return False
        except FileNotFoundError:
            pass  # ended meanwhile
    return True


@contextlib.contextmanager
def frozen(pid):
    """Stops process `pid` (every thread of it) while the block runs, so that what the block reads of it in /proc
    is one moment's, not a scan during which threads and connections come and go."""
    with FREEZING:
        os.kill(pid, signal.SIGSTOP)
        try:
            wait_until(lambda: all_stopped(pid), 5, interval=0.001, message="the program to stop")
            yield
        finally:
            os.kill(pid, signal.SIGCONT)


class Sampler:
    """Samples `measure()` every 50 ms on a thread of its own while it lives; `most` is the largest value seen.
    With `pid`, each sample is taken with that process stopped."""

    def __init__(self, measure, pid=None):
        self.measure = measure
        self.pid = pid
        self.most = self.sample()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def sample(self):
        with frozen(self.pid) if self.pid else contextlib.nullcontext():
            return self.measure()

    def run(self):
        while not self.done.wait(0.05):
            try:
                self.most = max(self.most, self.sample())
            except (FileNotFoundError, ProcessLookupError):
                return

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        self.thread.join()


class ObsDayTest(unittest.TestCase):
    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.log = self.desktop.root / "peer.log"
        self.dashboard = self.enterContext(Dashboard())

    def launch(self, **env):
        """Starts the program; the OBS relay's debug lines go to its log, so that a failure shows what the sockets
        did."""
        self.app = self.desktop.launch(env={"G_MESSAGES_DEBUG": "velmora", **env})
        self.dashboard.wait_for_page()
        self.addCleanup(self.check_program_log)

    def start_peer(self, *options):
        """The OBS peer for the test: it says nothing first and echoes nothing."""
        peer = subprocess.Popen([PYTHON, str(PEER), "--log", str(self.log), "--no-greet", "--no-echo", *options],
                                stdout=subprocess.PIPE)
        self.addCleanup(peer.stdout.close)
        self.addCleanup(stop, peer)
        self.port = int(read_line(peer.stdout, what="the OBS peer's port").split()[1])

    def program_log(self):
        return "".join(path.read_text(errors="replace") for path in sorted(self.desktop.root.glob("velmora-*.log")))

    def check_program_log(self):
        lines = [line for line in self.program_log().splitlines() if "CRITICAL" in line or "-WARNING" in line]
        self.assertEqual(lines, [], "the program logged criticals or warnings")

    def tail(self, lines=60):
        return "\n".join(self.program_log().splitlines()[-lines:])

    def peer_log(self):
        return self.log.read_text(encoding="utf-8").splitlines() if self.log.exists() else []

    def run_day(self, mode, loads, timeout):
        """Serves the day's page, lets it run `loads` loads in the main window, and returns its tally."""
        self.dashboard.serve("/obs-day", DAY_PAGE.encode(), content_type="text/html; charset=utf-8")
        query = f"role=day&mode={mode}&loads={loads}&peer=ws://127.0.0.1:{self.port}/"
        # Navigates once the task's answer is on its way.
        self.dashboard.run("sessionStorage.removeItem('obs-day');"
                           f" setTimeout(() => location.href = '/obs-day?{query}', 50);")

        def tally():
            try:
                return self.dashboard.run("return window.__day || null", "day", timeout=2)
            except AssertionError:  # no page of the role answered in time: it was reloading
                return None
        try:
            return wait_until(tally, timeout, interval=0.5, message=f"{loads} page loads")
        except AssertionError as error:
            raise AssertionError(f"{error}\n--- the program's log ends with:\n{self.tail()}") from None

    def test_three_hundred_loads_that_each_leave_a_socket_open_are_never_locked_out(self):
        self.launch()
        self.start_peer()
        pid = self.app.pid
        threads_before = threads(pid)
        with Sampler(lambda: threads(pid, "velmora-obs"), pid) as obs_threads, \
                Sampler(lambda: threads(pid), pid) as all_threads, \
                Sampler(lambda: established_to(self.port), pid) as connections:
            day = self.run_day("one", 300, timeout=400)
        failures = [result for result in day["results"] if result != "ok"]
        self.assertEqual(failures, [], self.tail())
        self.assertEqual(len(day["results"]), 300)
        # Bounded all day: no more sockets, threads of sockets and connections than the window's places.
        self.assertLessEqual(obs_threads.most, PLACES_PER_WINDOW)
        self.assertLessEqual(connections.most, PLACES_PER_WINDOW)
        self.assertLessEqual(all_threads.most, threads_before + PLACES_PER_WINDOW + 16)
        # The 268 sockets closed to make room ended at the peer too; the last 32 are open.
        wait_until(lambda: sum(line.endswith(" ~ended") for line in self.peer_log()) == 300 - PLACES_PER_WINDOW,
                   20, message="the peer's connections of the closed sockets to end")
        self.assertEqual(established_to(self.port), PLACES_PER_WINDOW)
        print(f"300 loads: at most {obs_threads.most} socket threads, {connections.most} connections, "
              f"{all_threads.most} threads (from {threads_before}); the longest load's obs_open took "
              f"{day['longest']} ms", flush=True)

    def test_loads_that_open_use_and_close_sixty_sockets_are_never_refused(self):
        # The table of the report (refused on load 15 before), 20 loads of 60 sockets each, with a peer that takes a
        # second to answer each Close frame: the window is full of closing sockets time and again, and an obs_open
        # then waits for one of them to give its place back.
        self.launch()
        self.start_peer("--close-delay", "1")
        pid = self.app.pid
        with Sampler(lambda: threads(pid, "velmora-obs"), pid) as obs_threads, \
                Sampler(lambda: established_to(self.port), pid) as connections:
            day = self.run_day("sixty", 20, timeout=400)
        failures = [result for result in day["results"] if result != "ok"]
        self.assertEqual(failures, [], self.tail())
        self.assertEqual(len(day["results"]), 20)
        self.assertLessEqual(obs_threads.most, PLACES_PER_WINDOW)
        self.assertLessEqual(connections.most, PLACES_PER_WINDOW)
        # Every socket ended, at the peer too, and every text reached it.
        wait_until(lambda: sum(line.endswith(" ~ended") for line in self.peer_log()) == 20 * 60, 20,
                   message="the peer's connections to end")
        wait_until(lambda: threads(pid, "velmora-obs") == 0, 20, message="the sockets' threads to end")
        self.assertEqual(sum(line.split(" ", 1)[1].startswith("m") for line in self.peer_log()), 20 * 60 * 20)
        print(f"20 loads of 60 sockets: at most {obs_threads.most} socket threads, {connections.most} connections; "
              f"the longest load took {day['longest']} ms", flush=True)

    def test_fragments_for_ever_end_the_socket_and_the_memory_stays_bounded(self):
        # In an AddressSanitizer build, freed memory would wait in its quarantine (256 MiB) before it is reused, and
        # the program's memory would show the sanitizer's bookkeeping rather than what the program keeps: a small
        # quarantine here (it changes nothing in other builds).
        self.launch(ASAN_OPTIONS=f"{self.desktop.env['ASAN_OPTIONS']}:quarantine_size_mb={ASAN_QUARANTINE_MIB}")
        self.start_peer()
        pid = self.app.pid
        self.dashboard.run(f"""
            window.__obs = [];
            await velmora.listen("obs-socket", (event) => window.__obs.push(event));
            window.__id = await velmora.invoke(
                "obs_open", {{url: "ws://127.0.0.1:{self.port}", protocol: "obswebsocket.json"}});""")
        events = lambda: self.dashboard.run("return window.__obs")
        before = resident_mib(pid)
        started = time.monotonic()
        with Sampler(lambda: resident_mib(pid)) as memory:
            first = self.dashboard.run("return window.__id")
            self.assertEqual(self.dashboard.call("obs_send", {"id": first, "data": "!fragments 16384"}), ("ok", None))
            # The socket ends within the close bound after the message passed the limit: the peer never answers.
            wait_until(lambda: events(), CLOSE_ANSWER_SECONDS + 20, message="the socket's end")
        took = time.monotonic() - started
        self.assertEqual(events(), [{"kind": "closed", "id": first, "code": 1006, "reason": ""}], self.tail())
        # 1009 went to the peer, and the program dropped the connection (the peer sends until it breaks).
        wait_until(lambda: any(line.startswith("1 ~fragments") for line in self.peer_log()), 20,
                   message="the peer's flood to end")
        self.assertIn("1 ~close-frame 1009", self.peer_log())
        flood = next(line for line in self.peer_log() if line.startswith("1 ~fragments"))
        sent = int(flood.split()[2])
        self.assertGreater(sent, MAX_INCOMING_MESSAGE)
        # The program kept about one message's limit of it, not what the peer sent: less than twice the limit.
        grew = memory.most - before
        bound = 2 * MAX_INCOMING_MESSAGE / 2**20
        self.assertLess(grew, bound + sanitizer_allowance_mib(pid, bound), f"{before:.0f} -> {memory.most:.0f} MiB")
        print(f"fragment flood: closed after {took:.1f} s; the peer sent {sent / 2**20:.0f} MiB; the program's memory "
              f"{before:.0f} -> at most {memory.most:.0f} MiB", flush=True)

        # After a socket has ended, nothing more of it reaches the page: a bad text, then a good one at once.
        second = self.dashboard.run(f"""
            window.__obs = [];
            return await velmora.invoke("obs_open",
                                        {{url: "ws://127.0.0.1:{self.port}", protocol: "obswebsocket.json"}});""")
        self.assertEqual(self.dashboard.call("obs_send", {"id": second, "data": "!badutf8 after"}), ("ok", None))
        wait_until(lambda: events(), 20, message="the second socket's end")
        # Its "closed" event is the last thing its worker does, so a message that slipped through came before it;
        # and the page is still listening: a third socket, opened and closed after it, is reported.
        third = self.dashboard.run(f"""
            return await velmora.invoke("obs_open",
                                        {{url: "ws://127.0.0.1:{self.port}", protocol: "obswebsocket.json"}});""")
        self.assertEqual(self.dashboard.call("obs_close", {"id": third}), ("ok", None))
        wait_until(lambda: len(events()) >= 2, 20, message="the third socket's end")
        self.assertEqual(events(), [{"kind": "closed", "id": second, "code": 1006, "reason": ""},
                                    {"kind": "closed", "id": third, "code": 1000, "reason": ""}])


if __name__ == "__main__":
    unittest.main()
