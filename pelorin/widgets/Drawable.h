#pragma once

#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Rectangle.h"

namespace pelorin {

// A picture that paints itself in its own coordinates: image buttons show one per state.
class Drawable {
public:
    virtual ~Drawable() = default;

    // The area the picture covers before its own transform.
    virtual Rectangle<float> getDrawableBounds() const = 0;
    virtual void paint(Graphics& g) = 0;

    AffineTransform transform;

    // Paints through the own transform, then the given one; below full opacity inside a layer.
    void drawWithTransform(Graphics& g, float opacity, const AffineTransform& t);
    // Scales the picture (up or down) into the area at the placement flags (4 / 2, 32 / 16).
    void drawWithin(Graphics& g, Rectangle<float> area, int placement, float opacity);
};

} // namespace pelorin
