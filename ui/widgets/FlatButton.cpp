/*
 * Paints a rounded text button and runs its callback when the mouse is released inside it. The
 * setters store a value and ask for a repaint; paint reads the text, primary, hover and enabled
 * states afresh each time. Code that writes the public members directly must therefore repaint
 * itself.
 */
#include "ui/widgets/FlatButton.h"

#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/MouseEvent.h"

namespace lirvo {

namespace {
constexpr pelorin::Colour plainFill {0xFF2B2B2B}, plainHoverFill {0xFF383838}, primaryFill {0xFF2D8CEB};
constexpr pelorin::Colour plainText {0xFFC8C8C8}, primaryText {0xFFFFFFFF};
constexpr float primaryHoverBrightening = 0.2f;
} // namespace

bool releasedInside(const pelorin::Component& c, const pelorin::MouseEvent& e)
{
    // The far edges are excluded: a button 80 px wide accepts x from 0 to 79.
    return e.x >= 0 && e.y >= 0 && e.x < c.getWidth() && e.y < c.getHeight();
}

FlatButton::FlatButton(std::string buttonText, std::function<void()> clicked, bool isPrimary)
    : text(std::move(buttonText)), onClick(std::move(clicked)), primary(isPrimary)
{
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

void FlatButton::setText(std::string newText)
{
    text = std::move(newText);
    repaint();
}

void FlatButton::setPrimary(bool shouldBePrimary)
{
    primary = shouldBePrimary;
    repaint();
}

void FlatButton::mouseUp(const pelorin::MouseEvent& e)
{
    // An empty callback is allowed, and is tested because calling an empty std::function throws.
    if (releasedInside(*this, e) && onClick)
        onClick();
}

void FlatButton::paint(pelorin::Graphics& g)
{
    const pelorin::Rectangle<float> card {0.5f, 0.5f, float(getWidth()) - 1.0f, float(getHeight()) - 1.0f};
    const bool enabled = isEnabled();
    // A disabled button shows no hover fill, even with the mouse over it.
    const bool over = enabled && isMouseOver();
    // A button that cannot be clicked now is drawn faded, so a blue call to action never invites a click.
    const float alpha = enabled ? 1.0f : 0.4f;
    g.setColour((primary ? (over ? primaryFill.brighter(primaryHoverBrightening) : primaryFill)
                         : (over ? plainHoverFill : plainFill))
                    .withMultipliedAlpha(alpha));
    g.fillRoundedRectangle(card, 4.0f);
    g.setColour((primary ? primaryText : plainText).withMultipliedAlpha(alpha));
    g.setFont(pelorin::Font(12.0f, primary));
    g.drawText(text, card, pelorin::Justification::centred, true);
}

} // namespace lirvo
