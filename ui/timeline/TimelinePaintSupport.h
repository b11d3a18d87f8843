#pragma once

// Small drawing steps the timeline's painters share.

#include "pelorin/graphics/Graphics.h"
#include "ui/widgets/Icons.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace lirvo::timeline::paint {

inline constexpr int leftCentred = pelorin::Justification::left | pelorin::Justification::centredVertically;
inline constexpr int rightCentred = pelorin::Justification::right | pelorin::Justification::centredVertically;
inline constexpr int topLeft = pelorin::Justification::left | pelorin::Justification::top;

inline pelorin::Font font(float height, bool bold = false)
{
    return pelorin::Font(height, bold);
}

inline void fill(pelorin::Graphics& g, pelorin::Rectangle<float> r, pelorin::Colour colour)
{
    g.setColour(colour);
    g.fillRect(r);
}

inline void text(pelorin::Graphics& g, std::string_view s, pelorin::Rectangle<float> box, pelorin::Colour colour,
                 const pelorin::Font& f, int justification, bool ellipsis)
{
    g.setColour(colour);
    g.setFont(f);
    g.drawText(s, box, justification, ellipsis);
}

inline void icon(pelorin::Graphics& g, theme::Icon which, pelorin::Rectangle<float> box, std::uint32_t argb)
{
    drawIcon(g, which, box, pelorin::Colour(argb));
}

// Positions far outside the panel, from frames a file or an agent stored, held where float drawing keeps
// its precision; nothing drawn there can be seen.
inline double visibleX(double x, int width)
{
    return std::isfinite(x) ? std::clamp(x, -16384.0, double(width) + 16384.0) : 0.0;
}

// The whole pixels a rectangle touches.
inline pelorin::Rectangle<int> pixelCover(pelorin::Rectangle<float> r)
{
    const double x0 = std::floor(double(r.x)), y0 = std::floor(double(r.y));
    const double x1 = std::ceil(double(r.x) + r.width), y1 = std::ceil(double(r.y) + r.height);
    return {pelorin::floatToIntClamped(x0), pelorin::floatToIntClamped(y0), pelorin::floatToIntClamped(x1 - x0),
            pelorin::floatToIntClamped(y1 - y0)};
}

} // namespace lirvo::timeline::paint
