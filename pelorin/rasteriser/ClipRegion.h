#pragma once

#include "pelorin/graphics/Rectangle.h"
#include "pelorin/graphics/RectangleList.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pelorin {

// Coverage bytes over device pixels, with a summary of each row so that span writers can skip hidden
// parts and pass fully visible ones through untouched. A mask installed in a region is never written
// again, so saved states can share it.
struct ClipMask {
    // Absolute device x; every byte outside [firstCovered, endCovered) is 0, every byte in
    // [opaqueStart, opaqueEnd) is 255.
    struct RowInfo {
        std::int32_t firstCovered = 0, endCovered = 0, opaqueStart = 0, opaqueEnd = 0;
    };

    Rectangle<int> bounds;
    std::vector<std::uint8_t> coverage; // stride bounds.width
    std::vector<RowInfo> rows;

    // A mask from this thread's pool (or a new one); its contents are stale until reset.
    static std::shared_ptr<ClipMask> obtain();
    // All zero over `area`; storage is reused.
    void reset(Rectangle<int> area);
    void updateRowInfo(int y0, int y1);

    std::uint8_t* row(int y) { return coverage.data() + std::size_t(y - bounds.y) * std::size_t(bounds.width); }
    const std::uint8_t* row(int y) const { return coverage.data() + std::size_t(y - bounds.y) * std::size_t(bounds.width); }
    const RowInfo& info(int y) const { return rows[std::size_t(y - bounds.y)]; }
};

// The clip of one renderer state, in device pixels: exact rectangles until a path, a transformed
// rectangle or an image's alpha is clipped against, a shared mask from then on.
class ClipRegion {
public:
    void setToRectangle(Rectangle<int> r);
    void clipToRectangle(Rectangle<int> r);
    void clipToRectangleList(const RectangleList& list);
    void excludeRectangle(Rectangle<int> r);
    // `mask` belongs to the caller and is not yet shared.
    void clipToMask(std::shared_ptr<ClipMask> mask, bool rowInfoValid);
    bool intersects(Rectangle<int> r) const;
    // Drops the mask and its bounds, keeping the rectangle storage.
    void releaseMask();

    bool hasMask() const { return mask_ != nullptr; }
    const ClipMask* getMask() const { return mask_.get(); }
    const Rectangle<int>& getMaskBounds() const { return maskBounds_; }
    const RectangleList& getRectangles() const { return rectangles_; }
    Rectangle<int> getBounds() const { return mask_ ? maskBounds_ : rectangles_.getBounds(); }
    bool isEmpty() const { return mask_ ? maskBounds_.isEmpty() : rectangles_.isEmpty(); }
    // Exactly one rectangle and no mask.
    bool isSingleRectangle() const { return !mask_ && rectangles_.getNumRectangles() == 1; }

private:
    std::shared_ptr<ClipMask> toMask() const;
    void install(std::shared_ptr<ClipMask> mask, Rectangle<int> bounds);

    RectangleList rectangles_;
    std::shared_ptr<ClipMask> mask_;
    Rectangle<int> maskBounds_;
};

} // namespace pelorin
