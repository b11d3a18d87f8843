"""An independent model of the transcript's wrapping, checked against the lines the program made.

Reads the JSON file named on the command line: per font the glyph of each code point, each glyph's advance
and each kerning pair as float32 values (hexadecimal), and the cases (text, width, font, lines). Widths are
summed in float32 in the order the font sums them. Prints the first cases that differ and exits 1 when any
does.

The rules: paragraphs at line feeds (an empty one is an empty line); words at single spaces, so runs of
spaces survive; a word joins the line when the line is empty or the joined line fits, else the line is
output and the word starts the next. While the line is wider than the width and at least two bytes long,
its longest start of whole characters that fits, short of the whole line, is cut off as a line, and at
least its first character. (Counting bytes down and backing off to a lead byte gives the same start, since
every advance is positive.) At the end of a paragraph a non-empty line is output.
"""

import json
import sys

import numpy as np


def load_font(table):
    glyph = {int(k): v for k, v in table["glyphs"].items()}
    advance = {int(k): np.float32(float.fromhex(v)) for k, v in table["advances"].items()}
    kerning = {}
    for k, v in table["kerning"].items():
        left, right = k.split(",")
        kerning[(int(left), int(right))] = np.float32(float.fromhex(v))
    return glyph, advance, kerning


def prefix_widths(text, font):
    """The width of every start of `text`: entry i is the width of its first i + 1 characters."""
    glyph, advance, kerning = font
    x = np.float32(0)
    previous = None
    out = []
    for ch in text:
        g = glyph[ord(ch)]
        if previous:
            x = np.float32(x + kerning.get((previous, g), np.float32(0)))
        x = np.float32(x + advance[g])
        out.append(x)
        previous = g
    return out


def width(text, font):
    widths = prefix_widths(text, font)
    return widths[-1] if widths else np.float32(0)


def wrap(text, ww, font):
    ww = np.float32(ww)
    lines = []
    for paragraph in text.split("\n"):
        if paragraph == "":
            lines.append("")
            continue
        line = ""
        empty = True
        for word in paragraph.split(" "):
            candidate = word if empty else line + " " + word
            if empty or width(candidate, font) <= ww:
                line = candidate
            else:
                lines.append(line)
                line = word
            empty = False
            while len(line.encode("utf-8")) >= 2:
                starts = prefix_widths(line, font)
                if starts[-1] <= ww:
                    break
                n = len(line) - 1
                while n >= 1 and starts[n - 1] > ww:
                    n -= 1
                n = max(n, 1)
                lines.append(line[:n])
                line = line[n:]
        if line != "":
            lines.append(line)
    return lines


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        data = json.load(f)
    fonts = [load_font(t) for t in data["fonts"]]
    failures = 0
    for i, case in enumerate(data["cases"]):
        expected = wrap(case["text"], case["width"], fonts[case["font"]])
        if expected != case["lines"]:
            failures += 1
            if failures <= 3:
                print(f"case {i} at {case['width']}: {case['text']!r}\n model {expected!r}\n lines {case['lines']!r}")
    print(f"{len(data['cases'])} cases, {failures} differ")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
