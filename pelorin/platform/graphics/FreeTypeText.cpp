/*
 * Draws a line of text into an ARGB image in two passes. The first renders each character, keeps a
 * copy of its coverage and adds up the advances; the second, once that width and the justification
 * flags have placed the line, blends the copies in the text colour. Every refusal comes before the
 * first pixel is written.
 */
#include "pelorin/platform/graphics/FreeTypeText.h"

#include "pelorin/core/TextConversion.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace pelorin {

namespace {

constexpr const char* kBoldFacePath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// Justification flags, as Graphics spells them.
constexpr int kRight = 2, kCentredHorizontally = 4, kBottom = 16, kCentredVertically = 32;
// A glyph is never rendered larger than this many pixels high, whatever the box asks.
constexpr float kMaxHeight = 4096.0f;

struct LibraryCloser {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// A copy of what the face's single glyph slot held, since the next load overwrites the slot.
struct Glyph {
    std::vector<std::uint8_t> coverage;
    int width = 0, rows = 0, left = 0, top = 0;
    long advance = 0; // 26.6 pixels
};

// a * b / 255, rounded, without a division, for values 0 to 255: 255 and 128 give t = 32768, then
// (32768 + 128) >> 8 = 128.
std::uint32_t mul8(std::uint32_t a, std::uint32_t b)
{
    const std::uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

} // namespace

bool drawBoldTextLine(const Image& image, std::string_view utf8, Rectangle<float> box, Colour colour, float height,
                      int justification)
{
    // Written as a negation so that a NaN height is refused too.
    if (image.getFormat() != Image::ARGB || !(height > 0.0f))
        return false;
    height = std::min(height, kMaxHeight);
    // A library per call: nothing is shared between threads drawing at once.
    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0)
        return false;
    const std::unique_ptr<FT_LibraryRec_, LibraryCloser> library(rawLibrary);
    FT_Face rawFace = nullptr;
    if (FT_New_Face(library.get(), kBoldFacePath, 0, &rawFace) != 0)
        return false;
    // Declared after the library so that it is destroyed first: closing the library frees its
    // faces, and closing one after that would touch freed memory.
    const std::unique_ptr<FT_FaceRec_, FaceCloser> face(rawFace);
    const double unitsHigh = double(face->ascender) - double(face->descender);
    if (!(unitsHigh > 0))
        return false;
    // The pixel size whose ascent plus descent is the asked height.
    const double emPixels = double(height) * face->units_per_EM / unitsHigh;
    // With ascender 1900, descender -500 and 2000 units per em, a height of 24 gives an em of 20
    // pixels, passed as 1280 in 26.6 units; at 72 dpi a point is a pixel. The ascent is then 19.
    if (FT_Set_Char_Size(face.get(), 0, FT_F26Dot6(std::lround(emPixels * 64.0)), 72, 72) != 0)
        return false;
    const double ascent = double(face->ascender) * emPixels / face->units_per_EM;

    std::vector<Glyph> glyphs;
    long penWidth = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // The loop has no step of its own and relies on this call to move i forward, also for
        // characters skipped below.
        const std::uint32_t codePoint = utf8Decode(utf8, i);
        if (FT_Load_Char(face.get(), codePoint, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        Glyph g;
        g.width = int(slot->bitmap.width);
        g.rows = int(slot->bitmap.rows);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.advance = slot->advance.x;
        g.coverage.resize(std::size_t(g.width) * std::size_t(g.rows));
        for (int y = 0; y < g.rows; ++y)
            std::copy_n(slot->bitmap.buffer + std::ptrdiff_t(y) * slot->bitmap.pitch, g.width,
                        g.coverage.data() + std::size_t(y) * std::size_t(g.width));
        penWidth += g.advance;
        glyphs.push_back(std::move(g));
    }
    const double lineWidth = double(penWidth) / 64.0;
    double x = box.x;
    // Centring wins over right when both flags are set, and neither means left. A line wider than
    // the box overhangs it, as only the image's edges clip.
    if (justification & kCentredHorizontally)
        x += (box.width - lineWidth) / 2.0;
    else if (justification & kRight)
        x += box.width - lineWidth;
    double top = box.y;
    if (justification & kCentredVertically)
        top += (box.height - height) / 2.0;
    else if (justification & kBottom)
        top += box.height - height;
    const int baseline = int(std::lround(top + ascent));

    const BitmapData d = image.getBitmapDataForWriting();
    const std::uint32_t src = colour.getPixelARGB();
    double pen = x;
    for (const Glyph& g : glyphs) {
        // The pen stays fractional and is rounded afresh for each glyph, so rounding errors do not
        // add up along the line.
        const int gx = int(std::lround(pen)) + g.left, gy = baseline - g.top;
        for (int row = 0; row < g.rows; ++row) {
            const int py = gy + row;
            if (py < 0 || py >= d.height)
                continue;
            for (int col = 0; col < g.width; ++col) {
                const int px = gx + col;
                const std::uint32_t cover = g.coverage[std::size_t(row) * std::size_t(g.width) + std::size_t(col)];
                if (px < 0 || px >= d.width || cover == 0)
                    continue;
                std::uint8_t* p = d.getPixelPointer(px, py);
                const std::uint32_t dst = loadWord(p);
                // The blend takes both pixels as premultiplied, so colour is scaled by coverage
                // alone. Opaque white at coverage 128 over opaque black keeps 127 and gives
                // channels of 128 with alpha 255.
                const std::uint32_t keep = 255 - mul8(src >> 24, cover);
                std::uint32_t out = 0;
                // The cap stops a sum above 255 from spilling into the next channel's bits.
                for (int shift = 0; shift < 32; shift += 8)
                    out |= std::min(mul8((src >> shift) & 0xFF, cover) + mul8((dst >> shift) & 0xFF, keep), 255u) << shift;
                storeWord(p, out);
            }
        }
        pen += double(g.advance) / 64.0;
    }
    return true;
}

} // namespace pelorin
