// The default drawing against a second, independent writing of the same rules in python: the script builds
// every path from the path and colour rules themselves (rounded-rectangle and ellipse handles, arcs, the
// colour rounding), prints each fill and stroke, and the test replays the printout through Graphics so that
// outlines (within 1e-4), stroke thickness, joint and cap, and colours must all agree with what the
// look-and-feel drew.

#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/ComboBox.h"
#include "pelorin/widgets/ImageButton.h"
#include "pelorin/widgets/Label.h"
#include "pelorin/widgets/ProgressBar.h"
#include "pelorin/widgets/ScrollBar.h"
#include "pelorin/widgets/Slider.h"
#include "pelorin/widgets/TabBar.h"
#include "pelorin/widgets/TextEditor.h"
#include "pelorin/widgets/WidgetsLookAndFeel.h"
#include "pelorin/widgets/tests/DrawingComparison.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <memory>
#include <sstream>

using namespace pelorin;
using namespace pelorin::testing;
using lirvo::testing::runPython;

namespace {

// Each input line names an operation and the state it is drawn in; for each the script prints one line
// per fill, stroke or text, then a line "=".
const char* const transcription = R"(
import math, struct, sys

K = 0.5522848
Q = 0.44771522

def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]

def nearest(x):
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)

def tobyte(v):
    return 255 if v > 1 else nearest(max(v, 0.0) * 255)

def channels(c):
    return (c >> 24) & 255, (c >> 16) & 255, (c >> 8) & 255, c & 255

def pack(a, r, g, b):
    return (a << 24) | (r << 16) | (g << 8) | b

def times(c, f):
    a, r, g, b = channels(c)
    return pack(tobyte(a / 255 * f), r, g, b)

def with_alpha(c, alpha):
    a, r, g, b = channels(c)
    return pack(tobyte(alpha), r, g, b)

def each_channel(c, change):
    a, r, g, b = channels(c)
    return pack(a, *[change(v) for v in (r, g, b)])

def brighter(c, amount):
    k = 1 / (1 + max(amount, 0))
    return each_channel(c, lambda v: 255 - nearest((255 - v) * k))

def darker(c, amount):
    k = 1 / (1 + max(amount, 0))
    return each_channel(c, lambda v: nearest(v * k))

def contrasting(c, amount):
    a, r, g, b = channels(c)
    lum = math.sqrt(0.2126 * (r / 255) ** 2 + 0.7152 * (g / 255) ** 2 + 0.0722 * (b / 255) ** 2)
    target = 0 if lum >= 0.5 else 255
    p = min(max(amount, 0), 1)
    return each_channel(c, lambda v: nearest(v + (target - v) * p))

COLOURS = {
    0x1000100: 0xFF2A2D35, 0x1000101: 0xFF4F8CFF, 0x1006501: 0xFFE8E9ED, 0x1006502: 0xFFFFFFFF,
    0x1006503: 0xFF9AA0AB, 0x1000200: 0xFF15171B, 0x1000205: 0xFF3D414B, 0x1000206: 0xFF4F8CFF,
    0x1001200: 0xFF2A2D35, 0x1001300: 0xFFF2F3F5, 0x1001310: 0xFF4F8CFF, 0x1001311: 0xFF4F8CFF,
    0x1001312: 0xFF3D414B, 0x1000400: 0xFF5B606B, 0x1000401: 0x00000000, 0x1005812: 0xFF3D414B,
    0x1005813: 0xFF9AA0AB, 0x1005814: 0xFF4F8CFF, 0x1005815: 0xFFE8E9ED, 0x1001900: 0xFF2A2D35,
    0x1001A00: 0xFF4F8CFF, 0x1000B00: 0xFF2A2D35, 0x1000C00: 0xFF3D414B, 0x1000E00: 0xFF9AA0AB,
    0x1000F00: 0xFF4F8CFF, 0x1000700: 0xFF24262D, 0x1000600: 0xFFE8E9ED, 0x1000601: 0xFF9AA0AB,
    0x1000900: 0xFF4F8CFF, 0x1000800: 0xFFFFFFFF, 0x1003800: 0xFF9AA0AB, 0x1003810: 0xFF2A2D35,
    0x1003820: 0xFF3D414B, 0x1003830: 0xFF333743, 0x1005400: 0xFF3D414B, 0x1005410: 0xFF9AA0AB,
    0x1001B00: 0xF0303340, 0x1001C00: 0xFFE8E9ED, 0x1001C10: 0xFF3D414B, 0x1001800: 0xFF24262D,
    0x1001810: 0xFFE8E9ED, 0x1001820: 0xFF3D414B, 0x1004010: 0xFFE8E9ED, 0x1004013: 0xFFFFFFFF,
    0x1004011: 0x00000000, 0x1004012: 0xFF4F8CFF, 0x1000280: 0x00000000, 0x1000281: 0xFFE8E9ED,
    0x1000282: 0x00000000, 0x1000102: 0xFFE8E9ED, 0x1000103: 0xFFFFFFFF,
}

def colour(i):
    return COLOURS[i]

# --- paths: lists of (kind, numbers...) ---

def rect(x, y, w, h):
    return [('M', x, y), ('L', x + w, y), ('L', x + w, y + h), ('L', x, y + h), ('Z',)]

def polygon(*points):
    p = [('M',) + points[0]] + [('L',) + q for q in points[1:]]
    return p + [('Z',)]

def polyline(*points):
    return [('M',) + points[0]] + [('L',) + q for q in points[1:]]

def reduced(r, d):
    x, y, w, h = r
    return (x + d, y + d, max(w - 2 * d, 0), max(h - 2 * d, 0))

def radii(r, tl, tr, br, bl):
    x, y, w, h = r
    limit = min(w, h) / 2
    tl, tr, br, bl = [limit if v > limit else (0 if v < 0 else v) for v in (tl, tr, br, bl)]
    right, bottom = x + w, y + h
    p = [('M', x, y + tl)]
    if tl > 0:
        p.append(('C', x, y + Q * tl, x + Q * tl, y, x + tl, y))
    p.append(('L', right - tr, y))
    if tr > 0:
        p.append(('C', right - Q * tr, y, right, y + Q * tr, right, y + tr))
    p.append(('L', right, bottom - br))
    if br > 0:
        p.append(('C', right, bottom - Q * br, right - Q * br, bottom, right - br, bottom))
    p.append(('L', x + bl, bottom))
    if bl > 0:
        p.append(('C', x + Q * bl, bottom, x, bottom - Q * bl, x, bottom - bl))
    return p + [('Z',)]

def corners(r, corner):
    # Graphics' rounded rectangle of one corner size, each side clamping it on its own; only the button
    # background needs a radius per corner
    x, y, w, h = r
    cw = min(max(corner, 0), w / 2)
    ch = min(max(corner, 0), h / 2)
    if cw <= 0 or ch <= 0:
        return rect(x, y, w, h)
    right, bottom, kw, kh = x + w, y + h, K * cw, K * ch
    return [('M', x, y + ch), ('C', x, y + ch - kh, x + cw - kw, y, x + cw, y),
            ('L', right - cw, y), ('C', right - cw + kw, y, right, y + ch - kh, right, y + ch),
            ('L', right, bottom - ch), ('C', right, bottom - ch + kh, right - cw + kw, bottom, right - cw, bottom),
            ('L', x + cw, bottom), ('C', x + cw - kw, bottom, x, bottom - ch + kh, x, bottom - ch), ('Z',)]

def ellipse(x, y, w, h):
    cx, cy, hx, hy, r, b = x + w / 2, y + h / 2, K * w / 2, K * h / 2, x + w, y + h
    return [('M', cx, y), ('C', cx + hx, y, r, cy - hy, r, cy), ('C', r, cy + hy, cx + hx, b, cx, b),
            ('C', cx - hx, b, x, cy + hy, x, cy), ('C', x, cy - hy, cx - hx, y, cx, y), ('Z',)]

def arc(cx, cy, rx, ry, start, end):
    q = lambda a: (cx + rx * math.sin(a), cy - ry * math.cos(a))
    n = max(1, math.ceil(abs(end - start) / 1.5707964 - 0.0001))
    step = f32((end - start) / n)
    f = math.tan(step / 4) * 1.3333334
    p = [('M',) + q(start)]
    a0 = f32(start)
    for _ in range(n):
        a1 = f32(a0 + step)
        p0, p1 = q(a0), q(a1)
        p.append(('C', p0[0] + f * rx * math.cos(a0), p0[1] + f * ry * math.sin(a0),
                  p1[0] - f * rx * math.cos(a1), p1[1] - f * ry * math.sin(a1), p1[0], p1[1]))
        a0 = a1
    return p

# --- operations ---

out = []

def fill(c, path):
    out.append('fill %08X %s' % (c, ' '.join(' '.join([e[0]] + [repr(float(v)) for v in e[1:]]) for e in path)))

def stroke(c, path, thickness, joint, cap):
    out.append('stroke %08X %r %s %s %s' % (c, float(thickness), joint, cap,
               ' '.join(' '.join([e[0]] + [repr(float(v)) for v in e[1:]]) for e in path)))

def text(c, height):
    out.append('text %08X %r' % (c, float(height)))

def draw_rounded_outline(c, r, corner, thickness):
    stroke(c, corners(r, corner), thickness, 'mitred', 'butt')

def focus_outline(r, corner):
    draw_rounded_outline(colour(0x1000206), reduced(r, 0.5), corner, 1.5)

def button(w, h, edges, enabled, over, pressed, toggled, focused, base):
    c = times(base, 1.0 if enabled else 0.5)
    c = darker(c, 0.15) if pressed else (brighter(c, 0.12) if over else c)
    square = lambda mask: 0 if edges & mask else 4
    p = radii(reduced((0, 0, w, h), 0.5), square(1 | 4), square(2 | 4), square(2 | 8), square(1 | 8))
    fill(c, p)
    stroke(times(colour(0x1000205), 0 if toggled else 1), p, 1.0, 'mitred', 'butt')
    if focused and not over and not pressed:
        focus_outline((0, 0, w, h), 4)

def tick_box(x, y, w, h, ticked, enabled, over, pressed):
    box = (x, y, w, h)
    if not ticked:
        fill(brighter(colour(0x1000200), 0.12 if over else 0), corners(box, 3))
        draw_rounded_outline(brighter(colour(0x1000205), 0.3 if over or pressed else 0), reduced(box, 0.5), 3, 1.0)
        return
    fill(times(colour(0x1000101), 1.0 if enabled else 0.5), corners(box, 3))
    tick = polyline((x + 0.24 * w, y + 0.52 * h), (x + 0.43 * w, y + 0.71 * h), (x + 0.77 * w, y + 0.31 * h))
    stroke(colour(0x1006502 if enabled else 0x1006503), tick, max(0.12 * w, 1.5), 'curved', 'rounded')

def toggle(w, h, group, on, enabled, over, pressed, focused, label):
    f = min(0.7 * h, 16)
    y0 = (h - f) / 2
    af = 1.0 if enabled else 0.5
    if group != 0:
        if on:
            fill(times(colour(0x1000101), af), ellipse(3, y0, f, f))
            m = max(f - 0.64 * f, 0)
            fill(times(colour(0x1006502), af), ellipse(3 + (f - m) / 2, y0 + (f - m) / 2, m, m))
        else:
            fill(brighter(colour(0x1000200), 0.12 if over else 0), ellipse(3, y0, f, f))
            stroke(brighter(colour(0x1000205), 0.3 if over or pressed else 0),
                   ellipse(3.5, y0 + 0.5, max(f - 1, 0), max(f - 1, 0)), 1.0, 'mitred', 'butt')
    else:
        tick_box(3, y0, f, f, on, enabled, over, pressed)
    if label:
        text(times(colour(0x1006501), af), 14)
    if focused and not pressed:
        focus_outline((1, y0 - 2, f + 4, f + 4), 4)

def horizontal_style(style):
    return style in (0, 2, 9, 11)

def thumb_radius(style, w, h):
    k = (h if horizontal_style(style) else w) // 2
    if k < 6:
        k = 5
    return min(k, 9) - 1

def linear(style, w, h, value, low, high, enabled, active):
    a = 1.0 if enabled else 0.45
    horizontal = horizontal_style(style)
    x, y = 0, 0
    cx, cy = x + w / 2, y + h / 2
    r = thumb_radius(style, w, h)
    if style in (2, 3):
        fill(times(colour(0x1001200), a), corners((x, y, w, h), 3))
        bar = (x, y, value - x, h) if horizontal else (x, value, w, y + h - value)
        fill(times(times(colour(0x1001310), a), 1.0 if active else 0.85), corners(bar, 3))
        return
    at = (lambda p: (p, cy)) if horizontal else (lambda p: (cx, p))
    start, end = ((x + r, cy), (x + w - r, cy)) if horizontal else ((cx, y + h - r), (cx, y + r))
    stroke(times(brighter(colour(0x1001200), 0.15), a), polyline(start, end), 4.0, 'curved', 'rounded')
    multi = 9 <= style <= 12
    track = polyline(at(low), at(high)) if multi else polyline(start, at(value))
    stroke(times(colour(0x1001310), a), track, 4.0, 'curved', 'rounded')
    def thumb(p, c):
        tx, ty = at(p)
        fill(0x40000000, ellipse(tx - r, ty - r + 1, 2 * r, 2 * r))
        fill(times(c, a), ellipse(tx - r, ty - r, 2 * r, 2 * r))
        if active and enabled:
            stroke(with_alpha(colour(0x1001310), 0x78 / 255), ellipse(tx - r - 1.5, ty - r - 1.5, 2 * r + 3, 2 * r + 3),
                   1.5, 'mitred', 'butt')
    if multi:
        thumb(low, colour(0x1001300))
        thumb(high, colour(0x1001300))
        if style >= 11:
            thumb(value, colour(0x1001310))
    else:
        thumb(value, colour(0x1001300))

def rotary(w, h, proportion, start, end, enabled, active):
    a = 1.0 if enabled else 0.45
    ax, ay, aw, ah = reduced((0, 0, w, h), 4)
    cx, cy = ax + aw / 2, ay + ah / 2
    R = min(aw, ah) / 2
    L = max(0.14 * R, 2.5)
    A = R - L / 2
    stroke(times(colour(0x1001312), a), arc(cx, cy, A, A, start, end), L, 'curved', 'rounded')
    t = start + proportion * (end - start)
    if proportion > 0:
        stroke(times(colour(0x1001311), a), arc(cx, cy, A, A, start, t), L, 'curved', 'rounded')
    m = A - 1.2 * L
    fill(times(brighter(colour(0x1001200), 0.18 if active else 0.08), a), ellipse(cx - m, cy - m, 2 * m, 2 * m))
    l = 0.8 * m
    dx, dy = math.sin(t), -math.cos(t)
    stroke(times(colour(0x1001300), a), polyline((cx + 0.35 * l * dx, cy + 0.35 * l * dy), (cx + l * dx, cy + l * dy)),
           max(0.6 * L, 2), 'curved', 'rounded')

def scroll(x, y, w, h, vertical, start, size, over, dragging):
    track = colour(0x1000401)
    if track >> 24:
        fill(track, rect(x, y, w, h))
    if size <= 0:
        return
    t = (x, start, w, size) if vertical else (start, y, size, h)
    t = reduced(t, 1.5 if dragging or over else 2.5)
    fill(times(colour(0x1000400), 1.0 if dragging else (0.9 if over else 0.6)), corners(t, min(t[2], t[3]) / 2))

def progress(w, h, value, phase):
    k = min(h / 2, 4)
    fill(colour(0x1001900), corners((0, 0, w, h), k))
    if 0 <= value <= 1:
        fill(colour(0x1001A00), corners((0, 0, value * w, h), k))
        return
    if h <= 0:
        return
    c = times(colour(0x1001A00), 0.5)
    period = 4 * h
    l = phase * period - period
    while l < w + 2 * h:
        fill(c, polygon((l, h), (l + 2 * h, h), (l + 3 * h, 0), (l + h, 0)))
        l += period

def disclosure(x, y, w, h, background, is_open, over):
    cx, cy = x + w / 2, y + h / 2
    s = 0.45 * min(w, h)
    if is_open:
        p = polygon((cx - 0.6 * s, cy - 0.35 * s), (cx + 0.6 * s, cy - 0.35 * s), (cx, cy + 0.45 * s))
    else:
        p = polygon((cx - 0.35 * s, cy - 0.6 * s), (cx + 0.45 * s, cy), (cx - 0.35 * s, cy + 0.6 * s))
    fill(with_alpha(contrasting(background, 1.0), 0.9 if over else 0.6), p)

def tab(orientation, w, h, front, tab_colour, over, pressed, enabled, label):
    text_id = 0x1005815
    if front and tab_colour >> 24:
        fill(tab_colour, rect(0, 0, w, h))
    else:
        if over or pressed:
            fill(times(colour(0x1000100), 0.6), rect(0, 0, w, h))
        if not front:
            text_id = 0x1005813
    if front:
        bars = {0: (0, h - 2, w, 2), 1: (0, 0, w, 2), 2: (w - 2, 0, 2, h), 3: (0, 0, 2, h)}
        if orientation in bars:
            fill(colour(0x1005814), rect(*bars[orientation]))
    if label:
        text(times(colour(text_id), 1.0 if enabled else 0.5), 14)

def tab_edge(orientation, w, h):
    edges = {0: (0, h - 1, w, 1), 1: (0, 0, w, 1), 2: (w - 1, 0, 1, h), 3: (0, 0, 1, h)}
    if orientation in edges:
        fill(colour(0x1005812), rect(*edges[orientation]))

def combo(w, h, pressed, bx, by, bw, bh, enabled, over, focused):
    c = colour(0x1000B00)
    if over and enabled:
        c = brighter(c, 0.08)
    fill(times(c, 1.0 if enabled else 0.5), corners((0, 0, w, h), 4))
    active = pressed or focused
    draw_rounded_outline(colour(0x1000F00 if active else 0x1000C00), reduced((0, 0, w, h), 0.5), 4,
                         1.5 if active else 1.0)
    cx, cy = bx + bw // 2 - 2, by + bh / 2
    s = min(0.18 * h, 4.5)
    stroke(times(colour(0x1000E00), 1.0 if enabled else 0.4),
           polyline((cx - s, cy - 0.45 * s), (cx, cy + 0.55 * s), (cx + s, cy - 0.45 * s)), 1.6, 'curved', 'rounded')

def menu_background(w, h):
    fill(colour(0x1000700), corners((0, 0, w, h), 5))
    draw_rounded_outline(colour(0x1000C00), reduced((0, 0, w, h), 0.5), 5, 1.0)

def menu_item(x, y, w, h, separator, active, highlighted, ticked, submenu, has_text, has_shortcut, text_colour):
    if separator:
        fill(colour(0x1000C00), rect(x + 8, y + h // 2 - 0.5, w - 16, 1))
        return
    ax, ay, aw, ah = x + 4, y + 1, max(w - 8, 0), max(h - 2, 0)
    tc = text_colour if text_colour >> 24 else colour(0x1000600)
    if active and highlighted:
        fill(colour(0x1000900), corners((ax, ay, aw, ah), 4))
        tc = colour(0x1000800)
    if not active:
        tc = times(tc, 0.4)
    mid = ay + ah / 2
    if ticked:
        stroke(tc, polyline((ax + 7, mid), (ax + 10.5, mid + 3.5), (ax + 17, mid - 4)), 1.8, 'curved', 'rounded')
    if has_shortcut:
        text(times(tc, 0.6), 14)
    if has_text:
        text(tc, 14)
    if submenu:
        rx = ax + aw - 12
        stroke(tc, polyline((rx - 2.5, mid - 4.5), (rx + 2, mid), (rx - 2.5, mid + 4.5)), 1.5, 'curved', 'rounded')

def menu_header(has_text):
    if has_text:
        text(colour(0x1000601), 12)

def menu_arrow(w, h, up):
    cx, cy = w / 2, h / 2
    if up:
        p = polygon((cx - 5, cy + 2.5), (cx + 5, cy + 2.5), (cx, cy - 2.5))
    else:
        p = polygon((cx - 5, cy - 2.5), (cx + 5, cy - 2.5), (cx, cy + 2.5))
    fill(times(colour(0x1000600), 0.6), p)

def header_background(clip_w, clip_h, w, h):
    fill(colour(0x1003810), rect(0, 0, clip_w, clip_h))
    fill(colour(0x1003820), rect(0, h - 1, w, 1))

def header_column(w, h, over, pressed, sort, has_name):
    if over or pressed:
        fill(times(colour(0x1003830), 1.0 if pressed else 0.7), rect(0, 0, w, h - 1))
    if sort != 0:
        ax, ay = w - 12, h / 2
        if sort > 0:
            p = polygon((ax - 4, ay + 2), (ax + 4, ay + 2), (ax, ay - 3))
        else:
            p = polygon((ax - 4, ay - 2), (ax + 4, ay - 2), (ax, ay + 3))
        fill(colour(0x1003800), p)
    if has_name and (w - 16 - (12 if sort != 0 else 0)) > 0:
        text(colour(0x1003800), 13)
    fill(colour(0x1003820), rect(w - 1, 4, 1, h - 8))

def group(w, h, title_width, justification):
    fh = 13
    tw = title_width + 8 if title_width > 0 else 0
    tl = (w - tw) / 2 if justification & 4 else (w - tw - 10 if justification & 2 else 10)
    mid, r, b = fh / 2, w - 0.5, h - 0.5
    p = [('M', tl + 0.5, mid), ('L', 5.5, mid), ('Q', 0.5, mid, 0.5, mid + 5), ('L', 0.5, b - 5),
         ('Q', 0.5, b, 5.5, b), ('L', r - 5, b), ('Q', r, b, r, b - 5), ('L', r, mid + 5),
         ('Q', r, mid, r - 5, mid), ('L', tl + 0.5 + tw, mid)]
    stroke(colour(0x1005400), p, 1.0, 'mitred', 'butt')
    if tw > 0:
        text(colour(0x1005410), 13)

def line_segment(x1, y1, x2, y2, thickness):
    dx, dy = x2 - x1, y2 - y1
    length = math.hypot(dx, dy)
    if length <= 0:
        return []
    ox, oy = -dy / length * thickness / 2, dx / length * thickness / 2
    return polygon((x1 + ox, y1 + oy), (x2 + ox, y2 + oy), (x2 - ox, y2 - oy), (x1 - ox, y1 - oy))

def resizer(w, h, over, dragging):
    c = times(colour(0x1000E00), 1.0 if dragging else (0.8 if over else 0.45))
    m = min(w, h)
    for k in (0.3, 0.6, 0.9):
        fill(c, line_segment(w - k * m, h - 1, w - 1, h - k * m, 1.2))

def tooltip(w, h, has_text):
    fill(colour(0x1001B00), corners((0, 0, w, h), 4))
    draw_rounded_outline(colour(0x1001C10), reduced((0, 0, w, h), 0.5), 4, 1.0)
    if has_text:
        text(colour(0x1001C00), 13)

def editor(w, h, enabled, focused, read_only):
    fill(colour(0x1000200), corners((0, 0, w, h), 3))
    if not enabled:
        return
    c, t = (colour(0x1000206), 1.5) if focused and not read_only else (colour(0x1000205), 1.0)
    if c >> 24:
        draw_rounded_outline(c, reduced((0, 0, w, h), 0.5), 3, t)

def focus(x, y, w, h, corner):
    focus_outline((x, y, w, h), corner)

def alert(bx, by, bw, bh, icon, has_title, has_message):
    fill(0x60000000, corners((bx - 2, by + 2, bw + 4, bh + 4), 10))
    fill(colour(0x1001800), corners((bx, by, bw, bh), 8))
    draw_rounded_outline(colour(0x1001820), reduced((bx, by, bw, bh), 0.5), 8, 1.0)
    if icon != 0:
        fill({1: 0xFF4F8CFF, 2: 0xFFF5A524}.get(icon, 0xFF3CCF91), ellipse(bx + 24, by + 20, 22, 22))
        text(0xFF15171B, 15)
    if has_title:
        text(colour(0x1001810), 17)
    if has_message:
        text(times(colour(0x1001810), 0.85), 14)

def button_text(h, toggled, enabled, has_text):
    if has_text:
        text(times(colour(0x1000103 if toggled else 0x1000102), 1.0 if enabled else 0.5), min(0.6 * h, 15))

def image_button(w, h, style, toggled, enabled, over, pressed, has_picture, px, py, pw, ph, picture, has_text):
    if style == 3:
        button(w, h, 0, enabled, over, pressed, toggled, 0, colour(0x1004012) if toggled else colour(0x1000100))
    else:
        c = colour(0x1004012 if toggled else 0x1004011)
        if c >> 24:
            fill(c, corners((0, 0, w, h), 4))
    if has_picture:
        if style == 1:
            fill(picture, rect(px, py, pw, ph))
        else:
            area = (0, 0, w, h)
            if style == 3:
                area = reduced(area, 0.2 * h)
            elif style == 2:
                area = (0, 0, w, max(h - min(0.25 * h, 16), 0))
            ax, ay, aw, ah = reduced(area, 2)
            if pw > 0 and ph > 0 and aw > 0 and ah > 0:
                scale = min(aw / pw, ah / ph)
                x, y = ax + (aw - pw * scale) / 2, ay + (ah - ph * scale) / 2
                fill(picture, rect(x, y, pw * scale, ph * scale))
    if style == 2 and has_text:
        text(colour(0x1004013 if toggled else 0x1004010), min(0.25 * h, 13))

def rect_outline(x, y, w, h, t):
    iw, ih = max(w - 2 * t, 0), max(h - 2 * t, 0)
    return rect(x, y, w, h) + rect(x + (w - iw) / 2, y + (h - ih) / 2, iw, ih)

def label(clip_w, clip_h, w, h, enabled, font_height, has_text, outline):
    fill(colour(0x1000280), rect(0, 0, clip_w, clip_h))
    af = 1.0 if enabled else 0.5
    if has_text:
        text(times(colour(0x1000281), af), font_height)
    fill(times(outline, af), rect_outline(0, 0, w, h, 1.0))

OPS = {'buttontext': button_text, 'imagebutton': image_button, 'label': label, 'combo': combo, 'menubackground': menu_background, 'menuitem': menu_item, 'menuheader': menu_header,
       'menuarrow': menu_arrow, 'headerbackground': header_background, 'headercolumn': header_column,
       'group': group, 'resizer': resizer, 'tooltip': tooltip, 'editor': editor, 'focus': focus, 'alert': alert,
       'button': button, 'tickbox': tick_box, 'toggle': toggle, 'linear': linear, 'rotary': rotary,
       'scroll': scroll, 'progress': progress, 'disclosure': disclosure, 'tab': tab, 'tabedge': tab_edge}

for line in sys.stdin.read().splitlines():
    words = line.split()
    if not words:
        continue
    OPS[words[0]](*[int(v, 0) if v.startswith('0x') or v.lstrip('-').isdigit() else float(v) for v in words[1:]])
    out.append('=')
print('\n'.join(out))
)";

// Both the recorded drawing and the replay use this size. It also shows in some transcriptions:
// the backgrounds of the table header and of a label fill the whole clip region, so their state
// lines pass on 500 and 300.
constexpr int canvasWidth = 500, canvasHeight = 300;

// Splits at whitespace, so runs of spaces count as one break. An empty line would give no words,
// and replay reads the first two unchecked; expectTranscribedDrawing therefore drops empty lines
// before they get there.
std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Reads a number as the script prints it with repr, exponent form included and independent of the
// locale. It goes through double and is rounded to float just once, at the end. A word that is no
// number gives 0.
float number(const std::string& word)
{
    double v = 0;
    std::from_chars(word.data(), word.data() + word.size(), v);
    return static_cast<float>(v);
}

// Expects bare digits such as FF2A2D35, the form in which the script prints colours. The 0x form
// made by hex goes the other way, into the script; read here, it would stop after the leading 0
// and give 0.
std::uint32_t hexColour(const std::string& word)
{
    std::uint32_t v = 0;
    std::from_chars(word.data(), word.data() + word.size(), v, 16);
    return v;
}

// Rebuilds a path from the letters and numbers that begin at word i, which is 2 for a fill and 5
// for a stroke. A letter is followed by as many numbers as it needs: two for M and L, four for Q,
// six for C, none for Z. So M 0 0 L 10 0 Z takes seven words. With no words left the path stays
// empty.
Path pathFrom(const std::vector<std::string>& w, std::size_t i)
{
    Path p;
    // Counts from the current i, which it sees by reference. The loop has already stepped over the
    // letter when this is called, so at(0) is the first number after it.
    const auto at = [&](std::size_t k) { return number(w[i + k]); };
    while (i < w.size()) {
        const std::string& kind = w[i++];
        if (kind == "M") {
            p.startNewSubPath(at(0), at(1));
            i += 2;
        } else if (kind == "L") {
            p.lineTo(at(0), at(1));
            i += 2;
        } else if (kind == "Q") {
            p.quadraticTo(at(0), at(1), at(2), at(3));
            i += 4;
        } else if (kind == "C") {
            p.cubicTo(at(0), at(1), at(2), at(3), at(4), at(5));
            i += 6;
        } else {
            p.closeSubPath();
        }
    }
    return p;
}

// Draws the printed operations through Graphics, so strokes pass through the same stroker with the
// printed thickness, joint and cap; texts are logged as their colour and height.
std::vector<RecordedFill> replay(const std::vector<std::string>& lines)
{
    // The image only gives the context something to draw on; the result is the context's log, not
    // the pixels.
    Image image(Image::ARGB, canvasWidth, canvasHeight);
    RecordingContext context(image);
    Graphics g(context);
    for (const auto& line : lines) {
        const auto w = wordsOf(line);
        g.setColour(Colour(hexColour(w[1])));
        if (w[0] == "fill") {
            g.fillPath(pathFrom(w, 2));
        } else if (w[0] == "stroke") {
            // A stroke line holds thickness, joint and cap before its path. The script prints one
            // of two words for the joint and one of two for the cap, so a single comparison tells
            // them apart.
            const auto joint = w[3] == "curved" ? PathStrokeType::curved : PathStrokeType::mitred;
            const auto cap = w[4] == "rounded" ? PathStrokeType::rounded : PathStrokeType::butt;
            g.strokePath(pathFrom(w, 5), PathStrokeType(number(w[2]), joint, cap));
        } else {
            // The script knows a text's colour and height but not its glyphs, so there is nothing
            // to draw. The entry goes into the log by hand at its place among the fills and
            // strokes, which keeps the order comparable.
            RecordedFill t;
            t.kind = "text";
            t.argb = hexColour(w[1]);
            t.fontHeight = number(w[2]);
            context.log.push_back(std::move(t));
        }
    }
    return context.log;
}

// Pairs a state line for the script with the call that should draw the same. Nothing ties the two
// together but the test that writes them, so a changed argument has to be changed on both sides.
struct Case {
    std::string state; // the line the script reads
    // Runs later, inside expectTranscribedDrawing. What it refers to must live and keep its state
    // until then, which is why widgets made in a loop are kept in the fixture, and why tests
    // compare before they move the focus or the mouse.
    std::function<void(Graphics&)> draw;
};

// Runs the script over every case once and compares each case's drawing with its transcription.
void expectTranscribedDrawing(const std::vector<Case>& cases)
{
    std::string input;
    for (const auto& c : cases)
        input += c.state + "\n";
    const auto result = runPython(transcription, input);
    // On a failure this leaves the helper only; the test that called it goes on with its next
    // statement.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Starts with one block, and each = opens another. Two cases therefore give three blocks, the
    // last of them empty, which is why the count below is one more than the cases. A case that
    // draws nothing keeps an empty block of its own, so drawing nothing can be expected too.
    std::vector<std::vector<std::string>> blocks(1);
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);) {
        if (line == "=")
            blocks.emplace_back();
        else if (!line.empty())
            blocks.back().push_back(line);
    }
    ASSERT_EQ(blocks.size(), cases.size() + 1) << result.out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto actual = record(cases[i].draw, canvasWidth, canvasHeight);
        auto expected = replay(blocks[i]);
        // Glyph counts and outlines belong to the text layout, not to these rules: a text matches a glyph run
        // or the filled outlines of its glyphs, in its colour.
        for (std::size_t k = 0; k < std::min(actual.size(), expected.size()); ++k) {
            // With a different colour the entry is left as it is, so the comparison afterwards
            // fails on it.
            if (expected[k].kind != "text" || actual[k].argb != expected[k].argb)
                continue;
            // For a glyph run only the glyphs are taken over, and the font height still has to
            // agree. For glyphs filled as outlines the entry is replaced as a whole, so just its
            // colour and its place in the order are checked.
            if (actual[k].kind == "text")
                expected[k].glyphs = actual[k].glyphs;
            else
                expected[k] = actual[k];
        }
        EXPECT_TRUE(sameDrawing(actual, expected)) << cases[i].state;
    }
}

// Joins the words with single spaces. None of them may be empty: the script splits at whitespace
// and would then call its operation with one argument too few.
std::string line(std::initializer_list<std::string> words)
{
    std::string s;
    for (const auto& w : words)
        s += (s.empty() ? "" : " ") + w;
    return s;
}

// Prints the shortest text that reads back as the same double. A float is widened exactly, so
// 0.73f goes out as 0.7300000190734863 and the script calculates with the value the drawing gets.
// Whole numbers such as 60 have no point and arrive in the script as integers, which its bit tests
// need.
std::string num(double v)
{
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof(buffer), v).ptr;
    return std::string(buffer, end);
}

// The 0x in front makes the script read the word as a whole number in base 16; 0xFF2A2D35 goes out
// as 0xff2a2d35. Zero becomes 0x0, a colour without alpha, which the script's menu rows and tabs
// take as none given.
std::string hex(std::uint32_t v)
{
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof(buffer), v, 16).ptr;
    return "0x" + std::string(buffer, end);
}

// Digits, because the script turns them into integers, and 0 then counts as false in its
// conditions.
std::string flag(bool b) { return b ? "1" : "0"; }

// Owns what the closures of a test refer to. Members are destroyed in reverse order, so the kept
// widgets go before the look-and-feel.
struct Transcription : ::testing::Test {
    WidgetsLookAndFeel lf;
    // Holds pointers and not the widgets, so their addresses stay the same while the list grows
    // and the references given out by make remain good.
    std::vector<std::unique_ptr<Component>> keep;

    // Builds a widget that lives as long as the fixture and returns it under its own type. T has
    // to derive from Component, the type under which it is stored.
    template <typename T, typename... Args>
    T& make(Args&&... args)
    {
        keep.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        return static_cast<T&>(*keep.back());
    }
};

TEST_F(Transcription, ButtonBackgroundsOverEdgesAndStates)
{
    std::vector<Case> cases;
    // Builds one button, puts it in the wanted state and adds its case. Hover and press are
    // arguments of the drawing call, so no mouse is needed. The fixed 0 in the state line is the
    // focus, which this button doesn't have.
    const auto add = [&](int w, int h, int edges, bool enabled, bool over, bool pressed, bool toggled, std::uint32_t base) {
        auto& b = make<TextButton>("b");
        b.setBounds({0, 0, w, h});
        b.connectedEdgeFlags = edges;
        b.setEnabled(enabled);
        b.setToggleState(toggled, dontSendNotification);
        // The closure runs after add has returned: b is captured as a reference to the kept
        // button, and the plain arguments as copies.
        cases.push_back({line({"button", num(w), num(h), num(edges), flag(enabled), flag(over), flag(pressed),
                               flag(toggled), "0", hex(base)}),
                         [&, &b = b, base, over, pressed](Graphics& g) {
                             lf.drawButtonBackground(g, b, Colour(base), over, pressed);
                         }});
    };
    // All 16 sets of the four edge bits: 1 left, 2 right, 4 top, 8 bottom. A corner is square when
    // one of its two edges is connected. With 5, left and top, three corners are square and the
    // one at the bottom right stays round.
    for (int edges = 0; edges < 16; ++edges)
        add(60, 24, edges, true, false, false, false, 0xFF2A2D35);
    add(40, 20, 0, true, true, false, false, 0xFF2A2D35);
    // Pressed wins over hovered: the colour is darkened and not brightened.
    add(40, 20, 0, true, true, true, false, 0xFF2A2D35);
    add(40, 20, 0, false, false, false, false, 0xFF2A2D35);
    add(40, 20, 0, false, true, false, false, 0xFF4F8CFF);
    add(40, 20, 0, true, false, false, true, 0xFF4F8CFF);
    // Shrunk by half a pixel on each side it is 5 × 4, so the radius of 4 comes down to 2.
    add(6, 5, 0, true, false, false, false, 0xFF2A2D35); // corners wider than half the side
    // Shrinks to no size at all, where the radii become 0 and the path collapses to a point.
    add(1, 1, 0, true, false, false, false, 0xFF2A2D35);
    expectTranscribedDrawing(cases);
}

TEST_F(Transcription, FocusedButtonsAndTogglesDrawTheFocusRing)
{
    // Focus is read from the widget and not passed in, so these buttons have to sit in a window.
    Tile top("top");
    TestWindow window(top, 200, 100);
    TextButton button("b");
    button.setBounds({0, 0, 40, 20});
    ToggleButton toggle("");
    toggle.setBounds({0, 30, 100, 24});
    for (Button* b : {static_cast<Button*>(&button), static_cast<Button*>(&toggle)}) {
        b->setWantsKeyboardFocus(true);
        top.addAndMakeVisible(*b);
    }
    std::vector<Case> cases;
    button.grabKeyboardFocus();
    // If the focus didn't arrive, the cases below would compare the wrong state.
    ASSERT_TRUE(button.hasFocus());
    // The ring shows without the mouse and goes away under it, so the two cases differ in the
    // number of strokes as well as in colour.
    for (const bool over : {false, true})
        cases.push_back({line({"button", "40", "20", "0", "1", flag(over), "0", "0", "1", "0xFF2A2D35"}),
                         [&, over](Graphics& g) { lf.drawButtonBackground(g, button, Colour(0xFF2A2D35), over, false); }});
    // Has to run before the focus moves on, because the closures read it when they draw.
    expectTranscribedDrawing(cases);
    cases.clear();
    toggle.grabKeyboardFocus();
    ASSERT_TRUE(toggle.hasFocus());
    // A toggle keeps its ring while hovered and loses it only when pressed.
    for (const bool over : {false, true})
        for (const bool pressed : {false, true})
            cases.push_back({line({"toggle", "100", "24", "0", "0", "1", flag(over), flag(pressed), "1", "0"}),
                             [&, over, pressed](Graphics& g) { lf.drawToggleButton(g, toggle, over, pressed); }});
    expectTranscribedDrawing(cases);
    Component::clearKeyboardFocus();
}

TEST_F(Transcription, TogglesAndTickBoxes)
{
    std::vector<Case> cases;
    // Height 24 gives the largest box, as 0.7 · 24 = 16.8 is capped at 16; height 10 gives a box
    // of 7 that starts at 1.5. Group 0 is a tick box, another group a radio button. Most captions
    // are empty, so these cases compare shapes alone, and the last two add the text.
    struct State {
        int height, group;
        bool on, enabled, over, pressed;
        const char* text;
    } states[] = {
        {24, 1, true, true, false, false, ""},  {24, 1, false, true, false, false, ""}, {24, 1, false, true, true, false, ""},
        {24, 1, true, false, false, false, ""}, {24, 0, true, true, false, false, ""},  {24, 0, false, true, false, true, ""},
        {24, 0, false, true, true, false, ""},  {24, 0, true, false, false, false, ""}, {10, 0, true, true, false, false, ""},
        {10, 1, true, true, false, false, ""},  {24, 0, false, true, false, false, "Loop"}, {24, 1, true, false, false, false, "Solo"},
    };
    for (const auto& s : states) {
        auto& b = make<ToggleButton>(s.text);
        b.setBounds({0, 0, 100, s.height});
        b.radioGroupId = s.group;
        b.setEnabled(s.enabled);
        b.setToggleState(s.on, dontSendNotification);
        cases.push_back({line({"toggle", "100", num(s.height), num(s.group), flag(s.on), flag(s.enabled), flag(s.over),
                               flag(s.pressed), "0", flag(*s.text != 0)}),
                         [&, &b = b, s](Graphics& g) { lf.drawToggleButton(g, b, s.over, s.pressed); }});
    }
    auto& owner = make<Component>();
    // The tick's thickness is 0.12 of the width but at least 1.5: the box of 10 uses the minimum,
    // the one of 30 gets 3.6. That box isn't square and sits off the pixel grid, so mixed-up width
    // and height would show. In the box of 4 the corner of 3 is cut to 2.
    struct Box {
        Rectangle<float> r;
        bool ticked, enabled, over, pressed;
    } boxes[] = {{{0, 0, 10, 10}, true, false, false, false}, {{2.5f, 1.5f, 30, 20}, true, true, false, false},
                 {{0, 0, 10, 10}, false, true, true, true},   {{0, 0, 4, 4}, false, true, false, false}};
    for (const auto& b : boxes)
        cases.push_back({line({"tickbox", num(b.r.x), num(b.r.y), num(b.r.width), num(b.r.height), flag(b.ticked),
                               flag(b.enabled), flag(b.over), flag(b.pressed)}),
                         [&, b](Graphics& g) { lf.drawTickBox(g, owner, b.r, b.ticked, b.enabled, b.over, b.pressed); }});
    expectTranscribedDrawing(cases);
}

TEST_F(Transcription, LinearSlidersOfEveryStyle)
{
    std::vector<Case> cases;
    // value, low and high are positions in pixels along the track and not slider values. The
    // slider itself supplies the style and the enabled state; the last 0 in the state line says
    // that the mouse isn't on it.
    const auto add = [&](int style, int w, int h, float value, float low, float high, bool enabled) {
        auto& s = make<Slider>("s", style);
        s.setTextBoxStyle(Slider::noTextBox, true, 0, 0);
        s.setBounds({0, 0, w, h});
        s.setEnabled(enabled);
        cases.push_back({line({"linear", num(style), num(w), num(h), num(value), num(low), num(high), flag(enabled), "0"}),
                         [&, &s = s, w, h, value, low, high](Graphics& g) {
                             lf.drawLinearSlider(g, 0, 0, w, h, value, low, high, s);
                         }});
    };
    for (int style = 0; style <= 12; ++style) {
        if (style >= Slider::rotary && style <= Slider::incDecButtons)
            continue;
        // The same four styles that the script treats as horizontal. The others run upwards and
        // get width and height swapped.
        const bool horizontal = style == 0 || style == 2 || style == 9 || style == 11;
        // 20 across gives a thumb radius of 8: half is 10, capped at 9, less 1. low and high
        // matter from style 9 on.
        add(style, horizontal ? 200 : 20, horizontal ? 20 : 200, 100, 50, 150, true);
        // 14 across gives a radius of 6. Positions between pixels show whether something is
        // rounded, and the disabled state fades the coloured parts to 0.45 of their alpha.
        add(style, horizontal ? 160 : 14, horizontal ? 14 : 160, 37.5f, 20.25f, 120, false);
    }
    add(0, 200, 8, 0, 0, 0, true); // the thinnest thumb, at the very start
    // A vertical track starts at the bottom, here at 200 - 8 = 192, so a value of 199 lies below
    // the start and the filled part runs downwards.
    add(1, 40, 200, 199, 0, 0, true);
    expectTranscribedDrawing(cases);
}

TEST_F(Transcription, HoveredSlidersShowTheActiveColours)
{
    // drawLinearSlider and drawRotarySlider have no argument for the mouse and ask the slider, so
    // the pointer has to be over it in a window.
    Tile top("top");
    TestWindow window(top, 300, 300);
    Slider linear("l", Slider::linearHorizontal), bar("b", Slider::linearBar), knob("k", Slider::rotary);
    for (Slider* s : {&linear, &bar, &knob}) {
        s->setTextBoxStyle(Slider::noTextBox, true, 0, 0);
        top.addAndMakeVisible(*s);
    }
    linear.setBounds({0, 0, 200, 20});
    bar.setBounds({0, 40, 200, 20});
    knob.setBounds({0, 100, 60, 60});
    std::vector<Case> cases;
    window.move(100, 10);
    ASSERT_TRUE(linear.isMouseOver(true));
    cases.push_back({"linear 0 200 20 100 0 0 1 1", [&](Graphics& g) { lf.drawLinearSlider(g, 0, 0, 200, 20, 100, 0, 0, linear); }});
    // Compared before the pointer leaves, since the slider is asked while it is drawn.
    expectTranscribedDrawing(cases);
    cases.clear();
    window.move(100, 50);
    ASSERT_TRUE(bar.isMouseOver(true));
    cases.push_back({"linear 2 200 20 64.5 0 0 1 1", [&](Graphics& g) { lf.drawLinearSlider(g, 0, 0, 200, 20, 64.5f, 0, 0, bar); }});
    expectTranscribedDrawing(cases);
    cases.clear();
    window.move(30, 130);
    ASSERT_TRUE(knob.isMouseOver(true));
    // The script calculates with -2.3 as a double and the drawing with the float. The gap is about
    // 0.00000005 of a radian and vanishes in the 1e-4 allowed for outlines.
    cases.push_back({"rotary 60 60 0.25 -2.3 2.3 1 1",
                     [&](Graphics& g) { lf.drawRotarySlider(g, {0, 0, 60, 60}, 0.25f, -2.3f, 2.3f, knob); }});
    expectTranscribedDrawing(cases);
}

TEST_F(Transcription, RotarySlidersOverProportionsAndSweeps)
{
    std::vector<Case> cases;
    // Angles are in radians, 0 at the top and growing clockwise. Proportion 0 leaves out the value
    // arc. In 80 × 40 the shorter side decides: less 4 on each side the radius is 16, where the
    // ring takes its least thickness of 2.5. A full turn is split into four curves. With start 2
    // and end -2 the sweep runs the other way round.
    struct State {
        int w, h;
        float proportion, start, end;
        bool enabled;
    } states[] = {
        {48, 48, 0.0f, -2.0f, 2.0f, true},   {48, 48, 0.5f, -2.0f, 2.0f, true},  {48, 48, 1.0f, -2.0f, 2.0f, true},
        {80, 40, 0.73f, -2.4f, 2.4f, false}, {30, 30, 0.1f, 0.0f, 6.2831855f, true}, // tiny and full turn
        {48, 48, 0.6f, 2.0f, -2.0f, true},   {20, 20, 0.5f, -1.5707964f, 1.5707964f, true},
    };
    for (const auto& s : states) {
        auto& k = make<Slider>("s", Slider::rotary);
        k.setTextBoxStyle(Slider::noTextBox, true, 0, 0);
        k.setBounds({0, 0, s.w, s.h});
        k.setEnabled(s.enabled);
        cases.push_back({line({"rotary", num(s.w), num(s.h), num(s.proportion), num(s.start), num(s.end), flag(s.enabled), "0"}),
                         [&, &k = k, s](Graphics& g) { lf.drawRotarySlider(g, {0, 0, s.w, s.h}, s.proportion, s.start, s.end, k); }});
    }
    expectTranscribedDrawing(cases);
}

TEST_F(Transcription, ScrollBarsProgressBarsAndDisclosureTriangles)
{
    std::vector<Case> cases;
    auto& vertical = make<ScrollBar>(true);
    auto& horizontal = make<ScrollBar>(false);
    // start and size are pixels along the track. The track colour is fully transparent, so a thumb
    // of size 0 leaves an empty drawing. The thumb shrinks by 2.5 on each side at rest and by 1.5
    // when hovered or dragged; the hovered one of size 3 therefore ends with no height, and its
    // rounded rectangle turns into a plain one.
    struct Thumb {
        bool vertical;
        Rectangle<int> r;
        int start, size;
        bool over, dragging;
    } thumbs[] = {{true, {0, 0, 10, 100}, 20, 30, false, false}, {true, {0, 0, 10, 100}, 20, 30, true, false},
                  {true, {0, 0, 10, 100}, 20, 30, false, true},  {false, {0, 0, 120, 12}, 7, 50, false, false},
                  {true, {0, 0, 10, 100}, 0, 0, false, false},   {true, {0, 0, 10, 100}, 40, 3, true, false}};
    for (const auto& t : thumbs)
        cases.push_back({line({"scroll", num(t.r.x), num(t.r.y), num(t.r.width), num(t.r.height), flag(t.vertical),
                               num(t.start), num(t.size), flag(t.over), flag(t.dragging)}),
                         [&, t](Graphics& g) {
                             lf.drawScrollbar(g, t.vertical ? vertical : horizontal, t.r, t.vertical, t.start, t.size,
                                              t.over, t.dragging);
                         }});
    auto& progress = make<ProgressBar>(nullptr);
    // -1 asks for the stripes. Their period is four times the height, so at height 10 they begin
    // at -40 and repeat every 40 while they start before 120. At height 0 the period would be 0,
    // so nothing is striped there. The bar of 3 × 20 is narrower than two corners of 4, which cuts
    // them to 1.5 across.
    struct Bar {
        int w, h;
        double value;
    } bars[] = {{100, 10, -1}, {100, 10, 0}, {100, 10, 0.37}, {100, 10, 1}, {150, 6, -1}, {100, 1, -1}, {100, 0, -1}, {3, 20, 0.5}};
    // The last word is the phase of the stripes, 0 for a bar that hasn't been animated.
    for (const auto& b : bars)
        cases.push_back({line({"progress", num(b.w), num(b.h), num(b.value), "0.0"}),
                         [&, b](Graphics& g) { lf.drawProgressBar(g, progress, b.w, b.h, b.value, ""); }});
    // The triangle is black or white, whichever stands out from the background, and then gets
    // alpha 0.9 when hovered and 0.6 otherwise, so the alpha of 0x80406080 has no effect. That
    // colour has a brightness of about 0.36, below 0.5, and gets white. The size follows the
    // shorter side: 12 × 30 and 30 × 12 both use 0.45 · 12 = 5.4.
    struct Triangle {
        Rectangle<float> r;
        std::uint32_t background;
        bool open, over;
    } triangles[] = {{{0, 0, 20, 20}, 0xFF000000, true, true},
                     {{0, 0, 20, 20}, 0xFF000000, false, false},
                     {{3.5f, 2, 12, 30}, 0xFFF2F3F5, true, false},
                     {{3.5f, 2, 30, 12}, 0x80406080, false, true}};
    for (const auto& t : triangles)
        cases.push_back({line({"disclosure", num(t.r.x), num(t.r.y), num(t.r.width), num(t.r.height), hex(t.background),
                               flag(t.open), flag(t.over)}),
                         [&, t](Graphics& g) { lf.drawDisclosureTriangle(g, t.r, Colour(t.background), t.open, t.over); }});
    expectTranscribedDrawing(cases);
}

TEST_F(Transcription, TabsAndTabBarEdgesInEveryOrientation)
{
    std::vector<Case> cases;
    // 0 to 3 put the accent line at the bottom, top, right and left of the front tab. 4 is none of
    // these, so neither an accent nor a bar edge may be drawn.
    for (int orientation = 0; orientation <= 4; ++orientation) {
        auto& bar = make<TabBar>(orientation);
        bar.setBounds({0, 0, 60, 20});
        // The references are kept across later addTab calls, so the bar must not move its buttons
        // when it grows.
        TabButton& plainFront = bar.addTab("One", Colour(0));
        TabButton& back = bar.addTab("Two", Colour(0xFF102030));
        TabButton& coloured = bar.addTab("", Colour(0xFF305070));
        for (TabButton* t : {&plainFront, &back, &coloured})
            t->setBounds({0, 0, 60, 20});
        bar.setCurrentTabIndex(0);
        const std::string o = num(orientation);
        // After the size come front, tab colour, hovered, pressed, enabled and whether there is
        // text. This tab has no colour of its own, so it draws the accent line and its text.
        cases.push_back({line({"tab", o, "60", "20", "1", "0", "0", "0", "1", "1"}),
                         [&](Graphics& g) { lf.drawTabButton(g, plainFront, false, false); }});
        cases.push_back({line({"tab", o, "60", "20", "1", "0", "1", "0", "1", "1"}),
                         [&](Graphics& g) { lf.drawTabButton(g, plainFront, true, false); }});
        // A tab's own colour shows only at the front, so here it leaves no fill, just the dimmer
        // text.
        cases.push_back({line({"tab", o, "60", "20", "0", "0xFF102030", "0", "0", "1", "1"}),
                         [&](Graphics& g) { lf.drawTabButton(g, back, false, false); }});
        cases.push_back({line({"tab", o, "60", "20", "0", "0xFF102030", "0", "1", "1", "1"}),
                         [&](Graphics& g) { lf.drawTabButton(g, back, false, true); }});
        // One pixel along the side where the accent line is two thick.
        cases.push_back({line({"tabedge", o, "60", "20"}), [&](Graphics& g) { lf.drawTabBarEdge(g, bar); }});
        if (orientation == 1) {
            // A coloured front tab, and a disabled bar whose texts fade.
            auto& second = make<TabBar>(orientation);
            second.setBounds({0, 0, 60, 20});
            TabButton& front = second.addTab("Three", Colour(0xFF305070));
            front.setBounds({0, 0, 60, 20});
            second.setCurrentTabIndex(0);
            // Only the bar is disabled, yet the tab is expected to fade, so it takes the state
            // from its parent.
            second.setEnabled(false);
            cases.push_back({line({"tab", o, "60", "20", "1", "0xFF305070", "1", "0", "0", "1"}),
                             [&](Graphics& g) { lf.drawTabButton(g, front, true, false); }});
        }
    }
    expectTranscribedDrawing(cases);
}

TEST_F(Transcription, ComboBoxesTextEditorsAndFocusOutlines)
{
    Tile top("top");
    TestWindow window(top, 400, 200);
    ComboBox plain, disabled, focused;
    TextEditor editor("e"), lockedEditor("l"), readOnly("r"), focusedEditor("f");
    for (Component* c : std::initializer_list<Component*> {&plain, &disabled, &focused, &editor, &lockedEditor,
                                                           &readOnly, &focusedEditor}) {
        c->setBounds({0, 0, 120, 24});
        top.addAndMakeVisible(*c);
    }
    plain.setBounds({0, 100, 120, 24}); // alone under the mouse below
    disabled.setEnabled(false);
    lockedEditor.setEnabled(false);
    readOnly.setReadOnly(true);
    std::vector<Case> cases;
    // The words after the size are the pressed state, the rectangle of the arrow button, then
    // enabled, hovered and focused. The arrow's half width is 0.18 of the height, here 4.32, and
    // at most 4.5.
    cases.push_back({"combo 120 24 0 96 0 24 24 1 0 0",
                     [&](Graphics& g) { lf.drawComboBox(g, 120, 24, false, 96, 0, 24, 24, plain); }});
    // The button is 25 × 23. Half its width is cut to the whole number 12, half its height stays
    // 11.5, so the arrow is placed around x = 95 + 12 - 2 = 105 and y = 1 + 11.5 = 12.5.
    cases.push_back({"combo 120 24 1 95 1 25 23 1 0 0",
                     [&](Graphics& g) { lf.drawComboBox(g, 120, 24, true, 95, 1, 25, 23, plain); }});
    // Fill and arrow fade by different amounts, 0.5 and 0.4, and the outline doesn't. The height
    // of 30 reaches the arrow's limit: 0.18 · 30 = 5.4 becomes 4.5.
    cases.push_back({"combo 120 30 0 96 0 24 30 0 0 0",
                     [&](Graphics& g) { lf.drawComboBox(g, 120, 30, false, 96, 0, 24, 30, disabled); }});
    cases.push_back({"combo 80 16 0 60 0 20 16 1 0 0",
                     [&](Graphics& g) { lf.drawComboBox(g, 80, 16, false, 60, 0, 20, 16, plain); }});
    cases.push_back({"editor 120 24 1 0 0", [&](Graphics& g) {
                         lf.fillTextEditorBackground(g, 120, 24, editor);
                         lf.drawTextEditorOutline(g, 120, 24, editor);
                     }});
    // A disabled editor has just the background; drawTextEditorOutline is called to show that it
    // draws nothing.
    cases.push_back({"editor 120 24 0 0 0", [&](Graphics& g) {
                         lf.fillTextEditorBackground(g, 120, 24, lockedEditor);
                         lf.drawTextEditorOutline(g, 120, 24, lockedEditor);
                     }});
    cases.push_back({"focus 0 0 40 20 4", [&](Graphics& g) { lf.drawFocusOutline(g, {0, 0, 40, 20}, 4); }});
    // Less 0.5 on each side the ring is 6 × 29. The corner of 6 is limited on each axis alone, to
    // 3 across and 6 down, so it becomes elliptical.
    cases.push_back({"focus 1.5 2 7 30 6", [&](Graphics& g) { lf.drawFocusOutline(g, {1.5f, 2, 7, 30}, 6); }});
    expectTranscribedDrawing(cases);

    cases.clear();
    focused.setWantsKeyboardFocus(true);
    focused.grabKeyboardFocus();
    ASSERT_TRUE(focused.hasFocus(true));
    cases.push_back({"combo 120 24 0 96 0 24 24 1 0 1",
                     [&](Graphics& g) { lf.drawComboBox(g, 120, 24, false, 96, 0, 24, 24, focused); }});
    // Inside plain, the one box moved away from the stack at the origin. focused keeps the
    // keyboard focus meanwhile, which the two cases allow since they draw different boxes.
    window.move(20, 110);
    ASSERT_TRUE(plain.isMouseOver(true));
    cases.push_back({"combo 120 24 0 96 0 24 24 1 1 0",
                     [&](Graphics& g) { lf.drawComboBox(g, 120, 24, false, 96, 0, 24, 24, plain); }});
    expectTranscribedDrawing(cases);

    cases.clear();
    // One widget holds the focus at a time, so each editor is compared before the next one takes
    // it.
    for (TextEditor* e : {&focusedEditor, &readOnly}) {
        e->grabKeyboardFocus();
        ASSERT_TRUE(e->hasFocus(true));
        // A read-only editor keeps its ordinary thin outline even with the focus.
        cases.push_back({e == &readOnly ? "editor 120 24 1 1 1" : "editor 120 24 1 1 0", [&, e](Graphics& g) {
                             lf.fillTextEditorBackground(g, 120, 24, *e);
                             lf.drawTextEditorOutline(g, 120, 24, *e);
                         }});
        expectTranscribedDrawing(cases);
        cases.clear();
    }
    Component::clearKeyboardFocus();
}

TEST_F(Transcription, PopupMenusAndTableHeaders)
{
    std::vector<Case> cases;
    // The highlight needs an active row, so the second one has no fill. A colour that isn't fully
    // transparent replaces the default text colour, and an inactive row then takes 0.4 of it:
    // alpha 0x80 becomes 51. A separator ignores the rest; at y 10 and height 9 its line starts at
    // 10 + 4 - 0.5 = 13.5. In the 6 × 1 row the highlight shrinks to nothing, while tick and arrow
    // keep their size.
    struct Item {
        Rectangle<int> r;
        bool separator, active, highlighted, ticked, submenu;
        const char* text;
        const char* shortcut;
        std::uint32_t colour;
    } items[] = {
        {{0, 0, 200, 24}, false, true, true, true, true, "Cut", "", 0},
        {{0, 0, 200, 24}, false, false, true, false, false, "Cut", "ctrl + X", 0},
        {{0, 30, 180, 21}, false, true, false, true, false, "Copy", "", 0xFFFF8000},
        {{0, 30, 180, 21}, false, false, false, true, true, "", "", 0x80FF8000},
        {{0, 10, 200, 9}, true, true, false, false, false, "", "", 0},
        {{5, 11, 100, 10}, true, true, false, false, false, "", "", 0},
        {{0, 0, 6, 1}, false, true, true, true, true, "", "", 0}, // smaller than its insets
    };
    for (const auto& i : items)
        cases.push_back({line({"menuitem", num(i.r.x), num(i.r.y), num(i.r.width), num(i.r.height), flag(i.separator),
                               flag(i.active), flag(i.highlighted), flag(i.ticked), flag(i.submenu), flag(*i.text != 0),
                               flag(*i.shortcut != 0), hex(i.colour)}),
                         [&, i](Graphics& g) {
                             lf.drawPopupMenuItem(g, i.r, i.separator, i.active, i.highlighted, i.ticked, i.submenu,
                                                  i.text, i.shortcut, Colour(i.colour));
                         }});
    cases.push_back({"menubackground 150 90", [&](Graphics& g) { lf.drawPopupMenuBackground(g, 150, 90); }});
    cases.push_back({"menubackground 7 300", [&](Graphics& g) { lf.drawPopupMenuBackground(g, 7, 300); }});
    cases.push_back({"menuheader 1", [&](Graphics& g) { lf.drawPopupMenuSectionHeader(g, {0, 0, 150, 20}, "Edit"); }});
    cases.push_back({"menuheader 0", [&](Graphics& g) { lf.drawPopupMenuSectionHeader(g, {0, 0, 150, 20}, ""); }});
    cases.push_back({"menuarrow 150 15 1", [&](Graphics& g) { lf.drawPopupMenuUpDownArrow(g, 150, 15, true); }});
    // An odd width puts the centre at 75.5, which must not be rounded.
    cases.push_back({"menuarrow 151 15 0", [&](Graphics& g) { lf.drawPopupMenuUpDownArrow(g, 151, 15, false); }});

    auto& header = make<Component>("header");
    header.setBounds({0, 0, 300, 25});
    // The background covers the clip region, here the whole canvas, while the line at the bottom
    // follows the header: 300 wide at y = 24.
    cases.push_back({line({"headerbackground", num(canvasWidth), num(canvasHeight), "300", "25"}),
                     [&](Graphics& g) { lf.drawTableHeaderBackground(g, header); }});
    // Only the sign of sort counts: -3 points down as -1 does. Pressed gives the full backdrop and
    // hovered 0.7 of it. The column of 10 × 9 has no room for its name, as 10 - 16 - 12 is below
    // 0, and its divider is 9 - 8 = 1 high.
    struct Column {
        int w, h;
        bool over, pressed;
        int sort;
        const char* name;
    } columns[] = {{100, 24, true, false, -1, ""}, {100, 24, true, false, 0, ""}, {100, 24, true, false, 1, ""},
                   {90, 25, false, true, 1, "Name"}, {90, 25, false, false, -3, "Name"}, {10, 9, true, true, 2, "Long name"}};
    for (const auto& c : columns)
        cases.push_back({line({"headercolumn", num(c.w), num(c.h), flag(c.over), flag(c.pressed), num(c.sort), flag(*c.name != 0)}),
                         [&, c](Graphics& g) { lf.drawTableHeaderColumn(g, header, c.name, 1, c.w, c.h, c.over, c.pressed, c.sort); }});
    expectTranscribedDrawing(cases);
}

TEST_F(Transcription, GroupsResizersTooltipsAndAlertBoxes)
{
    std::vector<Case> cases;
    auto& group = make<Component>("group");
    // Has to be the font in which the look-and-feel sets the title, since the gap in the outline
    // is measured with it.
    const Font titleFont(13.0f, Font::bold);
    // 1 puts the title at the left, 10 in; 4 centres it and 2 puts it 10 from the right end. 36
    // contains the bit 4 and so is centred as well.
    struct Group {
        int w, h;
        const char* title;
        int justification;
    } groups[] = {{100, 60, "", 1}, {100, 60, "Input", 1}, {160, 80, "Input", 4}, {160, 80, "Output", 2}, {30, 20, "Wide title", 36}};
    // The script adds 8 to the title's width for the gap. An empty title gives 0, and then the
    // outline has no gap and there is no text.
    for (const auto& c : groups)
        cases.push_back({line({"group", num(c.w), num(c.h), num(*c.title ? titleFont.getStringWidth(c.title) : 0.0f),
                               num(c.justification)}),
                         [&, c](Graphics& g) { lf.drawGroupOutline(g, c.w, c.h, c.title, c.justification, group); }});
    // The three lines are measured from the shorter side: in 20 × 10 they reach 3, 6 and 9 from
    // the corner. Dragging outweighs hovering in the alpha, which is 1, 0.8 or, at rest, 0.45.
    struct Resizer {
        int w, h;
        bool over, dragging;
    } resizers[] = {{20, 20, false, false}, {20, 10, true, false}, {16, 24, false, true}};
    for (const auto& r : resizers)
        cases.push_back({line({"resizer", num(r.w), num(r.h), flag(r.over), flag(r.dragging)}),
                         [&, r](Graphics& g) { lf.drawCornerResizer(g, r.w, r.h, r.over, r.dragging); }});
    cases.push_back({"tooltip 120 24 1", [&](Graphics& g) { lf.drawTooltip(g, "Tip", 120, 24); }});
    // An empty tip still has its box; at 6 across the corner of 4 is limited to 3.
    cases.push_back({"tooltip 6 30 0", [&](Graphics& g) { lf.drawTooltip(g, "", 6, 30); }});
    // 0 leaves out the icon and the text on it; 1 and 2 have colours of their own, and 3 takes the
    // one for the rest.
    for (const int icon : {0, 1, 2, 3}) {
        auto& alert = make<AlertWindow>("Title", "Message", icon, nullptr);
        alert.setBounds({0, 0, 500, 300});
        // Where the box lies is the window's own layout, so it is asked for; the script covers
        // just what is drawn from there.
        const Rectangle<int> b = alert.getAlertBounds();
        cases.push_back({line({"alert", num(b.x), num(b.y), num(b.width), num(b.height), num(icon), "1", "1"}),
                         [&](Graphics& g) { lf.drawAlertBox(g, alert, alert.getTextArea()); }});
    }
    expectTranscribedDrawing(cases);
}

// A picture that fills its own bounds, placed away from the origin so that fitting has to move it.
struct Swatch : Drawable {
    Swatch(std::uint32_t c, Rectangle<float> b) : colour(c), bounds(b) {}
    // Tells the look-and-feel what to fit: most styles scale and move this rectangle into the
    // button.
    Rectangle<float> getDrawableBounds() const override { return bounds; }
    void paint(Graphics& g) override
    {
        g.setColour(Colour(colour));
        g.fillRect(bounds);
    }
    std::uint32_t colour;
    Rectangle<float> bounds;
};

TEST_F(Transcription, ButtonTextsImageButtonsAndLabels)
{
    std::vector<Case> cases;
    // The font is 0.6 of the height and at most 15: 30 gives 15, 10 gives 6, 20 gives 12. Toggled
    // picks the other text colour and disabled halves the alpha.
    struct Text {
        int h;
        bool toggled, enabled;
        const char* text;
    } texts[] = {{30, false, true, "OK"}, {10, true, true, "OK"}, {20, true, false, "Cancel"}, {20, false, true, ""}};
    for (const auto& t : texts) {
        auto& b = make<TextButton>(t.text);
        b.setBounds({0, 0, 80, t.h});
        b.setEnabled(t.enabled);
        b.setToggleState(t.toggled, dontSendNotification);
        cases.push_back({line({"buttontext", num(t.h), flag(t.toggled), flag(t.enabled), flag(*t.text != 0)}),
                         [&, &b = b](Graphics& g) { lf.drawButtonText(g, b, false, false); }});
    }
    const Rectangle<float> picture {3, 1, 10, 6};
    // Within this test the name Image means this struct. Style 1 draws the picture at its own
    // bounds, the others fit it. In 40 × 20 with style 0 the room is 36 × 16, so the 10 × 6
    // picture grows by 16 / 6 to 26.67 × 16 and starts at x = 6.67. Style 2 keeps a strip below
    // for the caption; style 3 sits on a button background and is inset by 0.2 of the height.
    struct Image {
        int w, h, style;
        bool toggled, enabled, over, pressed, picture;
        const char* caption;
    } images[] = {
        {40, 20, 0, false, true, false, false, true, ""},   {40, 20, 0, true, true, false, false, true, ""},
        {40, 20, 1, false, true, true, false, true, ""},    {60, 40, 2, false, true, false, false, true, "Play"},
        {60, 40, 2, true, true, false, false, false, "Play"}, {60, 40, 3, false, true, true, false, true, ""},
        {60, 40, 3, true, false, false, false, true, ""},   {60, 40, 3, false, true, false, true, true, ""},
        {4, 4, 0, false, true, false, false, true, ""}, // no room left for the picture
    };
    for (const auto& c : images) {
        auto& b = make<ImageButton>("i");
        b.setBounds({0, 0, c.w, c.h});
        b.style = c.style;
        b.setButtonText(c.caption);
        b.setEnabled(c.enabled);
        b.setToggleState(c.toggled, dontSendNotification);
        // Just the normal picture is set, yet the hovered, pressed, toggled and disabled cases
        // expect it too, so the button has to fall back on it.
        if (c.picture)
            b.setPicture(false, ImageButton::pictureNormal, std::make_shared<Swatch>(0xFF112233, picture));
        cases.push_back({line({"imagebutton", num(c.w), num(c.h), num(c.style), flag(c.toggled), flag(c.enabled), flag(c.over),
                               flag(c.pressed), flag(c.picture), num(picture.x), num(picture.y), num(picture.width),
                               num(picture.height), "0xFF112233", flag(*c.caption != 0)}),
                         [&, &b = b, c](Graphics& g) { lf.drawImageButton(g, b, c.over, c.pressed); }});
    }
    // The outline is a rectangle with a smaller one cut out, 1 thick. At 40 × 1 the inner one
    // keeps its width of 38 and gets height 0, not a negative one.
    struct LabelState {
        int w, h;
        bool enabled;
        const char* text;
    } labels[] = {{100, 24, true, "Gain"}, {100, 24, false, "Gain"}, {40, 1, true, ""}, {100, 30, true, "Pan"}};
    for (const auto& c : labels) {
        auto& l = make<Label>();
        l.setBounds({0, 0, c.w, c.h});
        l.setText(c.text, dontSendNotification);
        l.setEnabled(c.enabled);
        l.setColour(0x1000282, Colour(0xFF506070)); // a visible outline, so its path shows
        // The background is recorded as a fill though its colour is fully transparent. The font
        // height is asked from the label, so the script doesn't rely on a default font size.
        cases.push_back({line({"label", num(canvasWidth), num(canvasHeight), num(c.w), num(c.h), flag(c.enabled),
                               num(l.getFont().getHeight()), flag(*c.text != 0), "0xFF506070"}),
                         [&, &l = l](Graphics& g) { lf.drawLabel(g, l); }});
    }
    expectTranscribedDrawing(cases);
}

} // namespace
