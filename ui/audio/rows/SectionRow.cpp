/*
 * Draws a section's title bar and, while an action is set, the button that runs it. paint and
 * mouseUp both take the button's box from actionBox at the row's current width, so the area that
 * reacts is the area that is drawn.
 */
#include "ui/audio/rows/SectionRow.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"

namespace lirvo::soundrows {

SectionRow::SectionRow(std::string title) : Row(std::move(title)) {}

SectionRow::~SectionRow() = default;

// The release alone counts: a press that began elsewhere on the row still triggers the action.
void SectionRow::mouseUp(const pelorin::MouseEvent& e)
{
    if (!action)
        return;
    const pelorin::Rectangle<float> box = actionBox(float(getWidth()));
    // The right and bottom edges are outside: in a row 320 wide the button takes x from 208 up to
    // but not including 312, and y from 5 to 23.
    const float x = e.position.x, y = e.position.y;
    if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height)
        action();
}

void SectionRow::paint(pelorin::Graphics& g)
{
    const float w = float(getWidth()), h = float(getHeight());
    g.setColour(pelorin::Colour(0xff26282d));
    g.fillRect(pelorin::Rectangle<float> {0.0f, 1.0f, w, h - 2.0f});
    g.setColour(pelorin::Colour(0xffc8c8c8));
    g.setFont(pelorin::Font(12.0f, true));
    // The title's box ends at w - 118, 6 px before the button's left edge at w - 112.
    g.drawText(tr(std::string_view(name)), pelorin::Rectangle<float> {12.0f, 0.0f, w - 130.0f, h},
               pelorin::Justification::left | pelorin::Justification::centredVertically, false);
    if (!action)
        return;
    const pelorin::Rectangle<float> box = actionBox(w);
    g.setColour(pelorin::Colour(0xff34363c));
    g.fillRoundedRectangle(box, 3.0f);
    g.setColour(pelorin::Colour(0xff8a8a8a));
    g.setFont(pelorin::Font(10.0f, false));
    g.drawText(tr(std::string_view(actionText)), box, pelorin::Justification::centred, false);
}

} // namespace lirvo::soundrows
