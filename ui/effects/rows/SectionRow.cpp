/*
 * Paints a heading as one grey bar with its translated title and draws no playhead line.
 */
#include "ui/effects/rows/SectionRow.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"

#include <algorithm>

namespace lirvo::effectrows {

void SectionRow::paint(pelorin::Graphics& g)
{
    g.fillAll(pelorin::Colour(0xFF262626));
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.setFont(pelorin::Font(11.0f, true));
    // The text starts 8 pixels in; narrower rows get zero width, not a negative one.
    g.drawText(tr(title), {8.0f, 0.0f, float(std::max(0, getWidth() - 8)), float(getHeight())},
               pelorin::Justification::left | pelorin::Justification::centredVertically, false);
}

} // namespace lirvo::effectrows
