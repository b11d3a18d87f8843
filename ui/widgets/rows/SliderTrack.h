#pragma once

#include "pelorin/graphics/Graphics.h"

#include <algorithm>
#include <cmath>

namespace lirvo::rows {

// Where the parts of a slider row lie: the label at the left, the value text at the right and the track
// between them, 4 px from each. Paint and hit tests both ask it, so a press finds what was drawn.
struct SliderTrack {
    // The label's and the value text's widths, which differ from panel to panel.
    struct Widths {
        float label = 96.0f;
        float value = 52.0f;
    };
    static constexpr float labelX = 12.0f;    // the label's left edge
    static constexpr float rightEdge = 8.0f;  // bare room right of the value text
    static constexpr float gap = 4.0f;        // between the track and either text
    static constexpr float height = 5.0f;

    float x0 = 0.0f;
    float length = 10.0f;
    float top = 0.0f;
    float centreY = 0.0f;
    double minimum = 0.0;
    double maximum = 1.0;
    pelorin::Rectangle<float> labelBox;
    pelorin::Rectangle<float> valueBox;

    SliderTrack(float w, float h, double low, double high, Widths widths)
        : x0(labelX + widths.label + gap), length(std::max(w - x0 - gap - widths.value - rightEdge, 10.0f)),
          top(h / 2.0f - height / 2.0f), centreY(top + height / 2.0f), minimum(low), maximum(high),
          labelBox {labelX, 0.0f, widths.label, h}, valueBox {w - rightEdge - widths.value, 0.0f, widths.value, h}
    {
    }

    // A value's place on the track; one outside the range (from a file or an agent) sits at the end.
    float xOf(double v) const
    {
        const double range = maximum - minimum;
        const double t = range > 0.0 && std::isfinite(v) ? (std::clamp(v, minimum, maximum) - minimum) / range : 0.0;
        return x0 + float(t) * length;
    }
    // The value under x, held to the range.
    double valueAt(float x) const
    {
        return std::clamp(double(x - x0) / double(length) * (maximum - minimum) + minimum, minimum, maximum);
    }
    // The band a press jumps in: the track's length, 21 px high around it.
    bool inPressBand(pelorin::Point<float> p) const
    {
        return p.x >= x0 && p.x < x0 + length && p.y >= top - 8.0f && p.y < top - 8.0f + 21.0f;
    }

    void paintThumb(pelorin::Graphics& g, double v, bool dragging) const
    {
        const float x = xOf(v);
        g.setColour(pelorin::Colour(0xFF101012));
        g.fillEllipse({x - 6.0f, centreY - 6.0f, 12.0f, 12.0f});
        g.setColour(pelorin::Colour(dragging ? 0xFFFFFFFFu : 0xFFE8E8ECu));
        g.fillEllipse({x - 5.0f, centreY - 5.0f, 10.0f, 10.0f});
    }
};

// Horizontal drag distance in whole pixels, truncated toward zero.
inline double dragPixels(float x, float pressX) { return std::trunc(double(x - pressX)); }

} // namespace lirvo::rows
