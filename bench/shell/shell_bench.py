#!/usr/bin/python3
"""Prints the shell's figures beside WebKitGTK's own MiniBrowser loading the same page (no pass/fail):
bridge round trip of app_info from the page (p50, p99, calls/s), and resident memory of the host process and of its
whole process tree. Cold start has its own benchmark, startup_bench.py."""
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import DASHBOARD, Dashboard, Desktop  # noqa: E402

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


def measure_velmora():
    with Desktop() as desktop, Dashboard() as dashboard:
        app = desktop.launch()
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
        return {"host": host, "tree": tree, **timing}


def measure_minibrowser():
    with Desktop() as desktop, Dashboard() as dashboard:
        browser = desktop.spawn([MINIBROWSER, DASHBOARD + "/live"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, cwd=desktop.home)
        dashboard.wait_for_page()
        time.sleep(2)
        host, tree = tree_rss_kib(browser.pid)
        return {"host": host, "tree": tree}


def main():
    velmora = measure_velmora()
    print("Velmora shell benchmark (loopback dashboard, Xvfb)")
    print(f"  bridge round trip (app_info from the page, clock {'precise' if velmora['isolated'] else 'clamped to 1 ms'}):"
          f" p50 {velmora['p50'] * 1000:.0f} µs, p99 {velmora['p99'] * 1000:.0f} µs, {velmora['rate']:.0f} calls/s")
    if not os.path.exists(MINIBROWSER):
        print("  MiniBrowser not found: no comparison")
        return
    mini = measure_minibrowser()
    rows = [("resident memory, host process", "host", "MiB"), ("resident memory, process tree", "tree", "MiB")]
    print(f"  {'':34} {'Velmora':>10} {'MiniBrowser':>12} {'ratio':>7}")
    for label, key, unit in rows:
        ours, theirs = velmora[key], mini[key]
        if unit == "MiB":
            ours, theirs = ours / 1024, theirs / 1024
        print(f"  {label:34} {ours:>8.2f}{unit[0]:>2} {theirs:>10.2f}{unit[0]:>2} {ours / theirs:>7.2f}")


if __name__ == "__main__":
    main()
