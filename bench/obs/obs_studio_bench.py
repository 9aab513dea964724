#!/usr/bin/python3
"""What relaying OBS costs the machine (no pass/fail): the CPU time of the whole program tree (host, web and
network processes, from /proc) while a local peer sends what a streaming studio sends during a stream (20 Hz
meter events of about 1.9 KB and about 50 small events a second, tests/scripts/obs/studio_peer.py) to the
dashboard page, once through obs_open and the "obs-socket" event, once through the page's own WebSocket to the
same peer, in the same run; the page parses every message either way. Then the same for a burst of small
messages sent as fast as the peer can. Prints the CPU per message each way, their ratio, and where the time
went, per process and per busiest thread.

Usage: obs_studio_bench.py [SECONDS] [BURST]   (defaults 20 and 5000). Environment as for the end-to-end tests."""
import os
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import PYTHON, Dashboard, Desktop, read_line, stop  # noqa: E402

sys.path.insert(0, str(ROOT / "bench" / "soak"))
from soak_bench import process_tree  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
STUDIO = ROOT / "tests" / "scripts" / "obs" / "studio_peer.py"

# Each way sets window.__way = {count, done, start(command)}: start sends the command to the peer; every message
# is parsed; `done` is the count the peer announced at the end.
RELAY = """
const way = window.__way = {count: 0, done: null};
await velmora.listen("obs-socket", (event) => {
  if (event.kind !== "message") return;
  if (event.data.startsWith("done ")) { way.done = Number(event.data.slice(5)); return; }
  if (event.data !== "hello") { JSON.parse(event.data); way.count++; }
});
const id = await velmora.invoke("obs_open", {url: "ws://127.0.0.1:%(port)d", protocol: "obswebsocket.json"});
way.start = (command) => velmora.invoke("obs_send", {id, data: command});
way.end = () => velmora.invoke("obs_close", {id});
await new Promise((resolve) => setTimeout(resolve, 500));"""

PAGE = """
const way = window.__way = {count: 0, done: null};
const ws = new WebSocket("ws://127.0.0.1:%(port)d", "obswebsocket.json");
ws.onmessage = (message) => {
  if (message.data.startsWith("done ")) { way.done = Number(message.data.slice(5)); return; }
  if (message.data !== "hello") { JSON.parse(message.data); way.count++; }
};
await new Promise((resolve) => ws.onopen = resolve);
way.start = (command) => ws.send(command);
way.end = () => ws.close();
await new Promise((resolve) => setTimeout(resolve, 500));"""

RUN = """
const way = window.__way;
way.count = 0;
way.done = null;
way.start(%(command)s);
while (way.done === null || way.count < way.done) await new Promise((resolve) => setTimeout(resolve, 50));
return way.count;"""


def thread_cpu(pids):
    """{(process name, thread name, tid): CPU seconds} of the live threads of `pids`, and {process name: CPU
    seconds} of the processes (their ended threads included)."""
    threads, processes = {}, {}
    for pid in pids:
        try:
            comm = Path(f"/proc/{pid}/comm").read_text().strip()
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            processes[comm] = processes.get(comm, 0) + (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
            for task in Path(f"/proc/{pid}/task").iterdir():
                stat = (task / "stat").read_text()
                name = stat[stat.index("(") + 1:stat.rindex(")")]
                values = stat.rsplit(")", 1)[1].split()
                threads[(comm, name, task.name)] = (int(values[11]) + int(values[12])) / CLOCK_TICKS
        except OSError:
            continue
    return threads, processes


def measure(dashboard, app, command, timeout):
    """Runs `command` through the page's current way; the messages and the CPU the tree spent on them."""
    pids = process_tree(app.pid)
    threads_before, processes_before = thread_cpu(pids)
    count = dashboard.run(RUN % {"command": repr(command)}, "bench", timeout)
    threads_after, processes_after = thread_cpu(process_tree(app.pid))
    processes = {name: processes_after.get(name, 0) - processes_before.get(name, 0) for name in processes_after}
    threads = {key: threads_after[key] - threads_before.get(key, 0) for key in threads_after}
    return count, processes, threads


def report(label, count, processes, threads):
    total = sum(processes.values())
    print(f"  {label:<14} {count:6d} messages  tree CPU {total * 1000:7.0f} ms  "
          f"({total * 1e6 / max(count, 1):6.0f} µs a message)")
    print("                 by process: " + ", ".join(f"{name} {cpu * 1000:.0f} ms" for name, cpu in
                                              sorted(processes.items(), key=lambda item: -item[1]) if cpu > 0))
    busiest = sorted(threads.items(), key=lambda item: -item[1])[:5]
    print("                 busiest threads: " + ", ".join(f"{process}/{name} {cpu * 1000:.0f} ms"
                                                      for (process, name, _), cpu in busiest if cpu > 0))
    return total / max(count, 1)


def main(seconds=20.0, burst=5000):
    with Desktop() as desktop, Dashboard() as dashboard:
        peer = subprocess.Popen([PYTHON, str(STUDIO)], stdout=subprocess.PIPE)
        try:
            port = int(read_line(peer.stdout, what="the studio peer's port").split()[1])
            app = desktop.launch()
            dashboard.wait_for_page()
            dashboard.run("setTimeout(() => location.href = '/bench', 50)")
            dashboard.wait_for_page("bench")
            print(f"OBS relay cost: a studio stream of {seconds:g} s and a burst of {burst} small messages, "
                  "the page parsing each")
            per_message = {}
            for way, setup in (("relay", RELAY), ("page socket", PAGE)):
                dashboard.run(setup % {"port": port}, "bench")
                for load, command in (("studio", f"!studio {seconds}"), ("burst", f"!burst {burst}")):
                    time.sleep(1)
                    count, processes, threads = measure(dashboard, app, command, seconds + 120)
                    per_message[(way, load)] = report(f"{way}, {load}", count, processes, threads)
                dashboard.run("await window.__way.end();", "bench")
            for load in ("studio", "burst"):
                print(f"  {load}: relay / page socket CPU per message = "
                      f"{per_message[('relay', load)] / per_message[('page socket', load)]:.2f}")
        finally:
            peer.stdout.close()
            stop(peer)


if __name__ == "__main__":
    main(float(sys.argv[1]) if len(sys.argv) > 1 else 20.0, int(sys.argv[2]) if len(sys.argv) > 2 else 5000)
