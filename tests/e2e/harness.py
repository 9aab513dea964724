"""Runs the real program for end-to-end tests: a private X server (Xvfb), a private D-Bus session bus,
throwaway HOME and XDG directories, and the local dashboard. Everything started here is stopped by PID."""
import fcntl
import json
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build" / "test"))
BINARY = os.environ.get("VELMORA_BINARY", str(BUILD / "velmora"))
PYTHON = "/usr/bin/python3"


def _configured_port():
    """The dashboard's port the program was built for: ctest passes it; otherwise (scripts/run, the benchmarks)
    it is read from the build's configured dashboard origin."""
    if os.environ.get("VELMORA_DASHBOARD_PORT"):
        return int(os.environ["VELMORA_DASHBOARD_PORT"])
    cache = BUILD / "CMakeCache.txt"
    try:
        found = re.search(r"^VELMORA_PROD_ORIGIN:\w+=http://127\.0\.0\.1:(\d+)$", cache.read_text(), re.MULTILINE)
    except OSError:
        found = None
    if not found:
        raise RuntimeError(f"no local dashboard origin configured in {cache}: configure and build the test preset")
    return int(found[1])


DASHBOARD_PORT = _configured_port()
DASHBOARD = f"http://127.0.0.1:{DASHBOARD_PORT}"
# The way the dashboard's pages send their JSON calls to the host: "channel", the top frame's message channel (what
# the program does), or "scheme", the URI scheme that frames and raw bodies use (the dashboard server keeps every
# call of its pages off the channel). The suites that drive the bridge run both ways.
BRIDGE = os.environ.get("VELMORA_E2E_BRIDGE", "channel")
if BRIDGE not in ("channel", "scheme"):
    raise ValueError(f"VELMORA_E2E_BRIDGE is {BRIDGE!r}: it must be channel or scheme")


def built_version():
    """The version this build compiled into the program (the suites get it from the build through ctest)."""
    return required_from_build("VELMORA_VERSION")


def wait_until(predicate, timeout=20.0, interval=0.05, message="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {message}")
        time.sleep(interval)


def read_line(stream, timeout=20.0, what="a line"):
    """One line from a child process's pipe, read byte by byte so nothing after it is taken; AssertionError
    when none comes within `timeout` or the pipe closes first, so a child that hangs fails the test at once."""
    descriptor = stream.fileno()
    deadline = time.monotonic() + timeout
    data = b""
    while not data.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([descriptor], [], [], remaining)[0]:
            raise AssertionError(f"timed out waiting for {what}")
        byte = os.read(descriptor, 1)
        if not byte:
            raise AssertionError(f"no {what}: the process closed its output ({data!r} so far)")
        data += byte
    return data.decode()


_port_lock = None


def hold_dashboard_port():
    """Takes this machine's lock of the dashboard's port, kept until this process ends. The port is fixed per
    build, and the test builds of every checkout on a machine may share it; whatever serves it, refuses on it or
    starts a program that connects to it holds the lock first, so two runs never meet there (ctest's RESOURCE_LOCK
    orders the tests of one run only). A run that finds it held waits for the other's test to end."""
    global _port_lock
    if _port_lock is not None:
        return
    path = f"/tmp/velmora-dashboard-port-{DASHBOARD_PORT}.lock"
    try:
        descriptor = os.open(path, os.O_RDONLY)  # another user's lock file can be locked, not created again
    except FileNotFoundError:
        descriptor = os.open(path, os.O_RDONLY | os.O_CREAT, 0o644)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        print(f"waiting for port {DASHBOARD_PORT}: another test run holds it ({path})", file=sys.stderr, flush=True)
        fcntl.flock(descriptor, fcntl.LOCK_EX)
    _port_lock = descriptor


class RefusingListener:
    """Stands where the dashboard should be (on its port unless told another): accepts each connection and
    resets it at once, so every probe fails like an unreachable server, and records when each attempt came. The
    update loop's check of the manifest (on this same local server in the test build) is refused too, but is no
    probe. Armed with hold_next(), it keeps the next probe waiting, unanswered, until release()."""

    def __init__(self, port=DASHBOARD_PORT):
        if port == DASHBOARD_PORT:
            hold_dashboard_port()
        self.attempts = []
        self.lock = threading.Lock()
        self.hold = False
        self.held = []  # (moment, connection) of the probes kept waiting
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(16)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._refuse, args=(connection, time.monotonic()), daemon=True).start()

    @staticmethod
    def _request_line(connection):
        """The first line of what the client sent within a second (b"" when nothing came)."""
        connection.settimeout(1)
        try:
            return connection.recv(4096).split(b"\r\n", 1)[0]
        except OSError:
            return b""

    def _refuse(self, connection, moment):
        if b" /desktop/latest.json " not in self._request_line(connection):
            with self.lock:
                self.attempts.append(moment)
                if self.hold:
                    self.hold = False
                    self.held.append((moment, connection))
                    return
        self._reset(connection)

    @staticmethod
    def _reset(connection):
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        connection.close()

    def hold_next(self):
        with self.lock:
            self.hold = True

    def held_probes(self):
        with self.lock:
            return [moment for moment, _ in self.held]

    def release(self):
        """Fails the held probes now (and disarms); returns the moment."""
        with self.lock:
            self.hold = False
            held, self.held = self.held, []
        for _, connection in held:
            self._reset(connection)
        return time.monotonic()

    def probes(self):
        """Attempts closer than a second together count as one probe (the network stack may retry)."""
        bursts = []
        with self.lock:
            attempts = sorted(self.attempts)
        for moment in attempts:
            if not bursts or moment - bursts[-1] > 1.0:
                bursts.append(moment)
        return bursts

    def close(self):
        self.release()
        self.server.close()


class RefusingPort:
    """A local port where connections are refused for as long as this lives: the port is bound, so nothing else
    can take it, and never listened on. Use as a context manager; `port` is the number."""

    def __enter__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        return self

    def __exit__(self, *exc):
        self.socket.close()


# GLib's log line of a critical or a warning: "(program:pid): Domain-CRITICAL **: ..." (the domain may be
# missing, and then the line starts with "** ").
GLIB_COMPLAINT = re.compile(r"^(?:\*\* )?\((?P<program>[^():]+):(?P<pid>\d+)\): (?:[\w.-]+-)?(?:CRITICAL|WARNING) \*\*")


# The names our executables run under (GLib's program name is the executable's file name).
OUR_PROGRAMS = {"velmora", "velmora_next", "bridge_probe", Path(BINARY).name}


def required_from_build(name):
    """A value the build gives the suites through ctest (a path, a version); AssertionError when it is missing, so
    a suite run by hand fails instead of passing without its tests."""
    value = os.environ.get(name)
    if not value:
        raise AssertionError(f"{name} is not set: run the end-to-end suites through ctest")
    return value


def port_open(port, host="127.0.0.1"):
    with socket.socket() as probe:
        probe.settimeout(0.2)
        return probe.connect_ex((host, port)) == 0


def stop(process, timeout=5):
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def stop_pid(pid, timeout=5):
    """Ends a process that is not our child, which we cannot wait for: SIGTERM, then SIGKILL if it is still there
    after `timeout`; returns once it has ended (a zombie has: its parent reaps it)."""
    def ended():
        try:
            return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] in ("Z", "X")
        except (OSError, IndexError):
            return True
    for sent in (signal.SIGTERM, signal.SIGKILL):
        if ended():
            return
        try:
            os.kill(pid, sent)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if ended():
                return
            time.sleep(0.05)
    raise AssertionError(f"process {pid} did not end, even killed")


class Desktop:
    """Xvfb + a private session bus + throwaway home. Use as a context manager."""

    def __init__(self):
        self.processes = []
        self.program_pids = set()  # the programs launched here (an update's restart keeps the PID: it is an exec)
        self.root = Path(tempfile.mkdtemp(prefix="velmora-e2e-"))
        self.home = self.root / "home"
        self.env = {}

    def __enter__(self):
        hold_dashboard_port()
        try:
            self._start()
        except BaseException:
            self._stop()
            shutil.rmtree(self.root, ignore_errors=True)
            raise
        return self

    def _start(self):
        for name in ("home", "config", "data", "cache", "runtime"):
            (self.root / name).mkdir(mode=0o700)
        read_display, write_display = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_display), "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp", "-noreset"], pass_fds=[write_display],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_display)
        with os.fdopen(read_display, "rb") as pipe:
            display = read_line(pipe, 30, "the X server's display number").strip()
        bus_address = f"unix:path={self.root / 'runtime' / 'bus'}"
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.root / "config"),
            "XDG_DATA_HOME": str(self.root / "data"),
            "XDG_CACHE_HOME": str(self.root / "cache"),
            "XDG_RUNTIME_DIR": str(self.root / "runtime"),
            "DISPLAY": f":{display}",
            "DBUS_SESSION_BUS_ADDRESS": bus_address,
            "GDK_BACKEND": "x11",
            "LANG": "C.UTF-8",
            # Leak reports from the toolkit's own allocations are noise here; the unit suites check ours.
            "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1",
            "UBSAN_OPTIONS": f"halt_on_error=1:print_stacktrace=1:suppressions={ROOT / 'tests' / 'ubsan.supp'}",
        }
        # The bus starts the services it activates (the accessibility bus among them) in its own environment:
        # give it the throwaway one, so they live in this desktop's directories, not in the user's own where
        # every other desktop's would meet them.
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={bus_address}"],
                               env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(bus)
        wait_until(lambda: (self.root / "runtime" / "bus").exists(), 10, message="the session bus")

    def __exit__(self, exc_type, *exc):
        self._stop()
        complaints = [] if exc_type else self.glib_complaints()
        shutil.rmtree(self.root, ignore_errors=True)
        if complaints:
            raise AssertionError("the program logged criticals or warnings of its own:\n" + "\n".join(complaints))

    def _stop(self):
        for process in reversed(self.processes):
            stop(process)

    def program_output(self):
        """What the programs this desktop ran have written so far (their logs, together)."""
        return "".join(log.read_text(errors="replace") for log in sorted(self.root.glob("velmora-*.log")))

    def glib_complaints(self):
        """The GLib criticals and warnings of our programs in the logs of this desktop's launches, each as
        "<log>: <line>". A line is ours when it comes from a process launched here, or names one of our programs
        (a copy started some other way, as by the desktop's autostart). The web engine's processes write to the
        same log but run none of our code: their lines do not count, and are only shown."""
        found = []
        for log in sorted(self.root.glob("velmora-*.log")):
            for line in log.read_text(errors="replace").splitlines():
                complaint = GLIB_COMPLAINT.match(line)
                if not complaint:
                    continue
                if int(complaint["pid"]) in self.program_pids or complaint["program"] in OUR_PROGRAMS:
                    found.append(f"{log.name}: {line}")
                else:
                    print(f"not the program's own ({log.name}): {line}", file=sys.stderr)
        return found

    def spawn(self, argv, **kwargs):
        process = subprocess.Popen(argv, env=self.env, **kwargs)
        self.processes.append(process)
        return process

    def launch(self, *arguments, env=None, binary=None):
        """Starts the program; its output goes to a log file in the throwaway root."""
        log = open(self.root / f"velmora-{len(self.processes)}.log", "wb")
        environment = dict(self.env, **(env or {}))
        process = subprocess.Popen([binary or BINARY, *arguments], env=environment, stdout=log,
                                   stderr=subprocess.STDOUT, cwd=self.home)
        log.close()
        self.processes.append(process)
        self.program_pids.add(process.pid)
        return process

    def run(self, argv, **kwargs):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, **kwargs)

    # Windows, seen from the X server.
    def _windows(self, title, *flags):
        # xdotool matches names without regard to case: keep the exact title, and only application windows
        # (not the tray icon's embedding window, which carries the same name).
        found = self.run(["xdotool", "search", *flags, "--name", f"^{title}$"]).stdout.split()
        return [int(window) for window in found
                if self.run(["xdotool", "getwindowname", window]).stdout.rstrip("\n") == title
                and "_NET_WM_WINDOW_TYPE_NORMAL" in self.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"]).stdout]

    def visible_windows(self, title="Velmora"):
        return self._windows(title, "--onlyvisible")

    def all_windows(self, title="Velmora"):
        return self._windows(title)

    def geometry(self, window):
        out = self.run(["xdotool", "getwindowgeometry", "--shell", str(window)]).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return {key: int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT")}

    def request_close(self, window):
        """Asks the window to close the way a window manager does (WM_DELETE_WINDOW)."""
        from Xlib import X, display as xdisplay, protocol
        connection = xdisplay.Display(self.env["DISPLAY"])
        target = connection.create_resource_object("window", window)
        protocols = connection.intern_atom("WM_PROTOCOLS")
        delete = connection.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=target, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        target.send_event(event, event_mask=X.NoEventMask, propagate=False)
        connection.sync()
        connection.close()

    def accessible_nodes(self):
        """The accessible tree of the running programs (web content included), as a list of dicts. A dump that
        fails is an error, never an empty tree: a check that something is absent must have read something."""
        result = self.run([PYTHON, str(Path(__file__).with_name("atspi_dump.py"))], timeout=30)
        if result.returncode != 0 or not result.stdout:
            raise AssertionError(f"the accessibility dump failed ({result.returncode}): {result.stderr[-2000:]}")
        return json.loads(result.stdout)

    def press_button(self, name):
        result = self.run([PYTHON, str(Path(__file__).with_name("atspi_dump.py")), "--press", name], timeout=30)
        return result.returncode == 0

    def shown_texts(self):
        return [node["text"] or node["name"] for node in self.accessible_nodes() if node["showing"]]

    def screenshot(self, path, window=None):
        """Saves the screen, or the part of it the window covers (the web content is drawn into the
        screen, not into the window's own pixmap, so the window alone would come out blank)."""
        crop = []
        if window:
            box = self.geometry(window)
            crop = ["-crop", f"{box['WIDTH']}x{box['HEIGHT']}+{box['X']}+{box['Y']}", "+repage"]
        self.run(["import", "-window", "root", *crop, str(path)], check=True)
        return path


# Runs `call` (an expression of a promise) and tells which way it went: the page's bridge sends a request on the
# URI scheme with the page's fetch, before its invoke() returns; a call the channel took makes none. The answer:
# {outcome: ["ok", value] or ["error", text], route: "channel" or "scheme"}.
OBSERVE_ROUTE = """
const requests = [];
const pageFetch = window.fetch;
window.fetch = function (input, init) {
  if (String(input).startsWith("velmora-ipc:")) requests.push(String(input));
  return pageFetch.apply(this, arguments);
};
let answer;
try { answer = %(call)s; } finally { window.fetch = pageFetch; }
let outcome;
try { outcome = ["ok", await answer]; } catch (e) { outcome = ["error", String(e)]; }
return {outcome, route: requests.length ? "scheme" : "channel"};"""


class Dashboard:
    """The local dashboard server on the configured port; a test drives pages through it. With port 0 it
    takes any free port (for a second site of another origin), and `port` says which once started."""

    def __init__(self, port=DASHBOARD_PORT):
        self.requested_port = port
        self.port = port
        self.process = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        if self.requested_port == DASHBOARD_PORT:
            hold_dashboard_port()
        if self.requested_port:
            wait_until(lambda: not port_open(self.requested_port), 10, message=f"port {self.requested_port} to be free")
        self.process = subprocess.Popen([PYTHON, str(ROOT / "tests" / "dashboard" / "server.py"), "--port",
                                         str(self.requested_port), "--bridge", BRIDGE],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            # It prints its address once listening.
            self.port = int(read_line(self.process.stdout, 10, "the dashboard server").rsplit(":", 1)[1])
        except BaseException:
            self.stop()
            raise

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.port}"

    def stop(self):
        if self.process:
            stop(self.process)
            self.process.stdout.close()
        self.process = None

    def _post(self, path, body, timeout=60):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=json.dumps(body).encode(),
                                         method="POST")
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                data = response.read()
        except urllib.error.HTTPError as error:
            raise AssertionError(f"dashboard {path} answered {error.code}") from None
        return json.loads(data) if data else None

    def run(self, source, role="live", timeout=20):
        """Runs `source` as the body of an async function in the page of `role`; returns its value,
        or raises AssertionError with the page's error."""
        result = self._post("/__run", {"role": role, "source": source, "timeout": timeout}, timeout + 5)
        if not result["ok"]:
            raise PageError(result["error"])
        return result["value"]

    def call(self, command, args=None, role="live"):
        """velmora.invoke from the page: returns ("ok", value) or ("error", text)."""
        source = (f"try {{ return ['ok', await velmora.invoke({json.dumps(command)}, {json.dumps(args or {})})]; }}"
                  " catch (e) { return ['error', String(e)]; }")
        return tuple(self.run(source, role))

    def route(self, command="app_info", role="live"):
        """The way a velmora.invoke of `command` from the page of `role` went to the host: "scheme" when the page's
        bridge sent it as a request on the URI scheme (seen by a stand-in for the page's fetch), "channel" when it
        did not (the program's script world took it). Whether the call was granted does not matter."""
        return self.run(OBSERVE_ROUTE % {"call": f"velmora.invoke({json.dumps(command)})"}, role)["route"]

    def configure(self, **values):
        self._post("/__config", values)

    def serve(self, path, body, status=200, content_type="application/octet-stream", hold=False, headers=None):
        """Serves `body` at `path` (with further `headers`); with `hold`, requests for it wait until release(path)."""
        self._post("/__file", {"path": path, "status": status, "type": content_type, "body_hex": body.hex(),
                               "hold": hold, "headers": headers or {}})

    def release(self, path):
        self._post("/__release", {"path": path})

    def log(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/__log", timeout=10) as response:
            return json.loads(response.read())

    def add_frame(self, address, role="frame", into="live"):
        """Puts a frame of `address` into the page of `into` and waits until its page, of `role`, answers."""
        self.run(f"""
            const frame = document.createElement("iframe");
            frame.src = {json.dumps(address)};
            document.body.append(frame);""", into)
        return self.wait_for_page(role)

    def reload(self, role="live", timeout=30):
        """Reloads the page of `role` and waits until the new page answers (the old one may still for a moment)."""
        self.run("window.__old_page = true; setTimeout(() => location.reload(), 50);", role)

        def fresh():
            try:
                return self.run("return window.__old_page === undefined", role, timeout=2)
            except AssertionError:
                return False
        wait_until(fresh, timeout, interval=0.2, message=f"the reloaded page of {role}")

    def wait_for_page(self, role="live", timeout=30):
        """Waits until a page of `role` answers; returns its address."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return self.run("return location.href", role, timeout=2)
            except AssertionError:
                if time.monotonic() > deadline:
                    raise


class PageError(AssertionError):
    pass
