#pragma once

#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/PathFlattening.h"
#include "pelorin/graphics/Rectangle.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace pelorin {

// Scan conversion by exact areas: each edge adds the signed area it sweeps to float cells, and a prefix
// sum along a row gives every pixel's coverage. The buffers only grow and are all zero between fills,
// because a reader zeroes exactly what it reads.
class EdgeRasteriser {
public:
    struct Edge {
        float x0, y0, x1, y1;
    };
    // The lowest and highest cell written in a row; {INT_MAX, -1} for an untouched row.
    struct RowExtent {
        std::int32_t minX, maxX;
    };

    // Hands a flattened outline's lines to a rasteriser as edges, every sub-path filled as if closed.
    // Call closeOpen() after the walk for a last sub-path left open.
    struct PathEdges {
        EdgeRasteriser& rasteriser;
        Point<float> start{}, current{};
        bool open = false;

        void closeOpen()
        {
            if (open && (current.x != start.x || current.y != start.y))
                rasteriser.addEdge(current.x, current.y, start.x, start.y);
        }
        void moveTo(Point<float> p)
        {
            closeOpen();
            start = current = p;
            open = true;
        }
        void lineTo(Point<float> p)
        {
            rasteriser.addEdge(current.x, current.y, p.x, p.y);
            current = p;
        }
        void close()
        {
            if (current.x != start.x || current.y != start.y)
                rasteriser.addEdge(current.x, current.y, start.x, start.y);
            open = false;
            current = start;
        }
    };

    static EdgeRasteriser& forThisThread();

    void reset(Rectangle<int> clipArea);
    void addEdge(float x0, float y0, float x1, float y1);
    void addPath(const Path& path, const AffineTransform& t, float tolerance)
    {
        PathEdges edges{*this};
        addPath(path, t, tolerance, edges);
    }
    // The same through a sink of one's own: a PathEdges, which may also map the points as the walk allows.
    template <typename Edges>
    void addPath(const Path& path, const AffineTransform& t, float tolerance, Edges& edges);
    Rectangle<int> getPixelBounds() const;
    // The exact extent of the edges added, unclipped; empty when there are none.
    Rectangle<float> getEdgeBounds() const
    {
        return hasBounds_ ? Rectangle<float>{minX_, minY_, maxX_ - minX_, maxY_ - minY_} : Rectangle<float>{};
    }
    // Prepares every edge for the rows of `area`; the areas are summed into the cells band by band while
    // they are read back, so that the cells a band writes are still in the cache when they are read.
    // Returns the row stride of the cells, area.width + 2.
    int accumulate(Rectangle<int> area);

    std::int64_t getEdgeCount() const { return count_; }
    const Rectangle<int>& getClip() const { return clip_; }

    // Reads the accumulated rows back, leaving the cells zero. `sink(y, x, n, coverage)` gets device spans:
    // partly covered runs with their bytes, fully covered runs of eight or more pixels without (null).
    // Runs of uncovered or covered pixels shorter than `shortestWholeRun` (at least eight) are handed on
    // as part of the partly covered runs around them.
    template <typename Sink>
    void readBack(bool nonZeroWinding, Sink&& sink, int shortestWholeRun = 8);
    // The same coverage written cell by cell into a zeroed picture whose top-left pixel is (`left`, `top`)
    // and that holds the accumulated area: for small areas such as glyphs, where runs are too short to skip.
    // Rows are summed four at a time over the columns any of them reaches; a row's pixels outside its own
    // cells are zero, as the picture was.
    void readBackInto(bool nonZeroWinding, std::uint8_t* picture, std::size_t stride, int left, int top);

    // The coverage bytes of four rows of cells (`stride` cells apart) over the columns [from, to), each row
    // summed from `from` on: row k's byte for column x goes to out[k][x], for the first `rows` rows. Reads
    // cells up to three columns past `to`. The scalar twin gives the same bytes.
    static void coverageOfFourRows(const float* cells, std::size_t stride, int from, int to, bool nonZeroWinding,
                                   std::uint8_t* const* out, int rows);
    static void coverageOfFourRowsScalar(const float* cells, std::size_t stride, int from, int to, bool nonZeroWinding,
                                         std::uint8_t* const* out, int rows);

    // The coverage byte of an accumulated running sum.
    static std::uint8_t coverageByte(float sum, bool nonZeroWinding)
    {
        float c = std::fabs(sum);
        if (nonZeroWinding) {
            c = c < 1.0f ? c : 1.0f;
        } else {
            c = c - 2.0f * std::trunc(c / 2.0f);
            if (c > 1.0f)
                c = 2.0f - c;
        }
        // A NaN sum counts as uncovered.
        return c >= 0.0f ? std::uint8_t(int(c * 255.0f + 0.5f)) : 0;
    }

private:
    // The first cell at or after `from`, below `end`, that is not zero (NaN counts as not zero). Blocks of
    // eight cells that no crossing wrote are skipped by their bit without reading the cells; a written
    // block is looked through all at once, reading up to seven cells past the row (the cells are padded).
    static int nextWrittenCell(const float* cells, const std::uint64_t* blocks, int from, int end)
    {
        // Along a slanted edge the very next cell is written too.
        if (from < end && (cells[from] != 0.0f || cells[from] != cells[from]))
            return from;
        int i = from;
        while (i < end) {
            std::size_t block = std::size_t(i) >> 3;
            if ((i & 7) == 0) {
                std::uint64_t bits = blocks[block >> 6] >> (block & 63);
                while (bits == 0) {
                    block = (block | 63) + 1;
                    if (int(block << 3) >= end)
                        return end;
                    bits = blocks[block >> 6];
                }
                block += std::size_t(std::countr_zero(bits));
                if (int(block << 3) >= end)
                    return end;
            }
            const unsigned written = writtenCells(cells + (block << 3)) >> (i & 7) << (i & 7);
            if (written != 0) {
                const int at = int(block << 3) + std::countr_zero(written);
                return at < end ? at : end;
            }
            i = int(block << 3) + 8;
        }
        return end;
    }
    // Bit k set when cell k of the eight is not zero.
    static unsigned writtenCells(const float* eight)
    {
#if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps();
        const int low = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(eight), zero));
        const int high = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(eight + 4), zero));
        return unsigned(low | high << 4);
#else
        unsigned bits = 0;
        for (int k = 0; k < 8; ++k)
            bits |= unsigned(eight[k] != 0.0f || eight[k] != eight[k]) << k;
        return bits;
#endif
    }
    // Cells past the last row's end that writtenCells() and coverageOfFourRows() may read.
    static constexpr std::size_t kCellPadding = 8;

    // Where an edge's walk down the rows stands: its x at the top of the next row to visit.
    struct EdgeWalk {
        float x, dxdy, yStart, yEnd, dir;
        std::int32_t row, rowEnd;
    };
    // Rows per band: a band of a 4K-wide area is about 250 KB of cells, which stays in the second-level cache.
    static constexpr int kBandRows = 16;
    // Rows read back together into a picture; bands hold whole groups of them.
    static constexpr int kRowGroup = 4;
    static_assert(kBandRows % kRowGroup == 0);

    // One row of the area being read back: its cells, written-block bits, extent and where reading ends.
    struct RowCells {
        float* cells;
        std::uint64_t* blocks;
        RowExtent extent;
        int end;
    };
    // Accumulates the row's band when the row starts one; false when nothing crossed the row.
    bool startRow(int r, RowCells& row);
    // Zeroes the row's written blocks of cells, and their bits, for the next use. Cells are not zeroed
    // as they are read: a store just before the block's vector read would stall it.
    void finishRow(const RowCells& row);

    void prepareEdge(const Edge& e, float originX, float originY, int height, EdgeWalk& walk) const;
    // Sums the areas of every edge that reaches the band into its cells, in insertion order, as a walk
    // over all rows at once would.
    void accumulateBand(int band);
    template <bool kMarkBlocks>
    void walkRows(EdgeWalk& walk, int rowEnd, int bandTop);
    // One crossing of one row, x from xa to xb, signed height d; the written blocks are marked only for
    // the span read-back, which skips by them.
    template <bool kMarkBlocks>
    static void accumulateCrossing(float* cells, std::uint64_t* blocks, RowExtent& extent, float xa, float xb, float d, float w);

    Rectangle<int> clip_;
    float minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
    bool hasBounds_ = false;
    std::vector<Edge> edges_;
    std::int64_t count_ = 0;
    // Curve piece counts for the tolerance this rasteriser is used with, which stays the same.
    std::optional<SegmentCounts> counts_;
    std::vector<float> accumulation_;
    // One bit per block of eight cells that a crossing wrote, blockWords_ words per row; zero between uses.
    std::vector<std::uint64_t> written_;
    int blockWords_ = 0;
    // Whether the bands being accumulated mark their written blocks: the span read-back skips by them,
    // the picture read-back zeroes each row's extent instead.
    bool markBlocks_ = true;
    std::vector<RowExtent> rowExtents_;
    std::vector<std::uint8_t> coverageRow_;
    Rectangle<int> area_;
    // One walk per edge; the edges by the band they start in (bandStarts_[b] .. bandStarts_[b + 1] in
    // byStartBand_, each band's in insertion order); the edges that reach the current band, in insertion order.
    std::vector<EdgeWalk> walks_;
    std::vector<std::int32_t> bandStarts_;
    std::vector<std::int32_t> byStartBand_;
    std::vector<std::int32_t> active_;
    std::vector<std::int32_t> merged_;
    std::size_t activeCount_ = 0;
};

template <typename Edges>
void EdgeRasteriser::addPath(const Path& path, const AffineTransform& t, float tolerance, Edges& edges)
{
    if (std::isnan(tolerance)) {
        walkFlattened(path, t, tolerance, edges);
    } else {
        if (!counts_ || counts_->getTolerance() != tolerance)
            counts_.emplace(tolerance);
        walkFlattenedCounting(path, t, *counts_, edges);
    }
    edges.closeOpen();
}

template <typename Sink>
void EdgeRasteriser::readBack(bool nonZeroWinding, Sink&& sink, int shortestWholeRun)
{
    const int shortest = shortestWholeRun > 8 ? shortestWholeRun : 8;
    std::uint8_t* const row = coverageRow_.data();
    markBlocks_ = true;
    for (int r = 0; r < area_.height; ++r) {
        RowCells rowCells;
        if (!startRow(r, rowCells))
            continue;
        float* const cells = rowCells.cells;
        const std::uint64_t* const blocks = rowCells.blocks;
        const RowExtent ext = rowCells.extent;
        const int end = rowCells.end;
        const int y = area_.y + r;
        int pendingStart = -1, pendingEnd = -1;
        const auto flush = [&] {
            if (pendingStart >= 0)
                sink(y, area_.x + pendingStart, pendingEnd - pendingStart, row + pendingStart);
            pendingStart = -1;
        };
        float sum = 0;
        int x = ext.minX;
        while (x < end) {
            sum += cells[x];
            const std::uint8_t c = coverageByte(sum, nonZeroWinding);
            // The run goes on until the next cell that changes the sum; blocks of eight zero cells at a time.
            const int runEnd = nextWrittenCell(cells, blocks, x + 1, end);
            const int n = runEnd - x;
            if (n >= shortest && (c == 0 || c == 255)) {
                flush();
                if (c == 255)
                    sink(y, area_.x + x, n, static_cast<const std::uint8_t*>(nullptr));
            } else {
                if (pendingStart < 0)
                    pendingStart = x;
                // Most partial runs along an edge are one pixel long, and nearly all shorter than eight.
                if (n == 1)
                    row[x] = c;
                else if (n <= 8 && x + 8 <= end)
                    std::memset(row + x, c, 8);
                else
                    std::memset(row + x, c, std::size_t(n));
                pendingEnd = runEnd;
            }
            x = runEnd;
        }
        flush();
        finishRow(rowCells);
    }
}

} // namespace pelorin
