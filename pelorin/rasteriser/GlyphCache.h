#pragma once

#include "pelorin/graphics/Typeface.h"
#include "pelorin/rasteriser/CachedGlyph.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace pelorin {

// Rasterised glyphs shared by every renderer in the process, rendered once per face, glyph, size,
// horizontal scale, quarter-pixel phase and style, and forgotten least recently used first when either
// the entry count or the bytes of coverage pass their limit.
class GlyphCache {
public:
    // Draws one glyph the way the system would, filling `out`; false hands the glyph to the own rasteriser.
    using SystemRasteriser = bool (*)(const Typeface& typeface, std::uint32_t glyph, float height, float horizontalScale,
                                      float originX, bool italic, bool lightText, CachedGlyph& out);

    // Enough for the glyphs of many screens of mixed text.
    static constexpr std::uint64_t maxEntries = 16384;
    // Coverage held at once; 16 MiB is a few thousand glyphs at title sizes.
    static constexpr std::uint64_t maxBytes = std::uint64_t(16) << 20;
    // Sizes and scales past these are no text anyone reads, and would overflow the key's fixed point.
    static constexpr float maxSize = 65536.0f;
    static constexpr float maxHorizontalScale = 1024.0f;
    // A glyph box reaching past this is refused rather than sized from a wild coordinate.
    static constexpr float maxBoxCoordinate = 16777216.0f;

    struct Key {
        // The typeface's serial, never its address: a freed face's address is soon another face's.
        std::uint64_t typeface = 0;
        std::uint32_t glyph = 0;
        std::int32_t size64 = 0;
        std::int32_t scale256 = 0;
        std::int32_t phase = 0;
        bool syntheticItalic = false;
        bool lightText = false;

        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };

    // The process-wide cache, using the system rasteriser when it is in use.
    static GlyphCache& getInstance();

    // A private cache, for tests; a null rasteriser means only the own one draws.
    explicit GlyphCache(SystemRasteriser systemRasteriser);
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // Locks for one glyph and returns a pointer that keeps the glyph alive after a purge.
    std::shared_ptr<const CachedGlyph> lookup(const Typeface& typeface, std::uint32_t glyph, float size,
                                              float horizontalScale, int phase, bool syntheticItalic, bool lightText);
    // The caller holds getMutex(); the reference stays valid until it lets go. A size, scale or box that
    // cannot be drawn gives an empty glyph.
    const std::shared_ptr<const CachedGlyph>& lookupLocked(const Typeface& typeface, std::uint32_t glyph, float size,
                                                           float horizontalScale, int phase, bool syntheticItalic,
                                                           bool lightText);
    std::mutex& getMutex() { return mutex_; }
    // `glyph`'s coverage through text-gamma table `table` (`gamma`), made once per glyph and table and counted
    // in the cache's bytes; the caller holds the mutex.
    const std::uint8_t* correctedCoverageLocked(const CachedGlyph& glyph, int table, const std::uint8_t* gamma);

    // What tests look at.
    std::size_t getNumEntries() const;
    std::uint64_t getBytes() const;

    // The own rasteriser alone, outside any cache: the glyph as the cache stores it when no system
    // rasteriser draws it.
    static void rasterise(const Typeface& typeface, std::uint32_t glyph, float size, float horizontalScale, int phase,
                          bool syntheticItalic, CachedGlyph& out);
    // Grows each pixel towards its brightest neighbour, by an amount that is full from 12 pixels down and
    // fades out by 30; boxes narrower or lower than three pixels stay as they are.
    static void embolden(CachedGlyph& glyph, float size);
    // Crops the coverage to its ink, moving the offsets with it; no ink leaves an empty glyph. Given a
    // `spare`, the glyph ends in storage of exactly its size and hands the buffer it came in to `spare`.
    static void trim(CachedGlyph& glyph, std::vector<std::uint8_t>* spare = nullptr);

private:
    struct Entry {
        std::shared_ptr<const CachedGlyph> glyph;
        std::uint64_t lastUse = 0;
    };

    const std::shared_ptr<const CachedGlyph>& insert(const Key& key, std::shared_ptr<const CachedGlyph> glyph);
    void purge();

    // Entries found lately, by a few bits of glyph and phase: text repeats its letters, and a match here
    // saves hashing the key and walking a bucket. Map nodes stay put until erased, which only purging does,
    // and purging forgets them all.
    struct Recent {
        Key key;
        Entry* entry = nullptr;
    };
    static constexpr std::size_t kRecentSlots = 256;
    static constexpr std::size_t kInitialEntries = 1024;
    static std::size_t recentSlot(const Key& k) { return (std::size_t(k.glyph) * 4 + std::size_t(k.phase)) % kRecentSlots; }

    SystemRasteriser systemRasteriser_;
    mutable std::mutex mutex_;
    std::uint64_t bytes_ = 0;
    std::uint64_t useClock_ = 0;
    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::vector<std::pair<std::uint64_t, const Key*>> purgeOrder_;
    std::shared_ptr<const CachedGlyph> empty_;
    std::array<Recent, kRecentSlots> recent_{};
};

} // namespace pelorin
