"""Sequential tools/call round trips over pipes against two MCP servers, driven the same way.

usage: pipe_round_trips.py COUNT -- SERVER_A ... -- SERVER_B ...
Prints, for each server, round trips per second and the 50th and 99th percentile in microseconds.
"""
import json
import os
import subprocess
import sys
import time


def measure(command, count):
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    out = process.stdout
    stdin = process.stdin.fileno()

    def exchange(message):
        os.write(stdin, (json.dumps(message, separators=(",", ":")) + "\n").encode())
        return out.readline()

    exchange({"jsonrpc": "2.0", "id": 0, "method": "initialize",
              "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                         "clientInfo": {"name": "bench", "version": "1"}}})
    os.write(stdin, b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
    call = b'{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":"hi"}}}\n'
    for _ in range(200):  # warm-up
        os.write(stdin, call)
        out.readline()
    samples = []
    started = time.perf_counter()
    for _ in range(count):
        t0 = time.perf_counter()
        os.write(stdin, call)
        if not out.readline():
            raise SystemExit("server ended early")
        samples.append(time.perf_counter() - t0)
    elapsed = time.perf_counter() - started
    process.stdin.close()
    process.wait(timeout=10)
    samples.sort()
    return {"round_trips_per_s": count / elapsed,
            "p50_us": samples[len(samples) // 2] * 1e6,
            "p99_us": samples[int(len(samples) * 0.99)] * 1e6}


if __name__ == "__main__":
    count = int(sys.argv[1])
    rest = sys.argv[2:]
    servers = []
    while rest:
        assert rest[0] == "--"
        rest = rest[1:]
        end = rest.index("--") if "--" in rest else len(rest)
        servers.append(rest[:end])
        rest = rest[end:]
    for command in servers:
        print(json.dumps({"server": command, **measure(command, count)}))
