/*
 * Lays out a grid of push buttons in a panel row, paints them and runs a button's callback when
 * press and release land on the same one. Painting and hit testing both take their boxes from
 * buttonBox, so they cannot drift apart; rowHeight repeats its line pitch as whole numbers and has
 * to be changed with it.
 */
#include "ui/widgets/rows/ButtonsRow.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"

#include <algorithm>

namespace lirvo::rows {

// At least one column is enforced here because the layout divides by it.
ButtonsRow::ButtonsRow(std::string rowName, std::vector<Button> rowButtons, int columnCount, bool largeButtons)
    : PanelRow(std::move(rowName)), buttons(std::move(rowButtons)), columns(std::max(columnCount, 1)), large(largeButtons)
{
}

ButtonsRow::~ButtonsRow() = default;

pelorin::Rectangle<float> ButtonsRow::buttonBox(int i, float w) const
{
    // Takes off 12 px at each side and 6 px between columns: 300 px and 3 columns give (300 - 24 -
    // 12) / 3 = 88.
    const float bw = (w - 24.0f - float(columns - 1) * 6.0f) / float(columns);
    const float bh = large ? 34.0f : 22.0f;
    return {12.0f + float(i % columns) * (bw + 6.0f), 4.0f + float(i / columns) * (bh + 4.0f), bw, bh};
}

int ButtonsRow::buttonAt(float x, float y, float w) const
{
    for (int i = 0; i < int(buttons.size()); ++i) {
        const pelorin::Rectangle<float> b = buttonBox(i, w);
        // Right and bottom edges are excluded, and a point in the gaps hits no button.
        if (x >= b.x && y >= b.y && x < b.x + b.width && y < b.y + b.height)
            return i;
    }
    return -1;
}

int ButtonsRow::rowHeight() const
{
    // Rounds up, so 7 buttons in 3 columns need 3 lines. Each takes its button height plus 4.
    const int lines = (int(buttons.size()) + columns - 1) / columns;
    return lines * (large ? 38 : 26) + 6;
}

void ButtonsRow::mouseDown(const pelorin::MouseEvent& e)
{
    pressed = buttonAt(e.position.x, e.position.y, float(getWidth()));
    repaint();
}

void ButtonsRow::mouseUp(const pelorin::MouseEvent& e)
{
    const int was = pressed;
    pressed = -1;
    repaint();
    // Sliding off before the release cancels the click; sliding back on restores it.
    if (was < 0 || buttonAt(e.position.x, e.position.y, float(getWidth())) != was)
        return;
    // The click may rebuild the panel that holds this row; nothing of the row is touched after it.
    if (const auto& click = buttons[std::size_t(was)].onClick)
        click();
}

void ButtonsRow::paint(pelorin::Graphics& g)
{
    const float w = float(getWidth());
    g.setFont(large ? pelorin::Font(12.0f, true) : pelorin::Font(10.5f, false));
    for (int i = 0; i < int(buttons.size()); ++i) {
        const Button& b = buttons[std::size_t(i)];
        const bool on = b.isOn && b.isOn();
        const pelorin::Rectangle<float> box = buttonBox(i, w);
        // The on colour wins over the pressed one.
        g.setColour(pelorin::Colour(on ? 0xff2f5f9e : i == pressed ? 0xff45474e : 0xff34363c));
        g.fillRoundedRectangle(box, 3.0f);
        // A light rim as well as the fill, so that the chosen button stands out beside a pressed one. Its
        // four sides stop short of the rounded corners: straight fills cost a fraction of a stroked outline.
        if (on) {
            constexpr float corner = 2.0f;
            g.setColour(pelorin::Colour(0xff8fb8ec));
            g.fillRect(pelorin::Rectangle<float>{box.x + corner, box.y, box.width - 2 * corner, 1.0f});
            g.fillRect(pelorin::Rectangle<float>{box.x + corner, box.y + box.height - 1.0f, box.width - 2 * corner, 1.0f});
            g.fillRect(pelorin::Rectangle<float>{box.x, box.y + corner, 1.0f, box.height - 2 * corner});
            g.fillRect(pelorin::Rectangle<float>{box.x + box.width - 1.0f, box.y + corner, 1.0f, box.height - 2 * corner});
        }
        g.setColour(pelorin::Colour(on ? 0xffffffff : 0xffc8c8c8));
        // A given text is drawn as it is; only the label is translated.
        g.drawText(b.text.empty() ? tr(std::string_view(b.label)) : b.text, box, pelorin::Justification::centred, true);
    }
}

} // namespace lirvo::rows
