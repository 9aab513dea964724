#!/usr/bin/python3
"""Prints what the hidden sound window's page gets (no pass/fail), against a PulseAudio daemon of its own: the
ticks of a 10 ms interval timer over 3 s in the sound window (hidden) beside the main window (shown), and the
RMS of the tone the sound page plays by itself, as recorded from the null sink's monitor."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import DASHBOARD, Dashboard, Desktop, wait_until  # noqa: E402
from test_sound_output import PAGES, TONE_PAGE, SoundServer, frequency, rms  # noqa: E402

TICKS = """const start = performance.now(); let ticks = 0;
const timer = setInterval(() => ticks++, 10);
await new Promise((resolve) => setTimeout(resolve, 3000));
clearInterval(timer);
return [ticks, performance.now() - start, document.visibilityState];"""


def played(dashboard):
    try:
        outcome = dashboard.run("return __tone.play", "sound", timeout=3)
    except AssertionError:
        return None
    return None if outcome == "pending" else outcome


def main():
    with Desktop() as desktop, SoundServer(desktop) as server, Dashboard() as dashboard:
        dashboard.serve(TONE_PAGE, (PAGES / "tone.html").read_bytes(), content_type="text/html; charset=utf-8")
        app = desktop.launch(env=server.env)
        dashboard.wait_for_page()
        dashboard.call("sound_window", {"page": DASHBOARD + TONE_PAGE})
        outcome = wait_until(lambda: played(dashboard), 30, message="the tone's play()")
        tone = server.record(2) if outcome == "resolved" else []
        print("Velmora sound window benchmark (PulseAudio null sink, Xvfb)")
        print(f"  tone page in the hidden window: play() {outcome}; monitor RMS {rms(tone):.0f}"
              f" at {frequency(tone):.0f} Hz (the page's sine: RMS 5657 at 440 Hz)")
        dashboard.run("__tone.audio.pause()", "sound")
        for label, role in (("main window (shown)", "live"), ("sound window (hidden)", "sound")):
            ticks, elapsed, visibility = dashboard.run(TICKS, role, timeout=30)
            print(f"  10 ms interval, {label:22} {ticks:4d} ticks in {elapsed / 1000:.2f} s ({visibility})")
        app.terminate()
        app.wait(10)


if __name__ == "__main__":
    main()
