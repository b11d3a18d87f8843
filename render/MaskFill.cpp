#include "render/MaskFill.h"

#include "pelorin/graphics/PathFlattening.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace lirvo {
namespace {

// Curves are cut into lines no further than this from the curve, in raster pixels, as the software
// renderer cuts them.
constexpr float kFlatteningTolerance = 0.2f;
// Sample rows per pixel row; across a row the coverage of each span is exact.
constexpr int kSubRows = 16;
constexpr double kSubRowWeight = 1.0 / kSubRows;

struct Edge {
    double x0, y0, x1, y1; // y0 < y1
    int winding;           // +1 going down, -1 going up
    long firstRow, lastRow; // the sub-rows it crosses, inclusive
};

struct EdgeSink {
    std::vector<Edge> edges;
    pelorin::Point<float> start{}, current{};
    bool open = false;
    bool finite = true;

    void add(pelorin::Point<float> a, pelorin::Point<float> b)
    {
        if (a.y == b.y)
            return;
        if (a.y < b.y)
            edges.push_back({a.x, a.y, b.x, b.y, 1, 0, 0});
        else
            edges.push_back({b.x, b.y, a.x, a.y, -1, 0, 0});
    }
    void note(pelorin::Point<float> p)
    {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            finite = false;
    }
    void moveTo(pelorin::Point<float> p)
    {
        close();
        note(p);
        start = current = p;
        open = true;
    }
    void lineTo(pelorin::Point<float> p)
    {
        note(p);
        add(current, p);
        current = p;
    }
    // Every sub-path is filled as if closed.
    void close()
    {
        if (open)
            add(current, start);
        current = start;
        open = false;
    }
};

// Adds `weight` over [xa, xb) of one sample row: whole pixels through the running sum, the two end pixels
// by the part they hold.
void addSpan(double xa, double xb, int width, float* direct, float* delta)
{
    xa = std::clamp(xa, 0.0, double(width));
    xb = std::clamp(xb, 0.0, double(width));
    if (!(xb > xa))
        return;
    const int ia = static_cast<int>(xa), ib = static_cast<int>(xb);
    const auto w = kSubRowWeight;
    if (ia == ib) {
        direct[ia] += float((xb - xa) * w);
        return;
    }
    direct[ia] += float((ia + 1 - xa) * w);
    delta[ia + 1] += float(w);
    delta[ib] -= float(w);
    direct[ib] += float((xb - ib) * w);
}

} // namespace

void fillPathCoverage(const pelorin::Path& path, const pelorin::AffineTransform& t, int width, int height, float* out)
{
    if (width <= 0 || height <= 0)
        return;
    std::fill(out, out + std::size_t(width) * std::size_t(height), 0.0f);
    EdgeSink sink;
    pelorin::walkFlattened(path, t, kFlatteningTolerance, sink);
    sink.close();
    if (!sink.finite || sink.edges.empty())
        return;

    // Sample row r lies at y = (r + 0.5) / kSubRows; an edge holds the rows with y0 <= y < y1. The bounds
    // are held to the raster in floating point before they become integers.
    const double rows = double(height) * kSubRows;
    for (Edge& e : sink.edges) {
        e.firstRow = long(std::clamp(std::ceil(e.y0 * kSubRows - 0.5), 0.0, rows));
        e.lastRow = long(std::clamp(std::ceil(e.y1 * kSubRows - 0.5), 0.0, rows)) - 1;
    }
    std::erase_if(sink.edges, [](const Edge& e) { return e.lastRow < e.firstRow; });
    std::sort(sink.edges.begin(), sink.edges.end(),
              [](const Edge& a, const Edge& b) { return a.firstRow < b.firstRow; });

    std::vector<float> direct(std::size_t(width) + 1), delta(std::size_t(width) + 1);
    std::vector<const Edge*> active;
    struct Crossing {
        double x;
        int winding;
    };
    std::vector<Crossing> crossings;
    std::size_t next = 0;
    const long firstRow = sink.edges.empty() ? 0 : sink.edges.front().firstRow;
    for (long pixelRow = firstRow / kSubRows; pixelRow < height; ++pixelRow) {
        if (active.empty() && next == sink.edges.size())
            break;
        bool touched = false;
        for (long r = pixelRow * kSubRows; r < (pixelRow + 1) * kSubRows; ++r) {
            std::erase_if(active, [r](const Edge* e) { return e->lastRow < r; });
            while (next < sink.edges.size() && sink.edges[next].firstRow <= r)
                active.push_back(&sink.edges[next++]);
            if (active.empty())
                continue;
            const double y = (double(r) + 0.5) / kSubRows;
            crossings.clear();
            for (const Edge* e : active) {
                if (e->lastRow < r)
                    continue;
                const double x = e->x0 + (y - e->y0) * ((e->x1 - e->x0) / (e->y1 - e->y0));
                crossings.push_back({x, e->winding});
            }
            std::sort(crossings.begin(), crossings.end(),
                      [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
            int winding = 0;
            double spanStart = 0.0;
            for (const Crossing& c : crossings) {
                const int before = winding;
                winding += c.winding;
                if (before == 0 && winding != 0)
                    spanStart = c.x;
                else if (before != 0 && winding == 0)
                    addSpan(spanStart, c.x, width, direct.data(), delta.data());
            }
            touched = true;
        }
        if (!touched)
            continue;
        float* row = out + std::size_t(pixelRow) * std::size_t(width);
        float run = 0.0f;
        for (int i = 0; i < width; ++i) {
            run += delta[std::size_t(i)];
            const float v = std::clamp(direct[std::size_t(i)] + run, 0.0f, 1.0f);
            row[i] = float(int(v * 255.0f + 0.5f)) / 255.0f; // v is 0..1: halves up, as round would
        }
        std::fill(direct.begin(), direct.end(), 0.0f);
        std::fill(delta.begin(), delta.end(), 0.0f);
    }
}

} // namespace lirvo
