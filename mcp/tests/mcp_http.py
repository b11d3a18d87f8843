"""Drives the MCP endpoint over HTTP the way outside clients would: python's http.client on the wire, the
test host as the editor, `lirvo --mcp` as the bridge.

usage: mcp_http.py SCENARIO HOST LIRVO NODE_DIR
Prints one line per failed check and exits 1 when there was any; the C++ test shows them.
"""
import http.client
import http.server
import json
import os
import random
import re
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from process_lines import LineReader

FAILURES = []
PLAIN = "text/plain; charset=utf-8"
SESSION_ID = re.compile(r"^[0-9a-f]{32}$")


def check(condition, what):
    if not condition:
        FAILURES.append(what)
    return condition


def expect_equal(actual, expected, what):
    return check(actual == expected, f"{what}: got {actual!r}, expected {expected!r}")


def rpc(method, request_id=1, params=None):
    message = {"jsonrpc": "2.0", "id": request_id, "method": method}
    if params is not None:
        message["params"] = params
    return json.dumps(message, separators=(",", ":"))


def initialize(request_id=1):
    return rpc("initialize", request_id, {"protocolVersion": "2025-06-18", "capabilities": {},
                                          "clientInfo": {"name": "wire", "version": "1"}})


def call_tool(name, arguments, request_id=1):
    return rpc("tools/call", request_id, {"name": name, "arguments": arguments})


def error_body(code, message, request_id=None):
    return json.dumps({"jsonrpc": "2.0", "id": request_id, "error": {"code": code, "message": message}},
                      separators=(",", ":"))


class Host:
    """The test host serving its registry over HTTP, with its port file in a folder of its own."""

    def __init__(self, port_file, port=0, busy_ms=None, extra_env=None, arguments=()):
        self.port_file = port_file
        env = dict(os.environ, LIRVO_MCP_PORT_FILE=port_file, LIRVO_MCP_PORT=str(port))
        if busy_ms is not None:
            env["LIRVO_MCP_BUSY_MS"] = str(busy_ms)
        env.update(extra_env or {})
        self.process = subprocess.Popen([HOST, "--http", *arguments], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.output = LineReader(self.process.stdout)
        started = self.line()
        if not started or not started.startswith("started "):
            raise RuntimeError(f"the host did not start: {started!r}")
        self.url = started[len("started "):]
        parsed = urllib.parse.urlsplit(self.url)
        self.port = parsed.port
        self.token = urllib.parse.parse_qs(parsed.query)["token"][0]

    def line(self, timeout=20.0):
        return self.output.line(timeout)

    def command(self, text):
        os.write(self.process.stdin.fileno(), (text + "\n").encode())

    def quit(self):
        """Ends the host the orderly way, which removes its port file."""
        self.process.stdin.close()
        return self.process.wait(timeout=20)

    def kill(self):
        self.process.kill()
        self.process.wait(timeout=20)

    def request(self, method, body=None, headers=None, target=None, token=True, host_header=True):
        """Status, headers (lower-cased names) and body text of one exchange on a connection of its own."""
        target = target or "/mcp"
        if token:
            target += ("&" if "?" in target else "?") + "token=" + self.token
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        connection.putrequest(method, target, skip_host=True, skip_accept_encoding=True)
        all_headers = {"Content-Type": "application/json"} if body is not None else {}
        if host_header:
            all_headers["Host"] = f"127.0.0.1:{self.port}"
        data = body.encode() if isinstance(body, str) else body
        if data is not None:
            all_headers["Content-Length"] = str(len(data))
        all_headers.update(headers or {})
        for name, value in all_headers.items():
            if value is not None:
                connection.putheader(name, value)
        connection.endheaders(data)
        response = connection.getresponse()
        result = (response.status, {k.lower(): v for k, v in response.getheaders()}, response.read().decode("utf-8", "replace"))
        connection.close()
        return result

    def post(self, body, **kwargs):
        return self.request("POST", body, **kwargs)

    def open_session(self):
        status, headers, _ = self.post(initialize())
        check(status == 200, f"initialize answered {status}")
        return headers.get("mcp-session-id", "")


def expect_response(response, status, content_type, body, what, headers=None):
    got_status, got_headers, got_body = response
    expect_equal(got_status, status, what + " status")
    expect_equal(got_headers.get("content-type"), content_type, what + " content type")
    if body is not None:
        expect_equal(got_body, body, what + " body")
    for name, value in (headers or {}).items():
        expect_equal(got_headers.get(name.lower()), value, f"{what} header {name}")


def scenario_table(folder):
    host = Host(os.path.join(folder, "mcp.json"))
    ping_reply = '{"jsonrpc":"2.0","id":1,"result":{}}'
    ok = (200, "application/json", ping_reply)
    forbidden = (403, PLAIN, "Forbidden origin")
    unauthorized = (401, PLAIN, "Unauthorized")
    cases = [
        ("other path", dict(target="/other"), (404, PLAIN, "Lirvo MCP endpoint: /mcp")),
        ("trailing slash", dict(target="/mcp/"), (404, PLAIN, "Lirvo MCP endpoint: /mcp")),
        ("upper-case path", dict(target="/MCP"), (404, PLAIN, "Lirvo MCP endpoint: /mcp")),
        ("foreign origin", dict(headers={"Origin": "http://evil.example"}), forbidden),
        ("origin null", dict(headers={"Origin": "null"}), forbidden),
        ("origin upper case", dict(headers={"Origin": "http://LOCALHOST"}), forbidden),
        ("origin without scheme", dict(headers={"Origin": "localhost"}), forbidden),
        ("origin localhost with port", dict(headers={"Origin": "http://localhost:3000"}), ok),
        ("origin [::1] other scheme", dict(headers={"Origin": "app://[::1]:8"}), ok),
        ("origin 127.0.0.1", dict(headers={"Origin": "https://127.0.0.1"}), ok),
        ("foreign host", dict(headers={"Host": "evil.example"}), forbidden),
        ("rebinding host with port", dict(headers={"Host": "evil.example:80"}), forbidden),
        ("unbracketed IPv6 host", dict(headers={"Host": "::1"}), forbidden),
        ("bracketed IPv6 host with port", dict(headers={"Host": "[::1]:8080"}), ok),
        ("bracketed IPv6 host", dict(headers={"Host": "[::1]"}), ok),
        ("localhost with port", dict(headers={"Host": "localhost:1"}), ok),
        ("no host header", dict(host_header=False), ok),
        ("no token", dict(token=False), unauthorized),
        ("wrong token", dict(token=False, target="/mcp?token=" + "0" * 32), unauthorized),
        ("token as bearer", dict(token=False, headers={"Authorization": "Bearer " + host.token}), ok),
        ("wrong bearer", dict(token=False, headers={"Authorization": "Bearer x" + host.token[1:]}), unauthorized),
        ("foreign origin before token", dict(token=False, headers={"Origin": "http://evil.example"}), forbidden),
        ("old protocol version", dict(headers={"MCP-Protocol-Version": "2024-11-05"}), ok),
        ("future protocol version", dict(headers={"MCP-Protocol-Version": "2099-01-01"}),
         (400, "application/json", error_body(-32600, "Unsupported MCP-Protocol-Version: 2099-01-01"))),
        ("json with charset", dict(headers={"Content-Type": "application/json; charset=utf-8"}), ok),
        ("form post", dict(headers={"Content-Type": "application/x-www-form-urlencoded"}),
         (415, "application/json", error_body(-32600, "Content-Type must be application/json"))),
        ("text post", dict(headers={"Content-Type": "text/plain"}),
         (415, "application/json", error_body(-32600, "Content-Type must be application/json"))),
        ("no content type", dict(headers={"Content-Type": None}),
         (415, "application/json", error_body(-32600, "Content-Type must be application/json"))),
        ("bogus session", dict(headers={"Mcp-Session-Id": "f" * 32}),
         (404, "application/json", error_body(-32600, "Session not found; initialize again"))),
    ]
    for what, options, (status, content_type, body) in cases:
        expect_response(host.post(rpc("ping"), **options), status, content_type, body, what)
    expect_equal(host.post(rpc("ping"), token=False)[1].get("www-authenticate"), "Bearer", "401 asks for a bearer")

    posts = [
        ("not json", "{", (400, "application/json", error_body(-32700, "Parse error"))),
        ("nested past the limit", "[" * 600 + "]" * 600, (400, "application/json", error_body(-32700, "Parse error"))),
        ("notification", json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}), (202, None, "")),
        ("null id", json.dumps({"jsonrpc": "2.0", "id": None, "method": "ping"}), (202, None, "")),
        ("empty batch", "[]", (202, None, "")),
        ("response only", json.dumps({"jsonrpc": "2.0", "id": 4, "result": {}}), (202, None, "")),
        ("echo", call_tool("echo", {"text": "hi"}, 3),
         (200, "application/json", '{"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"hi"}],"isError":false}}')),
    ]
    for what, body, (status, content_type, text) in posts:
        expect_response(host.post(body), status, content_type, text, what)

    methods = [
        ("GET", (405, PLAIN, "Lirvo does not open server-to-client streams")),
        ("PUT", (405, PLAIN, "")),
        ("post", (405, PLAIN, "")),
        ("Post", (405, PLAIN, "")),
    ]
    for method, (status, content_type, body) in methods:
        expect_response(host.request(method, "" if method != "GET" else None), status, content_type, body, method,
                        {"Allow": "POST, DELETE"})

    # Sessions: ids, DELETE twice, the version check on DELETE, a batch that opens one.
    first, second = host.open_session(), host.open_session()
    check(SESSION_ID.match(first) and SESSION_ID.match(second), f"session ids {first!r} {second!r}")
    check(first != second, "two initializes share a session id")
    expect_response(host.request("DELETE", headers={"Mcp-Session-Id": first, "MCP-Protocol-Version": "2099-01-01"}),
                    400, "application/json", error_body(-32600, "Unsupported MCP-Protocol-Version: 2099-01-01"),
                    "DELETE with an unsupported version")
    expect_response(host.post(rpc("ping"), headers={"Mcp-Session-Id": second}), *ok, "ping in a session")
    expect_response(host.request("DELETE", headers={"Mcp-Session-Id": first}), 200, PLAIN, "", "first DELETE")
    expect_response(host.request("DELETE", headers={"Mcp-Session-Id": first}), 404, PLAIN, "Unknown session",
                    "second DELETE")
    expect_response(host.request("DELETE"), 404, PLAIN, "Unknown session", "DELETE without an id")
    expect_response(host.post(rpc("ping"), headers={"Mcp-Session-Id": first}), 404, "application/json",
                    error_body(-32600, "Session not found; initialize again"), "POST after DELETE")
    expect_response(host.post(rpc("ping"), headers={"Mcp-Session-Id": second}), *ok, "the other session stays")
    status, headers, body = host.post("[" + initialize(1) + "," + rpc("ping", 2) + "]")
    check(status == 200 and SESSION_ID.match(headers.get("mcp-session-id", "")), "a batch with initialize opens a session")
    expect_equal(len(json.loads(body)), 2, "batch replies")
    status, headers, _ = host.post(initialize(), headers={"Mcp-Session-Id": second})
    check(headers.get("mcp-session-id") not in (None, second), "initialize with a session header opens a new one")
    expect_response(host.post(rpc("ping"), headers={"Mcp-Session-Id": second}), *ok, "the old session stays")

    # Sessions are capped; the least recently used goes first and the ones in use stay.
    oldest = host.open_session()
    kept = host.open_session()
    for _ in range(300):
        host.open_session()
        host.post(rpc("ping"), headers={"Mcp-Session-Id": kept})
    expect_equal(host.post(rpc("ping"), headers={"Mcp-Session-Id": oldest})[0], 404, "the least recently used session")
    expect_equal(host.post(rpc("ping"), headers={"Mcp-Session-Id": kept})[0], 200, "a session in use")
    expect_equal(host.quit(), 0, "host exit")


def scenario_busy(folder):
    host = Host(os.path.join(folder, "mcp.json"), busy_ms=300)
    session = host.open_session()
    headers = {"Mcp-Session-Id": session}
    expect_equal(host.post(call_tool("block_message_thread", {"ms": 2500}), headers=headers)[0], 200, "block")
    time.sleep(0.1)
    started = time.monotonic()
    expect_response(host.post(call_tool("world_echo", {"text": "out"}, 5), headers=headers), 200, "application/json",
                    '{"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"out"}],"isError":false}}',
                    "open-world tool while blocked")
    expect_response(host.post(call_tool("echo", {"text": "in"}, 7), headers=headers), 503, "application/json",
                    error_body(-32603, "Lirvo is busy (a dialog may be open); try again", 7), "echo while blocked")
    expect_response(host.post("[" + rpc("ping", 8) + "]", headers=headers), 503, "application/json",
                    error_body(-32603, "Lirvo is busy (a dialog may be open); try again"), "batch while blocked")
    status, got, body = host.post(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}), headers=headers)
    expect_equal((status, body, got.get("content-type")), (202, "", None), "notification while blocked")
    check(time.monotonic() - started < 2.0, "answers while blocked took the block's whole time")
    time.sleep(2.5)
    expect_equal(host.post(rpc("ping", 9), headers=headers)[0], 200, "ping after the block")
    expect_equal(host.quit(), 0, "host exit")


def scenario_stop(folder):
    port_file = os.path.join(folder, "mcp.json")
    host = Host(port_file)
    session = host.open_session()
    # The stop holds the message thread first; the echo posted meanwhile waits for it.
    host.command("stop 600")
    time.sleep(0.15)
    answer = {}
    poster = threading.Thread(target=lambda: answer.update(r=host.post(call_tool("echo", {"text": "x"}, 2),
                                                                       headers={"Mcp-Session-Id": session})))
    poster.start()
    stopped = host.line(timeout=10)
    poster.join(timeout=10)
    check(stopped is not None and stopped.startswith("stopped "), f"stop line {stopped!r}")
    if stopped:
        check(int(stopped.split()[1]) < 1000, f"the stop took {stopped.split()[1]} ms")
    expect_response(answer.get("r", (0, {}, "")), 503, "application/json",
                    error_body(-32603, "Lirvo is busy (a dialog may be open); try again", 2), "POST during the stop")
    check(not os.path.exists(port_file), "stop removes the port file")
    # Sessions and the token outlive a restart on the same port.
    host.command(f"start {host.port}")
    expect_equal(host.line(), "started " + host.url, "the restarted endpoint's URL")
    expect_equal(host.post(rpc("ping"), headers={"Mcp-Session-Id": session})[0], 200, "a session after the restart")
    expect_equal(host.quit(), 0, "host exit")


def read_port_file(path):
    with open(path, "rb") as f:
        return f.read().decode()


def start_time(pid):
    """When the process started, in seconds since the epoch, read from /proc as the kernel keeps it."""
    with open(f"/proc/{pid}/stat") as f:
        ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    with open("/proc/stat") as f:
        boot = next(int(line.split()[1]) for line in f if line.startswith("btime "))
    return boot + ticks // os.sysconf("SC_CLK_TCK")


def entry_text(host):
    """The port file's text when it names `host` alone; its start time may differ by a second of rounding."""
    text = read_port_file(host.port_file)
    started = json.loads(text).get("started", 0)
    check(abs(started - start_time(host.process.pid)) <= 1, f"the entry's start time {started}")
    return (f'{{\n  "url": "{host.url}",\n  "port": {host.port},\n  "pid": {host.process.pid},\n'
            f'  "started": {started}\n}}')


def scenario_portfile(folder):
    port_file = os.path.join(folder, "private", "mcp.json")
    first = Host(port_file)
    expect_equal(read_port_file(port_file), entry_text(first), "port file text")
    expect_equal(stat.S_IMODE(os.stat(port_file).st_mode), 0o600, "port file mode")
    expect_equal(stat.S_IMODE(os.stat(os.path.dirname(port_file)).st_mode), 0o700, "port file folder mode")

    # Two editors: the file names the later one; the earlier one's stop leaves it, the later one's removes it.
    second = Host(port_file)
    expect_equal(json.loads(read_port_file(port_file))["pid"], second.process.pid, "the later host's file")
    expect_equal(first.quit(), 0, "first host exit")
    check(os.path.exists(port_file) and json.loads(read_port_file(port_file))["pid"] == second.process.pid,
          "the earlier host's stop took the later one's file")
    expect_equal(second.quit(), 0, "second host exit")
    check(not os.path.exists(port_file), "the later host's stop left its file")

    # The later one ends first: the file names the earlier one again, and the bridge reaches it.
    earlier = Host(port_file)
    later = Host(port_file)
    document = json.loads(read_port_file(port_file))
    expect_equal([document["pid"]] + [entry["pid"] for entry in document.get("instances", [])],
                 [later.process.pid, earlier.process.pid], "both hosts' entries, the later first")
    expect_equal(later.quit(), 0, "later host exit")
    expect_equal(read_port_file(port_file), entry_text(earlier), "the earlier host's entry alone after the later one's stop")
    # Only the test host has "echo": an answer from it is no headless editor of the bridge's own.
    bridge = Bridge(port_file)
    bridge.ask(initialize(1))
    bridge.ask(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}))
    expect_equal(echo_text(bridge.ask(call_tool("echo", {"text": "earlier"}, 2))), "earlier",
                 "the bridge reaches the earlier host")
    expect_equal(bridge.finish()[0], 0, "bridge exit")
    check(os.path.exists(port_file), "the bridge kept the live host's file")
    expect_equal(earlier.quit(), 0, "earlier host exit")
    check(not os.path.exists(port_file), "the last host's stop left its file")

    # Written through the atomic replacement: a planted link is replaced, its target never written.
    victim = os.path.join(folder, "victim")
    with open(victim, "w") as f:
        f.write("keep")
    os.symlink(victim, port_file)
    third = Host(port_file)
    check(not os.path.islink(port_file), "the port file was written through a link")
    expect_equal(open(victim).read(), "keep", "the link's target")
    # A killed host leaves its file behind, and nothing answers there any more.
    third.kill()
    check(os.path.exists(port_file), "a killed host's file stays")
    started = time.monotonic()
    bridge = subprocess.run([LIRVO, "--mcp"], input=(rpc("ping") + "\n").encode(), capture_output=True, timeout=60,
                            env=dict(os.environ, LIRVO_MCP_PORT_FILE=port_file))
    expect_equal(bridge.stdout.decode(), '{"jsonrpc":"2.0","id":1,"result":{}}\n', "lirvo --mcp serves itself")
    check(time.monotonic() - started < 10, "lirvo --mcp beside a stale file")


class Bridge:
    """`lirvo --mcp` started as an MCP client starts its server."""

    def __init__(self, port_file):
        self.process = subprocess.Popen([LIRVO, "--mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=dict(os.environ, LIRVO_MCP_PORT_FILE=port_file))
        self.output = LineReader(self.process.stdout)

    def ask(self, line, timeout=30.0):
        """Sends a line; the reply as JSON for a request, None for a notification or when none came."""
        os.write(self.process.stdin.fileno(), (line + "\n").encode())
        if '"id"' not in line:
            return None
        reply = self.output.line(timeout)
        return None if reply is None else json.loads(reply)

    def finish(self):
        self.process.stdin.close()
        rest = self.process.stdout.read()
        return self.process.wait(timeout=20), rest


def echo_text(reply):
    try:
        return reply["result"]["content"][0]["text"]
    except (KeyError, IndexError, TypeError):
        return repr(reply)


class EventStreamEndpoint(http.server.BaseHTTPRequestHandler):
    """A Lirvo endpoint that answers every POST as an event stream, as other MCP servers may."""

    def do_GET(self):
        # What the editor's endpoint answers: the bridge forwards only to an endpoint that does.
        body = b"Lirvo does not open server-to-client streams"
        self.send_response(405)
        self.send_header("Allow", "POST, DELETE")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", 0))
        request = json.loads(self.rfile.read(length))
        payload = json.dumps({"jsonrpc": "2.0", "id": request.get("id"), "result": {"via": "sse"}})
        body = f"event: message\ndata: {payload}\n\n".encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Mcp-Session-Id", "e" * 32)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_DELETE(self):
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


class OtherProgram(http.server.BaseHTTPRequestHandler):
    """Whatever took a port a Lirvo once had: it answers everything 501."""

    def _refuse(self):
        self.send_response(501)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_GET = do_POST = do_DELETE = _refuse

    def log_message(self, *args):
        pass


def scenario_bridge(folder):
    port_file = os.path.join(folder, "mcp.json")
    host = Host(port_file)
    bridge = Bridge(port_file)
    init = bridge.ask(initialize(1))
    expect_equal(init.get("result", {}).get("serverInfo", {}).get("name"), "lirvo", "initialize through the bridge")
    bridge.ask(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}))
    expect_equal(echo_text(bridge.ask(call_tool("echo", {"text": "one"}, 2))), "one", "first call")

    # The editor forgets every session behind the bridge's back: the next call still succeeds.
    sessions_before = host.open_session()
    for _ in range(300):
        host.open_session()
    expect_equal(host.post(rpc("ping"), headers={"Mcp-Session-Id": sessions_before})[0], 404, "sessions were dropped")
    expect_equal(echo_text(bridge.ask(call_tool("echo", {"text": "two"}, 3))), "two", "call after the session went")

    # The editor's endpoint moves to another port (as a change in its preferences does), keeping its
    # sessions: nothing listens where the bridge sent its calls, and it finds the editor where the port
    # file now says it serves.
    host.command("start 0")
    moved = host.line()
    check(moved is not None and moved.startswith("started ") and moved != "started " + host.url,
          f"the moved endpoint's URL {moved!r}")
    host.url = moved[len("started "):]
    host.port = urllib.parse.urlsplit(host.url).port
    expect_equal(echo_text(bridge.ask(call_tool("echo", {"text": "moved"}, 10))), "moved", "call after the move")

    # The editor restarts on the same port with a new token: the bridge reads the port file again.
    port = host.port
    host.kill()
    host = Host(port_file, port=port)
    expect_equal(echo_text(bridge.ask(call_tool("echo", {"text": "three"}, 4))), "three", "call after a restart")

    # Without the editor a request is answered by the bridge itself; a notification gets nothing.
    host.kill()
    reply = bridge.ask(call_tool("echo", {"text": "four"}, 5))
    check(reply is not None and reply.get("id") == 5 and reply.get("error", {}).get("code") == -32603
          and reply["error"]["message"].startswith("Lirvo is not running ("), f"reply without the editor: {reply!r}")
    bridge.ask(json.dumps({"jsonrpc": "2.0", "method": "notifications/cancelled"}))
    code, rest = bridge.finish()
    expect_equal((code, rest), (0, b""), "bridge end")

    # An endpoint that answers as an event stream: the data line is the output.
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), EventStreamEndpoint)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sse_port = server.server_address[1]
    with open(port_file, "w") as f:
        json.dump({"url": f"http://127.0.0.1:{sse_port}/mcp", "port": sse_port, "pid": 1}, f)
    sse = Bridge(port_file)
    expect_equal(sse.ask(rpc("ping", 6)), {"jsonrpc": "2.0", "id": 6, "result": {"via": "sse"}}, "event-stream reply")
    expect_equal(sse.finish(), (0, b""), "event-stream bridge end")

    # A stale file naming a port that another program now holds: `lirvo --mcp` serves the editor itself
    # (ping answered by it, not the other program's 501) and removes the file.
    other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), OtherProgram)
    threading.Thread(target=other.serve_forever, daemon=True).start()
    other_port = other.server_address[1]
    with open(port_file, "w") as f:
        json.dump({"url": f"http://127.0.0.1:{other_port}/mcp?token=" + "0" * 32, "port": other_port, "pid": 1}, f)
    itself = Bridge(port_file)
    expect_equal(itself.ask(rpc("ping", 7)), {"jsonrpc": "2.0", "id": 7, "result": {}}, "ping beside a stale port file")
    check(not os.path.exists(port_file), "the stale port file was removed")
    expect_equal(itself.finish()[0], 0, "editor end beside a stale port file")

    # A port file pointing anywhere but this machine's /mcp on its own port names no running editor.
    for what, url in [("another host", f"http://127.0.0.2:{sse_port}/mcp"), ("another path", f"http://127.0.0.1:{sse_port}/x"),
                      ("another port", f"http://127.0.0.1:{sse_port + 1 if sse_port < 65535 else 1}/mcp"),
                      ("https", f"https://127.0.0.1:{sse_port}/mcp")]:
        with open(port_file, "w") as f:
            json.dump({"url": url, "port": sse_port, "pid": 1}, f)
        run = subprocess.run([LIRVO, "--mcp"], input=(rpc("ping", 7) + "\n").encode(), capture_output=True,
                             timeout=60, env=dict(os.environ, LIRVO_MCP_PORT_FILE=port_file))
        expect_equal(run.stdout.decode(), '{"jsonrpc":"2.0","id":7,"result":{}}\n', f"port file naming {what}")
    server.shutdown()

    # A client that closed its end of standard output ends the bridge with code 1, not a signal.
    host = Host(port_file)
    read_end, write_end = os.pipe()
    os.close(read_end)
    process = subprocess.Popen([LIRVO, "--mcp"], stdin=subprocess.PIPE, stdout=write_end,
                               env=dict(os.environ, LIRVO_MCP_PORT_FILE=port_file))
    os.close(write_end)
    process.stdin.write((rpc("ping") + "\n").encode())
    process.stdin.flush()
    expect_equal(process.wait(timeout=30), 1, "bridge with a closed standard output")
    process.stdin.close()
    expect_equal(host.quit(), 0, "host exit")


def scenario_sdk(folder):
    # A new user's setup: the port file where the home folder puts it, found by a client that passes
    # the bridge no environment of its own.
    home = os.path.join(folder, "home")
    os.mkdir(home)
    host = Host("", extra_env={"HOME": home, "XDG_CONFIG_HOME": ""})
    check(os.path.exists(os.path.join(home, ".config", "lirvo", "mcp.json")), "the port file in the per-user folder")
    run = subprocess.run(["node", os.path.join(NODE_DIR, "sdk_http_client.mjs"), host.url], capture_output=True,
                         timeout=120)
    check(run.returncode == 0, f"sdk client: {run.stdout.decode()} {run.stderr.decode()}")
    if run.returncode == 0:
        seen = json.loads(run.stdout)
        expect_equal(len(seen["tools"]), 7, "tools listed")
        expect_equal(seen["echo"], "hi", "echo")
        expect_equal(seen["item"], "item 7", "template read")
        expect_equal(seen["prompt"], "Hello, Ann!", "prompt")
        expect_equal(seen["afterTerminate"], 404, "a terminated session")
        expect_equal(seen["concurrent"], {"wrong": 0, "calls": 1600, "sessions": 8}, "8 clients at once")
    inspector = subprocess.run(["node", os.path.join(NODE_DIR, "inspector.mjs"), host.url, "--transport", "http",
                                "--method", "tools/call", "--tool-name", "echo", "--tool-arg", "text=via inspector"],
                               capture_output=True, timeout=120)
    check(inspector.returncode == 0 and b"via inspector" in inspector.stdout,
          f"inspector call: {inspector.stdout.decode()} {inspector.stderr.decode()}")
    listed = subprocess.run(["node", os.path.join(NODE_DIR, "inspector.mjs"), host.url, "--transport", "http",
                             "--method", "tools/list"], capture_output=True, timeout=120)
    check(listed.returncode == 0 and len(json.loads(listed.stdout or b"{}").get("tools", [])) == 7,
          f"inspector list: {listed.stdout.decode()} {listed.stderr.decode()}")

    # The SDK's stdio client starting `lirvo --mcp` beside the running host reaches the host's tools.
    env = {k: v for k, v in os.environ.items() if k != "LIRVO_MCP_PORT_FILE"}
    run = subprocess.run(["node", os.path.join(NODE_DIR, "sdk_client.mjs"), "host", LIRVO, "--mcp"], capture_output=True,
                         timeout=120, env=dict(env, HOME=home))
    check(run.returncode == 0, f"stdio client through the bridge: {run.stderr.decode()}")
    if run.returncode == 0:
        seen = json.loads(run.stdout)
        expect_equal(len(seen["tools"]), 7, "tools through the bridge")
        expect_equal(seen["echo"]["content"][0]["text"], "hi", "echo through the bridge")
        expect_equal(seen["exit"]["code"], 0, "bridge exit code")
    expect_equal(host.quit(), 0, "host exit")


# What the endpoint cannot do by design: it opens no server-to-client streams (progress, logging,
# sampling, elicitation, subscriptions) and the test registry has no audio or embedded resources.
CONFORMANCE_FAILING_BY_DESIGN = {
    "tools-call-audio", "tools-call-embedded-resource", "tools-call-mixed-content", "tools-call-with-logging",
    "tools-call-with-progress", "tools-call-sampling", "tools-call-elicitation", "elicitation-sep1034-defaults",
    "elicitation-sep1330-enums", "resources-subscribe", "resources-unsubscribe", "prompts-get-embedded-resource",
    "prompts-get-with-image",
}
CONFORMANCE_SUMMARY = re.compile(r"^([\u2713\u2717]) (\S+): (\d+) passed, (\d+) failed", re.MULTILINE)


def scenario_conformance(folder):
    host = Host(os.path.join(folder, "mcp.json"), arguments=["--conformance"])
    suite = os.path.join(NODE_DIR, "node_modules", "@modelcontextprotocol", "conformance", "dist", "index.js")
    results = {}
    for extra in ([], ["--scenario", "json-schema-2020-12"]):
        run = subprocess.run(["node", suite, "server", "--url", host.url] + extra, capture_output=True, timeout=240,
                             cwd=NODE_DIR)
        output = run.stdout.decode("utf-8", "replace")
        if extra:
            check("0 failed" in output, f"json-schema-2020-12: {output[-2000:]}")
            results["json-schema-2020-12"] = "0 failed" in output
        for mark, name, _, failed in CONFORMANCE_SUMMARY.findall(output):
            results[name] = mark == "\u2713" and failed == "0"
    for name in ["server-initialize", "logging-set-level", "ping", "completion-complete", "tools-list",
                 "tools-call-simple-text", "tools-call-image", "tools-call-error", "resources-list",
                 "resources-read-text", "resources-read-binary", "resources-templates-read", "prompts-list",
                 "prompts-get-simple", "prompts-get-with-args", "dns-rebinding-protection"]:
        check(name in results, f"conformance scenario {name} did not run")
    for name, passed in results.items():
        check(passed or name in CONFORMANCE_FAILING_BY_DESIGN, f"conformance scenario {name} failed")
    expect_equal(host.quit(), 0, "host exit")


def scenario_conformance_editor(folder):
    # The editor's own tools, resources and prompts, listed as the outside suite expects them.
    host = Host(os.path.join(folder, "mcp.json"), arguments=["--editor"])
    suite = os.path.join(NODE_DIR, "node_modules", "@modelcontextprotocol", "conformance", "dist", "index.js")
    for name in ["tools-list", "resources-list", "prompts-list"]:
        run = subprocess.run(["node", suite, "server", "--url", host.url, "--scenario", name], capture_output=True,
                             timeout=240, cwd=NODE_DIR)
        output = run.stdout.decode("utf-8", "replace")
        # One scenario ends with its own tally instead of the summary lines.
        tally = re.search(r"^Passed: (\d+)/(\d+), (\d+) failed", output, re.MULTILINE)
        passed = tally is not None and tally.group(1) == tally.group(2) != "0" and tally.group(3) == "0"
        check(passed, f"conformance scenario {name} against the editor: {output[-2000:]}")
    expect_equal(host.quit(), 0, "host exit")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def raw_exchange(port, data):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(data)
            s.shutdown(socket.SHUT_WR)
            while s.recv(65536):
                pass
    except OSError:
        pass


def scenario_robust(folder):
    # A small quarantine, so that what the sanitizer holds back does not pass for a leak.
    asan = (os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=4").lstrip(":")
    host = Host(os.path.join(folder, "mcp.json"), extra_env={"ASAN_OPTIONS": asan})
    session = host.open_session()
    stop = threading.Event()
    results = {"wrong": 0, "calls": 0}

    def client():
        connection = http.client.HTTPConnection("127.0.0.1", host.port, timeout=30)
        n = 0
        while not stop.is_set():
            n += 1
            body = call_tool("echo", {"text": f"call {n}"}, n)
            connection.request("POST", "/mcp?token=" + host.token, body,
                               {"Content-Type": "application/json", "Mcp-Session-Id": session})
            response = connection.getresponse()
            text = response.read()
            if response.status != 200 or echo_text(json.loads(text)) != f"call {n}":
                results["wrong"] += 1
            results["calls"] += 1
            time.sleep(0.02)
        connection.close()

    caller = threading.Thread(target=client)
    caller.start()
    rng = random.Random(7)

    def flood(kind, count):
        for i in range(count):
            if kind == "bytes":
                raw_exchange(host.port, bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 2000))))
            elif kind == "nested":
                host.post("[" * 5000 + "]" * 5000)
            elif kind == "batch":
                host.post("[" + ",".join([json.dumps({"jsonrpc": "2.0", "method": "notifications/x"})] * 100000) + "]")
            elif kind == "session":
                host.post(rpc("ping"), headers={"Mcp-Session-Id": "%032x" % rng.getrandbits(128)})
            elif kind == "origin":
                host.post(rpc("ping"), headers={"Origin": f"http://site{i}.example"})
            elif kind == "initialize":
                host.post(initialize())

    plan = [("bytes", 1000), ("nested", 200), ("batch", 2), ("session", 1000), ("origin", 1000), ("initialize", 5000)]

    def round_of_floods():
        threads = [threading.Thread(target=flood, args=step) for step in plan]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    # The first round fills the session table and the allocator's pools; the second must not grow them.
    round_of_floods()
    baseline = rss_kib(host.process.pid)
    round_of_floods()
    grown = rss_kib(host.process.pid) - baseline
    stop.set()
    caller.join()
    expect_equal(results["wrong"], 0, f"echo answers wrong of {results['calls']}")
    check(results["calls"] > 50, f"only {results['calls']} echo calls")
    check(grown < 32 * 1024, f"memory grew by {grown} KiB")
    expect_equal(host.quit(), 0, "host exit")


def main():
    global HOST, LIRVO, NODE_DIR
    scenario, HOST, LIRVO, NODE_DIR = sys.argv[1], *map(os.path.abspath, sys.argv[2:5])
    with tempfile.TemporaryDirectory(prefix="lirvo-mcp-http-") as folder:
        try:
            globals()["scenario_" + scenario](folder)
        except Exception as error:  # a broken exchange is a failure to report, not a crash of the script
            FAILURES.append(f"{type(error).__name__}: {error}")
    for failure in dict.fromkeys(FAILURES):  # a repeated fault once
        print(failure)
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
