#!/usr/bin/python3
"""WebSocket peer for the OBS relay tests and benchmarks: a stand-in for OBS Studio's server.

Speaks the "obswebsocket.json" subprotocol, greets each client with "hello" (as OBS sends its
Hello first), echoes every text, and acts on texts that start with "!":
  !send TEXT        send TEXT
  !binary           send a binary message
  !flood N          send the texts "0" .. "N-1"
  !close CODE TEXT  close normally with CODE and reason TEXT
  !close-empty      send a Close frame without a status code
  !close-raw HEX    send a Close frame whose payload is HEX (codes websockets would refuse)
  !badutf8 [TEXT]   send a text frame that is not UTF-8 (and then, at once, the text frame TEXT)
  !reset            reset the TCP connection (RST)
  !vanish           drop the TCP connection without a Close frame
  !fragments SIZE   send a text frame without FIN, then continuation frames, each with SIZE bytes, for ever:
                    until the connection breaks, ignoring whatever the client sends (nothing is answered, the
                    connection is never closed from this side); logs "<connection> ~close-frame <code>" for each
                    Close frame of the client's and "<connection> ~fragments <bytes sent> <how it ended>" at the end
Every text received (commands too) is appended to the --log file as "<connection> <text>", and
"<connection> ~ended" once the connection's handler is done with it. With --close-delay SECONDS it answers each
Close frame of a client's that long after it came, as a busy server may.
Prints "PORT <n>" once listening.
"""
import argparse
import asyncio
import itertools
import os
import select
import socket
import struct
import sys

import websockets
from websockets.legacy.server import WebSocketServerProtocol

counter = itertools.count(1)


def server_frame(opcode, fin, payload):
    """An unmasked frame as a server sends it."""
    length = len(payload)
    if length < 126:
        head = struct.pack("!BB", (0x80 if fin else 0) | opcode, length)
    elif length < 65536:
        head = struct.pack("!BBH", (0x80 if fin else 0) | opcode, 126, length)
    else:
        head = struct.pack("!BBQ", (0x80 if fin else 0) | opcode, 127, length)
    return head + payload


def client_close_codes(buffer):
    """The codes of the complete Close frames at the start of `buffer` (masked client frames), and what is left."""
    codes = []
    while len(buffer) >= 2:
        opcode, length, at = buffer[0] & 0x0F, buffer[1] & 0x7F, 2
        if length == 126:
            if len(buffer) < 4:
                break
            length, at = struct.unpack("!H", buffer[2:4])[0], 4
        elif length == 127:
            if len(buffer) < 10:
                break
            length, at = struct.unpack("!Q", buffer[2:10])[0], 10
        masked = buffer[1] & 0x80
        end = at + (4 if masked else 0) + length
        if len(buffer) < end:
            break
        if opcode == 0x8:
            mask = buffer[at:at + 4] if masked else b"\0\0\0\0"
            payload = bytes(byte ^ mask[i % 4] for i, byte in enumerate(buffer[end - length:end]))
            codes.append(struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else None)
        buffer = buffer[end:]
    return codes, buffer


def fragment_flood(raw, size, log, conn):
    """Sends a text frame without FIN and then continuation frames of `size` bytes until the connection breaks,
    reading (and answering nothing of) what the client sends meanwhile."""
    piece = b"x" * size
    pending = server_frame(0x1, False, piece)
    continuation = server_frame(0x0, False, piece)
    sent = 0
    received = b""
    reading_done = False
    ended = None
    try:
        while True:
            readable, writable, _ = select.select([] if reading_done else [raw], [raw], [], 1.0)
            if readable and not reading_done:
                data = raw.recv(65536)
                # The client's end of output does not stop the flood: only a broken connection does.
                reading_done = not data
                codes, received = client_close_codes(received + data)
                for code in codes:
                    if log:
                        log.write(f"{conn} ~close-frame {code}\n")
            if writable:
                count = raw.send(pending)
                sent += count
                pending = pending[count:] or continuation
    except OSError as error:
        ended = type(error).__name__
    finally:
        raw.close()
    if log:
        log.write(f"{conn} ~fragments {sent} {ended}\n")


async def handler(ws, path, args):
    conn = next(counter)
    log = open(args.log, "a", buffering=1) if args.log else None
    try:
        if args.greet:
            await ws.send("hello")
        async for message in ws:
            if isinstance(message, bytes):
                continue
            if log:
                log.write(f"{conn} {message}\n")
            if not message.startswith("!"):
                if args.echo:
                    await ws.send(message)
                continue
            command, _, rest = message.partition(" ")
            if command == "!send":
                await ws.send(rest)
            elif command == "!binary":
                await ws.send(b"\x00\x01binary")
            elif command == "!flood":
                for i in range(int(rest)):
                    await ws.send(str(i))
            elif command == "!close":
                code, _, reason = rest.partition(" ")
                await ws.close(int(code), reason)
            elif command == "!close-empty":
                ws.transport.write(b"\x88\x00")
            elif command == "!close-raw":
                payload = bytes.fromhex(rest)
                ws.transport.write(bytes([0x88, len(payload)]) + payload)
            elif command == "!badutf8":
                # With TEXT, a good text frame follows in the same write.
                ws.transport.write(b"\x81\x02\xff\xfe" + (server_frame(0x1, True, rest.encode()) if rest else b""))
            elif command == "!reset":
                sock = ws.transport.get_extra_info("socket")
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                ws.transport.abort()
                return
            elif command == "!vanish":
                ws.transport.abort()
                return
            elif command == "!fragments":
                # The flood has the connection to itself: websockets reads no more of it, and so answers nothing.
                ws.transport.pause_reading()
                raw = socket.socket(fileno=os.dup(ws.transport.get_extra_info("socket").fileno()))
                raw.setblocking(True)
                await asyncio.get_running_loop().run_in_executor(None, fragment_flood, raw, int(rest or 1000),
                                                                 log, conn)
                ws.transport.abort()
                return
    except websockets.ConnectionClosed:
        pass
    finally:
        if log:
            log.write(f"{conn} ~ended\n")
            log.close()


class SlowToClose(WebSocketServerProtocol):
    """Answers a client's Close frame `close_delay` seconds after it came."""
    close_delay = 0.0

    async def write_close_frame(self, close, data=None):
        if self.close_rcvd is not None and self.close_delay:
            await asyncio.sleep(self.close_delay)
        await super().write_close_frame(close, data)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    parser.add_argument("--no-greet", dest="greet", action="store_false")
    parser.add_argument("--no-echo", dest="echo", action="store_false")
    parser.add_argument("--close-delay", type=float, default=0.0)
    args = parser.parse_args()
    SlowToClose.close_delay = args.close_delay
    server = await websockets.serve(
        lambda ws, path: handler(ws, path, args),
        args.host,
        args.port,
        subprotocols=["obswebsocket.json"],
        max_size=None,
        ping_interval=None,
        compression=None,
        create_protocol=SlowToClose,
    )
    port = server.sockets[0].getsockname()[1]
    print(f"PORT {port}", flush=True)
    await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
