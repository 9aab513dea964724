#!/usr/bin/python3
"""WebSocket peer for the OBS bridge tests and benchmarks: a stand-in for OBS Studio's server.

Speaks the "obswebsocket.json" subprotocol, greets each client with "hello" (as OBS sends its
Hello first), echoes every text, and acts on texts that start with "!":
  !send TEXT        send TEXT
  !binary           send a binary message
  !flood N          send the texts "0" .. "N-1"
  !close CODE TEXT  close normally with CODE and reason TEXT
  !close-empty      send a Close frame without a status code
  !close-raw HEX    send a Close frame whose payload is HEX (codes websockets would refuse)
  !badutf8          send a text frame that is not UTF-8
  !reset            reset the TCP connection (RST)
  !vanish           drop the TCP connection without a Close frame
Every text received (commands too) is appended to the --log file as "<connection> <text>", and
"<connection> ~ended" once the connection's handler is done with it.
Prints "PORT <n>" once listening.
"""
import argparse
import asyncio
import itertools
import socket
import struct
import sys

import websockets

counter = itertools.count(1)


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
                ws.transport.write(b"\x81\x02\xff\xfe")
            elif command == "!reset":
                sock = ws.transport.get_extra_info("socket")
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                ws.transport.abort()
                return
            elif command == "!vanish":
                ws.transport.abort()
                return
    except websockets.ConnectionClosed:
        pass
    finally:
        if log:
            log.write(f"{conn} ~ended\n")
            log.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    parser.add_argument("--no-greet", dest="greet", action="store_false")
    parser.add_argument("--no-echo", dest="echo", action="store_false")
    args = parser.parse_args()
    server = await websockets.serve(
        lambda ws, path: handler(ws, path, args),
        args.host,
        args.port,
        subprotocols=["obswebsocket.json"],
        max_size=None,
        ping_interval=None,
        compression=None,
    )
    port = server.sockets[0].getsockname()[1]
    print(f"PORT {port}", flush=True)
    await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
