/*
 * Builds rotations and composes, inverts and measures affine matrices, returning a new value each
 * time; angles are in radians.
 */
#include "pelorin/graphics/AffineTransform.h"

#include <cmath>

namespace pelorin {

AffineTransform AffineTransform::rotation(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {c, -s, 0.0f, s, c, 0.0f};
}

AffineTransform AffineTransform::rotation(float angle, float px, float py)
{
    const float c = std::cos(angle), s = std::sin(angle);
    // The translation is p - R p, so the pivot maps to itself: half a turn about (1, 0) gives
    // mat02 = 1 + 1 = 2.
    return {c, -s, px - c * px + s * py, s, c, py - s * px - c * py};
}

AffineTransform AffineTransform::followedBy(const AffineTransform& o) const
{
    return {o.mat00 * mat00 + o.mat01 * mat10,          o.mat00 * mat01 + o.mat01 * mat11,
            o.mat00 * mat02 + o.mat01 * mat12 + o.mat02, o.mat10 * mat00 + o.mat11 * mat10,
            o.mat10 * mat01 + o.mat11 * mat11,          o.mat10 * mat02 + o.mat11 * mat12 + o.mat12};
}

AffineTransform AffineTransform::inverted() const
{
    const double det = double(mat00) * double(mat11) - double(mat10) * double(mat01);
    if (det == 0.0)
        return *this;
    const double inv = 1.0 / det;
    AffineTransform r;
    r.mat00 = float(double(mat11) * inv);
    r.mat01 = float(-double(mat01) * inv);
    r.mat10 = float(-double(mat10) * inv);
    r.mat11 = float(double(mat00) * inv);
    // Needs the inverted linear part set above, since the offset is undone after passing through
    // it.
    r.mat02 = -(mat02 * r.mat00 + mat12 * r.mat01);
    r.mat12 = -(mat02 * r.mat10 + mat12 * r.mat11);
    return r;
}

// Square root of the area change: scales of 2 and 8 give 4, and a mirror's negative determinant
// counts as positive.
float AffineTransform::getScaleFactor() const { return std::sqrt(std::abs(mat00 * mat11 - mat01 * mat10)); }

} // namespace pelorin
