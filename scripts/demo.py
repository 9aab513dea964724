#!/usr/bin/python3
"""Runs the program against the bundled demo dashboard.

With a display: the dashboard and the program run until the program ends (quit it from the tray, or
Ctrl+C here). Without one: everything runs headless under Xvfb on a private bus until the dashboard's
live page is up; then a screenshot of the main window is saved, its path and the app_info answer are
printed, and everything started is stopped. The program's files go to build/demo/, never to your own
configuration."""
import json
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from harness import BINARY, DASHBOARD, Dashboard, Desktop, wait_until  # noqa: E402

ROOT = Path(__file__).resolve().parents[1]
DEMO = ROOT / "build" / "demo"


def headless():
    with Desktop() as desktop, Dashboard() as dashboard:
        desktop.launch()
        page = dashboard.wait_for_page(timeout=60)
        info = dashboard.run("return await velmora.invoke('app_info')")
        wait_until(lambda: "asking" not in dashboard.run("return document.getElementById('round-trip').textContent")
                   and "measuring" not in dashboard.run("return document.getElementById('round-trip').textContent"),
                   20, message="the demo page to settle")
        window = wait_until(desktop.visible_windows, 10, message="the main window")[0]
        DEMO.mkdir(parents=True, exist_ok=True)
        shot = DEMO / "main-window.png"

        # Let the page render a couple of frames, then wait until the screen shows it: the dashboard's header
        # (its top-left corner) holds text, where the start page's last frame is plain background.
        dashboard.run("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")

        def painted():
            desktop.screenshot(shot, window)
            header = desktop.run(["convert", str(shot), "-crop", "600x60+0+0", "-format", "%k", "info:"]).stdout
            return int(header or 0) > 4

        wait_until(painted, 20, interval=0.5, message="the page to be painted")
        print(f"dashboard page: {page}")
        print(f"screenshot of the main window: {shot}")
        print(f"app_info: {json.dumps(info, separators=(',', ':'))}")


def on_display():
    for name in ("config", "data", "cache"):
        (DEMO / name).mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, XDG_CONFIG_HOME=str(DEMO / "config"), XDG_DATA_HOME=str(DEMO / "data"),
               XDG_CACHE_HOME=str(DEMO / "cache"))
    with Dashboard():
        print(f"demo dashboard on {DASHBOARD}; starting Velmora (quit it from its tray icon or with Ctrl+C)")
        program = subprocess.Popen([BINARY], env=env)
        try:
            program.wait()
        except KeyboardInterrupt:
            program.terminate()
            program.wait()


if __name__ == "__main__":
    headless() if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY") else on_display()
