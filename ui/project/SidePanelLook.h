/*
 * Defines everything inline, so a panel only includes it and has nothing to link; the helpers keep
 * no state and depend on their arguments alone.
 */
#pragma once

#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Justification.h"

#include <string_view>

// The colours and the text helper the small side panels share, so that their lists read alike.
namespace lirvo::side {

inline constexpr pelorin::Colour background {0xff1e1e1e};
inline constexpr pelorin::Colour header {0xff252525};
inline constexpr pelorin::Colour current {0xff2d4a6e};
inline constexpr pelorin::Colour bright {0xffc8c8c8};
inline constexpr pelorin::Colour dim {0xff8a8a8a};
inline constexpr pelorin::Colour timecode {0xff3aa0ff};

inline constexpr int leftMiddle = pelorin::Justification::left | pelorin::Justification::centredVertically;

// Testing against 0 rather than 1 gives negative odd rows the odd shade too, as -1 % 2 is -1.
inline pelorin::Colour alternateRow(long long index)
{
    return pelorin::Colour(index % 2 != 0 ? 0xff1c1c1cu : 0xff202020u);
}

inline void drawText(pelorin::Graphics& g, std::string_view text, float x, float y, float w, float h,
                     int justification, bool ellipsis)
{
    // A panel narrower than its margins can yield a negative width, say 10 - 16 = -6, which is
    // drawn as 0.
    g.drawText(text, pelorin::Rectangle<float>(x, y, w < 0 ? 0 : w, h), justification, ellipsis);
}

} // namespace lirvo::side
