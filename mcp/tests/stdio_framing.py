"""Talks to an MCP server over real pipes, the way a client process would, and prints what came back.

usage: stdio_framing.py framing|busy|arguments|locks|values SERVER
Prints one JSON object; the C++ test judges it.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

from process_lines import LineReader

HERE = os.path.dirname(os.path.abspath(__file__))


def ping(request_id):
    return json.dumps({"jsonrpc": "2.0", "id": request_id, "method": "ping"}, separators=(",", ":")).encode()


class Server:
    def __init__(self, command, env=None):
        # Settings and state folders of its own: "lirvo --mcp" would otherwise forward to whatever editor the
        # user's mcp.json names (another test's, or a person's), and answer with that editor's replies.
        self.home = tempfile.TemporaryDirectory()
        env = dict(env if env is not None else os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
            env[name] = os.path.join(self.home.name, name.lower())
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.output = LineReader(self.process.stdout)

    def send(self, data):
        os.write(self.process.stdin.fileno(), data)

    def line(self, timeout=20.0):
        return self.output.line(timeout)

    def open_session(self, client_name):
        """Initializes the session, as a client does before its first tool call."""
        self.send(json.dumps({"jsonrpc": "2.0", "id": 0, "method": "initialize",
                              "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                                         "clientInfo": {"name": client_name, "version": "1"}}}).encode() + b"\n")
        self.line()
        self.send(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
        self.calls = 0

    def call_tool(self, name, args):
        """The result of one tools/call."""
        self.calls += 1
        message = {"jsonrpc": "2.0", "id": self.calls, "method": "tools/call",
                   "params": {"name": name, "arguments": args}}
        self.send(json.dumps(message, separators=(",", ":")).encode() + b"\n")
        return json.loads(self.line())["result"]

    def finish(self):
        """Closes the input; the exit code and whatever was still written."""
        self.process.stdin.close()
        rest = self.output.pending + self.process.stdout.read()
        return self.process.wait(timeout=20), rest.decode()


def framing(command):
    server = Server(command)
    seen = {}
    server.send(ping(1)[:-1] + b"}\r\n")
    seen["crlf"] = server.line()
    server.send(b"   \t\n\n\t\r\n" + ping(2) + b"\n")
    seen["after blank lines"] = server.line()
    server.send(ping(3) + b"\n" + ping(4) + b"\n")
    seen["one write"] = [server.line(), server.line()]
    message = ping(5)
    server.send(message[:10])
    time.sleep(0.1)
    server.send(message[10:20])
    seen["nothing before the line feed"] = server.line(timeout=0.3)
    server.send(message[20:] + b"\n")
    seen["split"] = server.line()
    server.send(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n' + ping(6) + b"\n")
    seen["after a notification"] = server.line()
    server.send(b"{not json\n")
    seen["not json"] = server.line()
    server.send(ping(7))
    seen["exit"], seen["after the end"] = server.finish()
    return seen


def busy(command):
    env = dict(os.environ, LIRVO_MCP_BUSY_MS="1000")
    server = Server(command, env)
    block = b'{"jsonrpc":"2.0","id":"b","method":"tools/call","params":{"name":"block_message_thread","arguments":{"ms":1500}}}\n'
    rounds = {
        "request": ping(2) + b"\n",
        "batch": b"[" + ping(3) + b"]\n",
        "notification": b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n',
    }
    seen = {}
    for name, first in rounds.items():
        server.send(block)
        server.line()
        started = time.monotonic()
        server.send(first + ping("next") + b"\n")
        busy_line = server.line()
        busy_at = time.monotonic() - started
        next_line = server.line()
        seen[name] = {"busy": busy_line, "next": next_line, "busyAfter": busy_at,
                      "nextAfter": time.monotonic() - started}
    seen["exit"], seen["after the end"] = server.finish()
    return seen


def client(server, name):
    """Opens a session; a function that calls a tool and returns the whole answer."""
    calls = iter(range(1, 1000))

    def request(method, params):
        server.send(json.dumps({"jsonrpc": "2.0", "id": next(calls), "method": method, "params": params},
                               separators=(",", ":")).encode() + b"\n")
        return json.loads(server.line())

    request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                           "clientInfo": {"name": name, "version": "1"}})
    server.send(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
    return lambda tool, args: request("tools/call", {"name": tool, "arguments": args})


def arguments(command):
    """Tool calls with values that cannot be read and with values sent as text, then the track they were
    aimed at as the timeline shows it."""
    server = Server(command)
    call = client(server, "arguments")
    seen = {
        "quiet": call("set_track", {"track": "A1", "volume_db": -6}),
        "loud": call("set_track", {"track": "A1", "volume_db": "loud", "muted": "yes"}),
        "as text": call("set_track", {"track": "A1", "pan": "-6.5", "solo": "true"}),
        "in after out": call("set_in_out", {"in": 90, "out": 30}),
        "unknown": call("set_track", {"track": "A1", "volume": 3}),
    }
    timeline = call("get_timeline", {})
    seen["A1"] = next(track for track in timeline["result"]["structuredContent"]["tracks"] if track["track"] == "A1")
    seen["in_out"] = call("set_in_out", {})
    seen["exit"], _ = server.finish()
    return seen


def locks(command):
    """With V1 locked, calls that would change its clips (7 and 9, 7 linked to 8 on A1), and the timeline
    read back before and after them."""
    with tempfile.TemporaryDirectory() as folder:
        project = os.path.join(folder, "locks.lirvo")
        subprocess.run([sys.executable, os.path.join(HERE, "make_tool_project.py"), project], check=True)
        server = Server(command)
        call = client(server, "locks")
        # The project's media is offline, which the answer says; its clips are there all the same.
        call("open_project", {"path": project})
        seen = {"lock": call("set_track", {"track": "V1", "locked": True})}

        def timeline():
            return call("get_timeline", {})["result"]["structuredContent"]

        seen["before"] = timeline()
        seen["clips on V1"] = len(next(t for t in seen["before"]["tracks"] if t["track"] == "V1")["clips"])
        seen["calls"] = {
            "delete_clips": call("delete_clips", {"clip_ids": [8]}),
            "trim_clip": call("trim_clip", {"clip_id": 9, "edge": "start", "delta_frames": 10, "ripple": True}),
            "split_clip": call("split_clip", {"clip_id": 7, "at": 45}),
            "set_clip_speed": call("set_clip_speed", {"clip_ids": [9], "speed_percent": 50}),
        }
        seen["after"] = timeline()
        seen["exit"], _ = server.finish()
    return seen


def values(command):
    """Frames sent as text and an index with a fraction, then what the editor made of them: a text of digits
    is that frame, a timecode out of range and a fraction are refused, and the effects stay as they were."""
    server = Server(command)
    answer = client(server, "values")

    def call(name, args):
        return answer(name, args)["result"]

    seen = {
        "playhead": call("set_playhead", {"frame": "150"}),
        "in_out": call("set_in_out", {"in": "100", "out": "150"}),
        "frames past the rate": call("set_in_out", {"in": "00:00:00:45"}),
    }
    seen["in_out after"] = call("set_in_out", {})
    title = call("add_title", {"text": "Values", "at": 0})["structuredContent"]["id"]
    for effect in ("Gaussian Blur", "Invert"):
        call("add_effect", {"clip_id": title, "effect": effect})
    seen["fraction"] = call("remove_effect", {"clip_id": title, "effect": 2.5})
    clip = call("get_clip", {"clip_id": title})["structuredContent"]
    seen["effects"] = [effect["name"] for effect in clip["effects"]]
    seen["exit"], _ = server.finish()
    return seen


if __name__ == "__main__":
    scenario, command = sys.argv[1], sys.argv[2:]
    print(json.dumps({"framing": framing, "busy": busy, "arguments": arguments, "locks": locks,
                      "values": values}[scenario](command)))
