"""What the sound window's page plays reaches a real sound server: a PulseAudio daemon of the test's own with a
null sink, whose monitor the test records. The page plays a tone by itself, with no gesture; the same page in
the main window is refused until the user clicks."""
import array
import json
import math
import os
import re
import select
import statistics
import subprocess
import time
import unittest
from pathlib import Path

from harness import DASHBOARD, PYTHON, Desktop, Dashboard, stop, wait_until

PAGES = Path(__file__).resolve().parents[1] / "dashboard" / "pages"
SINK = "velmora_test"
RATE = 48000
TONE_PAGE = "/o/tone/sound"  # the dashboard serves the tone page here for this suite


class SoundServer:
    """PulseAudio for one test: no configuration of the machine's (-n), a null sink and a native socket in the
    test's runtime directory, started in the foreground (stopped by PID). The daemon runs in user mode even as
    root: it only warns that it would rather not."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.socket = desktop.root / "runtime" / "pulse.sock"
        self.env = {"PULSE_SERVER": f"unix:{self.socket}"}
        self.process = None

    def __enter__(self):
        self.log = open(self.desktop.root / "pulseaudio.log", "wb")
        self.process = self.desktop.spawn(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr", "-L", f"module-null-sink sink_name={SINK} rate={RATE}",
             "-L", f"module-native-protocol-unix socket={self.socket} auth-anonymous=1"],
            stdout=self.log, stderr=subprocess.STDOUT)
        wait_until(lambda: self.pactl("info").returncode == 0, 20, 0.1, "the sound server")
        return self

    def __exit__(self, *exc):
        stop(self.process)
        self.log.close()

    def pactl(self, *arguments):
        return subprocess.run(["pactl", *arguments], env=dict(self.desktop.env, **self.env), capture_output=True,
                              text=True)

    def sink_inputs(self):
        """The playback streams as the server reports them: [{"corked": bool, property: value, …}]."""
        streams = []
        for block in self.pactl("list", "sink-inputs").stdout.split("Sink Input #")[1:]:
            stream = {"corked": re.search(r"^\s*Corked: (\w+)", block, re.M).group(1) == "yes"}
            stream.update(re.findall(r'^\s*([\w.]+) = "(.*)"$', block, re.M))
            streams.append(stream)
        return streams

    def record(self, seconds):
        """Mono 16-bit samples of the null sink's monitor: the first `seconds` of sound it delivers. Counted in
        samples, not in wall-clock time, because the recorder itself may take a few seconds to connect."""
        recorder = subprocess.Popen(["parec", f"--device={SINK}.monitor", "--format=s16le", f"--rate={RATE}",
                                     "--channels=1", "--raw", "--latency-msec=20"],
                                    env=dict(self.desktop.env, **self.env), stdout=subprocess.PIPE)
        wanted = int(seconds * RATE) * 2
        data = bytearray()
        try:
            deadline = time.monotonic() + 30
            while len(data) < wanted and time.monotonic() < deadline:
                ready, _, _ = select.select([recorder.stdout], [], [], 1)
                if not ready:
                    continue
                chunk = os.read(recorder.stdout.fileno(), wanted - len(data))
                if not chunk:
                    break
                data += chunk
        finally:
            stop(recorder)
            recorder.stdout.close()
        if len(data) < wanted:
            raise AssertionError(f"the recorder delivered {len(data)} of {wanted} bytes")
        samples = array.array("h")
        samples.frombytes(bytes(data))
        return samples


def rms(samples):
    return math.sqrt(sum(sample * sample for sample in samples) / len(samples)) if samples else 0.0


def frequency(samples):
    """Cycles per second, from the median distance of rising zero crossings: gaps of silence (the recording
    starting early, a drop-out on a busy machine) do not count."""
    rising = [index for index in range(1, len(samples)) if samples[index - 1] < 0 <= samples[index]]
    return RATE / statistics.median(b - a for a, b in zip(rising, rising[1:])) if len(rising) > 1 else 0.0


class SoundOutput(unittest.TestCase):
    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.server = self.enterContext(SoundServer(self.desktop))
        self.dashboard = self.enterContext(Dashboard())

    def start(self, **env):
        self.dashboard.serve(TONE_PAGE, (PAGES / "tone.html").read_bytes(), content_type="text/html; charset=utf-8")
        self.app = self.desktop.launch(env=dict(self.server.env, **env))
        self.assertEqual(self.dashboard.wait_for_page(), DASHBOARD + "/live")
        self.assertEqual(self.server.sink_inputs(), [])

    def play_settled(self, role):
        """What the tone page of `role` got from play(), once it has an answer (None until then)."""
        try:
            outcome = self.dashboard.run("return __tone.play", role, timeout=3)
        except AssertionError:
            return None  # no such page yet
        return None if outcome == "pending" else outcome

    def open_tone_in_sound_window(self):
        self.assertEqual(self.dashboard.call("sound_window", {"page": DASHBOARD + TONE_PAGE}), ("ok", None))
        return wait_until(lambda: self.play_settled("sound"), 30, message="the sound window's play() to settle")

    def playing_streams(self):
        return [stream for stream in self.server.sink_inputs() if not stream["corked"]]

    def the_tone_stream(self):
        """The one playing stream, once the audio context's own (which closes as soon as it ran) has gone."""
        def one():
            streams = self.playing_streams()
            return streams[0] if len(streams) == 1 else None
        return wait_until(one, 20, message="one uncorked playback stream")

    def test_sound_window_plays_without_a_gesture_and_the_main_window_does_not(self):
        self.start()
        silence = self.server.record(0.5)
        self.assertLess(rms(silence), 50)

        self.assertEqual(self.open_tone_in_sound_window(), "resolved")
        wait_until(lambda: self.dashboard.run("return __tone.context", "sound") == "running", 20,
                   message="the sound page's audio context to run")
        self.the_tone_stream()
        tone = self.server.record(1.5)
        # A sine of amplitude 8000 has an RMS of 5657, silence 0 (the recording may start a little before the tone).
        self.assertGreater(rms(tone), 2500)
        self.assertAlmostEqual(frequency(tone), 440, delta=10)

        # Paused, the monitor falls silent: what it carried was the page's.
        self.dashboard.run("__tone.audio.pause()", "sound")
        wait_until(lambda: not self.playing_streams(), 20, message="the stream to stop")
        self.assertLess(rms(self.server.record(0.5)), 50)

        # The same page in the main window, which nobody has clicked: refused, and nothing plays.
        self.dashboard.run(f"setTimeout(() => location.href = '{DASHBOARD}{TONE_PAGE}?role=main-tone', 50)")
        self.assertEqual(wait_until(lambda: self.play_settled("main-tone"), 30,
                                    message="the main window's play() to settle"), "NotAllowedError")
        self.assertEqual(self.dashboard.run("return [__tone.play, __tone.context]", "main-tone"),
                         ["NotAllowedError", "suspended"])
        self.assertEqual(self.playing_streams(), [])
        self.assertIsNone(self.app.poll())

    def test_the_stream_carries_the_product_name_and_icon(self):
        # A recording browser tells which icon name the programs we launch inherit: none of ours.
        inherited = self.desktop.root / "browser-icon"
        browser = self.desktop.root / "browser"
        browser.write_text(f"#!{PYTHON}\nimport json, os\nopen({str(inherited)!r}, 'w').write(json.dumps("
                           "os.environ.get('PULSE_PROP_application.icon_name')))\n")
        browser.chmod(0o755)
        applications = self.desktop.root / "data" / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "recording-browser.desktop").write_text(
            f"[Desktop Entry]\nType=Application\nName=Recording browser\nExec={browser} %u\n"
            "MimeType=x-scheme-handler/https;\n")
        (self.desktop.root / "config" / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/https=recording-browser.desktop\n")

        cases = [({}, "live.velmora.desktop", None),
                 ({"PULSE_PROP_application.icon_name": "audio-card"}, "audio-card", "audio-card")]
        for env, icon, browser_sees in cases:
            with self.subTest(env=env):
                self.start(**env)
                try:
                    self.assertEqual(self.open_tone_in_sound_window(), "resolved")
                    stream = self.the_tone_stream()
                    self.assertEqual((stream.get("application.name"), stream.get("application.icon_name")),
                                     ("Velmora", icon))
                    self.assertEqual(self.dashboard.call("open_external", {"url": "https://example.com/"}),
                                     ("ok", None))
                    wait_until(lambda: inherited.exists() and inherited.read_text(), 15, message="the browser")
                    self.assertEqual(json.loads(inherited.read_text()), browser_sees)
                finally:
                    # The next case starts afresh: no program, no stream, no sound window to reopen, and a new
                    # dashboard (no old page polls it).
                    inherited.unlink(missing_ok=True)
                    (self.desktop.root / "config" / "live.velmora.desktop" / "sound-page").unlink(missing_ok=True)
                    self.desktop.processes.remove(self.app)
                    stop(self.app)
                    wait_until(lambda: not self.server.sink_inputs(), 20, message="the streams to go")
                    self.dashboard.stop()
                    self.dashboard.start()


if __name__ == "__main__":
    unittest.main()
