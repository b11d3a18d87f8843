#include "ui/effects/rows/Row.h"

#include "pelorin/graphics/Graphics.h"

namespace lirvo::effectrows {

void Row::paintLane(pelorin::Graphics& g) const
{
    const LaneGeometry lane = panel.lane();
    const int cw = lane.controlsWidth;
    if (cw >= getWidth())
        return;
    const std::uint32_t fill = isHeader() ? 0xFF191919 : alternate ? 0xFF28282D : 0xFF17171A;
    g.setColour(pelorin::Colour(fill));
    g.fillRect(pelorin::Rectangle<int> {cw, 0, getWidth() - cw, getHeight()});
    const float x = lane.xOfFrame(double(panel.playheadFrame()));
    if (!lane.showsX(x))
        return;
    g.setColour(pelorin::Colour(0xFF2D8CEB).withAlpha(0.8f));
    g.fillRect(pelorin::Rectangle<float> {x, 0.0f, 1.0f, float(getHeight())});
}

} // namespace lirvo::effectrows
