"""Judges golden pictures of text editors and alert windows, read by PIL, without the code that drew them.

  judge_pictures.py editor PNG W H MULTILINE WRAP TEXT-HEX MASK CARET ANCHOR FOCUSED PLACEHOLDER-HEX COLOURS
      COLOURS: background, text, highlight and placeholder as hex ARGB, comma-separated. The editor fills a
      picture of W x H on the box face at 20 px with the default border and indents. Its lines, scroll, glyph
      boxes, selection and caret come from the key model's layout; each pixel strictly inside a glyph box must
      be the text colour, each pixel clear of every edge the background, the selection or the caret; pixels
      on an edge (antialiased, or grown by the renderer's emboldening) are left out.
  judge_pictures.py alert PNG W H BACKGROUND X Y BW BH ICON SKIP
      SKIP: rectangles x:y:w:h, comma-separated, that hold text or controls. cairo draws the window's
      background, the 0x80000000 overlay, the box's shadow, body and outline and the icon's circle; each
      channel of every other pixel must lie, within 2 levels, in the range of cairo's pixels at most 2 px
      away: flat areas agree, and edges lie within 2 px of cairo's.

Prints the number of pixels that disagree, and the first few on stderr. Imported, it offers the alert
box as cairo draws it (draw_alert_box).
"""
import math
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from text_editor_keys import box_advance, box_positions, lay_out  # noqa: E402

misses = []


def argb(h):
    v = int(h, 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24)


def over(top, below):
    a = top[3] / 255
    return tuple(top[i] * a + below[i] * (1 - a) for i in range(3)) + (255,)


def expect(pixels, x, y, want, what):
    got = pixels[x, y]
    if any(abs(got[i] - want[i]) > 2 for i in range(3)) or got[3] != 255:
        misses.append("%d,%d %s: %s, wanted %s" % (x, y, what, got, tuple(round(c) for c in want)))


def judge_editor(args):
    path, w, h, multiline, wrap, text_hex, mask, caret, anchor, focused, placeholder_hex, colours = args
    w, h, multiline, wrap = int(w), int(h), multiline == "1", wrap == "1"
    mask, caret, anchor, focused = int(mask), int(caret), int(anchor), focused == "1"
    text = bytes.fromhex(text_hex).decode("utf-8") if text_hex != "-" else ""
    placeholder = bytes.fromhex(placeholder_hex).decode("utf-8") if placeholder_hex != "-" else ""
    background, ink, highlight, placeholder_colour = (argb(c) for c in colours.split(","))
    pixels = Image.open(path).convert("RGBA").load()

    left, top, wt, ht, line_height, ascent = 5, 4, w - 10, h - 8, 20, 15
    display = chr(mask) * len(text) if mask else text
    lines = lay_out(display, multiline, wrap, wt)
    index = max([0] + [j for j in range(1, len(lines)) if lines[j].start <= caret])
    line = lines[index]
    cx = line.xs[max(0, min(caret - line.start, len(line.xs) - 1))]
    scroll_x = 0.0
    if not (multiline and wrap):
        if cx - scroll_x > wt - 2:
            scroll_x = cx - wt + 2
        if cx < scroll_x:
            scroll_x = max(0.0, cx - 0.3 * wt)
    offset = 0 if multiline else max(0, (ht - line_height) / 2)

    boxes, fills = [], []  # boxes: (x0, y0, x1, y1, colour); fills: (x0, y0, x1, y1, colour)
    def glyphs(s, xs, x, baseline, colour):
        for j, c in enumerate(s):
            if c not in " \t\n":
                gx = x + xs[j]
                tall = 10 if "a" <= c <= "z" else 14
                boxes.append((gx + 1, baseline - tall, gx + box_advance(c) - 1, baseline, colour))

    if not text and not focused and placeholder:
        glyphs(placeholder, box_positions(placeholder), left, top + (ht - line_height) / 2 + ascent, placeholder_colour)
    s, e = min(anchor, caret), max(anchor, caret)
    for k, ln in enumerate(lines):
        y = top + k * line_height + offset
        if s < e and ln.end >= s and ln.start <= e:
            x1 = ln.xs[max(s, ln.start) - ln.start]
            x2 = ln.xs[min(e, ln.end) - ln.start]
            shade = over((highlight[0], highlight[1], highlight[2], highlight[3] * (1 if focused else 0.5)), background)
            fills.append((left + x1 - scroll_x, y, left + x1 - scroll_x + max(x2 - x1, 2), y + line_height, shade))
        glyphs(display[ln.start:ln.end], ln.xs, left - scroll_x, y + ascent, ink)
    caret_box = None
    if focused:
        y = top + index * line_height + offset
        caret_box = (left + cx - scroll_x, y, left + cx - scroll_x + 1.5, y + line_height)

    def inside(r, px, py, grow):
        return r[0] - grow <= px <= r[2] + grow and r[1] - grow <= py <= r[3] + grow

    # The outline and its rounded corners take the outer 3 pixels; the text is clipped inside the border.
    for y in range(3, h - 3):
        for x in range(3, w - 3):
            px, py = x + 0.5, y + 0.5
            if caret_box and inside(caret_box, px, py, 1):
                if caret_box[0] <= x and x + 1 <= caret_box[2] and caret_box[1] <= y and y + 1 <= caret_box[3]:
                    expect(pixels, x, y, ink, "caret")
                continue
            glyph = next((b for b in boxes if inside(b, px, py, -1)), None)
            if glyph:
                expect(pixels, x, y, glyph[4], "glyph")
                continue
            if any(inside(b, px, py, 1.5) for b in boxes):
                continue
            fill = next((f for f in fills if inside(f, px, py, 0)), None)
            if any(inside(f, px, py, 1) and not inside(f, px, py, -1) for f in fills):
                continue
            expect(pixels, x, y, fill[4] if fill else background, "selection" if fill else "background")


def draw_alert_box(cr, bx, by, bw, bh, icon):
    """The box of an alert at (bx, by, bw, bh) as cairo draws it: shadow, body, outline, icon circle."""

    def colour(c):
        a = argb(c)
        cr.set_source_rgba(a[0] / 255, a[1] / 255, a[2] / 255, a[3] / 255)

    def rounded(x, y, rw, rh, r):
        r = min(r, rw / 2, rh / 2)
        cr.new_sub_path()
        cr.arc(x + rw - r, y + r, r, -math.pi / 2, 0)
        cr.arc(x + rw - r, y + rh - r, r, 0, math.pi / 2)
        cr.arc(x + r, y + rh - r, r, math.pi / 2, math.pi)
        cr.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
        cr.close_path()

    colour("60000000"); rounded(bx - 2, by + 2, bw + 4, bh + 4, 10); cr.fill()
    colour("FF24262D"); rounded(bx, by, bw, bh, 8); cr.fill()
    colour("FF3D414B"); cr.set_line_width(1.0); rounded(bx + 0.5, by + 0.5, bw - 1, bh - 1, 8); cr.stroke()
    if icon:
        colour({1: "FF4F8CFF", 2: "FFF5A524", 3: "FF3CCF91"}[icon])
        cr.arc(bx + 24 + 11, by + 20 + 11, 11, 0, 2 * math.pi); cr.fill()


def judge_alert(args):
    import cairo

    path, w, h, background, bx, by, bw, bh, icon, skip = args
    w, h, bx, by, bw, bh, icon = int(w), int(h), int(bx), int(by), int(bw), int(bh), int(icon)
    skips = [tuple(int(v) for v in r.split(":")) for r in skip.split(",") if r]
    pixels = Image.open(path).convert("RGBA").load()
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    cr = cairo.Context(surface)
    for c in (background, "80000000"):
        a = argb(c)
        cr.set_source_rgba(a[0] / 255, a[1] / 255, a[2] / 255, a[3] / 255)
        cr.paint()
    draw_alert_box(cr, bx, by, bw, bh, icon)
    if icon:
        skips.append((bx + 24 + 5, by + 20 + 3, 12, 16))  # the icon's glyph
    surface.flush()
    data, stride = bytes(surface.get_data()), surface.get_stride()

    def theirs(x, y):
        b, g, r, a = data[y * stride + x * 4: y * stride + x * 4 + 4]
        return (r, g, b, a)

    for y in range(h):
        for x in range(w):
            if any(sx <= x < sx + sw and sy <= y < sy + sh for sx, sy, sw, sh in skips):
                continue
            ours = pixels[x, y]
            near = [theirs(xx, yy) for yy in range(max(0, y - 2), min(h, y + 3)) for xx in range(max(0, x - 2), min(w, x + 3))]
            # Edges are shaded differently by the two renderers: each channel need only lie within
            # the range that cairo's pixels take around it.
            if any(not min(c[i] for c in near) - 2 <= ours[i] <= max(c[i] for c in near) + 2 for i in range(4)):
                misses.append("%d,%d ours %s, cairo %s" % (x, y, ours, theirs(x, y)))


if __name__ == "__main__":
    (judge_editor if sys.argv[1] == "editor" else judge_alert)(sys.argv[2:])
    for m in misses[:6]:
        sys.stderr.write(m + "\n")
    print(len(misses))
