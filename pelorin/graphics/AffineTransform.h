#pragma once

#include "pelorin/graphics/Point.h"

namespace pelorin {

// The top two rows of a 3x3 matrix whose bottom row is (0, 0, 1):
// x' = mat00 x + mat01 y + mat02, y' = mat10 x + mat11 y + mat12.
struct AffineTransform {
    float mat00 = 1.0f, mat01 = 0.0f, mat02 = 0.0f;
    float mat10 = 0.0f, mat11 = 1.0f, mat12 = 0.0f;

    constexpr AffineTransform() = default;
    constexpr AffineTransform(float m00, float m01, float m02, float m10, float m11, float m12)
        : mat00(m00), mat01(m01), mat02(m02), mat10(m10), mat11(m11), mat12(m12)
    {
    }

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform translation(float tx, float ty) { return {1, 0, tx, 0, 1, ty}; }
    static AffineTransform rotation(float angle);
    // A rotation about the pivot (px, py).
    static AffineTransform rotation(float angle, float px, float py);

    // This transform first, then `other`.
    AffineTransform followedBy(const AffineTransform& other) const;
    // A singular transform comes back unchanged.
    AffineTransform inverted() const;
    float getScaleFactor() const;

    void transformPoint(float& x, float& y) const
    {
        const float ox = x;
        x = mat00 * ox + mat01 * y + mat02;
        y = mat10 * ox + mat11 * y + mat12;
    }
    Point<float> transformPoint(Point<float> p) const
    {
        transformPoint(p.x, p.y);
        return p;
    }

    friend constexpr bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

} // namespace pelorin
