/*
 * Paints one line of text supplied by a function, so a change in the text shows at the next
 * repaint without being stored here.
 */
#include "ui/colour/rows/InfoRow.h"

#include "pelorin/graphics/Graphics.h"

#include <algorithm>

namespace lirvo::colourrows {

InfoRow::InfoRow(TintaraPanel* owner, std::string rowName, std::function<std::string()> textFunction)
    : Row(owner, std::move(rowName)), text(std::move(textFunction))
{
}

InfoRow::~InfoRow() = default;

void InfoRow::paint(pelorin::Graphics& g)
{
    const float w = float(getWidth());
    const float h = float(getHeight());
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.setFont(pelorin::Font(11.0f, pelorin::Font::plain));
    // An empty function draws nothing, and the box never gets a negative size in a very small row.
    g.drawText(text ? text() : std::string(), {12.0f, 4.0f, std::max(w - 24.0f, 0.0f), std::max(h - 8.0f, 0.0f)},
               pelorin::Justification::left | pelorin::Justification::centredVertically, true);
}

} // namespace lirvo::colourrows
