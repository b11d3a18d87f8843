#pragma once

#include "pelorin/graphics/OpenTypeFont.h"
#include "pelorin/graphics/Path.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pelorin {

// One font face as text drawing sees it: every measure in font heights (ascender line to descender line
// is 1.0), y down, baseline at 0. Shared between threads: glyph numbers, advances and kerning come from
// lock-free direct-mapped caches, outlines from a map under a mutex that is built once per glyph.
class Typeface {
    struct Private {};

public:
    // Larger files are refused before they are read: no real face comes near it, and a file of many
    // gigabytes would otherwise be read whole into memory.
    static constexpr std::uint64_t maxFileSize = std::uint64_t(512) << 20;

    Typeface(Private, std::shared_ptr<const OpenTypeFont> font);
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    // Empty when `font` is.
    static std::shared_ptr<Typeface> create(std::shared_ptr<const OpenTypeFont> font);
    // Empty when the file cannot be read, is empty or too large, or does not parse.
    static std::shared_ptr<Typeface> loadFromFile(const std::string& path, int faceIndex);

    const OpenTypeFont& getFont() const { return *font_; }
    // Unique for the life of the process and never reused, unlike the typeface's address, so caches of
    // rendered glyphs can key by it without a freed face's glyphs turning up for a new one.
    std::uint64_t getSerial() const { return serial_; }

    std::uint32_t getGlyphIndex(std::uint32_t codePoint) const;
    float getAdvance(std::uint32_t glyph) const;
    float getKerning(std::uint32_t left, std::uint32_t right) const;
    // Font heights, y down, non-zero winding. The path is never changed once stored and lives as long as
    // the typeface.
    const Path* getOutline(std::uint32_t glyph) const;

    void computeLetterHeights() const;
    float getAscent() const { return ascent_; }
    float getDescent() const { return descent_; }
    float getEmHeight() const { return emHeight_; }
    float getUnitScale() const { return unitScale_; }
    // 0 until computeLetterHeights has run.
    float getXHeight() const { return xHeight_; }
    float getCapHeight() const { return capHeight_; }

private:
    static constexpr std::size_t cacheSlots = 512;
    using Cache = std::array<std::atomic<std::uint64_t>, cacheSlots>;

    float letterHeight(std::uint32_t codePoint) const;

    std::shared_ptr<const OpenTypeFont> font_;
    std::uint64_t serial_;
    float ascent_ = 0.8f, descent_ = 0.2f, emHeight_ = 1.0f, unitScale_ = 0.001f;
    mutable Cache glyphCache_{}, advanceCache_{}, kerningCache_{};
    mutable std::once_flag letterHeightsOnce_;
    mutable float xHeight_ = 0, capHeight_ = 0;
    mutable std::mutex outlineMutex_;
    mutable std::unordered_map<std::uint32_t, std::unique_ptr<Path>> outlines_;
};

} // namespace pelorin
