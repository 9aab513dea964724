#!/usr/bin/python3
"""The two ways from a page to the host side by side, in one run of the program (no pass/fail): app_info round
trips through the top frame's message channel and on the URI scheme, at about 100 bytes, at 64 KiB (the largest
body the channel takes) and one byte above it, and the OBS relay's send-to-event round trip each way beside the
page's own WebSocket to the same echo server. The page keeps a call off the channel by marking its root element
(data-velmora-calls="requests"). Blocks of calls alternate between the ways, so
both meet the same machine load.

Against a program without the channel (VELMORA_BINARY=...) both columns are the URI scheme."""
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import BINARY, OBSERVE_ROUTE, PYTHON, Dashboard, Desktop, read_line, stop  # noqa: E402

sys.path.insert(0, str(ROOT / "bench" / "obs"))
# The page listens to the socket's events and opens one socket to the echo server, and its own WebSocket to the
# same server, as the OBS page benchmark does.
from obs_page_bench import PAGE_SETUP as RELAY_SETUP, PAGE_SOCKET  # noqa: E402

# Body sizes: JSON.stringify({pad}) is the padding and 10 characters.
SIZES = [("~100 B", 90, 10, 300), ("64 KiB", 65526, 10, 40), ("64 KiB + 1", 65527, 10, 40)]
RELAY_BLOCKS, RELAY_ROUNDS = 6, 400

# Ends a timing script: {way: {p50, p99}} of `times`, in milliseconds.
PERCENTILES = """
const figures = {};
for (const [way, list] of Object.entries(times)) {
  list.sort((a, b) => a - b);
  figures[way] = {p50: list[Math.floor(list.length / 2)], p99: list[Math.floor(list.length * 0.99)]};
}
return figures;"""

# `way(name, body)`: runs `body` with the page's calls on that way ("scheme": kept off the channel).
WAYS = """
const way = async (name, body) => {
  if (name === "scheme") document.documentElement.setAttribute("data-velmora-calls", "requests");
  try { await body(); } finally { document.documentElement.removeAttribute("data-velmora-calls"); }
};"""

# Which way an app_info call of the given padding takes when the page does nothing.
ROUTE = ("return (await (async () => {" +
         OBSERVE_ROUTE % {"call": 'velmora.invoke("app_info", {pad: "x".repeat(%(pad)d)})'} + "})()).route;")

APP_INFO = WAYS + """
const args = {pad: "x".repeat(%(pad)d)};
const times = {channel: [], scheme: []};
for (let i = 0; i < %(calls)d; i++) await velmora.invoke("app_info", args);
for (let block = 0; block < %(blocks)d; block++) {
  for (const name of ["channel", "scheme"]) {
    await way(name, async () => {
      for (let i = 0; i < %(calls)d; i++) {
        const t = performance.now();
        await velmora.invoke("app_info", args);
        times[name].push(performance.now() - t);
      }
    });
  }
}
""" + PERCENTILES

# Send to echoed event, as the obs relay benchmark measures it: the send is not waited for before the echo.
RELAY = WAYS + PAGE_SOCKET + """
const id = window.__id;
const times = {channel: [], scheme: [], page: []};
const relayed = () => new Promise((resolve) => window.__relay.waiters.push(resolve));
for (let block = 0; block < %(blocks)d; block++) {
  for (const name of ["channel", "scheme"]) {
    await way(name, async () => {
      for (let i = 0; i < %(rounds)d; i++) {
        const t = performance.now();
        const echoed = relayed();
        const sent = velmora.invoke("obs_send", {id, data: "m" + i});
        await echoed;
        times[name].push(performance.now() - t);
        await sent;
      }
    });
  }
  for (let i = 0; i < %(rounds)d; i++) {
    const t = performance.now();
    const echoed = new Promise((resolve) => waiters.push(resolve));
    ws.send("m" + i);
    await echoed;
    times.page.push(performance.now() - t);
  }
}
ws.close();
""" + PERCENTILES


def micro(figure):
    return f"p50 {figure['p50'] * 1000:6.0f} µs  p99 {figure['p99'] * 1000:6.0f} µs"


def main():
    with Desktop() as desktop, Dashboard() as dashboard:
        peer = subprocess.Popen([PYTHON, str(ROOT / "tests/scripts/obs/ws_peer.py"), "--no-greet"],
                                stdout=subprocess.PIPE, text=True)
        try:
            port = int(read_line(peer.stdout, what="the echo server's port").split()[1])
            desktop.launch()
            dashboard.wait_for_page()
            dashboard.run("setTimeout(() => location.href = '/bench', 50)")
            dashboard.wait_for_page("bench")
            isolated = dashboard.run("return self.crossOriginIsolated", "bench")
            print(f"Bridge benchmark: channel against URI scheme ({BINARY}; clock "
                  f"{'precise' if isolated else 'clamped to 1 ms'})")
            for label, pad, blocks, calls in SIZES:
                route = dashboard.run(ROUTE % {"pad": pad}, "bench")
                figures = dashboard.run(APP_INFO % {"pad": pad, "blocks": blocks, "calls": calls}, "bench", 600)
                channel, scheme = figures["channel"], figures["scheme"]
                # Calls left alone take the channel up to its limit; above it, they too go on the scheme.
                left_alone = "channel" if route == "channel" else "as sent"
                print(f"  app_info {label:11} {left_alone:7} {micro(channel)}   scheme {micro(scheme)}"
                      f"   (p50 ratio {channel['p50'] / scheme['p50']:.2f}; calls left alone take the {route})")
            dashboard.run(RELAY_SETUP % {"port": port}, "bench")
            figures = dashboard.run(RELAY % {"port": port, "blocks": RELAY_BLOCKS, "rounds": RELAY_ROUNDS},
                                    "bench", 600)
            page = figures["page"]
            small_route = dashboard.run(ROUTE % {"pad": 0}, "bench")
            for name in ("channel", "scheme"):
                relay = figures[name]
                shown = "left alone" if name == "channel" and small_route != "channel" else f"on the {name}"
                print(f"  OBS relay, sends {shown:14} {micro(relay)}   (p50 {relay['p50'] / page['p50']:.2f}"
                      f" times the page's own WebSocket)")
            print(f"  page's own WebSocket            {micro(page)}")
        finally:
            peer.stdout.close()
            stop(peer)


if __name__ == "__main__":
    main()
