#include "ui/effects/rows/InfoRow.h"

#include "ui/effects/rows/Row.h"

namespace lirvo::effectrows {

// The text is made when the panel builds its rows and stays as it is until the next build.
InfoRow::InfoRow(EffectControlsPanel& owner, std::string shownText, std::function<void()> clickAction)
    : rows::InfoRow({}, [shown = std::move(shownText)] { return shown; }, {24, false}), panel(owner)
{
    onClick = std::move(clickAction);
}

pelorin::Rectangle<float> InfoRow::textBox() const
{
    return {14.0f, 0.0f, float(panel.controlsWidth() - 14), float(getHeight())};
}

void InfoRow::paint(pelorin::Graphics& g)
{
    rows::InfoRow::paint(g);
    paintLane(g, *this, panel);
}

} // namespace lirvo::effectrows
