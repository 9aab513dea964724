#!/usr/bin/python3
"""Prints the shell's figures beside WebKitGTK's own MiniBrowser loading the same page (no pass/fail):
bridge round trip of app_info from the page (p50, p99, calls/s), cold start to the start page's first paint and
to the dashboard's live page, and resident memory of the host process and of its whole process tree."""
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import DASHBOARD, Dashboard, Desktop, wait_until  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


def tree_rss_kib(pid):
    """(host RSS, RSS of the host and all its descendants) in KiB."""
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry.name))
            except (OSError, IndexError):
                pass

    def rss(p):
        try:
            for line in Path(f"/proc/{p}/status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        except OSError:
            pass
        return 0

    total, stack = 0, [pid]
    while stack:
        p = stack.pop()
        total += rss(p)
        stack.extend(children.get(p, []))
    return rss(pid), total


def first_paint(desktop, started, timeout=30):
    """Seconds from `started` until the screen shows more than the window background (the start page's mark)."""
    shot = desktop.root / "paint.png"

    def painted():
        desktop.screenshot(shot)
        colours = desktop.run(["convert", str(shot), "-format", "%k", "info:"]).stdout
        return int(colours or 0) > 2

    wait_until(painted, timeout, interval=0.01, message="first paint")
    return time.monotonic() - started


def live_loaded(dashboard, started):
    """Seconds from `started` until the live page's scripts run (its first poll reaches the server)."""
    def polled():
        for entry in dashboard.log():
            if entry["path"].startswith("/__task") and entry["time"] >= started_wall:
                return entry["time"]
        return None
    started_wall = time.time() - (time.monotonic() - started)
    moment = wait_until(polled, 60, interval=0.02, message="the live page")
    return moment - started_wall


def measure_velmora():
    with Desktop() as desktop, Dashboard() as dashboard:
        started = time.monotonic()
        app = desktop.launch()
        paint = first_paint(desktop, started)
        live = live_loaded(dashboard, started)
        dashboard.wait_for_page()
        time.sleep(2)
        host, tree = tree_rss_kib(app.pid)
        dashboard.run("setTimeout(() => location.href = '/bench', 50)")
        dashboard.wait_for_page("bench")
        timing = dashboard.run("""
            const isolated = self.crossOriginIsolated;
            for (let i = 0; i < 200; i++) await velmora.invoke("app_info");
            const times = [];
            const start = performance.now();
            for (let i = 0; i < 3000; i++) {
              const t = performance.now();
              await velmora.invoke("app_info");
              times.push(performance.now() - t);
            }
            const total = performance.now() - start;
            times.sort((a, b) => a - b);
            return {isolated, p50: times[1500], p99: times[2970], rate: 3000 / total * 1000};""", "bench", 120)
        return {"paint": paint, "live": live, "host": host, "tree": tree, **timing}


def measure_minibrowser():
    with Desktop() as desktop, Dashboard() as dashboard:
        started = time.monotonic()
        browser = desktop.spawn([MINIBROWSER, DASHBOARD + "/live"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, cwd=desktop.home)
        paint = first_paint(desktop, started)
        live = live_loaded(dashboard, started)
        dashboard.wait_for_page()
        time.sleep(2)
        host, tree = tree_rss_kib(browser.pid)
        return {"paint": paint, "live": live, "host": host, "tree": tree}


def main():
    velmora = measure_velmora()
    print("Velmora shell benchmark (loopback dashboard, Xvfb)")
    print(f"  bridge round trip (app_info from the page, clock {'precise' if velmora['isolated'] else 'clamped to 1 ms'}):"
          f" p50 {velmora['p50'] * 1000:.0f} µs, p99 {velmora['p99'] * 1000:.0f} µs, {velmora['rate']:.0f} calls/s")
    if not os.path.exists(MINIBROWSER):
        print("  MiniBrowser not found: no comparison")
        return
    mini = measure_minibrowser()
    rows = [("cold start to first paint", "paint", "s"), ("cold start to /live loaded", "live", "s"),
            ("resident memory, host process", "host", "MiB"), ("resident memory, process tree", "tree", "MiB")]
    print(f"  {'':34} {'Velmora':>10} {'MiniBrowser':>12} {'ratio':>7}")
    for label, key, unit in rows:
        ours, theirs = velmora[key], mini[key]
        if unit == "MiB":
            ours, theirs = ours / 1024, theirs / 1024
        print(f"  {label:34} {ours:>8.2f}{unit[0]:>2} {theirs:>10.2f}{unit[0]:>2} {ours / theirs:>7.2f}")
    print("  (first paint of Velmora is its start page; MiniBrowser has no start page and paints the dashboard)")


if __name__ == "__main__":
    main()
