"""Exports through `lirvo --mcp` a sequence whose movie went bad: removed, cut short or overwritten with
garbage after it was imported, or cut short before (so that it imports, and its later frames cannot be
decoded); or whose movie was only touched, or rewritten as another movie and imported again to bring it up
to date. ffmpeg makes the movies.

usage: damaged_media_export.py LIRVO FOLDER
Prints one JSON object, by case: what export_video answered and the export's last status; the C++ test
judges it.
"""
import json
import os
import subprocess
import sys
import time

from stdio_framing import Server

# Two seconds at 25 fps, the index at the front so that a file cut short still opens.
MOVIE_ARGS = ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-c:v", "libx264", "-g", "10",
              "-pix_fmt", "yuv420p", "-movflags", "+faststart"]


def make_movie(path, args=MOVIE_ARGS):
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + args + [path], check=True)


def touch(path):
    """A new modification time, the bytes as they were: what copy, sync and backup tools do."""
    stat = os.stat(path)
    os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns + 3600 * 10**9))


def rewrite_as_another_movie(path):
    make_movie(path, [arg.replace("160x120", "320x240").replace("duration=2", "duration=1") for arg in MOVIE_ARGS])


def cut_short(path):
    size = os.path.getsize(path)
    os.truncate(path, size * 2 // 5)


def fill_with_garbage(path):
    size = os.path.getsize(path)
    with open(path, "wb") as out:
        out.write(bytes((i * 7919) % 251 for i in range(size)))


class Client:
    def __init__(self, lirvo, launcher=()):
        """`launcher`: a command that starts the editor (prlimit and its options), or none."""
        self.server = Server(list(launcher) + [lirvo, "--mcp"])
        self.next_id = 0
        self.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                    "clientInfo": {"name": "damaged-media", "version": "1"}})
        self.server.send(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')

    def request(self, method, params):
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params}
        self.server.send(json.dumps(message).encode() + b"\n")
        while True:
            line = self.server.line(60.0)
            if line is None:
                raise RuntimeError(f"no answer to {method}")
            answer = json.loads(line)
            if answer.get("id") == self.next_id:
                return answer

    def call(self, tool, arguments):
        """(isError, the result's text)"""
        result = self.request("tools/call", {"name": tool, "arguments": arguments})["result"]
        return bool(result.get("isError")), result["content"][0]["text"]

    def last_export(self, timeout=60.0):
        """The newest export's status once it has ended (or at the time-out)."""
        deadline = time.monotonic() + timeout
        while True:
            exports = json.loads(self.call("get_export_status", {})[1])["exports"]
            last = exports[-1] if exports else None
            if last is None or last["state"] not in ("waiting", "running") or time.monotonic() > deadline:
                return last
            time.sleep(0.1)

    def finish(self):
        return self.server.finish()[0]


def run_case(lirvo, folder, name, damage_before, damage_after, reimport):
    movie = os.path.join(folder, name + ".mp4")
    make_movie(movie)
    if damage_before:
        damage_before(movie)
    client = Client(lirvo)
    try:
        failed, text = client.call("import_media", {"paths": [movie]})
        if failed:
            return {"import": text}
        media_id = json.loads(text)["imported"][0]["id"]
        client.call("add_clip", {"media_id": media_id, "at": 0})
        seen = {"bytes at import": os.path.getsize(movie)}
        if damage_after:
            damage_after(movie)
            seen["bytes now"] = os.path.getsize(movie) if os.path.exists(movie) else 0
        if reimport:
            failed, text = client.call("import_media", {"paths": [movie]})
            seen["reimport"] = {"isError": failed, "answer": json.loads(text)}
        output = os.path.join(folder, name + "-out.mp4")
        failed, text = client.call("export_video", {"path": output})
        seen["export"] = {"isError": failed, "text": text}
        if not failed:
            seen["status"] = client.last_export()
            seen["output exists"] = os.path.exists(output)
        return seen
    finally:
        client.finish()


def main():
    lirvo, folder = sys.argv[1], sys.argv[2]
    cases = {
        "gone": (None, os.remove, False),
        "cut": (None, cut_short, False),
        "garbage": (None, fill_with_garbage, False),
        "cut before import": (cut_short, None, False),
        "whole": (None, None, False),
        "touched": (None, touch, False),
        "rewritten and imported again": (None, rewrite_as_another_movie, True),
    }
    print(json.dumps({name: run_case(lirvo, folder, name.replace(" ", "-"), before, after, reimport)
                      for name, (before, after, reimport) in cases.items()}))


if __name__ == "__main__":
    main()
