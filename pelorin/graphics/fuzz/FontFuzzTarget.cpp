// Hostile font bytes through everything text drawing asks of a face: parsing, character maps, advances,
// outlines and kerning. Built as a libFuzzer target with clang, and replayed over mutated seeds by the tests.

#include "pelorin/graphics/Typeface.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Enough glyphs to reach every table a face uses, few enough that an input stays within a second even
// when every one of them holds the most points a glyph may have.
constexpr std::uint32_t maxGlyphsPerInput = 16;
constexpr int kerningPairsPerInput = 256;

// A small generator seeded by the input, so the pairs tried follow the bytes.
std::uint64_t nextRandom(std::uint64_t& state)
{
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
}

void exercise(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, int faceIndex)
{
    const auto typeface = pelorin::Typeface::create(pelorin::OpenTypeFont::create(bytes, faceIndex));
    if (!typeface)
        return;
    const auto& font = typeface->getFont();
    const std::uint32_t glyphs = std::max(font.getNumGlyphs(), 1);
    // Every glyph of a small face; an even spread over a large one.
    const std::uint32_t step = std::max<std::uint32_t>(1, glyphs / maxGlyphsPerInput);
    for (std::uint32_t g = 0; g <= glyphs; g += step) {
        (void)typeface->getOutline(g);
        (void)typeface->getAdvance(g);
    }
    (void)typeface->getOutline(0xFFFF);
    (void)typeface->getOutline(0xFFFFFFFFu);
    std::uint64_t state = bytes->size();
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes->size(), 64); ++i)
        state = state * 131 + (*bytes)[i];
    for (int i = 0; i < kerningPairsPerInput; ++i) {
        const auto left = std::uint32_t(nextRandom(state) % (glyphs + 2));
        const auto right = std::uint32_t(nextRandom(state) % (glyphs + 2));
        (void)typeface->getKerning(left, right);
        (void)typeface->getGlyphIndex(std::uint32_t(nextRandom(state) % 0x110000));
    }
    (void)font.getMappedRanges();
    typeface->computeLetterHeights();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    exercise(bytes, 0);
    exercise(bytes, 1);
    return 0;
}
