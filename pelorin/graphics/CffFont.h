#pragma once

#include "pelorin/graphics/Path.h"

#include <cstdint>
#include <vector>

namespace pelorin {

// The element list of a CFF INDEX. Offsets are read from the table when asked for, so many DICTs that
// share one large INDEX cost nothing each.
struct CffIndex {
    std::uint64_t offsetsAt = 0; // the first of count + 1 offsets
    std::uint64_t dataStart = 0; // element offsets count from dataStart + 1
    std::uint32_t count = 0;
    std::uint8_t offSize = 0;
};

struct CffPrivate {
    CffIndex subrs;
    std::int32_t bias = 0;
};

struct CffDictEntry {
    int op = 0;
    std::vector<double> operands;
};

// The PostScript outlines of an OpenType 'CFF ' table: Type 2 charstrings into cubic paths in font units.
class CffFont {
public:
    // Work per glyph is bounded by this many operators, so nested subroutines cannot multiply it.
    static constexpr std::uint32_t maxOperatorsPerGlyph = 1'000'000;

    bool parse(const std::uint8_t* data, std::uint64_t length);
    // False when the glyph is out of range, empty or its charstring fails; what was added stays.
    bool addGlyphOutline(std::uint32_t glyph, Path& path) const;

    std::uint32_t getGlyphCount() const { return charStrings_.count; }
    std::int32_t getGlobalBias() const { return globalBias_; }

private:
    bool readIndex(std::uint64_t& offset, CffIndex& index) const;
    // The element's range [start, end), or false when it lies outside the table.
    bool element(const CffIndex& index, std::uint32_t i, std::uint64_t& start, std::uint64_t& end) const;
    std::vector<CffDictEntry> parseDict(std::uint64_t start, std::uint64_t end) const;
    void readPrivateDict(std::uint64_t offset, std::uint64_t size, CffPrivate& p) const;
    bool runCharString(std::uint64_t start, std::uint64_t end, std::uint32_t fd, Path& path) const;

    std::uint8_t u8(std::uint64_t at) const { return at < length_ ? data_[at] : 0; }
    std::uint16_t u16(std::uint64_t at) const { return std::uint16_t(u8(at) << 8 | u8(at + 1)); }

    const std::uint8_t* data_ = nullptr;
    std::uint64_t length_ = 0;
    CffIndex charStrings_;
    CffIndex globalSubrs_;
    std::int32_t globalBias_ = 0;
    std::vector<CffPrivate> privates_;
    std::vector<std::uint8_t> fdSelect_;
};

} // namespace pelorin
