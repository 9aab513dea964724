#!/usr/bin/python3
"""A stand-in for OBS Studio during a stream, for the tests and benchmarks of the OBS relay.

Speaks "obswebsocket.json", greets each client with "hello", and on the text "!studio SECONDS" sends what a
streaming studio sends for that long: 20 times a second an InputVolumeMeters event of about 1.9 KB (12 inputs),
and about 50 small events a second besides, each carrying its sequence number "n" (from 0, per connection). It
ends with the text "done N", N being the number of events it sent. On "!burst N" it sends N small events as fast
as it can, then "done N". Prints "PORT <n>" once listening.
"""
import argparse
import asyncio
import json
import sys

import websockets

METER_HZ = 20
SMALL_PER_SECOND = 50


def meters(sequence):
    inputs = [{"inputName": f"Input {i:02d}", "inputUuid": f"00000000-0000-4000-8000-{i:012d}",
               "inputLevelsMul": [[0.0123 * i, 0.0456 * i, 0.0789 * i], [0.0321 * i, 0.0654 * i, 0.0987 * i]]}
              for i in range(12)]
    return json.dumps({"op": 5, "d": {"eventType": "InputVolumeMeters", "eventIntent": 65536, "n": sequence,
                                      "eventData": {"inputs": inputs}}})


def small(sequence):
    return json.dumps({"op": 5, "d": {"eventType": "SceneItemTransformChanged", "eventIntent": 524288,
                                      "n": sequence, "eventData": {"sceneItemId": sequence % 9}}})


async def stream(ws, seconds):
    """The studio load for `seconds`: ticks of 50 ms, each a meter event and its share of small ones."""
    sequence = 0
    loop = asyncio.get_running_loop()
    start = loop.time()
    ticks = int(seconds * METER_HZ)
    small_sent = 0
    for tick in range(ticks):
        await asyncio.sleep(max(0.0, start + tick / METER_HZ - loop.time()))
        await ws.send(meters(sequence))
        sequence += 1
        due = (tick + 1) * SMALL_PER_SECOND // METER_HZ
        while small_sent < due:
            await ws.send(small(sequence))
            sequence += 1
            small_sent += 1
    await ws.send(f"done {sequence}")


async def handler(ws, path):
    try:
        await ws.send("hello")
        async for message in ws:
            if isinstance(message, str) and message.startswith("!studio "):
                await stream(ws, float(message.split()[1]))
            elif isinstance(message, str) and message.startswith("!burst "):
                count = int(message.split()[1])
                for sequence in range(count):
                    await ws.send(small(sequence))
                await ws.send(f"done {count}")
    except websockets.ConnectionClosed:
        pass


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = await websockets.serve(handler, "127.0.0.1", args.port, subprotocols=["obswebsocket.json"],
                                    max_size=None, ping_interval=None, compression=None)
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
    await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
