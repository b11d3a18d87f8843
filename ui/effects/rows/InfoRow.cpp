#include "ui/effects/rows/InfoRow.h"

#include "pelorin/graphics/Graphics.h"

namespace lirvo::effectrows {

void InfoRow::paint(pelorin::Graphics& g)
{
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.setFont(pelorin::Font(11.0f, false));
    g.drawText(text, {14.0f, 0.0f, float(panel.controlsWidth() - 14), float(getHeight())},
               pelorin::Justification::left | pelorin::Justification::centredVertically, true);
    paintLane(g);
}

} // namespace lirvo::effectrows
