/*
 * Turns mouse gestures on a 0 to 100 slider into calls of the panel's applyAuto. A press sends
 * Begin, movement sends Update and release sends End, while a double click commits 100 at once.
 * The row remembers only the value the drag started from; what it paints is read back from the
 * panel.
 */
#include "ui/colour/rows/IntensityRow.h"

#include "model/io/Translate.h"
#include "ui/colour/TintaraPanel.h"
#include "ui/colour/rows/SliderLook.h"

#include <cmath>

#include <fmt/format.h>

namespace lirvo::colourrows {

using rows::SliderTrack;

namespace {
SliderTrack trackOf(const pelorin::Component& row)
{
    return {float(row.getWidth()), float(row.getHeight()), 0.0, 100.0, kSliderWidths};
}
} // namespace

IntensityRow::IntensityRow(TintaraPanel* owner, std::string label) : Row(owner, std::move(label)) {}

IntensityRow::~IntensityRow() = default;

void IntensityRow::mouseDown(const pelorin::MouseEvent& e)
{
    dragging = true;
    dragStartValue = panel->autoIntensity;
    panel->applyAuto(panel->autoIntensity, TintaraPanel::Phase::Begin);
    const SliderTrack track = trackOf(*this);
    // A press within 8 px of the thumb, or on the label side of the track, leaves the value alone,
    // so grabbing the thumb off-centre doesn't make it jump.
    if (std::abs(e.position.x - track.xOf(dragStartValue)) <= 8.0f || e.position.x < track.x0)
        return;
    if (track.inPressBand(e.position)) {
        dragStartValue = track.valueAt(e.position.x);
        panel->applyAuto(std::round(dragStartValue), TintaraPanel::Phase::Update);
    }
}

void IntensityRow::mouseDrag(const pelorin::MouseEvent& e)
{
    const SliderTrack track = trackOf(*this);
    const double fine = e.mods.isShiftDown() ? 0.1 : 1.0;
    // Counted from the press rather than the last event, so rounding doesn't add up. On a 200 px
    // track, 30 px from 40 gives 55; with Shift it gives 41.5, rounded to 42.
    const double u = dragStartValue + rows::dragPixels(e.position.x, e.mouseDownPosition.x) * 100.0 / std::max(track.length, 10.0f) * fine;
    panel->applyAuto(u > 100.0 ? 100.0 : std::round(std::max(u, 0.0)), TintaraPanel::Phase::Update);
    repaint();
}

void IntensityRow::mouseUp(const pelorin::MouseEvent&)
{
    dragging = false;
    panel->applyAuto(panel->autoIntensity, TintaraPanel::Phase::End);
    repaint();
}

void IntensityRow::mouseDoubleClick(const pelorin::MouseEvent&) { panel->applyAuto(100.0, TintaraPanel::Phase::Commit); }

void IntensityRow::paint(pelorin::Graphics& g)
{
    const SliderTrack track = trackOf(*this);
    const double value = panel->autoIntensity;
    g.setFont(pelorin::Font(11.0f, pelorin::Font::plain));
    g.setColour(pelorin::Colour(0xFFC8C8C8));
    g.drawText(tr(name), track.labelBox, pelorin::Justification::left | pelorin::Justification::centredVertically, true);
    g.setColour(pelorin::Colour(0xFF2A2C31));
    g.fillRoundedRectangle({track.x0, track.top, track.length, 5.0f}, 2.5f);
    g.setColour(pelorin::Colour(0xFF4A90E2).withAlpha(0.9f));
    g.fillRoundedRectangle({track.x0, track.top, track.xOf(value) - track.x0, 5.0f}, 2.5f);
    track.paintThumb(g, value, dragging);
    g.setColour(pelorin::Colour(0xFF7FB6FF));
    g.drawText(fmt::format("{:.0f}%", value), track.valueBox,
               pelorin::Justification::right | pelorin::Justification::centredVertically, false);
}

} // namespace lirvo::colourrows
