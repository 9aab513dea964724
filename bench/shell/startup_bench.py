#!/usr/bin/python3
"""Cold start of the program beside WebKitGTK's own MiniBrowser loading the same local dashboard (no pass/fail).

Starts alternate between the two programs, each on a fresh X server, session bus and home, so that neither gets a
quieter machine than the other; a first pair warms the disk cache and is not counted. For each start it prints:
  first paint      the first contentful paint of the first page shown, from the engine's own paint timing: our
                   embedded start page (the program's debug log notes it), MiniBrowser's dashboard page;
  dashboard paint  the first contentful paint of the dashboard's live page, read from that page;
  /live loaded     the moment the live page's scripts run (its first poll reaches the dashboard server);
all in seconds from the moment the process was spawned, then min, median and max per program and the ratio of the
medians. With --timeline it also prints the program's start-up steps of its median start, from its debug log."""
import argparse
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import DASHBOARD, Dashboard, Desktop, wait_until  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
FIRST_PAINT = re.compile(r"start-up: first paint of \S+ at (?P<epoch>[\d.]+) s since the epoch")
# GLib's debug lines carry the local time of day, to the millisecond.
STEP = re.compile(r"velmora-DEBUG: (?P<h>\d\d):(?P<m>\d\d):(?P<s>\d\d\.\d{3}): start-up: (?P<step>.*)")
DASHBOARD_PAINT = """
    const paint = await new Promise(resolve => new PerformanceObserver((entries, observer) => {
      const found = entries.getEntries().find(entry => entry.name === "first-contentful-paint");
      if (found) { observer.disconnect(); resolve(found); }
    }).observe({type: "paint", buffered: true}));
    return (performance.timeOrigin + paint.startTime) / 1000;"""


def live_loaded(dashboard, spawned):
    """Seconds from `spawned` (wall clock) until the live page's first poll reaches the server."""
    def polled():
        for entry in dashboard.log():
            if entry["path"].startswith("/__task") and entry["time"] >= spawned:
                return entry["time"]
        return None
    return wait_until(polled, 60, interval=0.02, message="the live page") - spawned


def measure(program):
    """One cold start of `program` ("velmora" or "minibrowser"): its figures, and the debug log for ours."""
    with Desktop() as desktop, Dashboard() as dashboard:
        spawned = time.time()
        if program == "velmora":
            desktop.launch(env={"G_MESSAGES_DEBUG": "velmora"})
        else:
            desktop.spawn([MINIBROWSER, DASHBOARD + "/live"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          cwd=desktop.home)
        live = live_loaded(dashboard, spawned)
        dashboard_paint = dashboard.run(DASHBOARD_PAINT, timeout=30) - spawned
        log = ""
        if program == "velmora":
            def noted():
                return FIRST_PAINT.search(desktop.program_output())
            # A start page that leaves before it paints notes nothing: the dashboard was the first paint.
            try:
                found = wait_until(noted, 5, interval=0.05, message="the start page's first paint")
                first_paint = float(found["epoch"]) - spawned
            except AssertionError:
                first_paint = dashboard_paint
            log = desktop.program_output()
            log = timeline(log, spawned)
        else:
            first_paint = dashboard_paint
        return {"paint": first_paint, "dashboard": dashboard_paint, "live": live, "log": log}


def summary(values):
    return min(values), statistics.median(values), max(values)


def timeline(log, spawned):
    """Our start-up steps as (ms from the spawn, step), from the debug log's times of day."""
    day = time.localtime(spawned)
    midnight = time.mktime((day.tm_year, day.tm_mon, day.tm_mday, 0, 0, 0, 0, 0, -1))
    steps = []
    for match in STEP.finditer(log):
        moment = midnight + int(match["h"]) * 3600 + int(match["m"]) * 60 + float(match["s"])
        steps.append((round((moment - spawned) * 1000), match["step"]))
    if found := FIRST_PAINT.search(log):
        steps[-1] = (round((float(found["epoch"]) - spawned) * 1000), "first contentful paint")
    return steps


def print_timeline(steps):
    print("  our start-up steps in the median start (ms from the spawn; the main thread's, then the paint):")
    for moment, step in steps:
        print(f"    {moment:>6}  {step}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--starts", type=int, default=7, help="counted cold starts per program (default 7)")
    parser.add_argument("--timeline", action="store_true", help="also print our start-up steps")
    options = parser.parse_args()
    if not Path(MINIBROWSER).exists():
        print(f"{MINIBROWSER} not found (it comes with libwebkit2gtk-4.1-0): no comparison")
        return
    measure("velmora"), measure("minibrowser")  # warms the disk cache
    runs = {"velmora": [], "minibrowser": []}
    for _ in range(options.starts):
        for program in runs:
            runs[program].append(measure(program))
    print(f"Cold start, {options.starts} starts per program, alternating (seconds from spawn; min / median / max)")
    print(f"  {'':18} {'Velmora':>22} {'MiniBrowser':>22} {'ratio of medians':>17}")
    for label, key in (("first paint", "paint"), ("dashboard paint", "dashboard"), ("/live loaded", "live")):
        ours, theirs = (summary([run[key] for run in runs[p]]) for p in runs)
        print(f"  {label:18} {ours[0]:6.2f} {ours[1]:6.2f} {ours[2]:6.2f}   {theirs[0]:6.2f} {theirs[1]:6.2f}"
              f" {theirs[2]:6.2f} {ours[1] / theirs[1]:>10.2f}")
    print("  (our first paint is the embedded start page; MiniBrowser has none and first paints the dashboard)")
    if options.timeline:
        ordered = sorted(runs["velmora"], key=lambda run: run["paint"])
        print_timeline(ordered[len(ordered) // 2]["log"])


if __name__ == "__main__":
    main()
