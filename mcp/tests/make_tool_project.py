#!/usr/bin/env python3
"""Writes a small project for the end-to-end tool test: two sequences, each with a linked video and audio
pair on V1/A1 followed by a second pair, the cut between the two video clips carrying a cross dissolve.

Usage: make_tool_project.py OUT.lirvo
"""

import json
import sys


def track(track_id, name, clips):
    return {"id": track_id, "name": name, "muted": False, "solo": False, "locked": False, "targeted": True,
            "syncLock": True, "height": 0, "clips": clips}


def clip(clip_id, kind, start, dur, link, media=1, tin=None):
    record = {"id": clip_id, "kind": kind, "media": media, "name": "take.mov", "start": start, "dur": dur,
              "in": start / 30.0, "speed": 1.0, "srcLen": 60.0, "link": link, "enabled": True,
              "colour": 4280312000, "effects": []}
    if tin:
        record["tin"] = tin
    return record


def sequence(sequence_id, name):
    dissolve = {"type": "Cross Dissolve", "dur": 10}
    video = [clip(7, "video", 0, 90, 1), clip(9, "video", 90, 90, 2, tin=dissolve)]
    audio = [clip(8, "audio", 0, 90, 1), clip(10, "audio", 90, 90, 2)]
    return {"id": sequence_id, "multicam": False, "name": name, "width": 1920, "height": 1080, "fps": 30.0,
            "audioRate": 48000, "nextId": 11, "in": -1, "out": -1, "srcV": 0, "srcA": 0,
            "video": [track(1, "V1", video), track(2, "V2", []), track(3, "V3", [])],
            "audio": [track(4, "A1", audio), track(5, "A2", []), track(6, "A3", [])],
            "markers": [], "captions": []}


def main():
    project = {
        "app": "Lirvo", "version": 1,
        "media": [{"id": 1, "path": "/nonexistent/take.mov", "name": "take.mov", "kind": "video", "width": 1920,
                   "height": 1080, "duration": 60.0, "fps": 30.0, "hasVideo": True, "hasAudio": True}],
        "sequence": sequence(1, "Main"),
        "sequences": [sequence(2, "Alternate")],
    }
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        json.dump(project, out, indent=2)


if __name__ == "__main__":
    main()
