#pragma once

#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/CffFont.h"
#include "pelorin/graphics/Path.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelorin {

// One face of a TrueType or OpenType file, parsed from its complete bytes. Every field read is bounded by
// the file: a byte past the end reads as 0, so damaged files give zeros, never a read outside the bytes.
// Immutable once created, so any number of threads may read it.
class OpenTypeFont {
public:
    struct TableRecord {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };

    // Outline work per glyph is bounded by these, not only by the composite depth: a small composite that
    // names itself many times would otherwise fan out exponentially within the depth limit.
    static constexpr std::uint32_t maxOutlinePoints = 65'535;
    static constexpr std::uint32_t maxOutlineComponents = 65'535;
    // The GPOS subtable records read for kerning: far more than any real face's kern feature holds
    // (a few hundred), far fewer than overlapping lookup tables can claim.
    static constexpr std::uint32_t maxPairPosRecords = 1u << 20;

    // Null when `bytes` is null or the parse fails; `errorText`, when given, then receives the reason.
    static std::shared_ptr<const OpenTypeFont> create(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                      int fontIndex, std::string* errorText = nullptr);

    std::optional<TableRecord> findTable(std::uint32_t tag) const;
    // The glyph of a Unicode code point through the chosen character map; 0 when unmapped.
    std::uint32_t getGlyphIndex(std::uint32_t codePoint) const;
    // Font units.
    int getAdvanceWidth(std::uint32_t glyph) const;
    // Horizontal kerning between two glyphs, in font units: GPOS pair adjustments first, then the kern table.
    int getKerning(std::uint32_t left, std::uint32_t right) const;
    // The outline in font units, y up; empty when the glyph has none.
    Path getGlyphOutline(std::uint32_t glyph) const;

    const std::string& getFamily() const { return family_; }
    const std::string& getStyle() const { return style_; }
    int getWeight() const { return weight_; }
    bool getIsItalic() const { return isItalic_; }
    bool getIsFixedPitch() const { return isFixedPitch_; }
    int getUnitsPerEm() const { return unitsPerEm_; }
    int getAscender() const { return ascender_; }
    int getDescender() const { return descender_; }
    int getLineGap() const { return lineGap_; }
    int getNumGlyphs() const { return numGlyphs_; }
    int getFontIndex() const { return fontIndex_; }
    const std::shared_ptr<const std::vector<std::uint8_t>>& getBytes() const { return bytes_; }
    bool hasCffOutlines() const { return cff_ != nullptr; }

    // The family (typographic first) and style ("Regular" when none) of a name table's bytes, the best
    // record of each name winning: Windows English, then other Unicode records, then Macintosh Roman.
    static void decodeNames(const std::uint8_t* table, std::size_t length, std::string& family, std::string& style);

    // The code points the chosen character map gives a glyph, as ascending closed ranges, so a face
    // dropped after a look can still answer which characters it draws.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> getMappedRanges() const;

    static constexpr std::uint32_t makeTag(const char (&s)[5])
    {
        return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16
             | std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
    }

private:
    explicit OpenTypeFont(std::shared_ptr<const std::vector<std::uint8_t>> bytes);

    bool parse(int fontIndex, std::string* errorText);
    void readNames();
    void chooseCharacterMap();
    void readKerningTable();
    void readPairPositioning();

    struct OutlineBudget {
        std::uint32_t points = 0;
        std::uint32_t components = 0;
    };
    void addTrueTypeOutline(std::uint32_t glyph, Path& path, const AffineTransform& t, int depth,
                            OutlineBudget& budget) const;
    void addSimpleGlyph(std::uint64_t glyph, int contours, Path& path, const AffineTransform& t,
                        OutlineBudget& budget) const;

    std::vector<std::pair<std::uint32_t, std::uint32_t>> getGroupRanges() const;
    bool getPairAdjustment(std::uint32_t subtable, std::uint32_t left, std::uint32_t right, int& value) const;
    int getCoverageIndex(std::uint64_t coverage, std::uint32_t glyph) const;
    int getGlyphClass(std::uint64_t classDef, std::uint32_t glyph) const;

    std::uint8_t u8(std::uint64_t at) const { return at < length_ ? data_[at] : 0; }
    std::uint16_t u16(std::uint64_t at) const { return std::uint16_t(u8(at) << 8 | u8(at + 1)); }
    std::int16_t s16(std::uint64_t at) const { return std::int16_t(u16(at)); }
    std::uint32_t u32(std::uint64_t at) const { return std::uint32_t(u16(at)) << 16 | u16(at + 2); }

    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    const std::uint8_t* data_ = nullptr;
    std::uint64_t length_ = 0;
    int fontIndex_ = 0;
    std::unordered_map<std::uint32_t, TableRecord> tables_;
    std::string family_, style_;
    int weight_ = 400;
    bool isItalic_ = false;
    bool isFixedPitch_ = false;
    int unitsPerEm_ = 1000;
    int ascender_ = 800;
    int descender_ = -200;
    int lineGap_ = 0;
    int numGlyphs_ = 0;
    int numHMetrics_ = 0;
    int indexToLocFormat_ = 0;
    std::uint32_t cmapSubtable_ = 0;
    std::uint16_t cmapFormat_ = 0;
    std::unique_ptr<CffFont> cff_;
    std::unordered_map<std::uint64_t, std::int16_t> kernPairs_;
    std::vector<std::uint32_t> pairPosSubtables_;
};

} // namespace pelorin
