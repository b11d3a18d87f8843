/*
 * Keeps up to eight pictures for a button and picks the one for its current state, falling back to
 * others when a slot is empty. The look-and-feel does the drawing: paintButton() hands it the
 * button.
 */
#include "pelorin/widgets/ImageButton.h"

#include "pelorin/gui/LookAndFeel.h"

#include <algorithm>

namespace pelorin {

ImageButton::ImageButton(const std::string& name) : Button(name) {}

void ImageButton::setPicture(bool toggled, int pictureState, std::shared_ptr<Drawable> picture)
{
    if (pictureState < pictureNormal || pictureState > pictureDisabled)
        return;
    pictures_[std::size_t((toggled ? 4 : 0) + pictureState)] = std::move(picture);
    repaint();
}

Drawable* ImageButton::getCurrentImage() const
{
    const int s = !isEnabled() ? pictureDisabled
                  : getState() == buttonDown ? picturePressed
                  : getState() != buttonNormal ? pictureOver
                                               : pictureNormal;
    const int t = getToggleState() ? 1 : 0;
    // Fallback order: toggled and pressed (t = 1, s = 2) tries slots 6, 4, 2, 0, so the toggled
    // normal picture wins over an untoggled pressed one.
    for (const int index : {t * 4 + s, t * 4, s, 0})
        if (pictures_[std::size_t(index)] != nullptr)
            return pictures_[std::size_t(index)].get();
    return nullptr;
}

Rectangle<float> ImageButton::getImageBounds() const
{
    const float w = float(getWidth()), h = float(getHeight());
    Rectangle<float> r {0, 0, w, h};
    if (style == onButtonBackground) {
        // A 100 × 40 button gives d = 8 and an 84 × 24 area, which the margin below cuts to 80 ×
        // 20 at (10, 10).
        const float d = 0.2f * h;
        r = {d, d, std::max(w - 2 * d, 0.0f), std::max(h - 2 * d, 0.0f)};
    } else if (style == withCaption) {
        r = {0, 0, w, std::max(h - std::min(0.25f * h, 16.0f), 0.0f)};
    }
    return {r.x + 2, r.y + 2, std::max(r.width - 4, 0.0f), std::max(r.height - 4, 0.0f)};
}

void ImageButton::paintButton(Graphics& g, bool mouseOver, bool pressed)
{
    getLookAndFeel().drawImageButton(g, *this, mouseOver, pressed);
}

} // namespace pelorin
