#!/usr/bin/env python3
"""Judges the icon painter against an independent cairo drawing of the icon table.

Standard input: for each size given on the command line, the 71 alpha planes (size x size bytes each, icon
0 first) that the painter drew in white on transparent. Output: one line per icon and size:
"<icon> <size> <iou of alpha>127 masks> <mean |alpha difference|> <text centre offset x> <text centre offset y>",
the last two 0 for icons without text. Text is not drawn here (fonts differ); the letters of icons 31, 45
and 65 are judged by the centre of their ink's bounding box only.
"""

import math
import sys

import cairo
import numpy as np

NAMES = 71


def arc_angle(a):
    # The painter's arcs start at twelve o'clock and run clockwise; cairo's start at three o'clock.
    return a - math.pi / 2


class Icon:
    def __init__(self, ctx, size):
        self.c = ctx
        self.s = float(size)

    def p(self, x, y):
        return x * self.s, y * self.s

    def _fill(self):
        self.c.set_fill_rule(cairo.FILL_RULE_WINDING)
        self.c.fill()

    def _stroke(self, width):
        self.c.set_line_width(width)
        self.c.set_line_cap(cairo.LINE_CAP_BUTT)
        self.c.set_line_join(cairo.LINE_JOIN_MITER)
        self.c.set_miter_limit(4)
        self.c.stroke()

    def poly(self, pts, closed=True):
        self.c.new_path()
        self.c.move_to(*self.p(*pts[0]))
        for q in pts[1:]:
            self.c.line_to(*self.p(*q))
        if closed:
            self.c.close_path()

    def fill_poly(self, *pts):
        self.poly(pts)
        self._fill()

    def stroke_poly(self, width, pts, closed):
        self.poly(pts, closed)
        self._stroke(width)

    def line(self, x1, y1, x2, y2, width):
        self.c.new_path()
        self.c.move_to(*self.p(x1, y1))
        self.c.line_to(*self.p(x2, y2))
        self._stroke(width)

    def fill_rect(self, x, y, w, h):
        self.c.new_path()
        self.c.rectangle(x * self.s, y * self.s, w * self.s, h * self.s)
        self._fill()

    def rect_outline(self, x, y, w, h, width):
        # Inside the rectangle: the band between it and the one inset by the width.
        X, Y, W, H = x * self.s, y * self.s, w * self.s, h * self.s
        iw, ih = max(W - 2 * width, 0), max(H - 2 * width, 0)
        self.c.new_path()
        self.c.rectangle(X, Y, W, H)
        self.c.rectangle(X + (W - iw) / 2, Y + (H - ih) / 2, iw, ih)
        self.c.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
        self.c.fill()

    def rounded_path(self, x, y, w, h, r):
        X, Y, W, H = x * self.s, y * self.s, w * self.s, h * self.s
        r = min(r, W / 2, H / 2)
        c = self.c
        c.new_path()
        c.arc(X + W - r, Y + r, r, -math.pi / 2, 0)
        c.arc(X + W - r, Y + H - r, r, 0, math.pi / 2)
        c.arc(X + r, Y + H - r, r, math.pi / 2, math.pi)
        c.arc(X + r, Y + r, r, math.pi, 3 * math.pi / 2)
        c.close_path()

    def fill_rounded(self, x, y, w, h, r):
        self.rounded_path(x, y, w, h, r)
        self._fill()

    def rounded_outline(self, x, y, w, h, r, width):
        self.rounded_path(x, y, w, h, r)
        self._stroke(width)

    def ellipse_path(self, x, y, w, h):
        c = self.c
        c.new_path()
        c.save()
        c.translate((x + w / 2) * self.s, (y + h / 2) * self.s)
        c.scale(w * self.s / 2, h * self.s / 2)
        c.arc(0, 0, 1, 0, 2 * math.pi)
        c.close_path()
        c.restore()

    def fill_ellipse(self, x, y, w, h):
        self.ellipse_path(x, y, w, h)
        self._fill()

    def ellipse_outline(self, x, y, w, h, width):
        self.ellipse_path(x, y, w, h)
        self._stroke(width)

    def quad(self, cx, cy, x, y):
        # A quadratic curve as the cubic it equals.
        x0, y0 = self.c.get_current_point()
        qx, qy = self.p(cx, cy)
        ex, ey = self.p(x, y)
        self.c.curve_to(x0 + 2 / 3 * (qx - x0), y0 + 2 / 3 * (qy - y0), ex + 2 / 3 * (qx - ex), ey + 2 / 3 * (qy - ey), ex, ey)

    def arc(self, cx, cy, r, a0, a1, width):
        self.c.new_path()
        self.c.arc(cx * self.s, cy * self.s, r * self.s, arc_angle(a0), arc_angle(a1))
        self._stroke(width)

    def tri(self, a, b, c):
        self.fill_poly(a, b, c)

    def sparkle(self, cx, cy, r):
        self.c.new_path()
        self.c.move_to(*self.p(cx, cy - r))
        for px, py in ((cx + r, cy), (cx, cy + r), (cx - r, cy), (cx, cy - r)):
            self.quad(cx, cy, px, py)
        self.c.close_path()
        self._fill()


def draw(i, ic):
    """Icon i as the table describes it (text left out)."""
    L, T, R, E, FR = ic.line, ic.tri, ic.rect_outline, ic.ellipse_outline, ic.fill_rect
    if i == 0:
        ic.fill_poly((0.3, 0.12), (0.3, 0.82), (0.46, 0.66), (0.58, 0.9), (0.68, 0.85), (0.56, 0.62), (0.78, 0.62))
    elif i == 1:
        L(0.5, 0.15, 0.5, 0.85, 1.6); T((0.15, 0.5), (0.42, 0.3), (0.42, 0.7))
        L(0.58, 0.3, 0.85, 0.3, 1.3); L(0.58, 0.7, 0.85, 0.7, 1.3); L(0.85, 0.3, 0.85, 0.7, 1.3)
    elif i == 2:
        L(0.5, 0.15, 0.5, 0.85, 1.6); T((0.1, 0.5), (0.36, 0.32), (0.36, 0.68)); T((0.9, 0.5), (0.64, 0.32), (0.64, 0.68))
    elif i == 3:
        L(0.15, 0.2, 0.15, 0.8, 1.5); L(0.85, 0.2, 0.85, 0.8, 1.5); L(0.25, 0.5, 0.75, 0.5, 1.3)
        T((0.22, 0.5), (0.36, 0.38), (0.36, 0.62)); T((0.78, 0.5), (0.64, 0.38), (0.64, 0.62))
        for x in (0.38, 0.48, 0.58):
            FR(x, 0.24, 0.04, 0.12)
    elif i == 4:
        R(0.32, 0.3, 0.36, 0.4, 1.3); L(0.1, 0.5, 0.3, 0.5, 1.3); L(0.7, 0.5, 0.9, 0.5, 1.3)
        T((0.06, 0.5), (0.16, 0.42), (0.16, 0.58)); T((0.94, 0.5), (0.84, 0.42), (0.84, 0.58))
    elif i == 5:
        ic.stroke_poly(1.4, [(0.2, 0.8), (0.62, 0.18), (0.82, 0.3), (0.36, 0.86)], True); L(0.5, 0.5, 0.62, 0.58, 1.3)
    elif i == 6:
        L(0.25, 0.2, 0.25, 0.8, 1.3); L(0.75, 0.2, 0.75, 0.8, 1.3)
        T((0.08, 0.5), (0.2, 0.4), (0.2, 0.6)); T((0.92, 0.5), (0.8, 0.4), (0.8, 0.6)); L(0.32, 0.5, 0.68, 0.5, 1.3)
    elif i == 7:
        for x, y in ((0.3, 0.28), (0.42, 0.18), (0.54, 0.18), (0.66, 0.28)):
            ic.fill_rounded(x, y, 0.09, 0.4, 0.045 * ic.s)
        ic.fill_rounded(0.28, 0.45, 0.46, 0.38, 0.12 * ic.s)
    elif i in (8, 39):
        L(0.22, 0.22, 0.78, 0.22, 2.0); L(0.5, 0.22, 0.5, 0.82, 2.0)
    elif i == 9:
        R(0.2, 0.28, 0.6, 0.44, 1.6)
    elif i == 10:
        E(0.2, 0.26, 0.6, 0.48, 1.6)
    elif i == 11:
        T((0.3, 0.2), (0.82, 0.5), (0.3, 0.8))
    elif i == 12:
        FR(0.28, 0.22, 0.14, 0.56); FR(0.58, 0.22, 0.14, 0.56)
    elif i == 13:
        FR(0.22, 0.25, 0.08, 0.5); T((0.66, 0.25), (0.3, 0.5), (0.66, 0.75))
    elif i == 14:
        T((0.34, 0.25), (0.7, 0.5), (0.34, 0.75)); FR(0.7, 0.25, 0.08, 0.5)
    elif i == 15:
        T((0.78, 0.25), (0.42, 0.5), (0.78, 0.75)); L(0.3, 0.25, 0.3, 0.75, 1.5)
        L(0.2, 0.25, 0.3, 0.25, 1.5); L(0.2, 0.75, 0.3, 0.75, 1.5)
    elif i == 16:
        T((0.22, 0.25), (0.58, 0.5), (0.22, 0.75)); L(0.7, 0.25, 0.7, 0.75, 1.5)
        L(0.7, 0.25, 0.8, 0.25, 1.5); L(0.7, 0.75, 0.8, 0.75, 1.5)
    elif i == 17:
        L(0.38, 0.2, 0.38, 0.8, 1.8); L(0.38, 0.2, 0.62, 0.2, 1.8); L(0.38, 0.8, 0.62, 0.8, 1.8)
    elif i == 18:
        L(0.62, 0.2, 0.62, 0.8, 1.8); L(0.62, 0.2, 0.38, 0.2, 1.8); L(0.62, 0.8, 0.38, 0.8, 1.8)
    elif i == 19:
        ic.fill_poly((0.3, 0.2), (0.7, 0.2), (0.7, 0.62), (0.5, 0.82), (0.3, 0.62))
    elif i in (20, 21):
        R(0.15, 0.3, 0.7, 0.4, 1.3); T((0.38, 0.08), (0.62, 0.08), (0.5, 0.3))
        if i == 20:
            L(0.5, 0.3, 0.5, 0.7, 1.3)
        else:
            FR(0.36, 0.36, 0.28, 0.28)
    elif i in (22, 23):
        R(0.15, 0.5, 0.7, 0.3, 1.3); T((0.5, 0.1), (0.35, 0.35), (0.65, 0.35))
        if i == 23:
            L(0.5, 0.5, 0.5, 0.8, 1.3)
    elif i == 24:
        ic.rounded_outline(0.15, 0.32, 0.7, 0.46, 2.0, 1.3); E(0.38, 0.4, 0.24, 0.24, 1.3); FR(0.36, 0.24, 0.2, 0.08)
    elif i in (25, 26):
        ic.c.new_path(); ic.c.move_to(*ic.p(0.1, 0.5)); ic.quad(0.5, 0.12, 0.9, 0.5); ic.quad(0.5, 0.88, 0.1, 0.5)
        ic.c.close_path(); ic._stroke(1.2)
        ic.fill_ellipse(0.4, 0.4, 0.2, 0.2)
        if i == 26:
            L(0.15, 0.85, 0.85, 0.15, 1.5)
    elif i in (27, 28):
        ic.fill_rounded(0.25, 0.45, 0.5, 0.38, 1.5)
        ic.c.new_path(); ic.c.move_to(*ic.p(0.34, 0.45)); ic.c.line_to(*ic.p(0.34, 0.3)); ic.quad(0.5, 0.08, 0.66, 0.3)
        if i == 27:
            ic.c.line_to(*ic.p(0.66, 0.45))
        ic._stroke(1.3)
    elif i in (29, 30):
        ic.fill_poly((0.15, 0.38), (0.32, 0.38), (0.52, 0.2), (0.52, 0.8), (0.32, 0.62), (0.15, 0.62))
        if i == 29:
            ic.c.new_path(); ic.c.move_to(*ic.p(0.64, 0.32)); ic.quad(0.78, 0.5, 0.64, 0.68); ic._stroke(1.3)
        else:
            L(0.62, 0.36, 0.86, 0.64, 1.4); L(0.86, 0.36, 0.62, 0.64, 1.4)
    elif i == 32:
        ic.c.new_path(); ic.c.move_to(*ic.p(0.25, 0.2)); ic.c.line_to(*ic.p(0.25, 0.55)); ic.quad(0.5, 0.95, 0.75, 0.55)
        ic.c.line_to(*ic.p(0.75, 0.2)); ic._stroke(0.13 * ic.s)
    elif i == 33:
        ic.rounded_outline(0.12, 0.36, 0.42, 0.28, 0.14 * ic.s, 1.4); ic.rounded_outline(0.46, 0.36, 0.42, 0.28, 0.14 * ic.s, 1.4)
    elif i == 34:
        L(0.25, 0.75, 0.6, 0.4, 2.2); E(0.52, 0.18, 0.3, 0.3, 1.6)
    elif i == 35:
        ic.fill_poly((0.1, 0.25), (0.4, 0.25), (0.48, 0.33), (0.9, 0.33), (0.9, 0.78), (0.1, 0.78))
    elif i == 36:
        R(0.18, 0.2, 0.64, 0.6, 1.3)
        for x in (0.22, 0.72):
            for y in (0.25, 0.39, 0.53, 0.67):
                FR(x, y, 0.06, 0.06)
    elif i == 37:
        for x, h in zip((0.2, 0.33, 0.46, 0.59, 0.72), (0.3, 0.78, 1.26, 0.54, 1.02)):
            FR(x, 0.5 - h / 2, 0.07, h)
    elif i == 38:
        R(0.15, 0.2, 0.7, 0.6, 1.3); T((0.2, 0.75), (0.42, 0.45), (0.62, 0.75)); ic.fill_ellipse(0.6, 0.3, 0.12, 0.12)
    elif i == 40:
        L(0.5, 0.22, 0.5, 0.78, 1.6); L(0.22, 0.5, 0.78, 0.5, 1.6)
    elif i == 41:
        R(0.28, 0.32, 0.44, 0.5, 1.3); L(0.2, 0.28, 0.8, 0.28, 1.4); L(0.42, 0.18, 0.58, 0.18, 1.4)
    elif i == 42:
        for y in (0.26, 0.46, 0.66):
            FR(0.2, y, 0.6, 0.08)
    elif i == 43:
        for x, y in ((0.2, 0.2), (0.52, 0.2), (0.2, 0.52), (0.52, 0.52)):
            FR(x, y, 0.26, 0.26)
    elif i == 44:
        E(0.2, 0.25, 0.6, 0.6, 1.3); L(0.5, 0.55, 0.5, 0.36, 1.3); FR(0.44, 0.12, 0.12, 0.08)
    elif i == 46:
        ic.arc(0.5, 0.52, 0.28, -2.2, 2.0, 1.4); T((0.2, 0.22), (0.38, 0.36), (0.2, 0.42))
    elif i == 47:
        R(0.2, 0.15, 0.5, 0.65, 1.3); L(0.72, 0.6, 0.72, 0.9, 1.4); L(0.57, 0.75, 0.87, 0.75, 1.4)
    elif i == 48:
        E(0.18, 0.18, 0.45, 0.45, 1.4); L(0.55, 0.55, 0.82, 0.82, 1.8)
    elif i == 49:
        ic.rounded_outline(0.15, 0.3, 0.7, 0.4, 0.2 * ic.s, 1.3); T((0.6, 0.2), (0.72, 0.3), (0.6, 0.4))
    elif i == 50:
        T((0.25, 0.38), (0.75, 0.38), (0.5, 0.66))
    elif i == 51:
        T((0.38, 0.25), (0.66, 0.5), (0.38, 0.75))
    elif i == 52:
        ic.fill_poly((0.5, 0.18), (0.82, 0.5), (0.5, 0.82), (0.18, 0.5))
    elif i == 53:
        T((0.65, 0.25), (0.3, 0.5), (0.65, 0.75))
    elif i == 54:
        T((0.35, 0.25), (0.7, 0.5), (0.35, 0.75))
    elif i == 55:
        ic.fill_rounded(0.38, 0.12, 0.24, 0.44, 0.12 * ic.s); ic.arc(0.5, 0.42, 0.22, 1.75, 4.53, 1.3)
        L(0.5, 0.64, 0.5, 0.84, 1.3); L(0.36, 0.84, 0.64, 0.84, 1.3)
    elif i == 56:
        R(0.1, 0.2, 0.8, 0.6, 1.2); R(0.24, 0.32, 0.52, 0.36, 1.0)
    elif i == 57:
        for (x1, y1, x2, y2) in ((0.16, 0.16, 0.38, 0.16), (0.16, 0.16, 0.16, 0.38), (0.84, 0.16, 0.62, 0.16),
                                 (0.84, 0.16, 0.84, 0.38), (0.16, 0.84, 0.38, 0.84), (0.16, 0.84, 0.16, 0.62),
                                 (0.84, 0.84, 0.62, 0.84), (0.84, 0.84, 0.84, 0.62)):
            L(x1, y1, x2, y2, 1.4)
    elif i in (58, 59):
        ic.rounded_outline(0.1, 0.18, 0.8, 0.54, 0.06 * ic.s, 1.3); L(0.36, 0.86, 0.64, 0.86, 1.3); L(0.5, 0.72, 0.5, 0.86, 1.3)
        if i == 58:
            for x in (0.24, 0.44, 0.64):
                FR(x, 0.38, 0.12, 0.14)
        else:
            T((0.42, 0.31), (0.62, 0.45), (0.42, 0.59))
    elif i == 60:
        for y, k in zip((0.26, 0.5, 0.74), (0.62, 0.34, 0.52)):
            L(0.12, y, 0.88, y, 1.2); ic.fill_ellipse(k - 0.08, y - 0.08, 0.16, 0.16)
    elif i == 61:
        R(0.1, 0.16, 0.8, 0.68, 1.2)
        ic.stroke_poly(1.3, [(0.16, 0.68), (0.32, 0.4), (0.48, 0.58), (0.64, 0.28), (0.84, 0.5)], False)
    elif i == 62:
        for x, k in zip((0.26, 0.5, 0.74), (0.36, 0.62, 0.46)):
            L(x, 0.12, x, 0.88, 1.2); FR(x - 0.09, k - 0.05, 0.18, 0.1)
    elif i == 63:
        ic.arc(0.52, 0.52, 0.32, -2.4, 2.6, 1.3); T((0.12, 0.26), (0.32, 0.3), (0.18, 0.46))
        L(0.52, 0.52, 0.52, 0.32, 1.3); L(0.52, 0.52, 0.66, 0.6, 1.3)
    elif i == 64:
        ic.stroke_poly(1.3, [(0.3, 0.42), (0.16, 0.42), (0.16, 0.86), (0.84, 0.86), (0.84, 0.42), (0.7, 0.42)], False)
        L(0.5, 0.66, 0.5, 0.2, 1.4); T((0.34, 0.3), (0.5, 0.1), (0.66, 0.3))
    elif i == 65:
        ic.rounded_outline(0.08, 0.2, 0.84, 0.6, 0.08 * ic.s, 1.3)
    elif i == 66:
        # Six hue sectors, all opaque in the alpha plane, then the circle.
        for k in range(6):
            a0, a1 = 2 * math.pi * k / 6, 2 * math.pi * (k + 1) / 6
            pts = [(0.5, 0.5)] + [(0.5 + 0.38 * math.cos(a), 0.5 - 0.38 * math.sin(a)) for a in (a0, (a0 + a1) / 2, a1)]
            ic.fill_poly(*pts)
        E(0.12, 0.12, 0.76, 0.76, 1.0)
    elif i == 67:
        ic.sparkle(0.42, 0.56, 0.34); ic.sparkle(0.76, 0.22, 0.16)
    elif i == 68:
        ic.fill_rounded(0.1, 0.28, 0.46, 0.16, 0.03 * ic.s); ic.fill_rounded(0.34, 0.56, 0.56, 0.16, 0.03 * ic.s)
        L(0.62, 0.12, 0.62, 0.88, 1.2)
    elif i == 69:
        ic.stroke_poly(1.5, [(0.5, 0.14), (0.78, 0.5), (0.62, 0.86), (0.38, 0.86), (0.22, 0.5)], True)
        L(0.5, 0.14, 0.5, 0.5, 1.2); ic.fill_ellipse(0.44, 0.52, 0.12, 0.12)
    elif i == 70:
        L(0.12, 0.28, 0.3, 0.28, 1.3); L(0.12, 0.72, 0.3, 0.72, 1.3); L(0.12, 0.28, 0.12, 0.72, 1.3)
        L(0.4, 0.28, 0.52, 0.28, 1.3); L(0.4, 0.72, 0.52, 0.72, 1.3); L(0.3, 0.5, 0.68, 0.5, 1.6)
        T((0.92, 0.5), (0.64, 0.3), (0.64, 0.7))


def render(i, size):
    surface = cairo.ImageSurface(cairo.FORMAT_A8, size, size)
    ctx = cairo.Context(surface)
    ctx.set_source_rgba(1, 1, 1, 1)
    draw(i, Icon(ctx, size))
    surface.flush()
    stride = surface.get_stride()
    return np.frombuffer(surface.get_data(), np.uint8).reshape(size, stride)[:, :size].astype(np.int32)


# Where each text icon's letters lie, as a box of fractions: the ink is judged there only.
TEXT_BOXES = {31: (0.0, 0.0, 1.0, 1.0), 45: (0.0, 0.0, 1.0, 1.0), 65: (0.08, 0.2, 0.84, 0.6)}


def judge(i, size, ours, reference):
    dx = dy = 0.0
    if i in TEXT_BOXES:
        x, y, w, h = TEXT_BOXES[i]
        inset = 0 if i != 65 else 1.7  # keep the frame of the captions icon out of the letters' box
        x0, y0 = int(math.ceil(x * size + inset)), int(math.ceil(y * size + inset))
        x1, y1 = int((x + w) * size - inset), int((y + h) * size - inset)
        letters = np.zeros_like(ours, dtype=bool)
        letters[y0:y1, x0:x1] = True
        ink = (ours > 127) & letters
        ys, xs = np.nonzero(ink)
        if len(xs):
            dx = (xs.min() + xs.max() + 1) / 2 - (x + w / 2) * size
            dy = (ys.min() + ys.max() + 1) / 2 - (y + h / 2) * size
        else:
            dx = dy = 999.0
        ours = np.where(letters, 0, ours)
        reference = np.where(letters, 0, reference)
    a, b = ours > 127, reference > 127
    union = np.count_nonzero(a | b)
    iou = 1.0 if union == 0 else np.count_nonzero(a & b) / union
    mean = float(np.abs(ours - reference).mean())
    return iou, mean, dx, dy


def main():
    sizes = [int(s) for s in sys.argv[1:]]
    data = sys.stdin.buffer.read()
    offset = 0
    for size in sizes:
        for i in range(NAMES):
            plane = np.frombuffer(data, np.uint8, size * size, offset).reshape(size, size).astype(np.int32)
            offset += size * size
            iou, mean, dx, dy = judge(i, size, plane, render(i, size))
            print(f"{i} {size} {iou:.4f} {mean:.3f} {dx:.2f} {dy:.2f}")


if __name__ == "__main__":
    main()
