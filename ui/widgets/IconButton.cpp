/*
 * Paints one icon centred on a button and calls onClick when the mouse is released inside it. The
 * mouse handlers ask for a repaint, and paint derives the look from the hover, pressed and lit
 * states at that moment.
 */
#include "ui/widgets/IconButton.h"

#include "pelorin/graphics/Graphics.h"
#include "ui/widgets/FlatButton.h"

#include <algorithm>

namespace lirvo {

namespace {
constexpr pelorin::Colour hoverBackground {0xFF2E2E2E}, pressedBackground {0xFF3A3A3A}, hoverIcon {0xFFF0F0F0};
// The icon fills this share of the button's smaller side.
constexpr float iconShare = 0.62f;
} // namespace

void paintIconButtonBackground(pelorin::Graphics& g, float width, float height, bool pressed)
{
    g.setColour(pressed ? pressedBackground : hoverBackground);
    g.fillRoundedRectangle({1.0f, 1.0f, width - 2.0f, height - 2.0f}, 3.0f);
}

IconButton::IconButton(theme::Icon shownIcon, const std::string& tooltip, std::function<void()> clicked)
    : onClick(std::move(clicked)), icon(shownIcon)
{
    setTooltip(tooltip);
}

void IconButton::mouseUp(const pelorin::MouseEvent& e)
{
    // A release outside the button runs no callback but must still clear the pressed look, so the
    // repaint comes before the test.
    repaint();
    if (releasedInside(*this, e) && onClick)
        onClick();
}

void IconButton::paint(pelorin::Graphics& g)
{
    const float w = float(getWidth()), h = float(getHeight());
    const bool over = isMouseOver(), pressed = isMouseButtonDown();
    if (showBackground && (over || pressed))
        paintIconButtonBackground(g, w, h, pressed);
    // The lit colour wins over the hover colour, so an active button changes just its background
    // under the mouse.
    const pelorin::Colour shown = active ? activeColour : over ? hoverIcon : colour;
    // In a 24 x 30 button the side is 14.88, placed at x 4.56 and y 7.56.
    const float side = std::min(w, h) * iconShare;
    drawIcon(g, icon, {(w - side) / 2, (h - side) / 2, side, side}, shown);
}

} // namespace lirvo
