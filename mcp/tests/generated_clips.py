"""Adds a colour matte of a set length over a user's clip through `lirvo --mcp`, the way an agent would, and
prints what the call answered and the timeline afterwards.

usage: generated_clips.py LIRVO FOLDER
Prints one JSON object; the C++ test judges it.
"""
import json
import os
import sys

from stdio_framing import Server


def track(track_id, name, clips):
    return {"id": track_id, "name": name, "muted": False, "solo": False, "locked": False, "targeted": True,
            "syncLock": True, "height": 0, "clips": clips}


def clip(clip_id, kind):
    return {"id": clip_id, "kind": kind, "media": 1, "name": "take.mov", "start": 0, "dur": 300, "in": 0.0,
            "speed": 1.0, "srcLen": 10.0, "link": 1, "enabled": True, "colour": 4280312000, "effects": []}


def write_project(path):
    """One linked 300-frame picture and sound pair on V1 and A1."""
    sequence = {"id": 1, "multicam": False, "name": "Main", "width": 1920, "height": 1080, "fps": 30.0,
                "audioRate": 48000, "nextId": 9, "in": -1, "out": -1, "srcV": 0, "srcA": 0,
                "video": [track(1, "V1", [clip(7, "video")]), track(2, "V2", []), track(3, "V3", [])],
                "audio": [track(4, "A1", [clip(8, "audio")]), track(5, "A2", []), track(6, "A3", [])],
                "markers": [], "captions": []}
    project = {"app": "Lirvo", "version": 1,
               "media": [{"id": 1, "path": "/nonexistent/take.mov", "name": "take.mov", "kind": "video",
                          "width": 1920, "height": 1080, "duration": 10.0, "fps": 30.0, "hasVideo": True,
                          "hasAudio": True}],
               "sequence": sequence, "sequences": []}
    with open(path, "w", encoding="utf-8") as out:
        json.dump(project, out)


def main():
    lirvo, folder = sys.argv[1], sys.argv[2]
    project = os.path.join(folder, "matte.lirvo")
    write_project(project)
    server = Server([lirvo, "--mcp", project])
    server.open_session("generated-clips")
    seen = {"matte": server.call_tool("add_color_matte", {"at": 30, "duration_frames": 20})}
    tracks = server.call_tool("get_timeline", {})["structuredContent"]["tracks"]
    seen["tracks"] = {t["track"]: [[c["id"], c["start"], c["duration"]] for c in t["clips"]] for t in tracks}
    # The project's media is a name only, so the exit code tells of that, not of the edit.
    server.finish()
    print(json.dumps(seen))


if __name__ == "__main__":
    main()
