"""Independent models of the layouts of the shortcut editor and the AI settings window.

Reads the JSON file named on the command line: for each laid-out size what the program placed, and for the
AI window the text widths it measured (the model takes them as given). Prints the first differences and
exits 1 when there is any.
"""

import json
import sys


def trunc_div(a, b):
    """Integer division towards zero, as the program's integers divide."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def shortcuts(case):
    W, H = case["W"], case["H"]
    cw, ch = max(W - 24, 0), max(H - 20, 0)
    th = min(28, ch)
    rw = min(100, cw)
    r = cw - rw - min(cw - rw, 8)
    sw = min(r, 150)
    gap = min(ch - th, 8)
    viewport = [12, 10 + th + gap, cw, max(ch - th - gap - 26, 0)]
    return {
        "reset": [12 + cw - rw, 10, rw, th],
        "showChanged": [12 + r - sw, 10, sw, th],
        "search": [12, 10, (r - sw) - min(r - sw, 8), th],
        "viewport": viewport,
        "listWidth": max(200, viewport[2] - 10),
    }


def component(x, y, w, h):
    """Bounds as a component keeps them: no negative size."""
    return [x, y, max(w, 0), max(h, 0)]


def ai_window(case):
    W, H = case["W"], case["H"]
    items, controls = [], {}
    y = 62

    def heading():
        nonlocal y
        items.append([20, y, W - 40, 18, 1, 0])
        y += 26

    def row(name):
        nonlocal y
        items.append([20, y, 142, 28, 0, 0])
        controls[name] = component(170, y, W - 190, 28)
        y += 36

    def note(indented):
        nonlocal y
        items.append([170, y - 2, W - 190, 30, 0, 1] if indented else [20, y - 2, W - 40, 30, 0, 1])
        y += 34

    w0, w1 = case["tabTextWidths"]
    out = {"tabs": [[20, 9, w0 + 32, 26], [20 + w0 + 32 + 8, 9, w1 + 32, 26]]}
    if case["tab"] == 1:
        heading()
        for name in ("elevenKey", "voice", "speechModel", "language"):
            row(name)
        y += 10
        heading()
        row("service")
        note(True)
        heading()
        note(False)
        heading()
        col = trunc_div(W - 64, 3)
        for i, (name, label) in enumerate(zip(("maxImages", "maxVideos", "maxSpeechCharacters"), case["limitLabelWidths"])):
            x = 20 + i * (col + 12)
            label_w = label + 10
            items.append([x, y, label_w, 28, 0, 0])
            controls[name] = component(x + int(label_w), y, col - int(label_w), 28)
        y += 36
        note(False)
    else:
        heading()
        cw = ((W - 40) - 16) / 3
        out["cards"] = [[20 + i * (cw + 8), y, cw, 62] for i in range(3)]
        y += 84
        heading()
        mw = ((W - 40) - 8) / 2
        out["modes"] = [[20 + j * (mw + 8), y, mw, 30] for j in range(2)]
        y += 44
        if case["mode"] == "local":
            row("command")
            row("extraArgs")
            row("model")
        else:
            row("key")
            row("model")
        note(True)
        y += 6
        heading()
        controls["notes"] = component(20, y, W - 40, 28)
        y += 36
        note(False)
    inner = W - 40 if W > 40 else 0
    band = min(H, 52)
    bh = max(band - 24, 0)
    by = H - band + (band - bh) // 2
    sw = min(inner, 110)
    rest = inner - sw - min(inner - sw, 8)
    kw = min(rest, 90)
    controls["save"] = component(20 + inner - sw, by, sw, bh)
    controls["cancel"] = component(20 + rest - kw, by, kw, bh)
    out["items"] = items
    out["controls"] = controls
    return out


def close(a, b):
    if isinstance(a, (list, tuple)):
        return isinstance(b, (list, tuple)) and len(a) == len(b) and all(close(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return isinstance(b, dict) and a.keys() == b.keys() and all(close(a[k], b[k]) for k in a)
    return abs(a - b) <= 1e-3


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        data = json.load(f)
    failures = 0
    for kind, model in (("shortcuts", shortcuts), ("aiWindow", ai_window)):
        for case in data.get(kind, []):
            expected = model(case)
            seen = {key: case["placed"][key] for key in expected}
            if not close(expected, seen):
                failures += 1
                if failures <= 3:
                    print(f"{kind} {case['W']} x {case['H']} {case.get('tab', '')} {case.get('mode', '')}:"
                          f"\n model  {expected}\n placed {seen}")
        print(f"{kind}: {len(data.get(kind, []))} sizes")
    print(f"{failures} differ")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
