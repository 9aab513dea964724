#!/usr/bin/python3
"""The web engine's own cost of the two ways from a page to the host, without the program around them (no
pass/fail): a window of the bridge alone (tests/e2e/bridge_probe) whose one command answers at once, called back to
back through the top frame's message channel and on the URI scheme. For each way it prints the time per call and,
per call and per thread of the host and of the web process, the CPU time and the context switches (from /proc).
It shows how much of a call is the engine's and how much is ours, and how far the engine lets one way beat the
other on this machine.

Environment as for the end-to-end tests; VELMORA_BRIDGE_PROBE names the probe program (default: the test build's)."""
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import DASHBOARD, Dashboard, Desktop  # noqa: E402

sys.path.insert(0, str(ROOT / "bench" / "obs"))
from obs_page_bench import thread_stats  # noqa: E402

PROBE = os.environ.get("VELMORA_BRIDGE_PROBE", str(ROOT / "build/test/tests/e2e/bridge_probe/bridge_probe"))
CALLS = 5000

# Calls `CALLS` times back to back; "scheme" keeps the calls off the channel. Answers µs per call.
LOOP = """
if (%(scheme)s) document.documentElement.setAttribute("data-velmora-calls", "requests");
const start = performance.now();
try {
  for (let i = 0; i < %(calls)d; i++) await velmora.invoke("probe_echo");
} finally {
  document.documentElement.removeAttribute("data-velmora-calls");
}
return (performance.now() - start) * 1000 / %(calls)d;"""


def threads(pids):
    """{(process, thread id): (thread name, CPU µs, context switches)} of every thread of `pids`."""
    found = {}
    for pid in pids:
        try:
            stats = thread_stats(pid)
        except OSError:
            continue
        for tid, (name, cpu, switches) in stats.items():
            found[(pid, tid)] = (name, cpu * 1_000_000, switches)
    return found


def main():
    with Desktop() as desktop, Dashboard() as dashboard:
        probe = desktop.launch(DASHBOARD, DASHBOARD + "/bench", binary=PROBE)
        dashboard.wait_for_page("bench")
        web = subprocess.run(["pgrep", "-P", str(probe.pid), "-f", "WebKitWebProcess"], capture_output=True,
                             text=True).stdout.split()
        processes = {str(probe.pid): "host", **{pid: "web" for pid in web}}
        for scheme in ("false", "true"):  # both ways warm (compiled, caches filled) before any figure
            dashboard.run(LOOP % {"scheme": scheme, "calls": 1000}, "bench", 120)
        print(f"Engine channel benchmark: {CALLS} calls a run, a window of the bridge alone ({PROBE})")
        for way in ("channel", "scheme") * 2:
            before = threads(processes)
            per_call = dashboard.run(LOOP % {"scheme": str(way == "scheme").lower(), "calls": CALLS}, "bench", 600)
            after = threads(processes)
            print(f"  {way:7} {per_call:6.0f} µs per call")
            for key, (name, cpu, switches) in sorted(after.items()):
                if key not in before:
                    continue
                cpu_per_call = (cpu - before[key][1]) / CALLS
                switches_per_call = (switches - before[key][2]) / CALLS
                if cpu_per_call >= 1 or switches_per_call >= 0.05:
                    print(f"          {processes[key[0]]:4} {name:16} CPU {cpu_per_call:6.1f} µs, "
                          f"{switches_per_call:4.2f} context switches per call")


if __name__ == "__main__":
    main()
