#pragma once

#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Line.h"
#include "pelorin/graphics/Point.h"
#include "pelorin/graphics/Rectangle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelorin {

// One drawing step of a path. A move or line keeps its point in (x1, y1); a quadratic its control point
// in (x1, y1) and its end in (x2, y2); a cubic its controls in (x1, y1), (x2, y2) and its end in (x3, y3).
// Unused floats are 0.
struct PathElement {
    enum Type : std::uint8_t { move = 0, line = 1, quadratic = 2, cubic = 3, close = 4 };

    Type type = move;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;

    friend constexpr bool operator==(const PathElement&, const PathElement&) = default;
};

// A vector outline of move, line, quadratic, cubic and close elements with a winding rule. Two moves never
// follow each other, a close never follows a close nor starts the list, and every segment has a move
// before it.
class Path {
public:
    void startNewSubPath(float x, float y);
    void startNewSubPath(Point<float> p) { startNewSubPath(p.x, p.y); }
    // A segment added while no sub-path is open starts one at the origin.
    void lineTo(float x, float y);
    void lineTo(Point<float> p) { lineTo(p.x, p.y); }
    void quadraticTo(float cx, float cy, float x, float y);
    void cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void closeSubPath();

    void addRectangle(float x, float y, float w, float h);
    // Elliptical corners, each rounded only when its flag is set.
    void addRoundedRectangle(float x, float y, float w, float h, float cornerWidth, float cornerHeight,
                             bool topLeft, bool topRight, bool bottomLeft, bool bottomRight);
    // A circular radius per corner, clockwise from the top left.
    void addRoundedRectangle(Rectangle<float> r, float topLeft, float topRight, float bottomRight,
                             float bottomLeft);
    void addEllipse(float x, float y, float w, float h);
    void addTriangle(Point<float> p1, Point<float> p2, Point<float> p3);
    void addQuadrilateral(Point<float> p1, Point<float> p2, Point<float> p3, Point<float> p4);
    // Angles run clockwise from twelve o'clock; `rotation` turns the ellipse about its centre.
    void addCentredArc(float centreX, float centreY, float radiusX, float radiusY, float rotation,
                       float fromRadians, float toRadians, bool startAsNewSubPath);
    void addLineSegment(Line<float> line, float thickness);
    void addPath(const Path& other) { addPath(other, AffineTransform::identity()); }
    // Replays `other` through the construction calls, so their guards apply; its winding rule is not copied.
    void addPath(const Path& other, const AffineTransform& t);

    // Keeps the current point and the sub-path start, so a scratch path can be reused.
    void clear();
    void reserve(std::size_t elementCount) { elements_.reserve(elementCount); }
    // True when nothing but moves and closes is held.
    bool isEmpty() const;
    Rectangle<float> getBounds() const { return getBoundsTransformed(AffineTransform::identity()); }
    // The box of the curves as flattened, not of their control points.
    Rectangle<float> getBoundsTransformed(const AffineTransform& t) const;
    void applyTransform(const AffineTransform& t);
    // Curves are cut at `tolerance`; each sub-path counts as closed.
    bool contains(float x, float y, float tolerance) const;

    const std::vector<PathElement>& getElements() const { return elements_; }
    Point<float> getCurrentPosition() const { return current_; }
    bool isUsingNonZeroWinding() const { return useNonZeroWinding_; }
    void setUsingNonZeroWinding(bool nonZero) { useNonZeroWinding_ = nonZero; }

    friend bool operator==(const Path&, const Path&) = default;

private:
    void openSubPathIfClosed();

    std::vector<PathElement> elements_;
    Point<float> current_;
    Point<float> subPathStart_;
    bool subPathOpen_ = false;
    bool useNonZeroWinding_ = true;
};

} // namespace pelorin
