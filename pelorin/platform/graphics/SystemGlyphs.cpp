/*
 * Renders single glyphs from a caller's font bytes with one process-wide FreeType library.
 * rasteriseGlyph has getContext start the library, then under a lock finds or opens the face, sets
 * its size and transform, renders and copies the bitmap out, with dark text passed through
 * contrastTable. Opened faces stay cached until exit and are touched only with that lock held.
 */
#include "pelorin/platform/graphics/SystemGlyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace pelorin::systemglyphs {

namespace {

// Boxes this large are refused, so the caller's own rasteriser decides what such a glyph costs.
constexpr int maxBoxSide = 2048;
// The synthetic italic slant: x moves right by this much of the height above the baseline.
constexpr double italicSlant = 0.2;

// Null until getContext has run. It is not closed at exit, so the cached faces destroyed then
// still have their library.
FT_Library& library()
{
    static FT_Library lib = nullptr;
    return lib;
}

// One face per font byte vector, collection index and name. The entry keeps the bytes alive for as long
// as FreeType reads them; an empty face records a refusal, so it is not tried again.
struct FaceKey {
    // Compared by address, not content. The entry holds the vector, so the address cannot be
    // reused by another font while the key exists.
    const void* bytes;
    int faceIndex;
    std::string name;
    bool operator<(const FaceKey& o) const
    {
        return std::tie(bytes, faceIndex, name) < std::tie(o.bytes, o.faceIndex, o.name);
    }
};

struct FaceEntry {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    FT_Face face = nullptr;
    FaceEntry() = default;
    FaceEntry(const FaceEntry&) = delete;
    FaceEntry& operator=(const FaceEntry&) = delete;
    // This body runs before the members are destroyed, so the face is closed while its bytes still
    // exist.
    ~FaceEntry()
    {
        if (face)
            FT_Done_Face(face);
    }
};

std::map<FaceKey, FaceEntry>& faceCache()
{
    static std::map<FaceKey, FaceEntry> cache;
    return cache;
}

FT_Face faceFor(const Face& font)
{
    const auto& bytes = font.bytes;
    FaceKey key{bytes.get(), font.index, font.name};
    // Builds the entry in place, as it can be neither copied nor moved.
    auto [it, inserted] = faceCache().try_emplace(std::move(key));
    FaceEntry& entry = it->second;
    if (inserted) {
        entry.bytes = bytes;
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library(), bytes->data(), FT_Long(bytes->size()), font.index, &face) == 0)
            entry.face = face;
    }
    return entry.face;
}

} // namespace

Context& getContext()
{
    static Context context = [] {
        Context c;
        c.available = FT_Init_FreeType(&library()) == 0;
        return c;
    }();
    return context;
}

bool isEnabled()
{
    // With the variable set, the test stops before getContext and does not start the library.
    static const bool enabled = std::getenv("PELORIN_OWN_TEXT_RASTERISER") == nullptr && getContext().available;
    return enabled;
}

std::array<std::uint8_t, 256> contrastTable(float contrast)
{
    std::array<std::uint8_t, 256> table{};
    const float k = contrast;
    for (int i = 0; i < 256; ++i) {
        const float z = float(i) / 255.0f;
        // At contrast 1, entry 128 becomes 170, while 0 and 255 keep their values; contrast 0
        // changes nothing.
        table[std::size_t(i)] = std::uint8_t(std::lround((k + 1) * 255.0f * z / (k * z + 1)));
    }
    return table;
}

bool rasteriseGlyph(const Face& font, std::uint32_t glyph, float height, float horizontalScale, float originX,
                    bool italic, bool lightText, Coverage& out)
{
    const Context& context = getContext();
    static std::mutex callMutex;
    const std::lock_guard lock(callMutex);
    // Has to precede faceFor, which reads through the bytes pointer and needs a started library.
    if (!context.available || !font.bytes || font.bytes->empty())
        return false;
    FT_Face face = faceFor(font);
    if (glyph > 0xFFFF || !face)
        return false;

    // Height 20 with emHeight 0.8 gives an em of 16 pixels, or 1024 in 26.6 units. The negated
    // test below also refuses NaN.
    const double em = double(height) * double(font.emHeight);
    if (!(em > 0) || em > 1e6 || !std::isfinite(double(horizontalScale)) || !std::isfinite(double(originX)))
        return false;
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(em * 64)), 72, 72) != 0)
        return false;
    // In 16.16 units, a scale of 0.5 is 32768 and the slant 13107, which moves a point 10 pixels
    // above the baseline 2 to the right.
    FT_Matrix matrix{FT_Fixed(std::lround(double(horizontalScale) * 65536)), FT_Fixed(italic ? std::lround(italicSlant * 65536) : 0),
                     0, 0x10000};
    // Added after the matrix, so the scale does not shrink it; 0.25 pixels is 16.
    FT_Vector delta{FT_Pos(std::lround(double(originX) * 64)), 0};
    FT_Set_Transform(face, &matrix, &delta);
    const bool rendered = FT_Load_Glyph(face, FT_UInt(glyph), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0
                       && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
    // The face is cached and would carry the transform along, so it is cleared even when rendering
    // failed.
    FT_Set_Transform(face, nullptr, nullptr);
    if (!rendered)
        return false;

    out = Coverage{};
    out.final = !lightText;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int width = int(bitmap.width), rows = int(bitmap.rows);
    // A blank glyph such as a space is a success with an empty box, not a refusal.
    if (width < 1 || rows < 1)
        return true;
    // The pitch test also turns away bottom-up bitmaps, whose pitch is negative. By now out has
    // been reset, so a refusal here leaves it empty.
    if (width > maxBoxSide || rows > maxBoxSide || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.pitch < width)
        return false;
    out.x = slot->bitmap_left;
    // FreeType counts up from the baseline and the box counts down: a top of 12 becomes y = -12.
    out.y = -slot->bitmap_top;
    out.width = width;
    out.height = rows;
    out.coverage.resize(std::size_t(width) * std::size_t(rows));
    for (int row = 0; row < rows; ++row)
        std::memcpy(out.coverage.data() + std::size_t(row) * std::size_t(width),
                    bitmap.buffer + std::size_t(row) * std::size_t(bitmap.pitch), std::size_t(width));
    if (!lightText && context.contrast > 0) {
        const auto table = contrastTable(context.contrast);
        for (auto& b : out.coverage)
            b = table[b];
    }
    return true;
}

} // namespace pelorin::systemglyphs
