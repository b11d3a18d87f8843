#pragma once

#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Image.h"

namespace lirvo {

// The program's icon as a square picture of `size` pixels: "icon_1024.png" beside the executable, else
// "resources/icon_1024.png" under the executable's parent folder, stretched to the square. A null image
// when neither is a readable picture; callers then draw the logo with paintAppIcon.
pelorin::Image loadAppIcon(int size);

// The dark rounded card of the splash and the About window, with its soft shadow, sheen and rim.
void paintCard(pelorin::Graphics& g, pelorin::Rectangle<float> box, float cornerRadius);

// The icon stretched into the box, or the drawn logo when the image is null.
void paintAppIcon(pelorin::Graphics& g, const pelorin::Image& icon, pelorin::Rectangle<float> box);

// The names the About window uses for the same routines.
inline void drawSplashCard(pelorin::Graphics& g, pelorin::Rectangle<float> box, float cornerRadius)
{
    paintCard(g, box, cornerRadius);
}
inline void drawAppIcon(pelorin::Graphics& g, const pelorin::Image& icon, pelorin::Rectangle<float> box)
{
    paintAppIcon(g, icon, box);
}

} // namespace lirvo
