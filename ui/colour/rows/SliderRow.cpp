/*
 * Draws one effect parameter as a labelled slider and turns mouse gestures into edits of it. Edits
 * go to the panel under the row's name with a phase: Begin on a press, Update for a jump or a drag
 * step, End on release, and a lone Commit for a double click. Drags are relative: mouseDown stores
 * dragStartValue and mouseDrag adds the pointer's travel to it, so a press has to come first.
 * Press, drag and paint each build a SliderTrack from the current size, which keeps hits and
 * drawing aligned.
 */
#include "ui/colour/rows/SliderRow.h"

#include "model/io/Translate.h"
#include "ui/colour/TintaraPanel.h"
#include "ui/colour/rows/SliderTrack.h"

#include <cmath>

#include <fmt/format.h>

namespace lirvo::colourrows {

namespace {

// t runs from 0 at the track's left end to 1 at its right. Saturation takes the default branch,
// since paint does not call this for Plain or Bipolar.
pelorin::Colour trackColour(SliderStyle style, float t)
{
    switch (style) {
    case SliderStyle::Temperature: return pelorin::Colour(0xFF3D7BD8).interpolatedWith(pelorin::Colour(0xFFE8B33A), t);
    case SliderStyle::Tint: return pelorin::Colour(0xFF4CC35A).interpolatedWith(pelorin::Colour(0xFFD04EC4), t);
    case SliderStyle::Hue: return pelorin::Colour::fromHSB(t, 0.75f, 0.9f, 1.0f);
    default: return pelorin::Colour(0xFF808080).interpolatedWith(pelorin::Colour(0xFFE04040), t);
    }
}

} // namespace

SliderRow::SliderRow(TintaraPanel* owner, std::string label, EffectType type, std::int32_t index, double low,
                     double high, double fallback, int decimalCount, SliderStyle trackStyle)
    : Row(owner, std::move(label)), effectType(type), paramIndex(index), minimum(low), maximum(high),
      defaultValue(fallback), decimals(decimalCount), style(trackStyle)
{
}

SliderRow::~SliderRow() = default;

double SliderRow::shownValue() const
{
    // A value from a file or an agent that is not a number must not reach the thumb or a drag.
    const double v = panel->paramValue(effectType, paramIndex, defaultValue);
    // Infinities fall back as well as NaN. A finite value outside the range passes through
    // unchanged.
    return std::isfinite(v) ? v : defaultValue;
}

void SliderRow::mouseDown(const pelorin::MouseEvent& e)
{
    const double v = shownValue();
    dragStartValue = v;
    dragging = true;
    // Begin carries the value already shown, so a press alone does not move a finite parameter.
    panel->setParam(effectType, {{paramIndex, v}}, TintaraPanel::Phase::Begin, name);
    const SliderTrack track(float(getWidth()), float(getHeight()), minimum, maximum);
    // The thumb is 12 px wide, so 8 px from its centre leaves a 2 px margin. The gesture has begun
    // by now, so a drag from the thumb or the label still works.
    if (std::abs(e.position.x - track.xOf(v)) <= 8.0f || e.position.x < SliderTrack::x0)
        return;
    if (track.inPressBand(e.position)) {
        // The jump is left unrounded and becomes the start of the drag.
        dragStartValue = track.valueAt(e.position.x);
        panel->setParam(effectType, {{paramIndex, dragStartValue}}, TintaraPanel::Phase::Update, name);
    }
}

void SliderRow::mouseDrag(const pelorin::MouseEvent& e)
{
    const SliderTrack track(float(getWidth()), float(getHeight()), minimum, maximum);
    // Shift scales the whole travel since the press, not just the part made while it is held.
    const double fine = e.mods.isShiftDown() ? 0.1 : 1.0;
    // With a range of -100 to 100 on a 160 px track, 10 px from 0 gives 12.5, or 1.25 with Shift,
    // before rounding to the row's decimals.
    double u = dragStartValue
               + dragPixels(e.position.x, e.mouseDownPosition.x) * (maximum - minimum) / std::max(track.length, 10.0f) * fine;
    u = std::clamp(u, minimum, maximum);
    const double step = std::pow(10.0, -decimals);
    u = std::round(u / step) * step;
    panel->setParam(effectType, {{paramIndex, u}}, TintaraPanel::Phase::Update, name);
}

void SliderRow::mouseUp(const pelorin::MouseEvent&)
{
    dragging = false;
    panel->setParam(effectType, {{paramIndex, shownValue()}}, TintaraPanel::Phase::End, name);
}

void SliderRow::mouseDoubleClick(const pelorin::MouseEvent&)
{
    panel->setParam(effectType, {{paramIndex, defaultValue}}, TintaraPanel::Phase::Commit, name);
}

void SliderRow::paint(pelorin::Graphics& g)
{
    const float w = float(getWidth());
    const float h = float(getHeight());
    const SliderTrack track(w, h, minimum, maximum);
    const double v = shownValue();
    // The tolerance keeps floating-point residue from lighting up the label, fill and value.
    const bool changed = std::abs(v - defaultValue) > 1e-9;
    g.setFont(pelorin::Font(11.0f, pelorin::Font::plain));
    g.setColour(pelorin::Colour(changed ? 0xFFC8C8C8u : 0xFF8A8A8Au));
    g.drawText(tr(name), SliderTrack::labelBox(h), pelorin::Justification::left | pelorin::Justification::centredVertically, true);
    if (style == SliderStyle::Plain || style == SliderStyle::Bipolar) {
        g.setColour(pelorin::Colour(0xFF2A2C31));
        g.fillRoundedRectangle({SliderTrack::x0, track.top, track.length, 5.0f}, 2.5f);
        const float a = track.xOf(v);
        const float b = track.xOf(defaultValue);
        g.setColour(pelorin::Colour(0xFF4A90E2).withAlpha(changed ? 0.9f : 0.0f));
        // The value may lie on either side of the default, hence the smaller x and the absolute
        // width.
        g.fillRect(pelorin::Rectangle<float>{std::min(a, b), track.top, std::abs(a - b), 5.0f});
    } else {
        const float segment = track.length / 48.0f;
        for (int k = 0; k < 48; ++k) {
            g.setColour(trackColour(style, (float(k) + 0.5f) / 48.0f).withAlpha(0.85f));
            // Each segment takes the colour at its middle and is half a pixel too wide, so no seam
            // shows.
            g.fillRect(pelorin::Rectangle<float>{SliderTrack::x0 + float(k) * segment, track.top, segment + 0.5f, 5.0f});
        }
    }
    g.setColour(pelorin::Colour(0x50FFFFFF));
    // Drawn before the thumb, which covers this mark while the value is at its default.
    g.fillRect(pelorin::Rectangle<float>{track.xOf(defaultValue) - 0.5f, track.top - 3.0f, 1.0f, 11.0f});
    track.paintThumb(g, v, dragging);
    g.setColour(pelorin::Colour(changed ? 0xFF7FB6FFu : 0xFF8A8A8Au));
    g.drawText(fmt::format("{:.{}f}", v, decimals), SliderTrack::valueBox(w, h),
               pelorin::Justification::right | pelorin::Justification::centredVertically, false);
}

} // namespace lirvo::colourrows
