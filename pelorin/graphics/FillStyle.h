#pragma once

#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/ColourGradient.h"
#include "pelorin/graphics/Image.h"

#include <cstdint>
#include <memory>

namespace pelorin {

// What a renderer fills with. The gradient and the image are shared, never copied, between states.
struct FillStyle {
    static constexpr std::int32_t solidKind = 0;
    static constexpr std::int32_t gradientKind = 1;
    static constexpr std::int32_t imageKind = 2;

    std::int32_t kind = solidKind;
    Colour colour{0xFF000000};
    std::shared_ptr<const ColourGradient> gradient;
    Image image;
    // From fill space to user space.
    AffineTransform transform;
    // Multiplies the fill; the renderer clamps it when drawing.
    float opacity = 1.0f;
};

} // namespace pelorin
