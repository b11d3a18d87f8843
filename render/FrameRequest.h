#pragma once

#include <cstdint>

namespace lirvo {

// What a caller asks of one rendered frame; passed by value with every render.
struct FrameRequest {
    std::uint8_t highQuality = 1;      // 1: the better resampling for layers and rescaled stills
    std::uint8_t reserved = 1;         // every caller sets it; no compositor reads it
    std::uint8_t keepTransparency = 0; // 1: the canvas starts transparent, 0: opaque black
    // 1 (an export's frames): a clip whose picture cannot be read from its file throws UnreadableSource
    // rather than leaving its layer out.
    std::uint8_t requireSources = 0;
};

} // namespace lirvo
