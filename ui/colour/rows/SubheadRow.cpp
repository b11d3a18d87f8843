/*
 * Paints a translated heading and, 8 px after its measured end, a one-pixel rule.
 */
#include "ui/colour/rows/SubheadRow.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"

namespace lirvo::colourrows {

void SubheadRow::paint(pelorin::Graphics& g)
{
    const float w = float(getWidth());
    const pelorin::Font font(10.5f, pelorin::Font::bold);
    const std::string heading = tr(name);
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.setFont(font);
    g.drawText(heading, {12.0f, 2.0f, w - 24.0f, 18.0f}, pelorin::Justification::left | pelorin::Justification::centredVertically,
               false);
    g.setColour(pelorin::Colour(0x18FFFFFF));
    // The rule is as wide as the whole row, so it reaches past the right edge however short the
    // heading is.
    g.fillRect(pelorin::Rectangle<float>{12.0f + font.getStringWidth(heading) + 8.0f, 11.0f, w, 1.0f});
}

} // namespace lirvo::colourrows
