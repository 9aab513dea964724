#!/usr/bin/python3
"""A compressed day (prints figures, no pass/fail): the real program under Xvfb against the local dashboard and
a local WebSocket peer, with both windows open, through rounds of bridge calls, OBS socket open/send/close cycles,
dashboard reloads, sound-window re-targets and a few web-process kills. At the start, in the middle and at the end
it prints the host's RSS, open descriptors and threads, the process tree's RSS and PSS, and the growth per thousand
operations; at the start also the tree's PSS beside WebKitGTK's MiniBrowser showing the dashboard alone.

Each round: 3000 bridge calls, 150 OBS cycles, 10 reloads and 10 sound re-targets, times the scale; the web
process is killed after a quarter, half and three quarters of the rounds.
Usage: soak_bench.py [--rounds N] [--scale X] [--no-minibrowser]   (defaults: 6 rounds at scale 1, about five
minutes on a busy machine; --scale 4 makes the compressed day of 72000 calls, 3600 OBS cycles and 240 reloads).
Environment as for the end-to-end tests (VELMORA_BINARY, VELMORA_DASHBOARD_PORT)."""
import argparse
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import DASHBOARD, PYTHON, ROOT, Dashboard, Desktop, stop, wait_until  # noqa: E402

PEER = ROOT / "tests" / "scripts" / "obs" / "ws_peer.py"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


def process_tree(pid):
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                parent = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry.name))
            except (OSError, IndexError, ValueError):
                pass
    tree, stack = [], [pid]
    while stack:
        p = stack.pop()
        tree.append(p)
        stack.extend(children.get(p, []))
    return tree


def field_kib(path, name):
    try:
        for line in Path(path).read_text().splitlines():
            if line.startswith(name + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(pid):
    tree = process_tree(pid)
    named = {}
    for p in tree:
        try:
            named.setdefault(Path(f"/proc/{p}/comm").read_text().strip(), []).append(p)
        except OSError:
            pass
    return {
        "host_rss": field_kib(f"/proc/{pid}/status", "VmRSS"),
        "tree_rss": sum(field_kib(f"/proc/{p}/status", "VmRSS") for p in tree),
        "tree_pss": sum(field_kib(f"/proc/{p}/smaps_rollup", "Pss") for p in tree),
        # Private memory does not depend on what else runs on the machine; PSS shares libraries with it.
        "tree_uss": sum(field_kib(f"/proc/{p}/smaps_rollup", "Private_Clean") +
                        field_kib(f"/proc/{p}/smaps_rollup", "Private_Dirty") for p in tree),
        "pss_by_process": {name: sum(field_kib(f"/proc/{p}/smaps_rollup", "Pss") for p in pids)
                           for name, pids in named.items()},
        "fds": len(os.listdir(f"/proc/{pid}/fd")),
        "threads": field_kib(f"/proc/{pid}/status", "Threads"),
        "web_processes": len(named.get("WebKitWebProces", [])),
    }


def settle():
    time.sleep(3)


def web_processes(pid):
    found = []
    for p in process_tree(pid)[1:]:
        try:
            if Path(f"/proc/{p}/comm").read_text().startswith("WebKitWebProces"):
                found.append(p)
        except OSError:
            pass
    return found


def minibrowser_pss():
    if not os.path.exists(MINIBROWSER):
        return None
    with Desktop() as desktop, Dashboard() as dashboard:
        browser = desktop.spawn([MINIBROWSER, DASHBOARD + "/live"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, cwd=desktop.home)
        dashboard.wait_for_page(timeout=60)
        settle()
        figures = measure(browser.pid)
        return figures["tree_pss"], figures["tree_uss"]


class Soak:
    def __init__(self, desktop, dashboard, app, port, scale):
        self.desktop, self.dashboard, self.app, self.port, self.scale = desktop, dashboard, app, port, scale
        self.seconds = {}
        self.ops = {"bridge calls": 0, "OBS cycles": 0, "reloads": 0, "sound re-targets": 0, "web-process kills": 0}

    def total_ops(self):
        return sum(self.ops.values())

    def bridge_calls(self, count):
        self.dashboard.run(f"for (let i = 0; i < {count}; i++) await velmora.invoke('app_info');", timeout=300)
        self.ops["bridge calls"] += count

    def obs_cycles(self, count):
        # Each cycle: open, send, hear the echo, close, hear "closed". The listener is the page's own.
        self.dashboard.run(f"""
            const waiting = new Map();
            await velmora.listen("obs-socket", (event) => {{
              const wait = waiting.get(event.id + ":" + event.kind);
              if (wait) {{ waiting.delete(event.id + ":" + event.kind); wait(event); }}
            }});
            const next = (id, kind) => new Promise((resolve) => waiting.set(id + ":" + kind, resolve));
            for (let i = 0; i < {count}; i++) {{
              const id = await velmora.invoke("obs_open", {{url: "ws://127.0.0.1:{self.port}", protocol: "obswebsocket.json"}});
              const echo = next(id, "message");
              await velmora.invoke("obs_send", {{id, data: "soak " + i}});
              await echo;
              const closed = next(id, "closed");
              await velmora.invoke("obs_close", {{id}});
              await closed;
            }}""", timeout=600)
        self.ops["OBS cycles"] += count

    def page_run(self, source, role="live", timeout=5):
        """Runs `source` in the page, again if the page it went to was going away; None if it never ran."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                return self.dashboard.run(source, role, timeout)
            except AssertionError:
                time.sleep(0.1)
        raise AssertionError("the page did not come back")

    def reloads(self, count):
        for _ in range(count):
            self.page_run("window.__soakOld = true; setTimeout(() => location.reload(), 10)")
            wait_until(lambda: self.page_run("return !window.__soakOld", timeout=2), 60, interval=0.05,
                       message="the reloaded page")
        self.ops["reloads"] += count

    def sound_retargets(self, count):
        for i in range(count):
            self.dashboard.call("sound_window", {"page": f"{DASHBOARD}/o/soak{self.ops['sound re-targets'] % 4}/sound"})
            self.ops["sound re-targets"] += 1

    def kill_web_process(self):
        victims = web_processes(self.app.pid)
        for victim in victims:
            os.kill(victim, signal.SIGKILL)
        time.sleep(0.5)
        self.dashboard.wait_for_page(timeout=60)
        self.dashboard.wait_for_page("sound", timeout=60)
        self.ops["web-process kills"] += 1

    def round(self, index, kill):
        s = self.scale
        for name, work in (("bridge calls", lambda: self.bridge_calls(int(3000 * s))),
                           ("OBS cycles", lambda: self.obs_cycles(int(150 * s))),
                           ("reloads", lambda: self.reloads(int(10 * s))),
                           ("sound re-targets", lambda: self.sound_retargets(int(10 * s)))):
            started = time.monotonic()
            work()
            self.seconds[name] = self.seconds.get(name, 0) + time.monotonic() - started
        if kill:
            self.kill_web_process()


def show(label, figures, ops):
    print(f"  {label:7} after {ops:>7} operations: host RSS {figures['host_rss'] / 1024:7.1f} MiB, "
          f"tree RSS {figures['tree_rss'] / 1024:7.1f} MiB, tree PSS {figures['tree_pss'] / 1024:7.1f} MiB, "
          f"tree USS {figures['tree_uss'] / 1024:7.1f} MiB, "
          f"host fds {figures['fds']:4}, host threads {figures['threads']:3}, web processes {figures['web_processes']}")


def growth(label, first, last, ops):
    per_k = 1000 / max(ops, 1)
    print(f"  growth {label:>13}, per 1000 operations: host RSS {(last['host_rss'] - first['host_rss']) * per_k:+8.1f} KiB, "
          f"tree RSS {(last['tree_rss'] - first['tree_rss']) * per_k:+8.1f} KiB, "
          f"host fds {(last['fds'] - first['fds']) * per_k:+6.2f}, threads {(last['threads'] - first['threads']) * per_k:+6.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--no-minibrowser", action="store_true")
    args = parser.parse_args()
    kills = {args.rounds // 4, args.rounds // 2, 3 * args.rounds // 4}

    print(f"Velmora soak benchmark: {args.rounds} rounds at scale {args.scale} (loopback dashboard and peer, Xvfb)")
    started = time.monotonic()
    with Desktop() as desktop, Dashboard() as dashboard:
        peer = subprocess.Popen([PYTHON, str(PEER)], stdout=subprocess.PIPE, text=True)
        try:
            port = int(peer.stdout.readline().split()[1])
            app = desktop.launch()
            dashboard.wait_for_page(timeout=60)
            dashboard.call("sound_window", {"page": DASHBOARD + "/o/soak0/sound"})
            dashboard.wait_for_page("sound", timeout=60)
            soak = Soak(desktop, dashboard, app, port, args.scale)
            settle()
            start = measure(app.pid)
            print("  both windows open, before any work: PSS by process (MiB): " +
                  ", ".join(f"{name} {kib / 1024:.1f}" for name, kib in sorted(start["pss_by_process"].items())))
            show("start", start, 0)
            middle = None
            for index in range(args.rounds):
                soak.round(index, index in kills)
                if index == args.rounds // 2 - 1:
                    settle()
                    middle, middle_ops = measure(app.pid), soak.total_ops()
                    show("middle", middle, middle_ops)
            settle()
            end = measure(app.pid)
            show("end", end, soak.total_ops())
            growth("start to end", start, end, soak.total_ops())
            if middle:
                growth("middle to end", middle, end, soak.total_ops() - middle_ops)
            print("  operations: " + ", ".join(f"{count} {name}" for name, count in soak.ops.items()) +
                  f" in {time.monotonic() - started:.0f} s; program still running: {app.poll() is None}")
            print("  rates: " + ", ".join(f"{name} {soak.ops[name] / seconds:.1f}/s"
                                          for name, seconds in soak.seconds.items() if seconds > 0))
        finally:
            stop(peer)
            peer.stdout.close()
    if not args.no_minibrowser:
        mini = minibrowser_pss()
        if mini:
            print(f"  both windows open at the start: tree PSS {start['tree_pss'] / 1024:.1f} MiB, USS "
                  f"{start['tree_uss'] / 1024:.1f} MiB; MiniBrowser showing the dashboard alone: PSS "
                  f"{mini[0] / 1024:.1f} MiB, USS {mini[1] / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
