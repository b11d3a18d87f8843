#pragma once

#include "pelorin/graphics/Rectangle.h"

#include <vector>

namespace pelorin {

// A union of non-empty integer rectangles that do not overlap one another, in insertion order as the
// operations below modify it. Members never reach past the int range: a rectangle whose right or
// bottom edge would pass INT_MAX is cut there on the way in.
class RectangleList {
public:
    RectangleList() = default;
    // Takes members as they are, in order, dropping empty ones; they must not overlap one another.
    explicit RectangleList(std::vector<Rectangle<int>> members);

    // Adds the part of r not yet covered, then consolidates.
    void add(Rectangle<int> r);
    // Removes r's area; no consolidation follows.
    void subtract(Rectangle<int> r);
    // Intersects every member with r; whether the list is non-empty afterwards.
    bool clipTo(Rectangle<int> r);
    // The intersection of the two areas; whether the list is non-empty afterwards.
    bool clipTo(const RectangleList& other);
    bool intersectsRectangle(Rectangle<int> r) const;
    // The union of the members; {0, 0, 0, 0} for an empty list.
    Rectangle<int> getBounds() const;
    // Merges members that share a whole edge, with the same result as rescanning from the first pair
    // after every merge, but in close to linear time.
    void consolidate();

    bool isEmpty() const { return rects_.empty(); }
    int getNumRectangles() const { return int(rects_.size()); }
    Rectangle<int> getRectangle(int index) const { return rects_[std::size_t(index)]; }
    const std::vector<Rectangle<int>>& getRectangles() const { return rects_; }
    auto begin() const { return rects_.begin(); }
    auto end() const { return rects_.end(); }
    void clear()
    {
        rects_.clear();
        consolidated_ = true;
    }

private:
    void consolidateAppended(std::size_t firstNew);

    std::vector<Rectangle<int>> rects_;
    // Whether no two members can merge, so that after an add only the new pieces can start a merge.
    bool consolidated_ = true;
};

} // namespace pelorin
