/*
 * Lays buttons out in equal columns, filled line by line, and turns a press and release into a
 * call of the button's function. Painting and hit testing share one box calculation, so what is
 * drawn is what can be clicked. The pressed index lives from mouse down to mouse up and is -1
 * otherwise.
 */
#include "ui/colour/rows/ButtonsRow.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"

#include <algorithm>

namespace lirvo::colourrows {

ButtonsRow::ButtonsRow(TintaraPanel* owner, std::string rowName, std::vector<Button> list, int columnCount)
    : Row(owner, std::move(rowName)), buttons(std::move(list)), columns(std::max(columnCount, 1))
{
}

ButtonsRow::~ButtonsRow() = default;

pelorin::Rectangle<float> ButtonsRow::buttonBox(int index) const
{
    // At width 320 with two columns, b is (320 - 24 - 6) / 2 = 145, and button 3 sits at x 163, y
    // 30.
    const float b = (float(getWidth()) - 24.0f - float(columns - 1) * 6.0f) / float(columns);
    const int column = index % columns;
    const int line = index / columns;
    return {12.0f + float(column) * (b + 6.0f), 4.0f + float(line) * 26.0f, b, 22.0f};
}

int ButtonsRow::buttonAt(pelorin::Point<float> p) const
{
    for (int i = 0; i < int(buttons.size()); ++i)
        if (buttonBox(i).contains(p))
            return i;
    return -1;
}

void ButtonsRow::mouseDown(const pelorin::MouseEvent& e)
{
    pressed = buttonAt(e.position);
    repaint();
}

void ButtonsRow::mouseUp(const pelorin::MouseEvent& e)
{
    const int was = pressed;
    pressed = -1;
    repaint();
    // Runs last, after the press is cleared and the repaint requested.
    if (was >= 0 && buttonBox(was).contains(e.position) && buttons[std::size_t(was)].onClick)
        buttons[std::size_t(was)].onClick();
}

void ButtonsRow::paint(pelorin::Graphics& g)
{
    g.setFont(pelorin::Font(10.5f, pelorin::Font::plain));
    for (int i = 0; i < int(buttons.size()); ++i) {
        const Button& button = buttons[std::size_t(i)];
        const bool on = button.isOn && button.isOn();
        g.setColour(pelorin::Colour(on ? 0xFF2F5F9Eu : i == pressed ? 0xFF45474Eu : 0xFF34363Cu));
        const auto box = buttonBox(i);
        g.fillRoundedRectangle(box, 3.0f);
        g.setColour(pelorin::Colour(on ? 0xFFFFFFFFu : 0xFFC8C8C8u));
        g.drawText(tr(button.label), box, pelorin::Justification::centred, true);
    }
}

int ButtonsRow::rowHeight() const
{
    const int n = int(buttons.size());
    // Rounds up to whole lines: five buttons in two columns take 3 lines, 84 px.
    return (columns + n - 1) / columns * 26 + 6;
}

} // namespace lirvo::colourrows
