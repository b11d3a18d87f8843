/*
 * Turns outline edges into coverage bytes in three stages: edges are collected, prepared as
 * per-edge walks sorted by starting band, then summed into cells while the rows are read back. The
 * order of calls is reset(), addEdge() or addPath(), accumulate(), then one complete read-back.
 * Cells hold only one band of sixteen rows and are reused by the next, so rows are read from the
 * top down and each is zeroed before its band is replaced. A read-back also uses up the walks, so
 * another one needs a new accumulate().
 */
#include "pelorin/rasteriser/EdgeRasteriser.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace pelorin {

namespace {

bool isFinite(float v) { return std::isfinite(v); }

// Clamped in floating point first, so that no huge or NaN value reaches an int conversion; NaN gives lo.
float clampTo(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }

} // namespace

// One instance per thread, so its buffers need no locking and keep their size from fill to fill.
// Callers on a thread share it, so one fill has to be read back before the next begins.
EdgeRasteriser& EdgeRasteriser::forThisThread()
{
    thread_local EdgeRasteriser rasteriser;
    return rasteriser;
}

// Forgets the edges by count alone and keeps the storage. The cells are not cleared here; they are
// expected to be zero already from the last read-back.
void EdgeRasteriser::reset(Rectangle<int> clipArea)
{
    clip_ = clipArea;
    count_ = 0;
    hasBounds_ = false;
}

void EdgeRasteriser::addEdge(float x0, float y0, float x1, float y1)
{
    if (!isFinite(x0) || !isFinite(y0) || !isFinite(x1) || !isFinite(y1))
        return;
    // A horizontal edge has no height and so sweeps no area.
    if (y0 == y1)
        return;
    const float top = std::min(y0, y1), bottom = std::max(y0, y1);
    // Edges wholly above or below the clip are dropped, but those to its left or right are kept:
    // an edge on the left still sets the winding of every pixel to its right.
    if (bottom <= float(clip_.y) || top >= float(clip_.getBottom()))
        return;
    // edges_.size() is the capacity in use here, and count_ says how many entries are live.
    if (std::size_t(count_) == edges_.size())
        edges_.resize(std::max<std::size_t>(256, edges_.size() * 2));
    edges_[std::size_t(count_++)] = {x0, y0, x1, y1};
    const float left = std::min(x0, x1), right = std::max(x0, x1);
    if (hasBounds_) {
        minX_ = std::min(minX_, left);
        maxX_ = std::max(maxX_, right);
        minY_ = std::min(minY_, top);
        maxY_ = std::max(maxY_, bottom);
    } else {
        minX_ = left;
        maxX_ = right;
        minY_ = top;
        maxY_ = bottom;
        hasBounds_ = true;
    }
}

Rectangle<int> EdgeRasteriser::getPixelBounds() const
{
    if (!hasBounds_)
        return {};
    const float cl = float(clip_.x), ct = float(clip_.y), cr = float(clip_.getRight()), cb = float(clip_.getBottom());
    const float left = clampTo(std::floor(minX_), cl, cr), top = clampTo(std::floor(minY_), ct, cb);
    // With maxX_ at 5.2 the exclusive right end is 7, one column beyond the last pixel touched,
    // unless the clip ends earlier.
    const float right = clampTo(std::ceil(maxX_) + 1.0f, cl, cr), bottom = clampTo(std::ceil(maxY_), ct, cb);
    // A shape entirely beside the clip has both sides clamped to the same border and ends up here
    // as empty.
    if (!(right > left) || !(bottom > top))
        return {};
    // All four lie inside the clip, which is an int rectangle: the conversions are exact.
    const auto l = std::int64_t(left), tp = std::int64_t(top), rt = std::int64_t(right), bt = std::int64_t(bottom);
    return {int(l), int(tp), int(rt - l), int(bt - tp)};
}

// Sums no areas yet: it sizes the buffers, places each edge's walk relative to the area and sorts
// the walks by band. startRow() and readBackInto() trigger the summing.
int EdgeRasteriser::accumulate(Rectangle<int> area)
{
    area_ = area;
    const int w = std::max(area.width, 0), h = std::max(area.height, 0);
    area_.width = w;
    area_.height = h;
    // Whole groups of rows, so that a group read at the area's foot stays in the cells.
    const int bandRows = (std::min(h, kBandRows) + kRowGroup - 1) / kRowGroup * kRowGroup;
    // The two extra cells per row take what accumulateCrossing() writes for a crossing at the
    // right border: x equal to w touches cells w and w + 1.
    const std::size_t cells = std::size_t(bandRows) * std::size_t(w + 2) + kCellPadding;
    if (accumulation_.size() < cells)
        accumulation_.resize(cells, 0.0f);
    if (coverageRow_.size() < std::size_t(w))
        coverageRow_.resize(std::size_t(w));
    if (rowExtents_.size() < std::size_t(kBandRows))
        rowExtents_.resize(std::size_t(kBandRows));
    // One bit covers eight cells, so a 64-bit word covers 512. A width of 1920 gives 1922 cells
    // and needs 4 words.
    blockWords_ = (w + 2 + 511) / 512;
    const std::size_t words = std::size_t(bandRows) * std::size_t(blockWords_);
    if (written_.size() < words)
        written_.resize(words, 0);

    // Each edge's walk, and the edges sorted by the band they start in, stably, by counting.
    const auto count = std::size_t(count_);
    const std::size_t bands = std::size_t((h + kBandRows - 1) / kBandRows);
    if (walks_.size() < count)
        walks_.resize(count);
    if (byStartBand_.size() < count)
        byStartBand_.resize(count);
    if (active_.size() < count)
        active_.resize(count);
    if (merged_.size() < count)
        merged_.resize(count);
    // Counts go two slots up, so that after the prefix sum slot b + 1 holds where band b begins,
    // and filling advances it to where band b ends. Edges starting in bands 0, 0 and 1 give 0, 0,
    // 2, 1, then 0, 0, 2, 3, and after filling 0, 2, 3, 3: band 0 owns [0, 2) and band 1 owns [2,
    // 3).
    if (bandStarts_.size() < bands + 2)
        bandStarts_.resize(bands + 2);
    std::fill_n(bandStarts_.begin(), bands + 2, 0);
    const float ox = float(area.x), oy = float(area.y);
    for (std::size_t i = 0; i < count; ++i) {
        EdgeWalk& walk = walks_[i];
        prepareEdge(edges_[i], ox, oy, h, walk);
        // Edges that miss the area's rows have an empty walk and are left out of both passes.
        if (walk.row < walk.rowEnd)
            ++bandStarts_[std::size_t(walk.row / kBandRows) + 2];
    }
    for (std::size_t b = 2; b < bands + 2; ++b)
        bandStarts_[b] += bandStarts_[b - 1];
    for (std::size_t i = 0; i < count; ++i) {
        const EdgeWalk& walk = walks_[i];
        if (walk.row < walk.rowEnd)
            byStartBand_[std::size_t(bandStarts_[std::size_t(walk.row / kBandRows) + 1]++)] = std::int32_t(i);
    }
    activeCount_ = 0;
    return w + 2;
}

// Rows must be asked for in ascending order from 0, because the first row of a band overwrites the
// extents and adds to the cells of the band before. Row 35 is row 3 of band 2, which was summed
// when row 32 was asked for.
bool EdgeRasteriser::startRow(int r, RowCells& row)
{
    const int bandRow = r % kBandRows;
    if (bandRow == 0)
        accumulateBand(r / kBandRows);
    row.extent = rowExtents_[std::size_t(bandRow)];
    if (row.extent.maxX < row.extent.minX)
        return false;
    const int w = area_.width;
    row.cells = accumulation_.data() + std::size_t(bandRow) * std::size_t(w + 2);
    row.blocks = written_.data() + std::size_t(bandRow) * std::size_t(blockWords_);
    // Cells w and w + 1 are written but belong to no pixel, so reading stops at w while the extent
    // still includes them for zeroing.
    row.end = row.extent.maxX + 1 < w ? row.extent.maxX + 1 : w;
    return true;
}

void EdgeRasteriser::finishRow(const RowCells& row)
{
    const int rowCells = area_.width + 2;
    // Shifting by 3 turns a cell into its block and by 6 a block into its word: an extent of 5 to
    // 700 spans blocks 0 to 87, in words 0 and 1.
    for (int word = (row.extent.minX >> 3) >> 6; word <= (row.extent.maxX >> 3) >> 6; ++word) {
        for (std::uint64_t bits = row.blocks[word]; bits != 0; bits &= bits - 1) {
            const int first = (word * 64 + std::countr_zero(bits)) * 8;
            // The last block may reach into the next row, whose cells are not read yet.
            if (first + 8 <= rowCells)
                std::memset(row.cells + first, 0, 8 * sizeof(float));
            else
                std::fill(row.cells + first, row.cells + rowCells, 0.0f);
        }
        row.blocks[word] = 0;
    }
}

void EdgeRasteriser::readBackInto(bool nonZeroWinding, std::uint8_t* picture, std::size_t stride, int left, int top)
{
    // Has to be set before the first band is summed. This reader zeroes cells by extent and never
    // clears block bits, so bits marked here would be left over for a later span read-back.
    markBlocks_ = false;
    const int w = area_.width;
    const std::size_t rowCells = std::size_t(w) + 2;
    for (int r = 0; r < area_.height; r += kRowGroup) {
        const int bandRow = r % kBandRows;
        if (bandRow == 0)
            accumulateBand(r / kBandRows);
        const int rows = std::min(kRowGroup, area_.height - r);
        const RowExtent* extents = rowExtents_.data() + bandRow;
        int from = INT_MAX, last = -1;
        for (int k = 0; k < rows; ++k) {
            // An untouched row holds INT_MAX and -1, which leave the minimum and maximum as they
            // are.
            from = std::min(from, extents[k].minX);
            last = std::max(last, extents[k].maxX);
        }
        if (last < from)
            continue;
        // When only border cells were written, from and to are both w: no pixel is produced, yet
        // the cells below are still zeroed.
        const int to = std::min(last + 1, w);
        std::uint8_t* out[kRowGroup];
        for (int k = 0; k < rows; ++k)
            out[k] = picture + std::size_t(area_.y + r + k - top) * stride + std::size_t(area_.x - left);
        float* const cells = accumulation_.data() + std::size_t(bandRow) * rowCells;
        coverageOfFourRows(cells, rowCells, from, to, nonZeroWinding, out, rows);
        for (int k = 0; k < rows; ++k) {
            const RowExtent e = extents[k];
            if (e.maxX < e.minX)
                continue;
            // Past a row's last written cell its sum stays what it ended at, which a row read alone leaves
            // unwritten; the picture was zero there.
            const int end = std::min(e.maxX + 1, w);
            if (end < to)
                std::memset(out[k] + end, 0, std::size_t(to - end));
            std::memset(cells + std::size_t(k) * rowCells + std::size_t(e.minX), 0, std::size_t(e.maxX - e.minX + 1) * sizeof(float));
        }
    }
}

// Each sum starts at zero in column `from`, so no row may have a written cell before it;
// readBackInto() passes the lowest column of the group.
void EdgeRasteriser::coverageOfFourRowsScalar(const float* cells, std::size_t stride, int from, int to, bool nonZeroWinding,
                                              std::uint8_t* const* out, int rows)
{
    for (int k = 0; k < rows; ++k) {
        const float* row = cells + std::size_t(k) * stride;
        float sum = 0;
        for (int x = from; x < to; ++x) {
            sum += row[x];
            out[k][x] = coverageByte(sum, nonZeroWinding);
        }
    }
}

#if defined(__SSE2__)
namespace {

// coverageByte() of four sums at once, as 32-bit lanes, step for step the same operations.
inline __m128i coverageBytesOf(__m128 sum, bool nonZeroWinding)
{
    const __m128 one = _mm_set1_ps(1.0f);
    // Clearing the sign bit gives the absolute value, as std::fabs does.
    __m128 c = _mm_andnot_ps(_mm_set1_ps(-0.0f), sum);
    if (nonZeroWinding) {
        // c < 1 ? c : 1, NaN giving 1, which is what the minimum instruction picks.
        c = _mm_min_ps(c, one);
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    }
    // c - 2 trunc(c / 2); halves from 2^23 on are whole already (and NaN stays NaN).
    const __m128 half = _mm_mul_ps(c, _mm_set1_ps(0.5f));
    // Large halves bypass the integer round trip, since a 32-bit lane cannot hold those from 2^31
    // on.
    const __m128 small = _mm_cmplt_ps(half, _mm_set1_ps(8388608.0f));
    const __m128 whole = _mm_or_ps(_mm_and_ps(small, _mm_cvtepi32_ps(_mm_cvttps_epi32(half))), _mm_andnot_ps(small, half));
    c = _mm_sub_ps(c, _mm_mul_ps(_mm_set1_ps(2.0f), whole));
    // Even-odd coverage falls again between 1 and 2: a sum of 1.25 folds to 0.75 and gives byte
    // 191, where non-zero winding gives 255.
    const __m128 over = _mm_cmpgt_ps(c, one);
    c = _mm_or_ps(_mm_and_ps(over, _mm_sub_ps(_mm_set1_ps(2.0f), c)), _mm_andnot_ps(over, c));
    // The comparison is false for NaN, so the mask turns such a lane into 0, as coverageByte()
    // does.
    const __m128 covered = _mm_cmpge_ps(c, _mm_setzero_ps());
    const __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    return _mm_and_si128(bytes, _mm_castps_si128(covered));
}

} // namespace
#endif

void EdgeRasteriser::coverageOfFourRows(const float* cells, std::size_t stride, int from, int to, bool nonZeroWinding,
                                        std::uint8_t* const* out, int rows)
{
#if defined(__SSE2__)
    // Each lane holds one row's running sum, so the four rows' additions run side by side, each in the
    // order a row read alone adds them.
    const float* r0 = cells;
    // All four rows are loaded even when `rows` is smaller, which is why accumulate() rounds its
    // rows up to whole groups.
    const float* r1 = cells + stride;
    const float* r2 = cells + 2 * stride;
    const float* r3 = cells + 3 * stride;
    __m128 sum = _mm_setzero_ps();
    for (int x = from; x < to; x += 4) {
        __m128 c0 = _mm_loadu_ps(r0 + x), c1 = _mm_loadu_ps(r1 + x), c2 = _mm_loadu_ps(r2 + x), c3 = _mm_loadu_ps(r3 + x);
        // After the transpose c0 holds column x of all four rows, c1 column x + 1 and so on, so
        // one addition advances four sums by one column.
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        sum = _mm_add_ps(sum, c0);
        __m128 b0 = _mm_castsi128_ps(coverageBytesOf(sum, nonZeroWinding));
        sum = _mm_add_ps(sum, c1);
        __m128 b1 = _mm_castsi128_ps(coverageBytesOf(sum, nonZeroWinding));
        sum = _mm_add_ps(sum, c2);
        __m128 b2 = _mm_castsi128_ps(coverageBytesOf(sum, nonZeroWinding));
        sum = _mm_add_ps(sum, c3);
        __m128 b3 = _mm_castsi128_ps(coverageBytesOf(sum, nonZeroWinding));
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        // Transposed back, each register holds four pixels of one row. The values lie in 0 to 255,
        // so the saturating packs lose nothing, and row k lands at lanes + 4 * k.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(_mm_castps_si128(b0), _mm_castps_si128(b1)),
                                               _mm_packs_epi32(_mm_castps_si128(b2), _mm_castps_si128(b3)));
        alignas(16) std::uint8_t lanes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), bytes);
        // The last step may have loaded columns past `to`; only the n wanted bytes are stored.
        const int n = to - x < 4 ? to - x : 4;
        for (int k = 0; k < rows; ++k) {
            if (n == 4)
                std::memcpy(out[k] + x, lanes + 4 * k, 4);
            else
                std::memcpy(out[k] + x, lanes + 4 * k, std::size_t(n));
        }
    }
#else
    coverageOfFourRowsScalar(cells, stride, from, to, nonZeroWinding, out, rows);
#endif
}

// Orients the edge downwards, keeping its original direction as the sign `dir`, and cuts it to the
// area's height. From y -1.5 to 2.25 in a taller area it visits rows 0 to 2.
void EdgeRasteriser::prepareEdge(const Edge& e, float originX, float originY, int height, EdgeWalk& walk) const
{
    const float ex0 = e.x0 - originX, ey0 = e.y0 - originY, ex1 = e.x1 - originX, ey1 = e.y1 - originY;
    const float dir = ey0 <= ey1 ? 1.0f : -1.0f;
    const float xT = ey0 <= ey1 ? ex0 : ex1, yT = ey0 <= ey1 ? ey0 : ey1;
    const float xB = ey0 <= ey1 ? ex1 : ex0, yB = ey0 <= ey1 ? ey1 : ey0;
    const float yStart = std::max(0.0f, yT), yEnd = std::min(float(height), yB);
    // Equal row and rowEnd mark an empty walk, which is what accumulate() tests after an early
    // return.
    walk.row = walk.rowEnd = 0;
    if (!(yStart < yEnd))
        return;
    const int rowFirst = int(yStart), rowEnd = int(std::ceil(yEnd));
    if (rowFirst >= rowEnd)
        return;
    // yStart < yEnd implies yT < yB, so the divisor is positive.
    const float dxdy = (xB - xT) / (yB - yT);
    // An edge starting above the area has its x moved to y = 0: from x 4 at y -2 with slope 0.5 it
    // enters at 5.
    walk = {yT < 0 ? xT - yT * dxdy : xT, dxdy, yStart, yEnd, dir, rowFirst, rowEnd};
}

void EdgeRasteriser::accumulateBand(int band)
{
    const int bandTop = band * kBandRows, bandEnd = std::min(area_.height, bandTop + kBandRows);
    std::fill_n(rowExtents_.begin(), kBandRows, RowExtent{INT_MAX, -1});
    // The edges still walking, joined by those starting here, both in insertion order.
    const std::int32_t* first = byStartBand_.data() + bandStarts_[std::size_t(band)];
    const std::int32_t* last = byStartBand_.data() + bandStarts_[std::size_t(band) + 1];
    // Indices follow insertion order and both lists are ascending, so the merge keeps edges in
    // that order. Float addition depends on order, so another one could change the low bits of the
    // sums.
    const std::int32_t* joined = std::merge(active_.data(), active_.data() + activeCount_, first, last, merged_.data());
    const auto n = std::size_t(joined - merged_.data());
    std::size_t kept = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::int32_t index = merged_[k];
        EdgeWalk& walk = walks_[std::size_t(index)];
        if (markBlocks_)
            walkRows<true>(walk, std::min(walk.rowEnd, bandEnd), bandTop);
        else
            walkRows<false>(walk, std::min(walk.rowEnd, bandEnd), bandTop);
        // walkRows() has moved walk.row to where it stopped; an edge with rows left carries on in
        // the next band.
        if (walk.row < walk.rowEnd)
            active_[kept++] = index;
    }
    activeCount_ = kept;
}

// Adds differences of coverage, not coverage itself, so that the running sum is the covered part
// in pixels the crossing passes and d in those right of it. For d = 1 and x from 2.25 to 2.75,
// cells 2 and 3 each get 0.5, and the sums read 0.5, then 1.
template <bool kMarkBlocks>
[[gnu::always_inline]] inline void EdgeRasteriser::accumulateCrossing(float* a, std::uint64_t* blocks, RowExtent& ext, float xa, float xb,
                                                                      float d, float w)
{
    // A crossing left of the area collapses onto cell 0 and counts in full for each pixel; one on
    // the right collapses onto cell w, past the last pixel.
    const float x0 = clampTo(std::min(xa, xb), 0.0f, w), x1 = clampTo(std::max(xa, xb), 0.0f, w);
    // Both lie in [0, w], where truncation is the floor and one more than it, when short, the ceiling.
    const int i0 = int(x0), below1 = int(x1);
    const int i1 = below1 + int(float(below1) < x1);
    ext.minX = std::min(ext.minX, i0);
    int last;
    if (i1 <= i0 + 1) {
        const float m = 0.5f * (x0 + x1) - float(i0);
        a[i0] += d - d * m;
        a[i0 + 1] += d * m;
        last = i0 + 1;
    } else {
        // The crossing spans several pixels, so x1 > x0 here. From 0.5 to 2.5 with d = 1 the cells
        // get 0.0625, 0.4375, 0.4375 and 0.0625, and the running sums are 0.0625, 0.5, 0.9375 and
        // 1.
        const float s = 1.0f / (x1 - x0);
        const float f0 = x0 - float(i0);
        const float a0 = 0.5f * s * (1.0f - f0) * (1.0f - f0);
        const float f1 = x1 - float(i1) + 1.0f;
        const float am = 0.5f * s * f1 * f1;
        a[i0] += d * a0;
        if (i1 == i0 + 2) {
            a[i0 + 1] += d * (1.0f - a0 - am);
        } else {
            const float a1 = s * (1.5f - f0);
            a[i0 + 1] += d * (a1 - a0);
            const float step = d * s;
            for (int i = i0 + 2; i <= i1 - 2; ++i)
                a[i] += step;
            // a2 is the coverage reached at pixel i1 - 2, so the last two cells bring the total to
            // d.
            const float a2 = a1 + float(i1 - i0 - 3) * s;
            a[i1 - 1] += d * (1.0f - a2 - am);
        }
        a[i1] += d * am;
        last = i1;
    }
    ext.maxX = std::max(ext.maxX, last);
    if constexpr (kMarkBlocks) {
        for (int block = i0 >> 3; block <= last >> 3; ++block)
            blocks[block >> 6] |= std::uint64_t(1) << (block & 63);
    }
}

// Takes one edge down the rows of the current band and saves x and row, so that the next band
// resumes exactly where this one stopped.
template <bool kMarkBlocks>
void EdgeRasteriser::walkRows(EdgeWalk& walk, int rowEnd, int bandTop)
{
    const int width = area_.width;
    const float w = float(width);
    const std::size_t stride = std::size_t(width) + 2;
    float x = walk.x;
    const float dxdy = walk.dxdy, yStart = walk.yStart, yEnd = walk.yEnd, dir = walk.dir;
    for (int r = walk.row; r < rowEnd; ++r) {
        // The first and last rows may be crossed only in part: from y 1.25 to 3.5 the heights are
        // 0.75, 1 and 0.5.
        const float dy = std::min(yEnd, float(r + 1)) - std::max(yStart, float(r));
        const float xNext = x + dxdy * dy;
        float* a = accumulation_.data() + std::size_t(r - bandTop) * stride;
        std::uint64_t* blocks = written_.data() + std::size_t(r - bandTop) * std::size_t(blockWords_);
        RowExtent& ext = rowExtents_[std::size_t(r - bandTop)];
        // A crossing that leaves the area is cut where it does, so that only its part outside is moved to
        // the border cell; clamping the whole crossing would tilt it and misjudge the pixels at the border.
        const float lo = std::min(x, xNext), hi = std::max(x, xNext);
        if ((lo < 0.0f && hi > 0.0f) || (lo < w && hi > w)) {
            // Cuts are fractions of the crossing. From x -1 to 3 with w = 2 they are 0, 0.25, 0.75
            // and 1, so a quarter of the height goes to cell 0, half is spread over the pixels and
            // a quarter goes to cell 2.
            float cuts[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            int cutCount = 1;
            for (const float border : {0.0f, w})
                if (lo < border && hi > border)
                    cuts[cutCount++] = (border - x) / (xNext - x);
            // An edge running leftwards meets the right border first, so its cuts were found in
            // descending order.
            if (cutCount == 3 && cuts[2] < cuts[1])
                std::swap(cuts[1], cuts[2]);
            cuts[cutCount] = 1.0f;
            for (int c = 0; c < cutCount; ++c) {
                const float t0 = clampTo(cuts[c], 0.0f, 1.0f), t1 = clampTo(cuts[c + 1], 0.0f, 1.0f);
                if (t1 > t0)
                    accumulateCrossing<kMarkBlocks>(a, blocks, ext, x + (xNext - x) * t0, x + (xNext - x) * t1, dy * (t1 - t0) * dir, w);
            }
        } else {
            accumulateCrossing<kMarkBlocks>(a, blocks, ext, x, xNext, dy * dir, w);
        }
        x = xNext;
    }
    walk.x = x;
    walk.row = std::max(walk.row, rowEnd);
}

} // namespace pelorin
