"""Misbehaving clients against a local server.

abuse.py PORT robust SECONDS   thousands of abusive connections, at most 200 at once
abuse.py PORT flood COUNT      COUNT connections at once, each asking for /sleep?300; prints the outcome counts
abuse.py PORT reset COUNT      COUNT clients ask for an 8 MiB body and reset at once
"""
import asyncio
import os
import random
import socket
import struct
import sys
import time

HOST = "127.0.0.1"
CHUNKED = b"POST /body HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"


def reset_on_close(writer):
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


async def send(writer, data):
    writer.write(data)
    await writer.drain()


async def misbehave(kind, port, rng):
    reader, writer = await asyncio.open_connection(HOST, port)
    try:
        if kind == "slowloris":
            await send(writer, b"GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ")
            for _ in range(rng.randint(4, 12)):
                await asyncio.sleep(0.25)
                await send(writer, b"s")
        elif kind == "long header line":
            await send(writer, b"GET / HTTP/1.1\r\nX: " + b"a" * (1 << 20))
            await reader.read(4096)
        elif kind in ("zz", "-1", "FFFFFFFFFF"):
            await send(writer, CHUNKED + kind.encode() + b"\r\n\r\n")
            await reader.read(4096)
        elif kind == "endless chunk line":
            await send(writer, CHUNKED + b"1;")
            while True:
                await send(writer, b"e" * 8192)
        elif kind == "short body":
            await send(writer, b"POST /body HTTP/1.1\r\nContent-Length: 1000\r\n\r\nabc")
            await asyncio.sleep(rng.random() * 0.5)
        elif kind == "reset mid-request":
            await send(writer, b"POST /body HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + b"b" * rng.randint(0, 50000))
            reset_on_close(writer)
        elif kind == "reset mid-response":
            await send(writer, b"GET /big?4194304 HTTP/1.1\r\n\r\n")
            await reader.read(rng.randint(1, 65536))
            reset_on_close(writer)
        elif kind == "random bytes":
            await send(writer, os.urandom(rng.randint(1, 8192)))
            await reader.read(4096)
    finally:
        writer.close()


KINDS = ["slowloris", "long header line", "zz", "-1", "FFFFFFFFFF", "endless chunk line", "short body",
         "reset mid-request", "reset mid-response", "random bytes"]


async def robust(port, seconds):
    rng = random.Random(18)
    at_once = asyncio.Semaphore(200)
    finished = 0

    async def one(kind):
        nonlocal finished
        try:
            await asyncio.wait_for(misbehave(kind, port, rng), 6)
        except Exception:  # every way a misbehaving client can fail is expected here
            pass
        finally:
            finished += 1
            at_once.release()

    tasks = set()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        await at_once.acquire()
        task = asyncio.create_task(one(rng.choice(KINDS)))
        tasks.add(task)
        task.add_done_callback(tasks.discard)
    await asyncio.gather(*tasks)
    print(f"connections {finished}")


async def flood(port, count):
    outcomes = {"200": 0, "503": 0, "closed": 0}

    async def one():
        try:
            reader, writer = await asyncio.open_connection(HOST, port)
            await send(writer, b"GET /sleep?300 HTTP/1.1\r\nHost: x\r\n\r\n")
            line = await asyncio.wait_for(reader.readline(), 10)
            status = line.split(b" ")[1].decode() if line.startswith(b"HTTP/1.1 ") else "closed"
            outcomes[status if status in outcomes else "closed"] += 1
            writer.close()
        except (OSError, asyncio.TimeoutError, IndexError):
            outcomes["closed"] += 1

    await asyncio.gather(*(one() for _ in range(count)))
    print(" ".join(f"{k} {v}" for k, v in outcomes.items()))


async def reset(port, count):
    at_once = asyncio.Semaphore(20)

    async def one():
        async with at_once:
            try:
                reader, writer = await asyncio.open_connection(HOST, port)
                await send(writer, b"GET /big?8388608 HTTP/1.1\r\nHost: x\r\n\r\n")
                reset_on_close(writer)
                writer.close()
            except OSError:
                pass

    await asyncio.gather(*(one() for _ in range(count)))
    print("done")


if __name__ == "__main__":
    port, mode, amount = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    asyncio.run({"robust": robust, "flood": flood, "reset": reset}[mode](port, amount))
