#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/rasteriser/ClipRegion.h"
#include "pelorin/rasteriser/FillSource.h"
#include "pelorin/rasteriser/SpanKernels.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pelorin {

// The pixels a drawing operation writes: the top layer's image, placed at its device origin.
struct TargetView {
    std::uint8_t* data = nullptr;
    int width = 0, height = 0, lineStride = 0, format = 0;
    int originX = 0, originY = 0;

    static TargetView of(const Image& image, int originX, int originY);

    bool isArgb() const { return format == Image::ARGB; }
    bool contains(int x, int y, int n) const
    {
        return y >= originY && y - originY < height && x >= originX && std::int64_t(x) + n <= std::int64_t(originX) + width;
    }
    // The ARGB word of device pixel (x, y); only for spans inside the view.
    std::uint32_t* argbAt(int x, int y) const
    {
        return reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y - originY) * lineStride) + (x - originX);
    }

    void fillSpan(const FillSource& fill, int x, int y, int n, const std::uint8_t* coverage, bool replace) const;
    void fillSolidSpan(int x, int y, int n, std::uint32_t colour, const std::uint8_t* coverage, bool replace) const;
    // Any format, any position: pixels outside the view are skipped. `source` replaces `colour` when given.
    void blendSpan(int x, int y, int n, const std::uint32_t* source, std::uint32_t colour, const std::uint8_t* coverage,
                   bool replace) const;
};

// Rows a thread reuses between drawing operations; they only grow, and go when the thread ends.
struct RendererScratch {
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint8_t> product;
    std::vector<std::uint8_t> alphaRow;
    Path path;

    std::uint32_t* pixelRow(int n);
    std::uint8_t* productRow(int n);
    std::uint8_t* alphaRowOf(int n);
};
RendererScratch& rendererScratch();

// Cuts the span [x0, x1) of row y by the clip; `sink(y, x, n, coverage or null)` gets the visible pieces.
// `coverage` (or null for full) starts at x0; `product` holds at least x1 - x0 bytes.
template <typename Sink>
void walkSpanThroughClip(const ClipRegion& clip, int y, int x0, int x1, const std::uint8_t* coverage, std::uint8_t* product,
                         Sink&& sink)
{
    if (const ClipMask* m = clip.getMask()) {
        const Rectangle<int>& mb = clip.getMaskBounds();
        if (y < mb.y || y >= mb.getBottom())
            return;
        const ClipMask::RowInfo& info = m->info(y);
        const int a = std::max({x0, info.firstCovered, mb.x});
        const int b = int(std::min<std::int64_t>({std::int64_t(x1), std::int64_t(info.endCovered), mb.getRight()}));
        if (a >= b)
            return;
        int s = std::max(info.opaqueStart, a), e = std::min(info.opaqueEnd, b);
        if (e - s < 4)
            s = e = b;
        const std::uint8_t* maskRow = m->row(y) - m->bounds.x;
        const auto partial = [&](int from, int to) {
            if (from >= to)
                return;
            if (coverage) {
                std::uint8_t* out = product + (from - x0);
                kernels::multiplyMasks(out, coverage + (from - x0), maskRow + from, to - from);
                sink(y, from, to - from, static_cast<const std::uint8_t*>(out));
            } else {
                sink(y, from, to - from, maskRow + from);
            }
        };
        partial(a, s);
        if (s < e)
            sink(y, s, e - s, coverage ? coverage + (s - x0) : static_cast<const std::uint8_t*>(nullptr));
        partial(e, b);
        return;
    }
    for (const auto& r : clip.getRectangles()) {
        if (y < r.y || y >= r.getBottom())
            continue;
        const int a = std::max(x0, r.x), b = int(std::min<std::int64_t>(x1, r.getRight()));
        if (a < b)
            sink(y, a, b - a, coverage ? coverage + (a - x0) : static_cast<const std::uint8_t*>(nullptr));
    }
}

// The same walk over a whole rectangle of rows without coverage of its own.
template <typename Sink>
void walkRectThroughClip(const ClipRegion& clip, Rectangle<int> r, std::uint8_t* product, Sink&& sink)
{
    if (clip.hasMask()) {
        const Rectangle<int> rows = r.getIntersection(clip.getMaskBounds());
        for (int y = rows.y; y < rows.getBottom(); ++y)
            walkSpanThroughClip(clip, y, r.x, int(r.getRight()), nullptr, product, sink);
        return;
    }
    for (const auto& c : clip.getRectangles()) {
        const Rectangle<int> part = c.getIntersection(r);
        for (int y = part.y; y < part.getBottom(); ++y)
            sink(y, part.x, part.width, static_cast<const std::uint8_t*>(nullptr));
    }
}

// A finished layer blended onto the view below it.
struct LayerSpanSource {
    const std::uint8_t* pixels;
    int lineStride;
    int originX, originY;
    std::uint32_t alpha;
};
void compositeLayerSpan(const TargetView& target, const LayerSpanSource& layer, int y, int x0, int x1, const std::uint8_t* coverage);

// An image copied at a whole-pixel device offset.
struct BlitSpanSource {
    const std::uint8_t* pixels;
    int lineStride;
    int offsetX, offsetY;
    bool isRgb;
    std::uint32_t alpha;
};
void blitImageSpan(const TargetView& target, const BlitSpanSource& image, int y, int x0, int x1, const std::uint8_t* coverage);

} // namespace pelorin
