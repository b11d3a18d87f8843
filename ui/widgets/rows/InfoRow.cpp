#include "ui/widgets/rows/InfoRow.h"

#include "pelorin/graphics/Graphics.h"

#include <algorithm>

namespace lirvo::rows {

InfoRow::InfoRow(std::string rowName, std::function<std::string()> textFunction, Look rowLook)
    : PanelRow(std::move(rowName)), text(std::move(textFunction)), look(rowLook)
{
}

InfoRow::~InfoRow() = default;

pelorin::Rectangle<float> InfoRow::textBox() const
{
    const float w = float(getWidth()), h = float(getHeight());
    return {12.0f, 4.0f, std::max(w - 24.0f, 0.0f), std::max(h - 8.0f, 0.0f)};
}

// The action may rebuild the panel that holds this row; nothing of the row is touched after it.
void InfoRow::mouseUp(const pelorin::MouseEvent&)
{
    if (onClick)
        onClick();
}

void InfoRow::paint(pelorin::Graphics& g)
{
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.setFont(pelorin::Font(11.0f, pelorin::Font::plain));
    g.drawText(text ? text() : std::string(), textBox(), pelorin::Justification::left | pelorin::Justification::centredVertically,
               true);
}

int InfoRow::rowHeight() const { return look.hiddenWhenEmpty && (!text || text().empty()) ? 0 : look.height; }

} // namespace lirvo::rows
