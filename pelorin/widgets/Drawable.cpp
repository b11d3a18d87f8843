/*
 * Scales a drawable evenly to fit inside a rectangle, places it there by the placement bits, and
 * paints it with its own transform applied first.
 */
#include "pelorin/widgets/Drawable.h"

#include <algorithm>

namespace pelorin {

void Drawable::drawWithTransform(Graphics& g, float opacity, const AffineTransform& t)
{
    g.saveState();
    g.addTransform(transform.followedBy(t));
    // Fading one layer as a whole keeps overlapping shapes from showing through each other.
    const bool layered = opacity < 1.0f;
    if (layered)
        g.beginTransparencyLayer(opacity);
    paint(g);
    if (layered)
        g.endTransparencyLayer();
    g.restoreState();
}

void Drawable::drawWithin(Graphics& g, Rectangle<float> area, int placement, float opacity)
{
    const Rectangle<float> b = getDrawableBounds().transformedBy(transform);
    // Empty bounds would divide by zero below.
    if (b.width <= 0 || b.height <= 0 || area.width <= 0 || area.height <= 0)
        return;
    const float s = std::min(area.width / b.width, area.height / b.height);
    float x = area.x, y = area.y;
    if ((placement & 4) != 0)
        x += (area.width - b.width * s) / 2;
    else if ((placement & 2) != 0)
        x += area.width - b.width * s;
    if ((placement & 32) != 0)
        y += (area.height - b.height * s) / 2;
    else if ((placement & 16) != 0)
        y += area.height - b.height * s;
    // Bounds of 50 by 20 in a 100 by 100 area give s = 2; bit 32 then adds (100 - 40) / 2 = 30 to
    // y. Subtracting s * b.x and s * b.y cancels the bounds' own offset.
    drawWithTransform(g, opacity, AffineTransform(s, 0, x - s * b.x, 0, s, y - s * b.y));
}

} // namespace pelorin
