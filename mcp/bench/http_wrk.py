"""wrk against two MCP endpoints with the same script, and the bridge's cost per round trip.

usage: http_wrk.py HOST LIRVO NODE_DIR
HOST is the test host (started with --http), measured against the SDK's streamable HTTP server
(node sdk_http_server.mjs). Prints requests per second and p50/p99 for 1 and 8 connections, then the
p50 of the SDK client's sequential echo calls through `lirvo --mcp` beside its p50 over HTTP.
"""
import http.client
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
DURATION = "10s"
SERVER_CORES = "0-3"
CLIENT_CORES = "4-7"
INITIALIZE = json.dumps({"jsonrpc": "2.0", "id": 0, "method": "initialize",
                         "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                                    "clientInfo": {"name": "bench", "version": "1"}}})
INITIALIZED = '{"jsonrpc":"2.0","method":"notifications/initialized"}'
CALL = '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":"hi"}}}'


def start(command, env=None):
    process = subprocess.Popen(["taskset", "-c", SERVER_CORES] + command, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, env=env)
    line = process.stdout.readline().decode().strip()
    if not line.startswith("started "):
        raise SystemExit(f"{command[0]} did not start: {line!r}")
    return process, line[len("started "):]


def headers_for(token, session=None):
    headers = {"Content-Type": "application/json", "Accept": "application/json, text/event-stream"}
    if token:
        headers["Authorization"] = "Bearer " + token
    if session:
        headers["Mcp-Session-Id"] = session
        headers["MCP-Protocol-Version"] = "2025-06-18"
    return headers


def open_session(url, token):
    parts = urllib.parse.urlsplit(url)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
    connection.request("POST", parts.path, INITIALIZE, headers_for(token))
    response = connection.getresponse()
    response.read()
    session = response.getheader("Mcp-Session-Id")
    connection.request("POST", parts.path, INITIALIZED, headers_for(token, session))
    connection.getresponse().read()
    connection.request("POST", parts.path, CALL, headers_for(token, session))
    reply = connection.getresponse().read().decode()
    if '"text":"hi"' not in reply:
        raise SystemExit(f"echo answered {reply!r}")
    return connection, parts.path, session


def milliseconds(text):
    value, unit = re.match(r"([\d.]+)(\w+)", text).groups()
    return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]


def wrk(url, session, token, connections):
    parts = urllib.parse.urlsplit(url)
    target = f"http://{parts.hostname}:{parts.port}{parts.path}"
    output = subprocess.run(["taskset", "-c", CLIENT_CORES, "wrk", "-t" + str(min(connections, 4)),
                             "-c" + str(connections), "-d", DURATION, "--latency", "-s",
                             os.path.join(HERE, "echo_call.lua"), target, "--", session, token or ""],
                            capture_output=True, text=True, check=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", output).group(1))
    p50 = milliseconds(re.search(r"\s50%\s+(\S+)", output).group(1))
    p99 = milliseconds(re.search(r"\s99%\s+(\S+)", output).group(1))
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", output)
    return rps, p50, p99, int(errors.group(1)) if errors else 0


def sdk_p50s(url, lirvo, node_dir, port_file, count):
    """The SDK client's p50 over HTTP and through the bridge, in milliseconds."""
    output = subprocess.run(["node", os.path.join(node_dir, "sdk_latency.mjs"), url, lirvo, str(count)],
                            capture_output=True, text=True, check=True,
                            env=dict(os.environ, LIRVO_MCP_PORT_FILE=port_file)).stdout
    result = json.loads(output)
    return result["http"], result["bridged"]


def main():
    host_binary, lirvo, node_dir = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as folder:
        port_file = os.path.join(folder, "mcp.json")
        host, host_url = start([host_binary, "--http"], env=dict(os.environ, LIRVO_MCP_PORT_FILE=port_file))
        token = urllib.parse.parse_qs(urllib.parse.urlsplit(host_url).query)["token"][0]
        reference, reference_url = start(["node", os.path.join(node_dir, "sdk_http_server.mjs")])
        _, _, host_session = open_session(host_url, token)
        _, _, reference_session = open_session(reference_url, None)
        for connections in (1, 8):
            ours = wrk(host_url, host_session, token, connections)
            theirs = wrk(reference_url, reference_session, None, connections)
            print(f"{connections} connection(s): host {ours[0]:.0f} req/s p50 {ours[1]:.3f} ms p99 {ours[2]:.3f} ms "
                  f"errors {ours[3]}; SDK {theirs[0]:.0f} req/s p50 {theirs[1]:.3f} ms p99 {theirs[2]:.3f} ms "
                  f"errors {theirs[3]}; ratio {ours[0] / theirs[0]:.2f}x")
        reference.stdin.close()
        reference.wait(timeout=10)
        direct, bridged = sdk_p50s(host_url, lirvo, node_dir, port_file, 2000)
        print(f"bridge: the SDK client's p50 {bridged:.3f} ms through lirvo --mcp, {direct:.3f} ms over HTTP, "
              f"adds {bridged - direct:.3f} ms")
        host.stdin.close()
        host.wait(timeout=10)


if __name__ == "__main__":
    main()
