/*
 * Measures the label first, sizes a transparent image to fit, then paints the card, the dot or
 * badge, and the label over one another. The height is fixed; the width follows the text up to its
 * limit.
 */
#include "ui/widgets/DragImage.h"

#include "pelorin/graphics/Graphics.h"

#include <algorithm>
#include <cmath>

namespace lirvo {

namespace {
constexpr float maximumLabelWidth = 320.0f;
constexpr int cardHeight = 26;
} // namespace

pelorin::Image makeDragImage(const std::string& label, pelorin::Colour colour, const std::string& badge)
{
    const pelorin::Font labelFont(12.0f, false);
    const float textWidth = std::min(labelFont.getStringWidth(label), maximumLabelWidth);
    const float dotWidth = badge.empty() ? 10.0f : 20.0f;
    const float labelX = 10.0f + dotWidth + 8.0f;
    // Without a badge the label starts at 10 + 10 + 8 = 28, so a 100 px text gives a width of 140;
    // a badge adds 10.
    const int width = int(std::ceil(labelX + textWidth + 12.0f));
    pelorin::Image image(pelorin::Image::ARGB, width, cardHeight);
    pelorin::Graphics g(image);

    // The half-pixel inset centres the 1 px outline on whole pixels, which keeps it sharp and
    // inside the image.
    const pelorin::Rectangle<float> card {0.5f, 0.5f, float(width) - 1.0f, float(cardHeight) - 1.0f};
    g.setColour(pelorin::Colour(0xE6262A33));
    g.fillRoundedRectangle(card, 6.0f);
    g.setColour(pelorin::Colour(0x50FFFFFF));
    g.drawRoundedRectangle(card, 6.0f, 1.0f);

    g.setColour(colour);
    if (badge.empty()) {
        g.fillRoundedRectangle({10.0f, 8.0f, 10.0f, 10.0f}, 3.0f);
    } else {
        const pelorin::Rectangle<float> dot {10.0f, 6.0f, 20.0f, 14.0f};
        g.fillRoundedRectangle(dot, 3.0f);
        g.setColour(pelorin::Colour(0xFF101010));
        g.setFont(pelorin::Font(9.0f, pelorin::Font::bold | pelorin::Font::italic));
        g.drawText(badge, dot, pelorin::Justification::centred, false);
    }

    g.setColour(pelorin::Colour(0xFFEEEEEE));
    g.setFont(labelFont);
    // The 4 px of slack keep a label that fits from being shortened through rounding.
    g.drawText(label, {labelX, 0.0f, textWidth + 4.0f, float(cardHeight)},
               pelorin::Justification::left | pelorin::Justification::centredVertically, true);
    return image;
}

} // namespace lirvo
