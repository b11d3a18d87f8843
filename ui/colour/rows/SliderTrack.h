#pragma once

#include "pelorin/graphics/Graphics.h"

#include <algorithm>

namespace lirvo::colourrows {

// The track shared by the slider and intensity rows: label left, value right, the track between.
struct SliderTrack {
    static constexpr float x0 = 104.0f;
    float length = 10.0f;
    float top = 0.0f;
    float centreY = 0.0f;
    double minimum = 0.0;
    double maximum = 1.0;

    SliderTrack(float w, float h, double low, double high)
        : length(std::max(w - x0 - 58.0f, 10.0f)), top(h / 2.0f - 2.5f), centreY(top + 2.5f), minimum(low), maximum(high)
    {
    }

    float xOf(double v) const { return x0 + float((v - minimum) / (maximum - minimum)) * length; }
    // The value under x, held to the range.
    double valueAt(float x) const
    {
        return std::clamp(double(x - x0) / double(length) * (maximum - minimum) + minimum, minimum, maximum);
    }
    bool inPressBand(pelorin::Point<float> p) const
    {
        return p.x >= x0 && p.x < x0 + length && p.y >= top - 8.0f && p.y < top - 8.0f + 21.0f;
    }
    static pelorin::Rectangle<float> labelBox(float h) { return {12.0f, 0.0f, 88.0f, h}; }
    static pelorin::Rectangle<float> valueBox(float w, float h) { return {w - 54.0f, 0.0f, 46.0f, h}; }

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
inline float dragPixels(float x, float pressX) { return float(int(x - pressX)); }

} // namespace lirvo::colourrows
