#include "ui/audio/rows/InfoRow.h"

#include "pelorin/graphics/Graphics.h"

#include <algorithm>

namespace lirvo::soundrows {

InfoRow::InfoRow(std::string rowName, std::function<std::string()> textFunction)
    : Row(std::move(rowName)), text(std::move(textFunction))
{
}

InfoRow::~InfoRow() = default;

void InfoRow::paint(pelorin::Graphics& g)
{
    g.setColour(pelorin::Colour(0xff8a8a8a));
    g.setFont(pelorin::Font(11.0f, false));
    // Two lines fit the row: a hint longer than a narrow panel wraps instead of losing its end.
    g.drawFittedText(text(), pelorin::Rectangle<int> {12, 4, std::max(getWidth() - 24, 0), std::max(getHeight() - 8, 0)},
                     pelorin::Justification::left | pelorin::Justification::centredVertically, 2, 1.0f);
}

int InfoRow::rowHeight() const { return text().empty() ? 0 : 34; }

} // namespace lirvo::soundrows
