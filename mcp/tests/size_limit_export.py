"""Exports through `lirvo --mcp` run under a file-size limit of the user's (prlimit --fsize, as `ulimit -f`
sets it) that the movie and its mixed sound both pass: one movie with sound, one without, and a WAV.

usage: size_limit_export.py LIRVO FOLDER LIMIT_BYTES
Prints one JSON object: each export's last status and whether a file was left at its path; the C++ test
judges it.
"""
import json
import os
import sys

from damaged_media_export import Client


def main():
    lirvo, folder, limit = sys.argv[1], sys.argv[2], sys.argv[3]
    client = Client(lirvo, ["prlimit", "--fsize=" + limit, "--"])
    seen = {}
    try:
        client.call("set_sequence_settings", {"width": 320, "height": 240})
        client.call("add_color_matte", {"duration_frames": 30})
        exports = {"with sound": {"format": "h264_mp4"},
                   "silent": {"format": "h264_mp4", "include_audio": False},
                   "wav": {"format": "wav"}}
        for name, arguments in exports.items():
            path = os.path.join(folder, name.replace(" ", "-") + (".wav" if arguments["format"] == "wav" else ".mp4"))
            failed, text = client.call("export_video", dict(arguments, path=path))
            seen[name] = {"queued": not failed, "status": client.last_export(120.0) if not failed else text,
                          "left": os.path.exists(path)}
    finally:
        seen["exit"] = client.finish()
    print(json.dumps(seen))


if __name__ == "__main__":
    main()
