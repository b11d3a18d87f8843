/*
 * Turns presses, drags and double clicks into setValue calls between beginEdit and endEdit, and
 * draws the value that getValue returns. The row holds no copy of the current value, only the
 * drag's start value and whether a drag is open. valueX takes a value to a pixel for painting and
 * for finding the thumb; quantise snaps what a jump or a drag works out. getValue must be set
 * before the row is pressed or painted, while the other functions may be empty.
 */
#include "ui/audio/rows/SliderRow.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace lirvo::soundrows {

namespace {
// The label's box ends at 108, 4 px before the track; trackWidth takes off 176, so the track ends
// 4 px before the value text at w - 60.
constexpr float trackX = 112.0f;
}

SliderRow::SliderRow(std::string label, double minimumValue, double maximumValue, double resetValue, double stepSize)
    : Row(std::move(label)), minimum(minimumValue), maximum(maximumValue), defaultValue(resetValue), step(stepSize)
{
}

SliderRow::~SliderRow() = default;

float SliderRow::valueX(double v, float w) const
{
    const double range = maximum - minimum;
    // An empty range or a value that is not finite lands at the track's start instead of dividing
    // by zero or giving NaN as a position.
    const double t = range > 0.0 && std::isfinite(v) ? (std::clamp(v, minimum, maximum) - minimum) / range : 0.0;
    return trackX + float(t) * trackWidth(w);
}

double SliderRow::quantise(double v) const
{
    // Steps count from 0, not from the minimum: with a step of 0.5, 3.3 becomes 7 × 0.5 = 3.5. The
    // clamp comes last because rounding can pass an end.
    const double snapped = step > 0.0 ? std::round(v / step) * step : v;
    return std::clamp(snapped, minimum, maximum);
}

void SliderRow::mouseDown(const pelorin::MouseEvent& e)
{
    const double v = getValue();
    dragStartValue = v;
    dragging = true;
    if (beginEdit)
        beginEdit();
    const float w = float(getWidth()), h = float(getHeight()), tw = trackWidth(w);
    const float x = e.position.x, y = e.position.y;
    const bool onTrack = x >= trackX && x < trackX + tw && y >= h / 2.0f - 10.5f && y < h / 2.0f + 10.5f;
    // A press within 8 px of the thumb's centre only takes hold of it. In a row 320 wide with a
    // range of 0 to 100, the value 50 sits at x 184: a press at 190 keeps it, one at 220 jumps to
    // 108 / 144 of the range, 75.
    if (onTrack && std::fabs(x - valueX(v, w)) > 8.0f) {
        const double jumped = quantise(double(x - trackX) / tw * (maximum - minimum) + minimum);
        // The drag continues from the value jumped to; from the old one, the first move would
        // throw the thumb back.
        dragStartValue = jumped;
        if (setValue)
            setValue(jumped);
    }
    repaint();
}

void SliderRow::mouseDrag(const pelorin::MouseEvent& e)
{
    if (!dragging)
        return;
    // Measured from the press and not from the last move, so small moves add up even when each is
    // less than a step.
    const double d = std::trunc(double(e.position.x - e.mouseDownPosition.x));
    double scale = (maximum - minimum) / trackWidth(float(getWidth()));
    if (e.mods.isShiftDown())
        scale *= 0.1;
    if (setValue)
        setValue(quantise(dragStartValue + d * scale));
    repaint();
}

void SliderRow::mouseUp(const pelorin::MouseEvent&)
{
    if (!dragging)
        return;
    dragging = false;
    if (endEdit)
        endEdit();
    repaint();
}

// The second press of a double click arrives first and has already opened the edit; its release ends
// it, so that the reset stays one edit.
void SliderRow::mouseDoubleClick(const pelorin::MouseEvent&)
{
    const bool pressOpen = dragging;
    if (!pressOpen && beginEdit)
        beginEdit();
    if (setValue)
        setValue(defaultValue);
    // If the button is still down, a further move starts from the default.
    dragStartValue = defaultValue;
    if (!pressOpen && endEdit)
        endEdit();
    repaint();
}

void SliderRow::paint(pelorin::Graphics& g)
{
    const double v = getValue();
    const bool changed = std::fabs(v - defaultValue) > 1e-9;
    const float w = float(getWidth()), h = float(getHeight()), tw = trackWidth(w);
    g.setFont(pelorin::Font(11.0f, false));
    g.setColour(pelorin::Colour(changed ? 0xffc8c8c8 : 0xff8a8a8a));
    g.drawText(tr(std::string_view(name)), pelorin::Rectangle<float> {12.0f, 0.0f, 96.0f, h},
               pelorin::Justification::left | pelorin::Justification::centredVertically, true);
    const float yt = h / 2.0f - 2.5f;
    g.setColour(pelorin::Colour(0xff2a2c31));
    g.fillRoundedRectangle(pelorin::Rectangle<float> {trackX, yt, tw, 5.0f}, 2.5f);
    const float from = valueX(defaultValue, w), to = valueX(v, w);
    if (changed) {
        g.setColour(pelorin::Colour(0xff4a90e2).withAlpha(0.9f));
        g.fillRect(pelorin::Rectangle<float> {std::min(from, to), yt, std::fabs(to - from), 5.0f});
    }
    g.setColour(pelorin::Colour(0xff101012));
    g.fillEllipse(pelorin::Rectangle<float> {to - 6.0f, h / 2.0f - 6.0f, 12.0f, 12.0f});
    g.setColour(pelorin::Colour(dragging ? 0xffffffff : 0xffe8e8ec));
    g.fillEllipse(pelorin::Rectangle<float> {to - 5.0f, h / 2.0f - 5.0f, 10.0f, 10.0f});
    g.setColour(pelorin::Colour(changed ? 0xff7fb6ff : 0xff8a8a8a));
    g.drawText(formatValue ? formatValue(v) : fmt::format("{:.1f}", v), pelorin::Rectangle<float> {w - 60.0f, 0.0f, 52.0f, h},
               pelorin::Justification::right | pelorin::Justification::centredVertically, false);
}

} // namespace lirvo::soundrows
