#include "ui/widgets/rows/InfoRow.h"

#include "pelorin/graphics/Graphics.h"

#include <algorithm>

namespace lirvo::rows {

InfoRow::InfoRow(std::string rowName, std::function<std::string()> textFunction, Look rowLook)
    : PanelRow(std::move(rowName)), text(std::move(textFunction)), look(rowLook)
{
}

InfoRow::~InfoRow() = default;

void InfoRow::paint(pelorin::Graphics& g)
{
    const float w = float(getWidth());
    const float h = float(getHeight());
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.setFont(pelorin::Font(11.0f, pelorin::Font::plain));
    g.drawText(text ? text() : std::string(), {12.0f, 4.0f, std::max(w - 24.0f, 0.0f), std::max(h - 8.0f, 0.0f)},
               pelorin::Justification::left | pelorin::Justification::centredVertically, true);
}

int InfoRow::rowHeight() const { return look.hiddenWhenEmpty && (!text || text().empty()) ? 0 : look.height; }

} // namespace lirvo::rows
