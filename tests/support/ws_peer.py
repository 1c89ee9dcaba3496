#!/usr/bin/env python3
"""An independent WebSocket server (python3-websockets) for the client's tests.

    ws_peer.py PORT_FILE EVENTS_FILE

Listens on 127.0.0.1 on a port chosen by the system, writes the port to PORT_FILE once it
listens, and picks its behaviour per connection from the request path:

  /echo               sends back every message; notes "recv N" and, at the end, "close-code C"
  /fragments          one binary message in fragments with a ping in between, then a text
                      frame and "end"; notes "pong ok" when the ping's answer matched
  /ping               pings with a payload, notes "pong ok" on the right answer, then sends "after-ping"
  /close              starts the closing handshake (1000 "bye"); notes "close-code C" of the reply
  /drop               drops the TCP connection without a close frame
  /claim/N[/...]      sends a binary frame header claiming N payload bytes (64-bit form) and a few bytes
  /stall              stops reading and sends nothing

What it saw is appended to EVENTS_FILE, one line per event.
"""

import asyncio
import os
import struct
import sys

import websockets

PORT_FILE, EVENTS_FILE = sys.argv[1], sys.argv[2]


def note(line):
    with open(EVENTS_FILE, "a") as f:
        f.write(line + "\n")


def raw_frame(opcode, payload, fin=True):
    """An unmasked server frame with the shortest length form."""
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n <= 0xFFFF:
        head += bytes([126]) + struct.pack("!H", n)
    else:
        head += bytes([127]) + struct.pack("!Q", n)
    return head + payload


async def handler(ws, path=None):
    path = ws.path
    note("open " + path)
    try:
        if path == "/echo":
            async for msg in ws:
                note("recv %d" % len(msg))
                await ws.send(msg)
        elif path == "/fragments":
            waiter = await ws.ping(b"mid")
            # The ping above is already out; the raw frames below follow it on the wire.
            ws.transport.write(
                raw_frame(0x2, b"abc", fin=False)
                + raw_frame(0x9, b"p1")
                + raw_frame(0x0, b"", fin=False)
                + raw_frame(0x0, b"defgh", fin=True)
                + raw_frame(0x1, b"txt")
            )
            await asyncio.wait_for(waiter, 10)
            note("pong ok")
            await ws.send(b"end")
            await ws.wait_closed()
        elif path == "/ping":
            waiter = await ws.ping(b"hello-ping")
            await asyncio.wait_for(waiter, 10)
            note("pong ok")
            await ws.send(b"after-ping")
            await ws.wait_closed()
        elif path == "/close":
            await ws.close(1000, "bye")
        elif path == "/drop":
            ws.transport.abort()
        elif path.startswith("/claim/"):
            n = int(path[len("/claim/"):].split("/")[0])
            ws.transport.write(bytes([0x82, 127]) + struct.pack("!Q", n) + b"xyz")
            await ws.wait_closed()
        elif path == "/stall":
            ws.transport.pause_reading()
            await asyncio.sleep(60)
        else:
            await ws.close(1008, "unknown scenario")
    except websockets.ConnectionClosed:
        pass
    except asyncio.TimeoutError:
        note("timeout")
    note("close-code %s" % ws.close_code)


async def main():
    async with websockets.serve(handler, "127.0.0.1", 0, max_size=32 * 1024 * 1024,
                                compression=None, ping_interval=None, close_timeout=5) as server:
        port = server.sockets[0].getsockname()[1]
        tmp = PORT_FILE + ".tmp"
        with open(tmp, "w") as f:
            f.write(str(port))
        os.replace(tmp, PORT_FILE)
        await asyncio.Future()


asyncio.run(main())
