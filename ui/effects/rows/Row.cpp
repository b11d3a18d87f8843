/*
 * Fills the part of a row right of the controls column and draws the playhead over it, taking
 * positions from the panel's lane geometry.
 */
#include "ui/effects/rows/Row.h"

#include "pelorin/graphics/Graphics.h"

namespace lirvo::effectrows {

void paintLane(pelorin::Graphics& g, const rows::PanelRow& row, const EffectControlsPanel& panel)
{
    const LaneGeometry lane = panel.lane();
    const int cw = lane.controlsWidth;
    // A controls column as wide as the row leaves no lane to paint.
    if (cw >= row.getWidth())
        return;
    // Headers darken their lane.
    const std::uint32_t fill = row.isHeader() ? 0xFF191919 : row.alternate ? 0xFF28282D : 0xFF17171A;
    g.setColour(pelorin::Colour(fill));
    g.fillRect(pelorin::Rectangle<int> {cw, 0, row.getWidth() - cw, row.getHeight()});
    const float x = lane.xOfFrame(double(panel.playheadFrame()));
    if (!lane.showsX(x))
        return;
    g.setColour(pelorin::Colour(0xFF2D8CEB).withAlpha(0.8f));
    // Drawn after the fill, which would otherwise cover it.
    g.fillRect(pelorin::Rectangle<float> {x, 0.0f, 1.0f, float(row.getHeight())});
}

} // namespace lirvo::effectrows
