#pragma once

#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/Point.h"

#include <cstdint>
#include <vector>

namespace pelorin {

// A linear or radial gradient: stop position 0 at point1 (a radial gradient's centre), 1 at point2.
// Stops stay sorted by position; stops of equal position keep the order of adding.
class ColourGradient {
public:
    struct Stop {
        float position = 0.0f;
        Colour colour;
        friend bool operator==(const Stop&, const Stop&) = default;
    };

    ColourGradient() = default;
    ColourGradient(Colour colour1, Point<float> point1, Colour colour2, Point<float> point2, bool isRadial);

    // Inserts after every stop of the same position; returns the new stop's index.
    int addColour(float position, Colour colour);
    // True when no stop has any alpha, or there are no stops.
    bool isInvisible() const;
    // Fills `count` premultiplied pixel words, entry i at t = i / (count - 1).
    void createLookupTable(std::uint32_t* table, int count) const;

    Point<float> point1, point2;
    bool isRadial = false;
    std::vector<Stop> stops;
};

} // namespace pelorin
