#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::systemglyphs {

// The process-wide state of the system rasteriser, created on first use and kept until exit.
struct Context {
    // How much dark text on a light ground is thickened, as the system's text setting would; no such
    // setting exists here, so the neutral 1.0 holds unless a caller changes it.
    float contrast = 1.0f;
    // The rasteriser library started.
    bool available = false;
};

// Whether glyph coverage comes from the system rasteriser: not when PELORIN_OWN_TEXT_RASTERISER is set
// (whatever its value), nor when the library could not start. Decided once per process.
bool isEnabled();
Context& getContext();

// One face of a font file as the system rasteriser opens it. `name` (family and style) tells apart faces
// the caller keeps apart though they share bytes and index; `emHeight` is the em size per pixel of height.
struct Face {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    int index = 0;
    std::string name;
    float emHeight = 1.0f;
};

// One glyph's coverage box in device pixels relative to the glyph origin on the baseline, y down: width x
// height bytes, rows top to bottom, 0 empty to 255 covered. `final` when the contrast remapping is already in.
struct Coverage {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> coverage;
    bool final = false;
};

// Fills `out` with the coverage of one glyph drawn from the font's own bytes at `height` pixels, squeezed
// by `horizontalScale`, with its origin `originX` pixels right of a pixel edge and, when `italic`, a
// synthetic slant. False when the system cannot draw it, so the caller draws it itself. Safe from any
// thread: besides the glyph cache, the title text of the compositor calls it from its own threads, so one
// process-wide lock (taken last, under the glyph cache's) guards the library and the face cache.
bool rasteriseGlyph(const Face& face, std::uint32_t glyph, float height, float horizontalScale, float originX,
                    bool italic, bool lightText, Coverage& out);

// The remapping of coverage that thickens dark text: entry i = round((k + 1) 255 z / (k z + 1)), z = i / 255.
std::array<std::uint8_t, 256> contrastTable(float contrast);

} // namespace pelorin::systemglyphs
