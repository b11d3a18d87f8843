/*
 * Draws a section header and handles clicks on it: a click on the reset button calls its function,
 * and one elsewhere flips the section's fold. The fold is kept by title in sectionCollapsed, so
 * headers with the same title share it.
 */
#include "ui/colour/rows/SectionRow.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Path.h"
#include "ui/colour/rows/CollapsedSections.h"

namespace lirvo::colourrows {

SectionRow::SectionRow(TintaraPanel* owner, std::string title, std::function<void()> reset)
    : Row(owner, std::move(title)), onReset(std::move(reset))
{
}

SectionRow::~SectionRow() = default;

void SectionRow::mouseUp(const pelorin::MouseEvent& e)
{
    // Tested first, so that a reset doesn't also fold the section. Without a reset function this
    // area folds like the rest.
    if (onReset && resetBox(float(getWidth())).contains(e.position)) {
        onReset();
        return;
    }
    // A reference into the shared map, flipped before onToggle so that the callback sees the new
    // state.
    bool& collapsed = sectionCollapsed(name);
    collapsed = !collapsed;
    if (onToggle)
        onToggle();
}

void SectionRow::paint(pelorin::Graphics& g)
{
    const float w = float(getWidth());
    const float h = float(getHeight());
    g.setColour(pelorin::Colour(0xFF26282D));
    g.fillRect(pelorin::Rectangle<float>{0.0f, 1.0f, w, h - 2.0f});
    const float c = h / 2.0f;
    pelorin::Path triangle;
    // Points right when folded and down when open.
    if (sectionCollapsed(name))
        triangle.addTriangle({10.0f, c - 4.0f}, {15.0f, c}, {10.0f, c + 4.0f});
    else
        triangle.addTriangle({8.0f, c - 2.0f}, {16.0f, c - 2.0f}, {12.0f, c + 3.0f});
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.fillPath(triangle);
    g.setColour(pelorin::Colour(0xFFC8C8C8));
    g.setFont(pelorin::Font(12.0f, pelorin::Font::bold));
    g.drawText(tr(name), {22.0f, 0.0f, w - 80.0f, h}, pelorin::Justification::left | pelorin::Justification::centredVertically,
               false);
    if (onReset) {
        const auto box = resetBox(w);
        g.setColour(pelorin::Colour(0xFF34363C));
        g.fillRoundedRectangle(box, 3.0f);
        g.setColour(pelorin::Colour(0xFF8A8A8A));
        g.setFont(pelorin::Font(10.0f, pelorin::Font::plain));
        g.drawText(tr("Reset"), box, pelorin::Justification::centred, false);
    }
}

} // namespace lirvo::colourrows
