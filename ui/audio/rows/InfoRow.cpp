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
    g.drawText(text(), pelorin::Rectangle<float> {12.0f, 4.0f, std::max(float(getWidth()) - 24.0f, 0.0f),
                                                  std::max(float(getHeight()) - 8.0f, 0.0f)},
               pelorin::Justification::left | pelorin::Justification::centredVertically, true);
}

int InfoRow::rowHeight() const { return text().empty() ? 0 : 34; }

} // namespace lirvo::soundrows
