#pragma once

// Hands paths to pycairo: a path travels as text, one element per line, and the judge's prelude rebuilds
// it on a cairo context.

#include "pelorin/graphics/Path.h"

#include <charconv>
#include <random>
#include <string>

namespace pelorin::judge {

inline void appendNumber(std::string& out, double v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// "M x y", "L x y", "Q cx cy x y", "C c1x c1y c2x c2y x y", "Z", then "E" after the last element.
inline void appendPath(std::string& out, const Path& path)
{
    for (const auto& e : path.getElements()) {
        static constexpr char letters[] = {'M', 'L', 'Q', 'C', 'Z'};
        static constexpr int floats[] = {2, 2, 4, 6, 0};
        out += letters[e.type];
        const float v[] = {e.x1, e.y1, e.x2, e.y2, e.x3, e.y3};
        for (int i = 0; i < floats[e.type]; ++i) {
            out += ' ';
            appendNumber(out, double(v[i]));
        }
        out += '\n';
    }
    out += "E\n";
}

// A point of the quadratic p[0..2] or the cubic p[0..3] in double precision, as a reference.
inline Point<double> curvePoint64(const Point<float>* p, bool cubic, double u)
{
    const double w = 1 - u;
    if (cubic)
        return {w * w * w * p[0].x + 3 * w * w * u * p[1].x + 3 * w * u * u * p[2].x + u * u * u * p[3].x,
                w * w * w * p[0].y + 3 * w * w * u * p[1].y + 3 * w * u * u * p[2].y + u * u * u * p[3].y};
    return {w * w * p[0].x + 2 * w * u * p[1].x + u * u * p[2].x, w * w * p[0].y + 2 * w * u * p[1].y + u * u * p[2].y};
}

// `count` random points in `area`, each with whether `path` contains it, then "P".
inline void appendContainsSamples(std::string& out, const Path& path, float tolerance, Rectangle<float> area, int count,
                                  std::mt19937& rng)
{
    std::uniform_real_distribution<float> xs(area.x, area.x + area.width), ys(area.y, area.y + area.height);
    for (int i = 0; i < count; ++i) {
        const float x = xs(rng), y = ys(rng);
        appendNumber(out, x);
        out += ' ';
        appendNumber(out, y);
        out += path.contains(x, y, tolerance) ? " 1\n" : " 0\n";
    }
    out += "P\n";
}

// Python: read_path(lines) takes a path off an iterator of lines; put_path(ctx, elements) draws it.
inline const char* pathPrelude()
{
    return R"PY(
import sys, math, cairo
import numpy as np

def read_path(it):
    els = []
    for line in it:
        parts = line.split()
        if parts[0] == 'E':
            return els
        els.append((parts[0], [float(v) for v in parts[1:]]))
    raise ValueError('path without end')

def read_samples(it):
    """The points of appendContainsSamples: x, y and our answers as arrays."""
    pts = []
    for line in it:
        if line == 'P': break
        x, y, v = line.split(); pts.append((float(x), float(y), v == '1'))
    return np.array([p[0] for p in pts]), np.array([p[1] for p in pts]), [p[2] for p in pts]

def put_path(ctx, els):
    ctx.new_path()
    cur = (0.0, 0.0)
    for kind, v in els:
        if kind == 'M':
            ctx.move_to(*v); cur = (v[0], v[1])
        elif kind == 'L':
            ctx.line_to(*v); cur = (v[0], v[1])
        elif kind == 'Q':
            (x0, y0), (cx, cy), (x, y) = cur, v[0:2], v[2:4]
            ctx.curve_to(x0 + 2/3*(cx-x0), y0 + 2/3*(cy-y0), x + 2/3*(cx-x), y + 2/3*(cy-y), x, y); cur = (x, y)
        elif kind == 'C':
            ctx.curve_to(*v); cur = (v[4], v[5])
        elif kind == 'Z':
            ctx.close_path()

def flat_segments(ctx, els, tolerance=0.005):
    """The outline as an array of segments (x0, y0, x1, y1), every sub-path closed."""
    ctx.save(); ctx.set_tolerance(tolerance); put_path(ctx, els)
    segs, start, cur = [], None, None
    for kind, pts in ctx.copy_path_flat():
        if kind == cairo.PATH_MOVE_TO:
            if cur is not None and start is not None and cur != start: segs.append((*cur, *start))
            start = cur = pts
        elif kind == cairo.PATH_LINE_TO:
            segs.append((*cur, *pts)); cur = pts
        elif kind == cairo.PATH_CLOSE_PATH:
            if cur != start: segs.append((*cur, *start))
            cur = start
    if cur is not None and start is not None and cur != start: segs.append((*cur, *start))
    ctx.restore()
    return np.array(segs, dtype=np.float64).reshape(-1, 4)

def distances(segs, px, py):
    """Distance of every point to the nearest segment."""
    best = np.full(len(px), np.inf)
    for chunk in range(0, len(segs), 256):
        s = segs[chunk:chunk+256]
        ax, ay, bx, by = (s[:, i][None, :] for i in range(4))
        dx, dy = bx - ax, by - ay
        l2 = np.maximum(dx*dx + dy*dy, 1e-30)
        t = np.clip(((px[:, None] - ax)*dx + (py[:, None] - ay)*dy) / l2, 0, 1)
        d = np.hypot(px[:, None] - (ax + t*dx), py[:, None] - (ay + t*dy)).min(axis=1)
        best = np.minimum(best, d)
    return best

def surface(w, h):
    s = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    return s, cairo.Context(s)

def coverage(s):
    s.flush()
    stride = s.get_stride()
    a = np.frombuffer(s.get_data(), dtype=np.uint8).reshape(s.get_height(), stride)[:, :s.get_width()]
    return a.astype(np.float64) / 255.0
)PY";
}

} // namespace pelorin::judge
