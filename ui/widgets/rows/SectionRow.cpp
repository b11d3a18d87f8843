/*
 * Paints a section's title bar and turns a mouse release into either its action or a fold. The
 * button's box comes from actionBox in both painting and hit testing, so the two agree at every
 * row width. The fold state lives outside the row, behind a pointer that must stay valid as long
 * as the row may be painted or clicked.
 */
#include "ui/widgets/rows/SectionRow.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Path.h"

#include <algorithm>

namespace lirvo::rows {

SectionRow::SectionRow(std::string title) : SectionRow(std::move(title), Look {}) {}

SectionRow::SectionRow(std::string title, Look rowLook) : PanelRow(std::move(title)), look(rowLook) {}

SectionRow::~SectionRow() = default;

// The release alone counts: a press that began elsewhere on the row still triggers the action.
void SectionRow::mouseUp(const pelorin::MouseEvent& e)
{
    if (action) {
        const pelorin::Rectangle<float> box = actionBox(float(getWidth()));
        const float x = e.position.x, y = e.position.y;
        // Left and top edges count as inside, right and bottom do not. In a row 300 px wide with
        // the default button width, the box takes x from 248 up to 292 and y from 5 up to 23.
        if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) {
            action();
            // Leaving here keeps a release on the button from folding the section as well.
            return;
        }
    }
    if (collapsed == nullptr)
        return;
    *collapsed = !*collapsed;
    // The fold has already flipped, so the callback reads the new state.
    if (onToggle)
        onToggle();
}

void SectionRow::paint(pelorin::Graphics& g)
{
    const float w = float(getWidth()), h = float(getHeight());
    g.setColour(pelorin::Colour(look.fill));
    g.fillRect(pelorin::Rectangle<float> {0.0f, look.fillInset, w, h - 2.0f * look.fillInset});
    float titleX = look.titleX;
    if (collapsed != nullptr) {
        const float c = h / 2.0f;
        pelorin::Path triangle;
        if (*collapsed)
            triangle.addTriangle({10.0f, c - 4.0f}, {15.0f, c}, {10.0f, c + 4.0f});
        else
            triangle.addTriangle({8.0f, c - 2.0f}, {16.0f, c - 2.0f}, {12.0f, c + 3.0f});
        g.setColour(pelorin::Colour(0xff8a8a8a));
        g.fillPath(triangle);
        // Moves the title clear of the triangle, which reaches x 16 at most: the default title
        // then starts at 22.
        titleX += 10.0f;
    }
    g.setColour(pelorin::Colour(look.titleColour));
    g.setFont(pelorin::Font(look.titleHeight, true));
    // The title ends a little before the button's place, or at the row's end.
    const float titleEnd = look.titleSparesButton ? actionBox(w).x - 6.0f : w;
    // With the default look at width 300 the title ends at 242 and gets 230 px. A row too narrow
    // for both gives a zero width instead of a negative one.
    g.drawText(tr(std::string_view(name)), pelorin::Rectangle<float> {titleX, 0.0f, std::max(titleEnd - titleX, 0.0f), h},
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

} // namespace lirvo::rows
