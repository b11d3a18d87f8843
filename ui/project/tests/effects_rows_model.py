"""An independent model of the effects browser's tree.

Each input line is a JSON object: the catalogue ("catalogue": name, category, video, builtIn), the names of
the transition types ("transitions"), the search text, the closed groups and the rows the panel built.
Prints "checked N" and, for the lines marked with a "count" tag, "TAG=rows", or the first difference."""
import json
import sys

TRANSITION_GROUPS = [
    ("at", [("Crossfade", "at/c", [12, 13])]),
    ("vt", [("Dissolve", "vt/d", [1, 9, 11, 2, 3]), ("Slide & Wipe", "vt/s", [5, 6, 4]), ("Zoom & Iris", "vt/z", [7, 8, 10])]),
]


FOLDS = {"\u0130": "i", "\u0131": "i", "\u017f": "s", "\u03c2": "\u03c3"}


def lowered(text):
    # Lower case, with the dotted and dotless i one letter whatever the language.
    return "".join(FOLDS.get(c, c.lower()) for c in text)


def model(case):
    search = lowered(case["search"])
    closed = set(case["collapsed"])
    names = case["transitions"]
    rows = []

    def group(depth, label, key):
        rows.append({"depth": depth, "label": label, "kind": "", "key": key, "isGroup": True})
        return bool(search) or key not in closed

    def entry(name, kind):
        if not search or search in lowered(name):
            rows.append({"depth": 2, "label": name, "kind": kind, "key": "", "isGroup": False})

    def effects(video, heading, prefix):
        if not group(0, heading, prefix):
            return
        listed = [e for e in case["catalogue"] if e["video"] == video and not e["builtIn"]]
        categories = []
        for e in listed:
            if e["category"] not in categories:
                categories.append(e["category"])
        for c in sorted(categories, key=lambda s: s.encode()):
            if group(1, c, prefix + "/" + c):
                for e in listed:
                    if e["category"] == c:
                        entry(e["name"], "effect")

    def transitions(heading, key):
        if group(0, heading, key):
            for label, sub, types in dict(TRANSITION_GROUPS)[key]:
                if group(1, label, sub):
                    for t in types:
                        entry(names[str(t)], "transition")

    effects(False, "Audio Effects", "ae")
    transitions("Audio Transitions", "at")
    effects(True, "Video Effects", "ve")
    transitions("Video Transitions", "vt")
    if not search:
        return rows
    kept = []
    for i, row in enumerate(rows):
        if not row["isGroup"]:
            kept.append(row)
            continue
        j = i + 1
        while j < len(rows) and rows[j]["depth"] > row["depth"]:
            if not rows[j]["isGroup"]:
                kept.append(row)
                break
            j += 1
    return kept


checked = 0
for line in sys.stdin:
    case = json.loads(line)
    expected = model(case)
    if expected != case["rows"]:
        for i, (a, b) in enumerate(zip(expected, case["rows"])):
            if a != b:
                print(f"search {case['search']!r}: row {i} model {a} panel {b}")
                break
        else:
            print(f"search {case['search']!r}: model {len(expected)} rows, panel {len(case['rows'])}")
        sys.exit(1)
    if case.get("count"):
        print(f"{case['count']}={len(expected)}")
    checked += 1
print(f"checked {checked}")
