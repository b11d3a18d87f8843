"""Calls through `lirvo --mcp` whose answer must be what they did: in and out points set one at a time,
a selection with an unknown id, a track setting a video track has no use for, media removed and put back
by undo, and exports cancelled by the index they were given. Each call's answer is printed beside what the
project shows afterwards.

usage: tool_answers.py LIRVO FOLDER
Prints one JSON object; the C++ test judges it.
"""
import json
import os
import struct
import sys
import time
import wave

from damaged_media_export import Client


def write_tone(path, seconds, rate=8000):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(struct.pack("<h", (i * 37) % 2000 - 1000) for i in range(int(seconds * rate))))


def answer(client, tool, arguments):
    failed, text = client.call(tool, arguments)
    return {"isError": failed, "text": text}


def timeline(client):
    return json.loads(client.call("get_timeline", {})[1])


def media_list(client):
    return json.loads(client.call("list_media", {})[1])


def wait_until_ended(client, index, timeout=120.0):
    deadline = time.monotonic() + timeout
    while True:
        exports = json.loads(client.call("get_export_status", {})[1])["exports"]
        entry = next((e for e in exports if e["index"] == index), None)
        if entry is None or entry["state"] not in ("waiting", "running") or time.monotonic() > deadline:
            return entry
        time.sleep(0.05)


def in_and_out(client):
    seen = {"both": answer(client, "set_in_out", {"in": 10, "out": 50}),
            "in after out": answer(client, "set_in_out", {"in": 90}),
            "out before in": answer(client, "set_in_out", {"out": 5})}
    seen["points"] = json.loads(client.call("set_in_out", {})[1])
    return seen


def removed_and_put_back(client, folder):
    tone = os.path.join(folder, "tone.wav")
    write_tone(tone, 2.0)
    media_id = json.loads(client.call("import_media", {"paths": [tone]})[1])["imported"][0]["id"]
    clips = json.loads(client.call("add_clip", {"media_id": media_id, "at": 0})[1])["clips"]
    clip_id = clips[0]["id"]
    seen = {"selected before": json.loads(client.call("get_project", {})[1])["selected_clip_ids"],
            "unknown id": answer(client, "select_clips", {"clip_ids": [clip_id, 99999]}),
            "selected after": json.loads(client.call("get_project", {})[1])["selected_clip_ids"],
            "video volume": answer(client, "set_track", {"track": "V1", "volume_db": -3}),
            "remove": answer(client, "remove_media", {"media_id": media_id})}
    seen["clips after remove"] = [c["id"] for t in timeline(client)["tracks"] for c in t["clips"]]
    seen["media after remove"] = [m["id"] for m in media_list(client)["media"]]
    seen["undo"] = answer(client, "undo", {})
    seen["media after undo"] = [{"id": m["id"], "offline": m["offline"]} for m in media_list(client)["media"]]
    output = os.path.join(folder, "after-undo.wav")
    exported = answer(client, "export_video", {"path": output, "format": "wav"})
    seen["export after undo"] = exported
    if not exported["isError"]:
        ended = wait_until_ended(client, json.loads(exported["text"])["queue_index"])
        seen["export state"] = ended["state"] if ended else None
    return seen


def cancelled_by_index(client, folder):
    # A long sequence of pictures keeps the first export running while the two behind it wait.
    long_tone = os.path.join(folder, "long.wav")
    write_tone(long_tone, 120.0)
    media_id = json.loads(client.call("import_media", {"paths": [long_tone]})[1])["imported"][0]["id"]
    client.call("add_clip", {"media_id": media_id, "at": 0})
    queued = [answer(client, "export_video", {"path": os.path.join(folder, "frames"), "format": "png_sequence"}),
              answer(client, "export_video", {"path": os.path.join(folder, "b.wav"), "format": "wav"}),
              answer(client, "export_video", {"path": os.path.join(folder, "c.wav"), "format": "wav"})]
    seen = {"queue indexes": [json.loads(q["text"])["queue_index"] if not q["isError"] else q["text"] for q in queued],
            "cancel waiting": answer(client, "cancel_export", {"index": 1}),
            "cancel it again": answer(client, "cancel_export", {"index": 1})}
    exports = json.loads(client.call("get_export_status", {})[1])["exports"]
    seen["after cancel"] = [{"index": e["index"], "output": os.path.basename(e["output"]), "state": e["state"]}
                            for e in exports]
    seen["cancel running"] = answer(client, "cancel_export", {"index": 0})
    wait_until_ended(client, 0)
    last = wait_until_ended(client, 2)
    seen["last state"] = last["state"] if last else None
    seen["cancel ended"] = answer(client, "cancel_export", {"index": 2})
    return seen


def main():
    lirvo, folder = sys.argv[1], sys.argv[2]
    seen = {}
    for name, run in (("in and out", lambda c: in_and_out(c)),
                      ("removed and put back", lambda c: removed_and_put_back(c, folder)),
                      ("cancelled by index", lambda c: cancelled_by_index(c, folder))):
        client = Client(lirvo)
        try:
            seen[name] = run(client)
        finally:
            seen[name + " exit"] = client.finish()
    print(json.dumps(seen))


if __name__ == "__main__":
    main()
