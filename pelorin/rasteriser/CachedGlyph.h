#pragma once

#include <cstdint>
#include <vector>

namespace pelorin {

// One rasterised glyph, shared by pointer between the glyph cache and the renderers: a coverage box in
// device pixels relative to the glyph origin on the baseline, y down.
struct CachedGlyph {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // width x height bytes, rows top to bottom, 0 empty to 255 covered.
    std::vector<std::uint8_t> coverage;
    // The coverage already carries its contrast correction, so the renderer applies no gamma of its own.
    bool coverageIsFinal = false;
    // The coverage through the text-gamma table it was last drawn with (index `correctedTable`): text comes
    // in few colours, so drawing reuses it. Written and read only under the glyph cache's lock.
    mutable std::vector<std::uint8_t> corrected;
    mutable int correctedTable = -1;
};

} // namespace pelorin
