"""Calls through `lirvo --mcp` that name a path no file may be written at: empty, relative, with a NUL, a
folder, in a folder that is missing or is a file. The editor runs in a folder of its own, so that whatever
lands where it runs shows; a good path is written too.

usage: output_paths.py LIRVO FOLDER
Prints one JSON object: each call's answer, what the run's folder and the output folder hold afterwards,
and the export queue; the C++ test judges it.
"""
import json
import os
import shutil
import sys

from damaged_media_export import Client

# A folder at the file system's root, which no export may make (the editor may run as root).
ROOT_FOLDER = "/lirvo-test-no-such-folder"


def listing(folder):
    names = []
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            names.append(os.path.relpath(os.path.join(top, name), folder))
    return sorted(names)


def main():
    lirvo, folder = sys.argv[1], sys.argv[2]
    work, out = os.path.join(folder, "work"), os.path.join(folder, "out")
    os.makedirs(work)
    os.makedirs(out)
    with open(os.path.join(out, "notes.txt"), "w") as notes:
        notes.write("a file, not a folder")
    os.chdir(work)  # the editor inherits it
    client = Client(lirvo)
    seen = {}
    try:
        client.call("add_color_matte", {"duration_frames": 30})
        client.call("add_caption", {"start": 0, "end": 10, "text": "hello"})
        calls = {
            "export empty": ("export_video", {"path": ""}),
            "export relative": ("export_video", {"path": "zz"}),
            "export folder": ("export_video", {"path": out + "/"}),
            "export missing folder": ("export_video", {"path": out + "/missing/deeper/m.mp4"}),
            "export under a file": ("export_video", {"path": out + "/notes.txt/m.mp4"}),
            "save relative": ("save_project", {"path": "rel.lirvo"}),
            "save with NUL": ("save_project", {"path": out + "/a\u0000b.lirvo"}),
            "captions missing folder": ("export_captions", {"path": out + "/x/y/c.srt"}),
            "captions at the root": ("export_captions", {"path": ROOT_FOLDER + "/c.srt"}),
            "captions relative": ("export_captions", {"path": "c.srt"}),
            "save": ("save_project", {"path": out + "/good.lirvo"}),
            "captions": ("export_captions", {"path": out + "/good.srt"}),
        }
        answers = {}
        for name, (tool, arguments) in calls.items():
            failed, text = client.call(tool, arguments)
            answers[name] = {"isError": failed, "text": text}
        seen["answers"] = answers
        seen["exports"] = json.loads(client.call("get_export_status", {})[1])["exports"]
        seen["root folder made"] = os.path.exists(ROOT_FOLDER)
        shutil.rmtree(ROOT_FOLDER, ignore_errors=True)  # an editor that made it leaves nothing behind
    finally:
        seen["exit"] = client.finish()
    seen["work"] = listing(work)
    seen["out"] = listing(out)
    print(json.dumps(seen))


if __name__ == "__main__":
    main()
