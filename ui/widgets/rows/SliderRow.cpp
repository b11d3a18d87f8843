/*
 * Handles a slider's mouse gestures and paints its track, thumb and texts. The value itself stays
 * with the panel: shownValue reads it through getValue, and presses, drags and double clicks write
 * it back through setValue. A press opens an edit and its release closes it, with `dragging`
 * marking the time between. The handlers repaint after their callbacks, so a callback must not
 * destroy the row.
 */
#include "ui/widgets/rows/SliderRow.h"

#include "model/io/Translate.h"

#include <fmt/format.h>

#include <cmath>

namespace lirvo::rows {

namespace {

// Enough segments that the steps of a colour range do not show at panel widths.
constexpr int kGradientSegments = 48;

pelorin::Colour gradientColour(SliderStyle style, float t)
{
    switch (style) {
    case SliderStyle::Temperature: return pelorin::Colour(0xFF3D7BD8).interpolatedWith(pelorin::Colour(0xFFE8B33A), t);
    case SliderStyle::Tint: return pelorin::Colour(0xFF4CC35A).interpolatedWith(pelorin::Colour(0xFFD04EC4), t);
    case SliderStyle::Hue: return pelorin::Colour::fromHSB(t, 0.75f, 0.9f, 1.0f);
    // Of the styles that hasGradient lets through, only Saturation lands here, running from grey
    // to red.
    default: return pelorin::Colour(0xFF808080).interpolatedWith(pelorin::Colour(0xFFE04040), t);
    }
}

// Relies on the enumerators' order: the colour ranges must stay next to each other, from
// Temperature to Saturation.
bool hasGradient(SliderStyle style) { return style >= SliderStyle::Temperature && style <= SliderStyle::Saturation; }

} // namespace

SliderRow::SliderRow(std::string label, double minimumValue, double maximumValue, double resetValue, double stepSize,
                     Look rowLook)
    : PanelRow(std::move(label)), minimum(minimumValue), maximum(maximumValue), defaultValue(resetValue), step(stepSize),
      look(rowLook)
{
}

SliderRow::~SliderRow() = default;

SliderTrack SliderRow::track() const
{
    // Built afresh on each call, so a resize needs no update.
    return {float(getWidth()), float(getHeight()), minimum, maximum, look.widths};
}

double SliderRow::shownValue() const
{
    const double v = getValue ? getValue() : defaultValue;
    return std::isfinite(v) ? v : defaultValue;
}

double SliderRow::quantise(double v) const
{
    // Steps are counted from zero, not from the minimum: with a step of 0.25, 0.6 becomes 2.4
    // steps, rounds to 2 and gives 0.5. A step of zero or less turns rounding off.
    const double snapped = step > 0.0 ? std::round(v / step) * step : v;
    // Clamping comes after rounding, so a range end that is not a multiple of the step can still
    // be reached.
    return std::clamp(snapped, minimum, maximum);
}

void SliderRow::mouseDown(const pelorin::MouseEvent& e)
{
    const double v = shownValue();
    // Recorded even when the press changes nothing, since mouseDrag adds its distance to it.
    dragStartValue = v;
    dragging = true;
    if (beginEdit)
        beginEdit();
    const SliderTrack t = track();
    // A press on the thumb changes nothing until the pointer moves.
    if (std::abs(e.position.x - t.xOf(v)) > 8.0f && t.inPressBand(e.position)) {
        const double under = t.valueAt(e.position.x);
        // The drag goes on from the value jumped to, not from the one shown before the press.
        dragStartValue = look.jumpsOnStep ? quantise(under) : under;
        if (setValue)
            setValue(dragStartValue);
    }
    repaint();
}

// Relative to the press, so a drag works from anywhere on the row, the label included.
void SliderRow::mouseDrag(const pelorin::MouseEvent& e)
{
    if (!dragging)
        return;
    // Value per pixel: a range of -100 to 100 on a 200 px track gives 1, or 0.1 with Shift. The
    // track is at least 10 px long, so the division is never by zero.
    double scale = (maximum - minimum) / double(track().length);
    if (e.mods.isShiftDown())
        scale *= 0.1;
    // Each move is worked out from the press, not from the previous move, so rounding to the step
    // does not add up and slow drags still advance.
    if (setValue)
        setValue(quantise(dragStartValue + dragPixels(e.position.x, e.mouseDownPosition.x) * scale));
    repaint();
}

void SliderRow::mouseUp(const pelorin::MouseEvent&)
{
    // A release with no open press must not end an edit that was never begun.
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
    // Without an open press the reset opens and closes an edit of its own.
    const bool pressOpen = dragging;
    if (!pressOpen && beginEdit)
        beginEdit();
    if (setValue)
        setValue(defaultValue);
    // If the button is still down, further dragging starts from the default.
    dragStartValue = defaultValue;
    if (!pressOpen && endEdit)
        endEdit();
    repaint();
}

void SliderRow::paint(pelorin::Graphics& g)
{
    const SliderTrack t = track();
    const double v = shownValue();
    // The tolerance keeps tiny floating-point differences from marking the value as changed.
    const bool changed = std::abs(v - defaultValue) > 1e-9;
    g.setFont(pelorin::Font(11.0f, false));
    g.setColour(pelorin::Colour(changed ? 0xFFC8C8C8u : 0xFF8A8A8Au));
    g.drawText(tr(std::string_view(name)), t.labelBox, pelorin::Justification::left | pelorin::Justification::centredVertically,
               true);
    if (!hasGradient(look.style)) {
        g.setColour(pelorin::Colour(0xFF2A2C31));
        g.fillRoundedRectangle({t.x0, t.top, t.length, SliderTrack::height}, 2.5f);
        if (changed) {
            // The value may lie on either side of the default, so the bar starts at the smaller x
            // and takes the absolute distance as its width.
            const float a = t.xOf(v), b = t.xOf(defaultValue);
            g.setColour(pelorin::Colour(0xFF4A90E2).withAlpha(0.9f));
            g.fillRect(pelorin::Rectangle<float> {std::min(a, b), t.top, std::abs(a - b), SliderTrack::height});
        }
    } else {
        const float segment = t.length / float(kGradientSegments);
        for (int k = 0; k < kGradientSegments; ++k) {
            // Each segment takes the colour at its middle: the first at 0.5 / 48, about 0.01, the
            // last at about 0.99.
            g.setColour(gradientColour(look.style, (float(k) + 0.5f) / float(kGradientSegments)).withAlpha(0.85f));
            // The extra half pixel overlaps the next segment, so no gaps show at fractional
            // widths.
            g.fillRect(pelorin::Rectangle<float> {t.x0 + float(k) * segment, t.top, segment + 0.5f, SliderTrack::height});
        }
    }
    if (look.defaultMark) {
        g.setColour(pelorin::Colour(0x50FFFFFF));
        // One pixel wide, centred on the default, and 3 px beyond the 5 px track above and below.
        g.fillRect(pelorin::Rectangle<float> {t.xOf(defaultValue) - 0.5f, t.top - 3.0f, 1.0f, 11.0f});
    }
    // Painted after the track and the tick so that it covers both.
    t.paintThumb(g, v, dragging);
    g.setColour(pelorin::Colour(changed ? 0xFF7FB6FFu : 0xFF8A8A8Au));
    g.drawText(formatValue ? formatValue(v) : fmt::format("{:.1f}", v), t.valueBox,
               pelorin::Justification::right | pelorin::Justification::centredVertically, false);
}

} // namespace lirvo::rows
