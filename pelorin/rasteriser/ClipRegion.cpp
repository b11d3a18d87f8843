/*
 * Keeps a clip as either a list of rectangles or a coverage mask with a bounds rectangle, and
 * narrows it step by step. Rectangle clips stay in the list until clipToMask installs a mask,
 * which empties the list; from then on the mask decides the clip. Cutting a mask by one rectangle
 * only shrinks the bounds, so the mask may be larger than the bounds and its bytes outside them
 * mean nothing. Other cuts write a new mask and swap it in, leaving the installed one unchanged
 * for whoever shares it. Masks come from a small per-thread pool and need a reset before use.
 */
#include "pelorin/rasteriser/ClipRegion.h"

#include "pelorin/rasteriser/SpanKernels.h"

#include <algorithm>
#include <cstring>

namespace pelorin {

namespace {

constexpr std::size_t kPoolSize = 8;

std::vector<std::shared_ptr<ClipMask>>& maskPool()
{
    thread_local std::vector<std::shared_ptr<ClipMask>> pool;
    return pool;
}

// The whole coverage of a new mask, kept while it is cut down to a rectangle list.
std::vector<std::uint8_t>& clipScratch()
{
    thread_local std::vector<std::uint8_t> scratch;
    return scratch;
}

} // namespace

std::shared_ptr<ClipMask> ClipMask::obtain()
{
    auto& pool = maskPool();
    // A count of one means that only the pool holds the mask. Returning it raises the count, so it
    // is not handed out again until its users let go.
    for (const auto& m : pool)
        if (m.use_count() == 1)
            return m;
    auto fresh = std::make_shared<ClipMask>();
    // With the pool full, the new mask is left out of it and is freed with its last owner.
    if (pool.size() < kPoolSize)
        pool.push_back(fresh);
    return fresh;
}

void ClipMask::reset(Rectangle<int> area)
{
    // A negative size would turn into a huge count when cast to size_t below.
    if (area.width <= 0 || area.height <= 0) {
        area.width = 0;
        area.height = 0;
    }
    bounds = area;
    coverage.assign(std::size_t(area.width) * std::size_t(area.height), 0);
    rows.assign(std::size_t(area.height), RowInfo{});
}

// Rescans rows y0 up to but not including y1, clamped to the mask. With bounds.x = 10, the row 0,
// 128, 255, 255, 0 gives a covered range of 11 to 14 and an opaque range of 12 to 14, ends
// exclusive.
void ClipMask::updateRowInfo(int y0, int y1)
{
    const int from = std::max(y0, bounds.y), to = int(std::min<std::int64_t>(y1, bounds.getBottom()));
    const int w = bounds.width;
    for (int y = from; y < to; ++y) {
        const std::uint8_t* b = row(y);
        int first = 0;
        while (first < w && b[first] == 0)
            ++first;
        int end = w;
        // An empty row gets both covered ends at the right edge, so its range has no width.
        if (first == w) {
            end = w;
        } else {
            while (end > first && b[end - 1] == 0)
                --end;
        }
        int bestStart = 0, bestEnd = 0;
        for (int x = first; x < end;) {
            if (b[x] != 255) {
                ++x;
                continue;
            }
            int e = x;
            while (e < end && b[e] == 255)
                ++e;
            // Only the longest opaque run is kept, and the leftmost when lengths tie.
            if (e - x > bestEnd - bestStart) {
                bestStart = x;
                bestEnd = e;
            }
            x = e;
        }
        RowInfo& info = rows[std::size_t(y - bounds.y)];
        info.firstCovered = bounds.x + first;
        info.endCovered = bounds.x + end;
        info.opaqueStart = bounds.x + bestStart;
        info.opaqueEnd = bounds.x + bestEnd;
    }
}

void ClipRegion::setToRectangle(Rectangle<int> r)
{
    mask_.reset();
    maskBounds_ = {};
    rectangles_.clear();
    rectangles_.add(r);
}

void ClipRegion::releaseMask()
{
    mask_.reset();
    maskBounds_ = {};
}

void ClipRegion::install(std::shared_ptr<ClipMask> mask, Rectangle<int> bounds)
{
    rectangles_.clear();
    mask_ = std::move(mask);
    maskBounds_ = bounds;
}

// Leaves the row info at its defaults, so a caller that installs the result must run updateRowInfo
// after its edits.
std::shared_ptr<ClipMask> ClipRegion::toMask() const
{
    auto m = ClipMask::obtain();
    if (mask_) {
        m->reset(maskBounds_);
        for (int y = maskBounds_.y; y < maskBounds_.getBottom(); ++y)
            std::memcpy(m->row(y), mask_->row(y) + (maskBounds_.x - mask_->bounds.x), std::size_t(maskBounds_.width));
    } else {
        m->reset(rectangles_.getBounds());
        for (const auto& r : rectangles_)
            for (int y = r.y; y < r.getBottom(); ++y)
                std::memset(m->row(y) + (r.x - m->bounds.x), 255, std::size_t(r.width));
    }
    return m;
}

void ClipRegion::clipToRectangle(Rectangle<int> r)
{
    if (mask_)
        maskBounds_ = maskBounds_.getIntersection(r);
    else
        rectangles_.clipTo(r);
}

void ClipRegion::clipToRectangleList(const RectangleList& list)
{
    if (!mask_) {
        rectangles_.clipTo(list);
        return;
    }
    if (list.getNumRectangles() <= 1) {
        maskBounds_ = list.isEmpty() ? Rectangle<int>{} : maskBounds_.getIntersection(list.getRectangle(0));
        return;
    }
    if (maskBounds_.isEmpty())
        return;
    // The current mask is never written, so its bytes are copied straight into the new one.
    auto cut = ClipMask::obtain();
    cut->reset(maskBounds_);
    // Reading from the old mask makes overlapping rectangles harmless: shared pixels are just
    // copied twice.
    for (const auto& r : list) {
        const Rectangle<int> part = r.getIntersection(maskBounds_);
        for (int y = part.y; y < part.getBottom(); ++y)
            std::memcpy(cut->row(y) + (part.x - maskBounds_.x), mask_->row(y) + (part.x - mask_->bounds.x), std::size_t(part.width));
    }
    cut->updateRowInfo(maskBounds_.y, int(maskBounds_.getBottom()));
    mask_ = std::move(cut);
}

void ClipRegion::excludeRectangle(Rectangle<int> r)
{
    if (!mask_) {
        rectangles_.subtract(r);
        return;
    }
    const Rectangle<int> part = r.getIntersection(maskBounds_);
    if (part.isEmpty())
        return;
    auto copy = toMask();
    for (int y = part.y; y < part.getBottom(); ++y)
        std::memset(copy->row(y) + (part.x - copy->bounds.x), 0, std::size_t(part.width));
    copy->updateRowInfo(maskBounds_.y, int(maskBounds_.getBottom()));
    mask_ = std::move(copy);
}

// Writes into the mask passed in, so the caller must not be using it elsewhere.
void ClipRegion::clipToMask(std::shared_ptr<ClipMask> mask, bool rowInfoValid)
{
    const Rectangle<int> current = getBounds();
    const Rectangle<int> bounds = mask->bounds.getIntersection(current);
    bool skipRowInfo = false;
    if (mask_) {
        for (int y = bounds.y; y < bounds.getBottom(); ++y) {
            std::uint8_t* out = mask->row(y) + (bounds.x - mask->bounds.x);
            kernels::multiplyMasks(out, out, mask_->row(y) + (bounds.x - mask_->bounds.x), bounds.width);
        }
    } else if (rectangles_.getNumRectangles() != 1) {
        auto& scratch = clipScratch();
        if (scratch.size() < mask->coverage.size())
            scratch.resize(mask->coverage.size());
        // The coverage is zeroed and only the parts under the rectangles are copied back, which
        // clears the gaps between them.
        std::memcpy(scratch.data(), mask->coverage.data(), mask->coverage.size());
        std::fill(mask->coverage.begin(), mask->coverage.end(), std::uint8_t(0));
        const std::size_t w = std::size_t(mask->bounds.width);
        for (const auto& r : rectangles_) {
            const Rectangle<int> part = r.getIntersection(bounds);
            for (int y = part.y; y < part.getBottom(); ++y) {
                const std::size_t at = std::size_t(y - mask->bounds.y) * w + std::size_t(part.x - mask->bounds.x);
                std::memcpy(mask->coverage.data() + at, scratch.data() + at, std::size_t(part.width));
            }
        }
    } else {
        // A single rectangle changes no bytes, so row info that was already valid still holds,
        // though its ranges may reach past the new bounds.
        skipRowInfo = rowInfoValid;
    }
    if (!skipRowInfo)
        mask->updateRowInfo(bounds.y, int(bounds.getBottom()));
    install(std::move(mask), bounds);
}

bool ClipRegion::intersects(Rectangle<int> r) const
{
    if (!mask_)
        return rectangles_.intersectsRectangle(r);
    // Tests the bounds alone, so true can be returned where the coverage is zero.
    return !r.isEmpty() && !maskBounds_.isEmpty() && r.intersects(maskBounds_);
}

} // namespace pelorin
