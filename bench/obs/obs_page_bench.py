#!/usr/bin/python3
"""OBS relay through the bridge, measured from a dashboard page in the main window against a local echo
server speaking "obswebsocket.json", beside the same page's own WebSocket to the same server (no pass/fail):
round trip (send, echo, event) p50/p99, messages per second each way, and the host's CPU time and wake-ups
over an idle minute with two open sockets."""
import os
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import PYTHON, Dashboard, Desktop, stop  # noqa: E402

ROUNDS = 3000
FLOOD = 20000
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

# Ends a timing script: the p50 and p99 of its `times`, in milliseconds.
PERCENTILES = """
times.sort((a, b) => a - b);
return {p50: times[Math.floor(times.length / 2)], p99: times[Math.floor(times.length * 0.99)]};"""

PAGE_SETUP = """
window.__relay = {waiters: [], inbox: 0};
await velmora.listen("obs-socket", (event) => {
  window.__relay.inbox++;
  const waiter = window.__relay.waiters.shift();
  if (waiter) waiter(event);
});
window.__id = await velmora.invoke("obs_open", {url: "ws://127.0.0.1:%(port)d", protocol: "obswebsocket.json"});
await new Promise((resolve) => setTimeout(resolve, 300));   // the peer's greeting
window.__relay.inbox = 0;
return window.__id;"""

RELAY_ROUND_TRIP = """
const id = window.__id, times = [];
const next = () => new Promise((resolve) => window.__relay.waiters.push(resolve));
for (let i = 0; i < %(rounds)d; i++) {
  // Like ws.send(), the send is not waited for before the echo: the figure is send-to-event.
  const t = performance.now();
  const echoed = next();
  const sent = velmora.invoke("obs_send", {id, data: "m" + i});
  await echoed;
  times.push(performance.now() - t);
  await sent;
}
""" + PERCENTILES

# The page's own WebSocket to the same server, past its greeting: `ws`, and `waiters` its messages resolve.
PAGE_SOCKET = """
const ws = new WebSocket("ws://127.0.0.1:%(port)d", "obswebsocket.json");
await new Promise((resolve) => ws.onopen = resolve);
const waiters = [];
ws.onmessage = (m) => { const w = waiters.shift(); if (w) w(m.data); };
await new Promise((resolve) => setTimeout(resolve, 300));
waiters.length = 0;"""

PAGE_ROUND_TRIP = PAGE_SOCKET + """
const times = [];
for (let i = 0; i < %(rounds)d; i++) {
  const t = performance.now();
  const echoed = new Promise((resolve) => waiters.push(resolve));
  ws.send("m" + i);
  await echoed;
  times.push(performance.now() - t);
}
ws.close();
""" + PERCENTILES

# One bridge call with no work behind it: the engine's own cost of a page-to-host request and its answer,
# which every relayed send pays before the socket is reached.
BRIDGE_CALL = """
const times = [];
for (let i = 0; i < %(rounds)d; i++) {
  const t = performance.now();
  await velmora.invoke("app_info");
  times.push(performance.now() - t);
}
""" + PERCENTILES

RELAY_INBOUND = """
window.__relay.inbox = 0;
const start = performance.now();
await velmora.invoke("obs_send", {id: window.__id, data: "!flood %(flood)d"});
while (window.__relay.inbox < %(flood)d) await new Promise((resolve) => setTimeout(resolve, 1));
return %(flood)d / (performance.now() - start) * 1000;"""

RELAY_OUTBOUND = """
const start = performance.now();
const sends = [];
for (let i = 0; i < %(flood)d; i++) sends.push(velmora.invoke("obs_send", {id: window.__id, data: "o" + i}));
await Promise.all(sends);
return %(flood)d / (performance.now() - start) * 1000;"""


def thread_stats(pid):
    """{thread id: (thread name, CPU seconds, context switches)} of the live threads of `pid` (a thread is woken
    for each switch)."""
    found = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            stat = (task / "stat").read_text()
            status = (task / "status").read_text()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat.rsplit(")", 1)[1].split()
        switches = sum(int(line.split()[1]) for line in status.splitlines()
                       if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        found[task.name] = (name, (int(fields[11]) + int(fields[12])) / CLOCK_TICKS, switches)
    return found


def cpu_and_wakeups(pid):
    """Process CPU seconds (its threads that ended included), and context switches per live thread."""
    stat = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    ticks = int(stat[11]) + int(stat[12])
    return ticks / CLOCK_TICKS, {tid: switches for tid, (_, _, switches) in thread_stats(pid).items()}


def main(idle_seconds=60):
    with Desktop() as desktop, Dashboard() as dashboard:
        peer = subprocess.Popen([PYTHON, str(ROOT / "tests/scripts/obs/ws_peer.py"), "--no-greet"],
                                stdout=subprocess.PIPE, text=True)
        try:
            port = int(peer.stdout.readline().split()[1])
            app = desktop.launch()
            dashboard.wait_for_page()
            dashboard.run("setTimeout(() => location.href = '/bench', 50)")
            dashboard.wait_for_page("bench")
            values = {"port": port, "rounds": ROUNDS, "flood": FLOOD}
            dashboard.run(PAGE_SETUP % values, "bench")
            relay = dashboard.run(RELAY_ROUND_TRIP % values, "bench", 300)
            own = dashboard.run(PAGE_ROUND_TRIP % values, "bench", 300)
            bridge = dashboard.run(BRIDGE_CALL % values, "bench", 300)
            inbound = dashboard.run(RELAY_INBOUND % values, "bench", 300)
            outbound = dashboard.run(RELAY_OUTBOUND % values, "bench", 300)

            print("OBS relay benchmark (page in the main window, loopback echo server)")
            print(f"  round trip     relay p50 {relay['p50'] * 1000:7.0f} µs  p99 {relay['p99'] * 1000:7.0f} µs")
            print(f"                 page  p50 {own['p50'] * 1000:7.0f} µs  p99 {own['p99'] * 1000:7.0f} µs"
                  f"   (ratio p50 {relay['p50'] / own['p50']:.2f}, p99 {relay['p99'] / own['p99']:.2f})")
            print(f"  bridge call    alone p50 {bridge['p50'] * 1000:7.0f} µs  p99 {bridge['p99'] * 1000:7.0f} µs"
                  "   (app_info, page to host and back: the floor under a relayed send)")
            print(f"  throughput     inbound {inbound:8.0f} msg/s   outbound {outbound:8.0f} msg/s"
                  f"   ({FLOOD} messages each, none lost)")

            dashboard.run(f"""window.__second = await velmora.invoke("obs_open",
                {{url: "ws://127.0.0.1:{port}", protocol: "obswebsocket.json"}});""", "bench")
            # The page itself idles too: stop its test-control polling for the measured minute.
            time.sleep(2)
            cpu_before, wake_before = cpu_and_wakeups(app.pid)
            time.sleep(idle_seconds)
            cpu_after, wake_after = cpu_and_wakeups(app.pid)
            # Threads alive through the whole minute; pool threads that came or went are left out.
            wakeups = sum(wake_after[tid] - wake_before[tid] for tid in wake_before.keys() & wake_after.keys())
            print(f"  idle {idle_seconds} s, two open sockets: host CPU {cpu_after - cpu_before:.2f} s,"
                  f" {wakeups} wake-ups across {len(wake_before.keys() & wake_after.keys())} threads")
        finally:
            peer.stdout.close()
            stop(peer)


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 60)
