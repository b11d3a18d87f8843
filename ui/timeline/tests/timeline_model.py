"""An independent reading of the timeline's rows, frame mapping, hit tests and snapping.

Reads cases as JSON lines on standard input: each holds a sequence (tracks of clips with their
transitions), the view, the snapping context and points with the answers the program gave. Prints
"ok <count>" when every answer matches, else the first case and point that differ.
"""

import json
import math
import sys

HEADER = 168


def height_of(stored):
    return 46 if stored <= 0 else min(stored, 200)


def rows(case):
    top = 84 if case["captions"] else 58
    y = top - case["vscroll"]
    out = []
    for index in reversed(range(len(case["video"]))):
        h = height_of(case["video"][index]["height"])
        out.append(("video", index, y, h))
        y += h
    y += 6
    for index, track in enumerate(case["audio"]):
        h = height_of(track["height"])
        out.append(("audio", index, y, h))
        y += h
    return out


def x_for(case, frame):
    return (frame - case["scroll"]) * case["ppf"] + HEADER


def row_at(case, y):
    for row in rows(case):
        if row[2] <= y < row[2] + row[3]:
            return row
    return None


def clips_of(case, row):
    return case[row[0]][row[1]]["clips"]


def hit_clip(case, x, y):
    row = row_at(case, int(y))
    if row is None or x < HEADER:
        return [0, 0, False, "video", 0]
    for clip in clips_of(case, row):
        x0 = x_for(case, clip["start"])
        x1 = x_for(case, clip["start"] + clip["dur"])
        if x0 - 2 <= x < x1 + 2:
            zone = min((x1 - x0) / 3, 6)
            if x < x0 + zone:
                return [clip["id"], 0, True, row[0], row[1]]
            if x > x1 - zone:
                return [clip["id"], 1, True, row[0], row[1]]
            return [clip["id"], 0, False, row[0], row[1]]
    return [0, 0, False, row[0], row[1]]


def span(clips, i, edge):
    clip = clips[i]
    start, end = clip["start"], clip["start"] + clip["dur"]
    if edge == 1:
        return end - clip["tout"], end, False
    d = clip["tin"]
    if i > 0 and clips[i - 1]["start"] + clips[i - 1]["dur"] == start:
        # Integer halves, as the frames are whole.
        half = int(d / 2)
        return start - half, start + half, True
    return start, start + d, False


def hit_transition(case, x, y):
    row = row_at(case, int(y))
    if row is None or x < HEADER:
        return [False]
    clips = clips_of(case, row)
    for i, clip in enumerate(clips):
        for edge in (0, 1):
            if (clip["tin"] if edge == 0 else clip["tout"]) <= 0:
                continue
            top, h = row[2] + 1, row[3] - 3
            if y < top or y >= top + h:
                continue
            a, b, centred = span(clips, i, edge)
            x0, x1 = x_for(case, a), x_for(case, b)
            w = x1 - x0
            t = min(max(w * 0.25, 2), 6)
            if x < x0 - t or x > x1 + t:
                continue
            near_start = (edge == 1 or centred) and abs(x - x0) <= t
            near_end = edge == 0 and abs(x - x1) <= t
            if near_start and near_end:
                if abs(x - x0) < abs(x1 - x):
                    near_end = False
                else:
                    near_start = False
            if not near_start and not near_end and not (x0 <= x < x1):
                continue
            if not centred and not near_start and not near_end:
                cut = x0 if edge == 0 else x1
                if abs(x - cut) <= min(w / 3, 6):
                    continue
            cut_frame = clip["start"] if edge == 0 else clip["start"] + clip["dur"]
            return [True, clip["id"], edge, near_start, near_end, centred, cut_frame]
    return [False]


def snap_points(case, excluded):
    points = {0}
    for kind in ("video", "audio"):
        for track in case[kind]:
            for clip in track["clips"]:
                if clip["id"] not in excluded:
                    points.add(clip["start"])
                    points.add(clip["start"] + clip["dur"])
    return sorted(points)


def round_half_away(f):
    return int(math.floor(f + 0.5)) if f >= 0 else -int(math.floor(-f + 0.5))


def snap_frame(case, f):
    result, snapped = round_half_away(f), False
    best = 8 / case["ppf"]
    for c in snap_points(case, set()) + [case["playhead"]]:
        if abs(c - f) < best:
            best, result, snapped = abs(c - f), c, True
    return [result, snapped]


def snap_move(case, proposed, moving):
    candidates = snap_points(case, set(moving)) + [case["playhead"]]
    best = 14 / case["ppf"]
    result, shown, line = proposed, False, 0
    by_id = {c["id"]: c for kind in ("video", "audio") for t in case[kind] for c in t["clips"]}
    for clip_id in moving:
        clip = by_id.get(clip_id)
        if clip is None:
            continue
        for e in (clip["start"], clip["start"] + clip["dur"]):
            for c in candidates:
                x = c - proposed - e
                if abs(x) < best:
                    best, result, shown, line = abs(x), proposed + x, True, c
    return [result, shown, line]


def main():
    count = 0
    for number, text in enumerate(sys.stdin):
        case = json.loads(text)
        if [[r[0], r[1], r[2], r[3]] for r in rows(case)] != case["rows"]:
            print(f"case {number}: rows {rows(case)} against {case['rows']}")
            return
        for point in case["points"]:
            x, y = point["x"], point["y"]
            frame = (x - HEADER) / case["ppf"] + case["scroll"]
            answers = {
                "clip": hit_clip(case, x, y),
                "transition": hit_transition(case, x, y),
                "snap": snap_frame(case, frame),
                "move": snap_move(case, point["proposed"], point["moving"]),
            }
            for key, want in answers.items():
                if want != point[key]:
                    print(f"case {number} point {x},{y} {key}: model {want}, program {point[key]}")
                    return
            count += 1
    print(f"ok {count}")


main()
