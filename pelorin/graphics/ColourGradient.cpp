/*
 * Keeps colour stops in order of position and samples them into a table of premultiplied pixels.
 * The lookup in colourAt relies on that order, which addColour preserves. Blending happens on
 * straight colours, and premultiplying comes last, for each table entry.
 */
#include "pelorin/graphics/ColourGradient.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

ColourGradient::ColourGradient(Colour colour1, Point<float> p1, Colour colour2, Point<float> p2, bool radial)
    : point1(p1), point2(p2), isRadial(radial), stops{{0.0f, colour1}, {1.0f, colour2}}
{
}

// Returns the index of the new stop. upper_bound places it after stops at the same position, so
// adding at 0.5 to a fresh gradient gives 1 and adding at 1 gives 2.
int ColourGradient::addColour(float position, Colour colour)
{
    const float p = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 1.0f);
    const auto at = std::upper_bound(stops.begin(), stops.end(), p,
                                     [](float value, const Stop& s) { return value < s.position; });
    const auto inserted = stops.insert(at, Stop{p, colour});
    return int(inserted - stops.begin());
}

// Also true when there are no stops, which matches the transparent colour colourAt gives then.
bool ColourGradient::isInvisible() const
{
    return std::all_of(stops.begin(), stops.end(), [](const Stop& s) { return s.colour.getAlpha() == 0; });
}

namespace {

// The straight colour at position t.
Colour colourAt(const std::vector<ColourGradient::Stop>& stops, float t)
{
    if (stops.empty())
        return Colour();
    if (stops.front().position >= t)
        return stops.front().colour;
    for (std::size_t j = 1; j < stops.size(); ++j) {
        if (stops[j].position < t)
            continue;
        const float span = stops[j].position - stops[j - 1].position;
        // Equal positions make a jump: the later stop wins.
        const float proportion = span > 0.0f ? (t - stops[j - 1].position) / span : 1.0f;
        return stops[j - 1].colour.interpolatedWith(stops[j].colour, proportion);
    }
    return stops.back().colour;
}

} // namespace

void ColourGradient::createLookupTable(std::uint32_t* table, int count) const
{
    if (count <= 0)
        return;
    // A one-entry table holds the start, where i / (count - 1) would be 0 / 0.
    const float last = count > 1 ? float(count - 1) : 1.0f;
    // Entries are spaced evenly with both ends included: a count of 5 samples 0, 0.25, 0.5, 0.75
    // and 1.
    for (int i = 0; i < count; ++i)
        table[i] = colourAt(stops, float(i) / last).getPixelARGB();
}

} // namespace pelorin
