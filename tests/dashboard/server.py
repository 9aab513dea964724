#!/usr/bin/python3
"""The local dashboard for the demo and the end-to-end tests.

It serves the paths the program relies on ("/sign-in", "/live", "/desktop/connect", the sound page) and a small
remote-control channel: every page that loads /harness.js long-polls "/__task" for script to run and posts the
result back, so a test can drive a page through window.velmora and read what the host answered.

Usage: server.py --port 47800 [--bind 127.0.0.1] [--bridge scheme]   (--port 0: any free port, printed at start)

With "--bridge scheme", /harness.js first marks its page as one that keeps its calls on requests
(data-velmora-calls="requests" on the root element): the page's calls then go to the host on the URI scheme, the
way calls from frames do.
"""
import argparse
import json
import select
import socket
import threading
import time
import uuid
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
from pathlib import Path
from urllib.parse import urlsplit, parse_qs

PAGES = Path(__file__).resolve().parent / "pages"
# Put before /harness.js with "--bridge scheme": the page asks its bridge to send every call as a request.
SCHEME_ONLY = b'document.documentElement.setAttribute("data-velmora-calls", "requests");\n'
BRIDGE = "channel"


class State:
    def __init__(self):
        self.lock = threading.Condition()
        self.tasks = {}        # role -> list of pending tasks
        self.results = {}      # task id -> result
        self.withdrawn = set()  # ids of tasks that timed out: their late results are dropped
        self.log = []          # (time, method, path, headers)
        self.config = {"signin_status": 200}
        self.files = {}        # extra paths served as given: path -> (status, type, body bytes, headers)
        self.held = set()      # extra paths whose requests wait until released

    def push_task(self, role, source):
        task = {"id": uuid.uuid4().hex, "source": source}
        with self.lock:
            self.tasks.setdefault(role, []).append(task)
            self.lock.notify_all()
        return task["id"]

    def next_task(self, role, timeout, alive=lambda: True):
        """The next task for `role`; None after `timeout`, or once the polling page has gone (its connection
        closed: its process ended, or its window started a navigation, which cancels the page's requests),
        so that a task is never handed to a page that no longer exists."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while not self.tasks.get(role):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not alive():
                    return None
                self.lock.wait(min(remaining, 0.25))
            if not alive():
                return None
            return self.tasks[role].pop(0)

    def put_result(self, task_id, result):
        with self.lock:
            if task_id in self.withdrawn:
                self.withdrawn.discard(task_id)
                return
            self.results[task_id] = result
            self.lock.notify_all()

    def wait_result(self, task_id, timeout):
        """The task's result; None after `timeout`, when the task is withdrawn: a page that has not taken it yet
        never will, and a late result of a page that has is dropped."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while task_id not in self.results:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    self.withdraw(task_id)
                    return None
                self.lock.wait(remaining)
            return self.results.pop(task_id)

    def withdraw(self, task_id):
        """Called with the lock held."""
        for queue in self.tasks.values():
            queue[:] = [task for task in queue if task["id"] != task_id]
        self.withdrawn.add(task_id)


STATE = State()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=None):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_json(self):
        length = int(self.headers.get("Content-Length") or 0)
        return json.loads(self.rfile.read(length) or b"null")

    def connection_alive(self):
        """False once the client has closed its end of the connection."""
        try:
            readable, _, _ = select.select([self.connection], [], [], 0)
            return not readable or self.connection.recv(1, socket.MSG_PEEK) != b""
        except OSError:
            return False

    def record(self):
        with STATE.lock:
            STATE.log.append({"time": time.time(), "method": self.command, "path": self.path,
                              "host": self.headers.get("Host", "")})

    def do_GET(self):
        self.record()
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        path = url.path
        if path == "/__task":
            task = STATE.next_task(query.get("role", ["live"])[0], 20, self.connection_alive)
            self.send(200, json.dumps(task), "application/json")
        elif path == "/__log":
            with STATE.lock:
                self.send(200, json.dumps(STATE.log), "application/json")
        elif path in STATE.files:
            with STATE.lock:
                while path in STATE.held:
                    STATE.lock.wait()
                status, content_type, body, headers = STATE.files[path]
            self.send(status, body, content_type, headers)
        elif path == "/sign-in" and "__clerk_ticket" not in query:
            self.send(STATE.config["signin_status"], "sign-in")
        else:
            self.serve_page(path)

    do_HEAD = do_GET

    def serve_page(self, path):
        name = {"/live": "live.html", "/sign-in": "signed-in.html", "/harness.js": "harness.js",
                "/frame": "frame.html", "/desktop/connect": "connect.html", "/bench": "bench.html"}.get(path)
        if name is None and path.startswith("/o/") and path.rstrip("/").endswith("/sound"):
            name = "sound.html"
        if name is None:
            self.send(404, "not found")
            return
        content_type = "text/javascript" if name.endswith(".js") else "text/html; charset=utf-8"
        # The benchmark page is cross-origin isolated, so that its clock is precise to microseconds.
        isolation = {"Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp",
                     "Cross-Origin-Resource-Policy": "same-origin"} if name in ("bench.html", "harness.js") else {}
        body = (PAGES / name).read_bytes()
        if name == "harness.js" and BRIDGE == "scheme":
            body = SCHEME_ONLY + body
        self.send(200, body, content_type, isolation)

    def do_POST(self):
        self.record()
        url = urlsplit(self.path)
        if url.path == "/__result":
            body = self.read_json()
            STATE.put_result(body["id"], body)
            self.send(204)
        elif url.path == "/__run":
            # {"role": ..., "source": ..., "timeout": seconds} -> the page's result
            body = self.read_json()
            task_id = STATE.push_task(body.get("role", "live"), body["source"])
            result = STATE.wait_result(task_id, body.get("timeout", 30))
            self.send(200 if result else 504, json.dumps(result), "application/json")
        elif url.path == "/__config":
            with STATE.lock:
                STATE.config.update(self.read_json())
            self.send(204)
        elif url.path == "/__file":
            # {"path": ..., "status": ..., "type": ..., "body_hex": ..., "hold": bool, "headers": {...}}: serve
            # extra content (manifests, packages, downloads); a held path answers only once released
            body = self.read_json()
            with STATE.lock:
                STATE.files[body["path"]] = (body.get("status", 200), body.get("type", "application/octet-stream"),
                                             bytes.fromhex(body.get("body_hex", "")), body.get("headers") or {})
                if body.get("hold"):
                    STATE.held.add(body["path"])
                else:
                    STATE.held.discard(body["path"])
                STATE.lock.notify_all()
            self.send(204)
        elif url.path == "/__release":
            # {"path": ...}: lets the held requests of a path be answered
            body = self.read_json()
            with STATE.lock:
                STATE.held.discard(body["path"])
                STATE.lock.notify_all()
            self.send(204)
        else:
            self.send(404, "not found")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=47800)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--bridge", choices=("channel", "scheme"), default="channel")
    args = parser.parse_args()
    global BRIDGE
    BRIDGE = args.bridge
    server = ThreadingHTTPServer((args.bind, args.port), Handler)
    server.daemon_threads = True
    # With --port 0 the system picks a free port; this line says which.
    print(f"dashboard on http://{args.bind}:{server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
