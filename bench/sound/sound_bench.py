#!/usr/bin/python3
"""Prints what the hidden sound window's page gets and what it costs (no pass/fail), against a PulseAudio daemon
of its own: the ticks of a 10 ms interval timer over 3 s in the sound window (hidden) beside the main window
(shown), the RMS of the tone the sound page plays by itself, as recorded from the null sink's monitor, and the
program's memory with the main window alone and with both windows: the process tree's PSS and USS, and which web
process runs which window's page, with its PSS. PSS shares each library among all the processes on the machine
that map it (other programs using WebKitGTK lower it); USS, the memory private to the program, does not."""
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve()
sys.path.insert(0, str(HERE.parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(HERE.parents[1] / "soak"))
from harness import DASHBOARD, Dashboard, Desktop, wait_until  # noqa: E402
from soak_bench import field_kib, measure  # noqa: E402
from test_recovery import serving_web_process, web_processes  # noqa: E402
from test_sound_output import PAGES, TONE_PAGE, SoundServer, frequency, rms  # noqa: E402

TICKS = """const start = performance.now(); let ticks = 0;
const timer = setInterval(() => ticks++, 10);
await new Promise((resolve) => setTimeout(resolve, 3000));
clearInterval(timer);
return [ticks, performance.now() - start, document.visibilityState];"""


SETTLE = 8  # seconds for memory to settle before it is measured


def played(dashboard):
    try:
        outcome = dashboard.run("return __tone.play", "sound", timeout=3)
    except AssertionError:
        return None
    return None if outcome == "pending" else outcome


def memory(label, pid):
    figures = measure(pid)
    print(f"  {label:28} tree PSS {figures['tree_pss'] / 1024:6.1f} MiB, USS {figures['tree_uss'] / 1024:6.1f} MiB, "
          f"web processes {figures['web_processes']}; PSS by process (MiB): " +
          ", ".join(f"{name} {kib / 1024:.1f}" for name, kib in sorted(figures["pss_by_process"].items())))
    return figures


def main():
    with Desktop() as desktop, SoundServer(desktop) as server, Dashboard() as dashboard:
        dashboard.serve(TONE_PAGE, (PAGES / "tone.html").read_bytes(), content_type="text/html; charset=utf-8")
        app = desktop.launch(env=server.env)
        dashboard.wait_for_page()
        # The dashboard page's own work at load (its 200 timed calls) is over before anything is measured.
        wait_until(lambda: dashboard.run("return document.getElementById('round-trip').textContent")
                   .startswith("200 calls"), 60, 0.5, "the dashboard page's start")
        time.sleep(SETTLE)
        print("Velmora sound window benchmark (PulseAudio null sink, Xvfb)")
        alone = memory("main window alone:", app.pid)
        dashboard.call("sound_window", {"page": DASHBOARD + TONE_PAGE})
        outcome = wait_until(lambda: played(dashboard), 30, message="the tone's play()")
        tone = server.record(2) if outcome == "resolved" else []
        print(f"  tone page in the hidden window: play() {outcome}; monitor RMS {rms(tone):.0f}"
              f" at {frequency(tone):.0f} Hz (the page's sine: RMS 5657 at 440 Hz)")
        dashboard.run("__tone.audio.pause()", "sound")
        for label, role in (("main window (shown)", "live"), ("sound window (hidden)", "sound")):
            ticks, elapsed, visibility = dashboard.run(TICKS, role, timeout=30)
            print(f"  10 ms interval, {label:22} {ticks:4d} ticks in {elapsed / 1000:.2f} s ({visibility})")
        time.sleep(SETTLE)
        both = memory("both windows (tone paused):", app.pid)
        print(f"  the sound window adds: tree PSS {(both['tree_pss'] - alone['tree_pss']) / 1024:+.1f} MiB, "
              f"USS {(both['tree_uss'] - alone['tree_uss']) / 1024:+.1f} MiB")
        serving = {role: serving_web_process(dashboard, app.pid, role) for role in ("live", "sound")}
        print("  web processes: " + ", ".join(
            f"pid {pid} runs {' and '.join(r for r in serving if serving[r] == pid) or 'no page of ours'}"
            f" (PSS {field_kib(f'/proc/{pid}/smaps_rollup', 'Pss') / 1024:.1f} MiB)"
            for pid in web_processes(app.pid)))
        app.terminate()
        app.wait(10)


if __name__ == "__main__":
    main()
