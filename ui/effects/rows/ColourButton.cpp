/*
 * Paints a colour swatch and, on a mouse release inside it, opens a colour selector in a call-out
 * of the panel. Each colour the selector reports is stored in the button, repainted and then
 * passed to onChange. The selector's callback reaches the button through a weak pointer, as the
 * picker may still be open when the button is gone.
 */
#include "ui/effects/rows/ColourButton.h"

#include "pelorin/graphics/Graphics.h"
#include "pelorin/widgets/ColourSelector.h"
#include "pelorin/widgets/NotificationType.h"
#include "ui/effects/EffectControlsPanel.h"

#include <algorithm>

namespace lirvo::effectrows {

void ColourButton::paint(pelorin::Graphics& g)
{
    const float w = std::max(0.0f, float(getWidth()) - 4.0f);
    // A button of 44 by 24 gets a swatch of 40 by 18 at (2, 3); the max keeps tiny buttons from
    // giving a negative size.
    const float h = std::max(0.0f, float(getHeight()) - 6.0f);
    const pelorin::Rectangle<float> swatch {(float(getWidth()) - w) * 0.5f, (float(getHeight()) - h) * 0.5f, w, h};
    // The checker board goes down first so that it shows through a colour with alpha.
    g.fillCheckerBoard(swatch, 4.0f, 4.0f, pelorin::Colour(0xFF9A9A9A), pelorin::Colour(0xFF5A5A5A));
    g.setColour(pelorin::Colour(colour));
    g.fillRoundedRectangle(swatch, 3.0f);
    g.setColour(pelorin::Colour(0xFF777777));
    g.drawRoundedRectangle(swatch, 3.0f, 1.0f);
}

void ColourButton::mouseUp(const pelorin::MouseEvent& e)
{
    // Dragging off the button before letting go cancels the click.
    if (e.x < 0 || e.y < 0 || e.x >= getWidth() || e.y >= getHeight())
        return;
    auto selector = std::make_unique<pelorin::ColourSelector>(selectorFlags, 6, 6);
    selector->setSize(240, 260);
    // Set before the callback is attached, so the starting colour is not reported as a change.
    selector->setCurrentColour(pelorin::Colour(colour), pelorin::dontSendNotification);
    pelorin::Component::SafePointer self(this);
    selector->onColourChanged = [self](pelorin::Colour c) {
        auto* button = self.as<ColourButton>();
        if (button == nullptr)
            return;
        button->colour = c.getARGB();
        button->repaint();
        if (button->onChange)
            button->onChange(c.getARGB());
    };
    panel_.showCallOut(std::move(selector), *this, onPickerClosed);
}

} // namespace lirvo::effectrows
