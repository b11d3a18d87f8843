/*
 * Turns the bytes of one font face into metrics, names, a character map, kerning data and glyph
 * outlines. Parsing runs once, inside create: the table directory is read first because the later
 * steps find their tables through it. The character map and the pair subtables are kept as offsets
 * into the file, so lookups go back to the bytes through the bounded readers u8, u16, s16 and u32.
 * A caller maps a code point to a glyph first and passes that glyph to the advance, kerning and
 * outline methods.
 */
#include "pelorin/graphics/OpenTypeFont.h"

#include "pelorin/core/Utf8.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <unordered_set>

namespace pelorin {

namespace {

constexpr std::uint32_t tagHead = OpenTypeFont::makeTag("head");
constexpr std::uint32_t tagHhea = OpenTypeFont::makeTag("hhea");
constexpr std::uint32_t tagMaxp = OpenTypeFont::makeTag("maxp");
constexpr std::uint32_t tagOs2 = OpenTypeFont::makeTag("OS/2");
constexpr std::uint32_t tagPost = OpenTypeFont::makeTag("post");
constexpr std::uint32_t tagHmtx = OpenTypeFont::makeTag("hmtx");
constexpr std::uint32_t tagName = OpenTypeFont::makeTag("name");
constexpr std::uint32_t tagCmap = OpenTypeFont::makeTag("cmap");
constexpr std::uint32_t tagGlyf = OpenTypeFont::makeTag("glyf");
constexpr std::uint32_t tagLoca = OpenTypeFont::makeTag("loca");
constexpr std::uint32_t tagKern = OpenTypeFont::makeTag("kern");
constexpr std::uint32_t tagGpos = OpenTypeFont::makeTag("GPOS");

// Callers may pass no string, so the reason is stored when there is somewhere to put it.
void fail(std::string* errorText, const char* message)
{
    if (errorText)
        *errorText = message;
}

} // namespace

// The initialisers run in the order the members are declared, so bytes_ already owns the vector
// when data_ and length_ are taken from it.
OpenTypeFont::OpenTypeFont(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
    : bytes_(std::move(bytes)), data_(bytes_->data()), length_(bytes_->size())
{
}

std::shared_ptr<const OpenTypeFont> OpenTypeFont::create(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                         int fontIndex, std::string* errorText)
{
    // The constructor dereferences the pointer, so null has to be stopped here.
    if (!bytes)
        return {};
    // std::make_shared could not reach the private constructor, hence the plain new. The font
    // stays writable until parse has filled it and is handed out as const.
    std::shared_ptr<OpenTypeFont> font(new OpenTypeFont(std::move(bytes)));
    if (!font->parse(fontIndex, errorText))
        return {};
    return font;
}

// Fills the members and returns false at the first thing a font can't do without. Members may be
// half filled by then, which is harmless because create drops the object.
bool OpenTypeFont::parse(int fontIndex, std::string* errorText)
{
    fontIndex_ = fontIndex;
    if (length_ < 12) {
        fail(errorText, "font too small");
        return false;
    }
    // A single-face file has its directory at 0, and fontIndex has no effect on where it is read.
    // A collection stores its face count at 8 and one 32-bit directory offset per face from 12, so
    // face 2 is looked up at 12 + 4 * 2 = 20.
    std::uint64_t directory = 0;
    if (u32(0) == makeTag("ttcf")) {
        if (fontIndex < 0 || std::uint32_t(fontIndex) >= u32(8)) {
            fail(errorText, "font index out of range");
            return false;
        }
        directory = u32(12 + 4 * std::uint64_t(fontIndex));
    }
    // The version just admits the file. Whether CFF or glyf outlines are used is decided below
    // from the tables present.
    const std::uint32_t version = u32(directory);
    if (version != 0x00010000 && version != makeTag("OTTO") && version != makeTag("true")) {
        fail(errorText, "not a TrueType/OpenType font");
        return false;
    }
    const std::uint16_t numTables = u16(directory + 4);
    for (std::uint32_t i = 0; i < numTables; ++i) {
        const std::uint64_t record = directory + 12 + 16 * std::uint64_t(i);
        if (record >= length_)
            break; // the rest of the records would read as zeros
        // A table that reaches past the end of the file is dropped as if it were absent. The sum
        // is made in 64 bits: offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits and
        // pass. Handing raw pointers and lengths to decodeNames and CffFont relies on this test.
        // When a tag repeats, the last record accepted wins.
        const TableRecord r{u32(record + 8), u32(record + 12)};
        if (std::uint64_t(r.offset) + r.length <= length_)
            tables_[u32(record)] = r;
    }
    const auto head = findTable(tagHead), hhea = findTable(tagHhea), maxp = findTable(tagMaxp);
    if (!head || !hhea || !maxp) {
        fail(errorText, "missing required font tables");
        return false;
    }
    // A damaged 0 becomes 16, so dividing by the em size stays defined for callers.
    unitsPerEm_ = std::max<int>(u16(head->offset + 18), 16);
    indexToLocFormat_ = s16(head->offset + 50);
    ascender_ = s16(hhea->offset + 4);
    descender_ = s16(hhea->offset + 6);
    lineGap_ = s16(hhea->offset + 8);
    numHMetrics_ = u16(hhea->offset + 34);
    numGlyphs_ = u16(maxp->offset + 4);

    // Each OS/2 field is read when the table holds it: older, shorter versions still carry the weight and
    // the italic bit, and the face catalogue must see the same style as the face itself.
    if (const auto os2 = findTable(tagOs2)) {
        if (os2->length >= 6)
            weight_ = u16(os2->offset + 4);
        if (os2->length >= 64) {
            // The selection flags are a big-endian 16-bit field at 62, so the low byte with bits 0
            // to 7 is at 63.
            const std::uint8_t selection = u8(os2->offset + 63);
            isItalic_ = (selection & 1) != 0;
            // Bit 7 asks for the typographic line metrics in place of the hhea ones read above.
            // They occupy bytes 68 to 73, hence the length of 74.
            if ((selection & 0x80) != 0 && os2->length >= 74) {
                ascender_ = s16(os2->offset + 68);
                descender_ = s16(os2->offset + 70);
                lineGap_ = s16(os2->offset + 72);
            }
        }
    }
    if (const auto post = findTable(tagPost); post && post->length >= 16)
        isFixedPitch_ = u32(post->offset + 12) != 0;
    // A descent stored as a positive distance, say 200, becomes -200. This has to follow the OS/2
    // block so that it covers whichever table supplied the value.
    if (descender_ > 0)
        descender_ = -descender_;

    readNames();
    chooseCharacterMap();

    // A CFF table that fails to parse leaves cff_ null, and the face can still load through its
    // glyf table.
    if (const auto table = findTable(makeTag("CFF "))) {
        auto cff = std::make_unique<CffFont>();
        if (cff->parse(data_ + table->offset, table->length))
            cff_ = std::move(cff);
    }
    if (!findTable(tagGlyf) && !cff_) {
        fail(errorText, "font has no outlines");
        return false;
    }
    // Kerning is read after the last check that can fail, so a refused font doesn't pay for it.
    readKerningTable();
    readPairPositioning();
    return true;
}

// Empty both for a tag the directory lacks and for a table that parse dropped for running past the
// end of the file.
std::optional<OpenTypeFont::TableRecord> OpenTypeFont::findTable(std::uint32_t tag) const
{
    const auto it = tables_.find(tag);
    if (it == tables_.end())
        return std::nullopt;
    return it->second;
}

// Without a name table the null pointer is never read: a length of 0 makes each field 0, which
// leaves the family empty and the style at its default.
void OpenTypeFont::readNames()
{
    if (const auto name = findTable(tagName))
        decodeNames(data_ + name->offset, name->length, family_, style_);
    else
        decodeNames(nullptr, 0, family_, style_);
}

// Makes one pass over the records and keeps, for each name id up to 31, the best text so far with
// its priority. The family and style are picked after the pass, so record order matters just
// between records of equal priority.
void OpenTypeFont::decodeNames(const std::uint8_t* table, std::size_t length, std::string& family, std::string& style)
{
    // Fields past the table read as 0; a string must lie inside it.
    const auto u8At = [&](std::uint64_t at) { return at < length ? table[at] : std::uint8_t(0); };
    const auto u16At = [&](std::uint64_t at) { return std::uint16_t(u8At(at) << 8 | u8At(at + 1)); };
    std::string slots[32];
    int priorities[32] = {};
    const std::uint16_t count = u16At(2);
    const std::uint64_t strings = u16At(4);
    // Record i fills bytes 6 + 12 * i up to 18 + 12 * i, so the loop ends at the first record that
    // doesn't fit whole.
    for (std::uint32_t i = 0; i < count && 18 + 12 * std::uint64_t(i) <= length; ++i) {
        const std::uint64_t r = 6 + 12 * std::uint64_t(i);
        const std::uint16_t platform = u16At(r), encoding = u16At(r + 2), language = u16At(r + 4);
        const std::uint16_t id = u16At(r + 6), len = u16At(r + 8);
        const std::uint64_t at = strings + u16At(r + 10);
        // The id indexes the two 32-entry arrays, so larger ids must be skipped before they are
        // used.
        if (id > 31 || at + len > length)
            continue;
        int priority;
        std::string text;
        if (platform == 0 || platform == 3) {
            priority = platform == 3 && language == 0x0409 ? 3 : 2;
            // Text is in 16-bit units; an odd last byte is left out by the division.
            const std::uint32_t units = len / 2u;
            for (std::uint32_t k = 0; k < units; ++k) {
                std::uint32_t c = u16At(at + 2 * std::uint64_t(k));
                // A surrogate pair is joined into one code point: D83D DE00 gives 0x10000 + (0x3D
                // << 10) + 0x200 = 0x1F600. The extra ++k steps over the second unit.
                if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units) {
                    const std::uint32_t next = u16At(at + 2 * std::uint64_t(k + 1));
                    c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                    ++k;
                }
                appendCodePoint(text, c);
            }
        } else if (platform == 1 && encoding == 0) {
            priority = 1;
            for (std::uint32_t k = 0; k < len; ++k)
                text += char(u8At(at + k) & 0x7F);
        } else {
            continue;
        }
        // The strict comparison keeps the first of equally good records, and an empty string can't
        // push out a usable one of lower priority.
        if (priority > priorities[id] && !text.empty()) {
            priorities[id] = priority;
            slots[id] = std::move(text);
        }
    }
    // Ids 16 and 17 are the typographic names, 1 and 2 the older pair. Each falls back on its own,
    // so a family from 16 may be joined with a style from 2.
    family = !slots[16].empty() ? slots[16] : slots[1];
    style = !slots[17].empty() ? slots[17] : slots[2];
    if (style.empty())
        style = "Regular";
}

// Scores the subtables and keeps the offset and format of the best one for getGlyphIndex and
// getMappedRanges. If none scores at least 0, cmapSubtable_ stays 0, which both take to mean that
// nothing is mapped.
void OpenTypeFont::chooseCharacterMap()
{
    const auto cmap = findTable(tagCmap);
    if (!cmap)
        return;
    const std::uint16_t count = u16(cmap->offset + 2);
    int best = -1;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t r = cmap->offset + 4 + 8 * std::uint64_t(i);
        if (r >= length_)
            break;
        const std::uint16_t platform = u16(r), encoding = u16(r + 2);
        const std::uint32_t at = cmap->offset + u32(r + 4); // 32-bit, as stored
        const std::uint16_t format = u16(at);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        int score = -1;
        // Formats 12 and 13 can hold code points beyond 0xFFFF, which format 4 can't, so they rank
        // above it. On a tie the earlier subtable stays, because best must be exceeded.
        if (unicode && (format == 12 || format == 13))
            score = 4;
        else if (unicode && format == 4)
            score = 3;
        else if (unicode && (format == 0 || format == 6 || format == 10))
            score = 2;
        else if (platform == 3 && encoding == 0)
            score = 1;
        else if (platform == 1 && format == 0)
            score = 0;
        if (score > best) {
            best = score;
            cmapSubtable_ = at;
            cmapFormat_ = format;
        }
    }
}

std::uint32_t OpenTypeFont::getGlyphIndex(std::uint32_t code) const
{
    if (cmapSubtable_ == 0)
        return 0;
    const std::uint64_t t = cmapSubtable_;
    switch (cmapFormat_) {
    case 0:
        return code < 256 ? u8(t + 6 + code) : 0;
    // Segments are sorted by end code, and the search looks for the one whose start and end
    // enclose the code.
    case 4: {
        if (code > 0xFFFF)
            return 0;
        const std::uint32_t segX2 = u16(t + 6);
        if (segX2 <= 1)
            return 0;
        std::uint32_t low = 0, high = segX2 / 2;
        while (low < high) {
            const std::uint32_t mid = (low + high) / 2;
            // Four parallel arrays of segX2 bytes follow one another, with 2 padding bytes after
            // the end codes, so a segment's other fields lie at fixed distances from its end code.
            // With segX2 = 8, segment 1 has its end at t + 16, start at t + 26, delta at t + 34
            // and range at t + 42.
            const std::uint64_t end = t + 14 + 2 * std::uint64_t(mid);
            if (u16(end) < code) {
                low = mid + 1;
                continue;
            }
            const std::uint16_t start = u16(end + 2 + segX2);
            if (start > code) {
                high = mid;
                continue;
            }
            // The delta is added modulo 65536, which is how it expresses negative shifts: code
            // 0x41 with delta 0xFFE3 gives 0x10024, masked to glyph 0x24.
            const std::uint16_t delta = u16(end + 2 + 2 * std::uint64_t(segX2));
            const std::uint64_t rangeAt = end + 2 + 3 * std::uint64_t(segX2);
            const std::uint16_t range = u16(rangeAt);
            if (range == 0)
                return (code + delta) & 0xFFFF;
            // The range offset counts bytes from its own position in the file, not from the start
            // of the subtable. A stored 0 means unmapped and must stay 0, so the delta is added to
            // nonzero entries alone.
            const std::uint16_t g = u16(rangeAt + range + 2 * std::uint64_t(code - start));
            return g == 0 ? 0 : (g + delta) & 0xFFFF;
        }
        return 0;
    }
    case 6: {
        const std::uint32_t first = u16(t + 6), count = u16(t + 8);
        return code >= first && code - first < count ? u16(t + 10 + 2 * std::uint64_t(code - first)) : 0;
    }
    case 10: {
        // Comparing code - first with the count avoids the sum first + count, which could wrap
        // with 32-bit fields. The test code >= first must come before the subtraction for the same
        // reason.
        const std::uint32_t first = u32(t + 12), count = u32(t + 16);
        return code >= first && code - first < count ? u16(t + 20 + 2 * std::uint64_t(code - first)) : 0;
    }
    case 12:
    case 13: {
        // The group count comes straight from the file and may be near 2^32, so mid is formed from
        // the difference: low + high could wrap.
        std::uint32_t low = 0, high = u32(t + 12);
        while (low < high) {
            const std::uint32_t mid = low + (high - low) / 2;
            const std::uint64_t g = t + 16 + 12 * std::uint64_t(mid);
            if (g >= length_) {
                high = mid; // groups past the end read as zeros; searching below them is all that is left
                continue;
            }
            // Format 12 counts glyphs upwards through a group, while format 13 gives the whole
            // group one glyph. For a group 0x30 to 0x39 with glyph 19, code 0x35 gives 24 in
            // format 12 and 19 in format 13.
            const std::uint32_t start = u32(g), end = u32(g + 4);
            if (code < start)
                high = mid;
            else if (code > end)
                low = mid + 1;
            else
                return cmapFormat_ == 12 ? u32(g + 8) + (code - start) : u32(g + 8);
        }
        return 0;
    }
    default:
        return 0;
    }
}

// Gathers candidate intervals from the subtable's headers or segments, then asks getGlyphIndex
// about their code points, because a segment may contain codes that map to glyph 0. Formats 12 and
// 13 go to getGroupRanges instead, as their groups can span the whole code space.
std::vector<std::pair<std::uint32_t, std::uint32_t>> OpenTypeFont::getMappedRanges() const
{
    constexpr std::uint32_t lastCodePoint = 0x10FFFF;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> candidates;
    const std::uint64_t t = cmapSubtable_;
    const auto add = [&](std::uint64_t first, std::uint64_t last) {
        if (first <= last && first <= lastCodePoint)
            candidates.emplace_back(std::uint32_t(first), std::uint32_t(std::min<std::uint64_t>(last, lastCodePoint)));
    };
    if (cmapSubtable_ != 0) {
        switch (cmapFormat_) {
        case 0:
            add(0, 255);
            break;
        case 4: {
            const std::uint32_t segments = u16(t + 6) / 2u;
            for (std::uint32_t i = 0; i < segments; ++i) {
                const std::uint64_t end = t + 14 + 2 * std::uint64_t(i);
                add(u16(end + 2 + 2 * std::uint64_t(segments)), u16(end));
            }
            break;
        }
        case 6:
            add(u16(t + 6), std::uint64_t(u16(t + 6)) + u16(t + 8) - 1);
            break;
        case 10:
            add(u32(t + 12), std::uint64_t(u32(t + 12)) + u32(t + 16) - 1);
            break;
        case 12:
        case 13:
            return getGroupRanges();
        default:
            break;
        }
    }
    // Overlapping candidates are merged first, so no code point is looked up twice however the
    // subtable repeats itself.
    std::sort(candidates.begin(), candidates.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    // The first code point not yet looked up. After a candidate 0x20 to 0x7E, one of 0x41 to 0x100
    // starts at 0x7F.
    std::uint64_t next = 0;
    for (auto [first, last] : candidates) {
        for (std::uint64_t c = std::max<std::uint64_t>(first, next); c <= last; ++c) {
            if (getGlyphIndex(std::uint32_t(c)) == 0)
                continue;
            if (!ranges.empty() && ranges.back().second + 1 == c)
                ranges.back().second = std::uint32_t(c);
            else
                ranges.emplace_back(std::uint32_t(c), std::uint32_t(c));
        }
        next = std::max<std::uint64_t>(next, std::uint64_t(last) + 1);
    }
    return ranges;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> OpenTypeFont::getGroupRanges() const
{
    // Walks getGlyphIndex's own binary search over whole intervals of code points, so the answer is exact
    // even for unsorted or overlapping groups, at a cost bounded by the groups rather than the code points.
    constexpr std::uint32_t lastCodePoint = 0x10FFFF;
    const std::uint64_t t = cmapSubtable_;
    const bool constant = cmapFormat_ == 13;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    // Joins a piece that touches or overlaps the previous one, which works because pieces arrive
    // in ascending order. Pieces end at 0x10FFFF at the latest, so the + 1 can't wrap.
    const auto emit = [&](std::uint32_t first, std::uint32_t last) {
        if (!ranges.empty() && ranges.back().second + 1 >= first)
            ranges.back().second = std::max(ranges.back().second, last);
        else
            ranges.emplace_back(first, last);
    };
    // Pieces come out in ascending order: left subtree, the group, right subtree.
    const auto visit = [&](auto& self, std::uint32_t low, std::uint32_t high, std::uint32_t first, std::uint32_t last) -> void {
        if (low >= high || first > last)
            return;
        // The span of groups at least halves with each call, so even a claimed count near 2^32
        // recurses about 32 levels deep.
        const std::uint32_t mid = low + (high - low) / 2;
        const std::uint64_t g = t + 16 + 12 * std::uint64_t(mid);
        // The same step getGlyphIndex takes for a group past the end of the file. The two searches
        // must stay in line, or the ranges would no longer match the lookups.
        if (g >= length_) {
            self(self, low, mid, first, last);
            return;
        }
        const std::uint32_t start = u32(g), end = u32(g + 4), glyph = u32(g + 8);
        // first < start means that start is at least 1, so start - 1 can't wrap.
        if (first < start)
            self(self, low, mid, first, std::min(last, start - 1));
        const std::uint32_t inFirst = std::max(first, start);
        if (inFirst <= end && inFirst <= last) {
            const std::uint32_t inLast = std::min(last, end);
            if (constant) {
                if (glyph != 0)
                    emit(inFirst, inLast);
            } else {
                // Consecutive glyphs from `glyph`: zero only where the count wraps, at one code point.
                const std::uint64_t zeroAt = std::uint64_t(start) + ((0x100000000ull - glyph) & 0xFFFFFFFFull);
                // With start 0x100 and glyph 0xFFFFFFFE, codes 0x100 and 0x101 get nonzero glyphs
                // and 0x102 wraps to 0, so zeroAt is 0x102 and the group is split around it. With
                // glyph 0, zeroAt is start itself.
                if (zeroAt < inFirst || zeroAt > inLast) {
                    emit(inFirst, inLast);
                } else {
                    if (zeroAt > inFirst)
                        emit(inFirst, std::uint32_t(zeroAt - 1));
                    if (zeroAt < inLast)
                        emit(std::uint32_t(zeroAt + 1), inLast);
                }
            }
        }
        // A damaged group may have its end below its start. Codes below start have already gone
        // left, so the right part must not begin before start. The 64-bit sum keeps an end of
        // 0xFFFFFFFF from wrapping to 0.
        const std::uint64_t rightFirst = std::max<std::uint64_t>({first, start, std::uint64_t(end) + 1});
        if (rightFirst <= last)
            self(self, mid + 1, high, std::uint32_t(rightFirst), last);
    };
    visit(visit, 0, u32(t + 12), 0, lastCodePoint);
    return ranges;
}

// Falls back to half an em when the face has no horizontal metrics.
int OpenTypeFont::getAdvanceWidth(std::uint32_t glyph) const
{
    const auto hmtx = findTable(tagHmtx);
    if (!hmtx || numHMetrics_ == 0)
        return unitsPerEm_ / 2;
    // Glyphs beyond the stored records share the last advance: with 3 records, glyph 10 uses
    // record 2, at byte 8. The zero check above keeps the subtraction from going negative.
    const std::uint32_t i = std::min<std::uint32_t>(glyph, std::uint32_t(numHMetrics_ - 1));
    return u16(hmtx->offset + 4 * std::uint64_t(i));
}

// ---- TrueType outlines ----

Path OpenTypeFont::getGlyphOutline(std::uint32_t glyph) const
{
    Path path;
    if (cff_) {
        cff_->addGlyphOutline(glyph, path); // a failing charstring keeps what it drew
        return path;
    }
    // One budget serves the whole outline and is passed by reference through the recursion, so the
    // limits hold for the sum of the parts.
    OutlineBudget budget;
    addTrueTypeOutline(glyph, path, AffineTransform::identity(), 0, budget);
    return path;
}

// Appends one glyph under transform t and calls itself for the parts of a composite. t already
// carries the placement of the enclosing composites.
void OpenTypeFont::addTrueTypeOutline(std::uint32_t glyph, Path& path, const AffineTransform& t, int depth,
                                      OutlineBudget& budget) const
{
    const auto loca = findTable(tagLoca), glyf = findTable(tagGlyf);
    if (!loca || !glyf || depth > 8 || glyph >= std::uint32_t(numGlyphs_))
        return;
    std::uint64_t start, end;
    // Short entries store half the offset, so 300 means byte 600. The entry after a glyph's own
    // gives its end.
    if (indexToLocFormat_ == 0) {
        start = 2 * std::uint64_t(u16(loca->offset + 2 * std::uint64_t(glyph)));
        end = 2 * std::uint64_t(u16(loca->offset + 2 * std::uint64_t(glyph) + 2));
    } else {
        start = u32(loca->offset + 4 * std::uint64_t(glyph));
        end = u32(loca->offset + 4 * std::uint64_t(glyph) + 4);
    }
    // Equal offsets mark a glyph with no outline, such as a space. The end isn't used beyond this
    // test; later reads are bounded by the file.
    if (start >= end || start >= glyf->length)
        return;
    const std::uint64_t g = glyf->offset + start;
    const int contours = s16(g);
    if (contours > 0) {
        addSimpleGlyph(g, contours, path, t, budget);
        return;
    }
    if (contours == 0)
        return;

    // A negative contour count marks a composite. Its component records follow the 10-byte header
    // of count and bounding box.
    std::uint64_t at = g + 10;
    for (;;) {
        // Past the end of the file the fields read as 0, which would add glyph 0 as a part, so the
        // loop has to stop before reading them.
        if (++budget.components > maxOutlineComponents || at >= length_)
            return;
        // The flags are a 16-bit field whose low byte holds the bits tested here.
        const std::uint8_t flags = u8(at + 1);
        const std::uint16_t child = u16(at + 2);
        at += 4;
        float dx = 0, dy = 0;
        // The two arguments take 4 bytes with bit 0x01 and 2 without, and are offsets when 0x02 is
        // set. In either case at must move past them, because the scale values follow.
        if (flags & 0x01) {
            if (flags & 0x02) {
                dx = s16(at);
                dy = s16(at + 2);
            }
            at += 4;
        } else {
            if (flags & 0x02) {
                dx = std::int8_t(u8(at));
                dy = std::int8_t(u8(at + 1));
            }
            at += 2;
        }
        // Signed fixed point with 14 fraction bits: 0x4000 is 1.0 and 0x6000 is 1.5.
        auto f2dot14 = [this](std::uint64_t p) { return float(s16(p)) / 16384.0f; };
        float xx = 1, yx = 0, xy = 0, yy = 1; // x' = xx x + xy y + dx, y' = yx x + yy y + dy
        if (flags & 0x08) {
            xx = yy = f2dot14(at);
            at += 2;
        } else if (flags & 0x40) {
            xx = f2dot14(at);
            yy = f2dot14(at + 2);
            at += 4;
        } else if (flags & 0x80) {
            xx = f2dot14(at);
            yx = f2dot14(at + 2);
            xy = f2dot14(at + 4);
            yy = f2dot14(at + 6);
            at += 8;
        }
        // The file stores yx before xy, while this constructor takes the matrix row by row.
        // Keeping the stored order here would swap the two shear terms.
        const AffineTransform component(xx, xy, dx, yx, yy, dy);
        addTrueTypeOutline(child, path, component.followedBy(t), depth + 1, budget);
        if (!(flags & 0x20))
            return;
    }
}

// Decodes the end points, flags, x deltas and y deltas in file order, then draws the contours. The
// caller must pass a positive contour count, as ends.back() needs an element.
void OpenTypeFont::addSimpleGlyph(std::uint64_t g, int contours, Path& path, const AffineTransform& t,
                                  OutlineBudget& budget) const
{
    std::vector<std::uint16_t> ends(static_cast<std::size_t>(contours));
    for (int i = 0; i < contours; ++i)
        ends[std::size_t(i)] = u16(g + 10 + 2 * std::uint64_t(i));
    const std::uint32_t count = std::uint32_t(ends.back()) + 1;
    const std::uint64_t instructions = g + 10 + 2 * std::uint64_t(contours);
    std::uint64_t at = instructions + 2 + u16(instructions);
    // The budget is checked before the per-point arrays are allocated. A last end point of 0xFFFF
    // means 65,536 points, one over the limit, so such a glyph is left out.
    if (budget.points + count > maxOutlinePoints)
        return;
    budget.points += count;

    std::vector<std::uint8_t> flags(count);
    for (std::uint32_t i = 0; i < count;) {
        const std::uint8_t f = u8(at++);
        flags[i++] = f;
        // A repeat byte n makes one flag stand for n + 1 points. The i < count test keeps a long
        // repeat inside the array.
        if (f & 0x08) {
            std::uint32_t repeat = u8(at++);
            for (; repeat > 0 && i < count; --repeat)
                flags[i++] = f;
        }
    }
    std::vector<Point<float>> points(count);
    // The x deltas of the whole glyph come before the y deltas, so the axes are read in two passes
    // that share at. A short delta is one unsigned byte with its sign in sameBit: from 100, byte
    // 30 with the bit clear gives 70. Without the short bit, sameBit means the coordinate is
    // unchanged and takes no bytes.
    auto readAxis = [&](std::uint8_t shortBit, std::uint8_t sameBit, float Point<float>::*axis) {
        std::int32_t value = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t f = flags[i];
            if (f & shortBit) {
                const std::int32_t d = u8(at++);
                value += (f & sameBit) ? d : -d;
            } else if (!(f & sameBit)) {
                value += s16(at);
                at += 2;
            }
            points[i].*axis = float(value);
        }
    };
    readAxis(0x02, 0x10, &Point<float>::x);
    readAxis(0x04, 0x20, &Point<float>::y);
    for (auto& p : points)
        p = t.transformPoint(p);

    std::uint32_t first = 0;
    for (int c = 0; c < contours; ++c) {
        const std::uint32_t last = ends[std::size_t(c)];
        if (last < first || last >= count) { // decreasing end points: the contour is dropped
            // first never moves back. With end points 9, 4 and 19, the second contour is dropped
            // and the third still takes points 10 to 19.
            first = std::max(first, last + 1);
            continue;
        }
        const std::uint32_t m = last - first + 1;
        // Indices are relative to the contour and wrap round it, so the walk below can run past
        // the last point back to the first.
        auto P = [&](std::uint32_t i) { return points[first + i % m]; };
        auto on = [&](std::uint32_t i) { return (flags[first + i % m] & 1) != 0; };
        std::uint32_t k = 0;
        while (k < m && !on(k))
            ++k;
        Point<float> startPoint;
        // With no point on the curve, the walk begins at the midpoint of points 0 and 1. Its last
        // curve ends at that same midpoint, which closes the shape.
        if (k == m) {
            k = 0;
            startPoint = m == 1 ? P(0) : Point<float>{(P(0).x + P(1).x) * 0.5f, (P(0).y + P(1).y) * 0.5f};
        } else {
            startPoint = P(k);
        }
        path.startNewSubPath(startPoint);
        // At u = m the walk is back at point k, which draws the closing piece. Two off-curve
        // points in a row imply an on-curve point halfway: controls (0, 0) and (10, 0) end the
        // first curve at (5, 0). The second is then the next control, so u moves by 1 there and by
        // 2 when a real end point was used up.
        for (std::uint32_t u = 1; u <= m;) {
            const Point<float> q = P(k + u);
            if (on(k + u)) {
                path.lineTo(q);
                u += 1;
                continue;
            }
            const Point<float> r = P(k + u + 1);
            if (on(k + u + 1)) {
                path.quadraticTo(q.x, q.y, r.x, r.y);
                u += 2;
            } else {
                path.quadraticTo(q.x, q.y, (q.x + r.x) * 0.5f, (q.y + r.y) * 0.5f);
                u += 1;
            }
        }
        path.closeSubPath();
        first = last + 1;
    }
}

// ---- Kerning ----

void OpenTypeFont::readKerningTable()
{
    const auto kern = findTable(tagKern);
    if (!kern || u16(kern->offset) != 0)
        return;
    const std::uint64_t tableEnd = std::uint64_t(kern->offset) + kern->length;
    const std::uint16_t nTables = u16(kern->offset + 2);
    std::uint64_t sub = kern->offset + 4;
    for (std::uint32_t n = 0; n < nTables && sub + 6 <= tableEnd; ++n) {
        const std::uint16_t length = u16(sub + 2), coverage = u16(sub + 4);
        // Takes horizontal subtables of format 0: the high byte is the format and bit 0 the
        // direction. Others are stepped over by their length.
        if ((coverage & 0xFF01) == 1) {
            // The pair count is bounded by the table, not by the subtable's 16-bit length, which large
            // real subtables overflow.
            const std::uint64_t room = tableEnd > sub + 14 ? (tableEnd - sub - 14) / 6 : 0;
            const std::uint64_t pairs = std::min<std::uint64_t>(u16(sub + 6), room);
            for (std::uint64_t i = 0; i < pairs; ++i) {
                const std::uint64_t p = sub + 14 + 6 * i;
                // The left glyph goes in the upper 32 bits and the right in the lower, the same
                // key getKerning builds. A pair that appears again replaces the earlier value.
                kernPairs_[std::uint64_t(u16(p)) << 32 | u16(p + 2)] = s16(p + 4);
            }
        }
        // A zero length would read the same subtable again for each remaining count.
        if (length == 0)
            break;
        sub += length;
    }
}

// Collects the offsets of the pair subtables that "kern" features lead to, whatever script or
// language uses the feature. Nothing is decoded here; getPairAdjustment reads the subtables on
// demand.
void OpenTypeFont::readPairPositioning()
{
    const auto gpos = findTable(tagGpos);
    if (!gpos)
        return;
    const std::uint64_t base = gpos->offset;
    const std::uint64_t features = base + u16(base + 6);
    const std::uint64_t lookups = base + u16(base + 8);
    // A set rather than a list: feature records may repeat the same indices many times over.
    auto wanted = std::make_unique<std::bitset<65536>>();
    const std::uint16_t featureCount = u16(features);
    for (std::uint32_t i = 0; i < featureCount; ++i) {
        const std::uint64_t r = features + 2 + 6 * std::uint64_t(i);
        if (r >= length_)
            break;
        if (u32(r) != makeTag("kern"))
            continue;
        const std::uint64_t feature = features + u16(r + 4);
        const std::uint16_t n = u16(feature + 2);
        for (std::uint32_t k = 0; k < n && feature + 4 + 2 * std::uint64_t(k) < length_; ++k)
            wanted->set(u16(feature + 4 + 2 * std::uint64_t(k)));
    }
    const std::uint16_t lookupCount = u16(lookups);
    std::unordered_set<std::uint32_t> kept;
    // Lookups may all name one table, and tables may overlap: 65,535 lookups of 65,535 subtables each fit
    // in a few hundred kilobytes. Each lookup table is read once, and the records read are bounded.
    std::unordered_set<std::uint64_t> lookupsRead;
    std::uint32_t recordsRead = 0;
    // Walking the lookups by index puts the subtables in lookup-list order rather than feature
    // order, and getKerning asks them in that order.
    for (std::uint32_t index = 0; index < lookupCount; ++index) {
        if (!wanted->test(index))
            continue;
        const std::uint64_t lookup = lookups + u16(lookups + 2 + 2 * std::uint64_t(index));
        if (!lookupsRead.insert(lookup).second)
            continue;
        const std::uint16_t type = u16(lookup), subCount = u16(lookup + 4);
        for (std::uint32_t s = 0; s < subCount && lookup + 6 + 2 * std::uint64_t(s) < length_; ++s) {
            // On reaching the limit, the subtables found so far are kept and still used.
            if (++recordsRead > maxPairPosRecords)
                return;
            const std::uint64_t sub = lookup + u16(lookup + 6 + 2 * std::uint64_t(s));
            std::uint64_t offset = 0;
            // Type 2 is pair adjustment. Type 9 wraps another type behind a 32-bit offset, counted
            // from the wrapper, and is followed when the wrapped type is 2. Other types leave
            // offset at 0 and are skipped.
            if (type == 2)
                offset = sub;
            else if (type == 9 && u16(sub + 2) == 2)
                offset = sub + u32(sub + 4);
            if (offset == 0 || offset >= length_)
                continue;
            // Subtables shared between lookups are asked once: a later copy could never answer differently.
            if (kept.insert(std::uint32_t(offset)).second)
                pairPosSubtables_.push_back(std::uint32_t(offset));
        }
    }
}

// Returns the glyph's position in the coverage table, or -1 when it isn't covered; format 1 pair
// subtables use it to pick a pair set. The bounds are signed so that a count of 0 gives high = -1
// and the loop doesn't run.
int OpenTypeFont::getCoverageIndex(std::uint64_t coverage, std::uint32_t glyph) const
{
    const std::uint16_t format = u16(coverage), count = u16(coverage + 2);
    std::int64_t low = 0, high = std::int64_t(count) - 1;
    while (low <= high) {
        const std::int64_t mid = (low + high) / 2;
        if (format == 1) {
            const std::uint16_t g = u16(coverage + 4 + 2 * std::uint64_t(mid));
            if (g == glyph)
                return int(mid);
            if (g < glyph)
                low = mid + 1;
            else
                high = mid - 1;
        } else if (format == 2) {
            // A range carries the index of its first glyph: start 40 with index 12 puts glyph 43
            // at 15.
            const std::uint64_t r = coverage + 4 + 6 * std::uint64_t(mid);
            const std::uint16_t start = u16(r), end = u16(r + 2);
            if (glyph < start)
                high = mid - 1;
            else if (glyph > end)
                low = mid + 1;
            else
                return int(u16(r + 4) + (glyph - start));
        } else {
            return -1;
        }
    }
    return -1;
}

// A glyph the table doesn't list has class 0. That is a real class with its own row or column in
// the pair matrix, not a failure.
int OpenTypeFont::getGlyphClass(std::uint64_t classDef, std::uint32_t glyph) const
{
    const std::uint16_t format = u16(classDef);
    if (format == 1) {
        const std::uint32_t start = u16(classDef + 2), count = u16(classDef + 4);
        return glyph >= start && glyph - start < count ? u16(classDef + 6 + 2 * std::uint64_t(glyph - start)) : 0;
    }
    if (format == 2) {
        std::int64_t low = 0, high = std::int64_t(u16(classDef + 2)) - 1;
        while (low <= high) {
            const std::int64_t mid = (low + high) / 2;
            const std::uint64_t r = classDef + 4 + 6 * std::uint64_t(mid);
            if (glyph < u16(r))
                high = mid - 1;
            else if (glyph > u16(r + 2))
                low = mid + 1;
            else
                return u16(r + 4);
        }
    }
    return 0;
}

// True means this subtable settles the pair, even with a value of 0; false lets getKerning try the
// next one.
bool OpenTypeFont::getPairAdjustment(std::uint32_t subtable, std::uint32_t left, std::uint32_t right,
                                     int& value) const
{
    const std::uint64_t s = subtable;
    const int c = getCoverageIndex(s + u16(s + 2), left);
    if (c < 0)
        return false;
    const std::uint16_t format1 = u16(s + 4), format2 = u16(s + 6);
    if (!(format1 & 0x0004)) {
        value = 0;
        return true;
    }
    // A value record holds one 16-bit field per set format bit, lowest bit first, so the x advance
    // (0x0004) follows the fields of bits 0x0001 and 0x0002. With format1 = 0x0005 and format2 =
    // 0, the advance is 2 bytes in and the record takes 4.
    const std::uint64_t advanceAt = 2 * std::uint64_t(std::popcount(unsigned(format1 & 0x0003)));
    const std::uint64_t recordSize = 2 * std::uint64_t(std::popcount(format1) + std::popcount(format2));
    const std::uint16_t format = u16(s);
    if (format == 1) {
        if (std::uint32_t(c) >= u16(s + 8))
            return false;
        const std::uint64_t set = s + u16(s + 10 + 2 * std::uint64_t(c));
        // Each entry starts with the 2-byte id of the right glyph, and the entries are sorted by
        // it, which the binary search depends on.
        const std::uint64_t pairSize = 2 + recordSize;
        std::int64_t low = 0, high = std::int64_t(u16(set)) - 1;
        while (low <= high) {
            const std::int64_t mid = (low + high) / 2;
            const std::uint64_t r = set + 2 + pairSize * std::uint64_t(mid);
            const std::uint16_t second = u16(r);
            if (second == right) {
                value = s16(r + 2 + advanceAt);
                return true;
            }
            if (second < right)
                low = mid + 1;
            else
                high = mid - 1;
        }
        return false;
    }
    if (format == 2) {
        const std::uint32_t class1 = std::uint32_t(getGlyphClass(s + u16(s + 8), left));
        const std::uint32_t class2 = std::uint32_t(getGlyphClass(s + u16(s + 10), right));
        const std::uint32_t count1 = u16(s + 12), count2 = u16(s + 14);
        if (class1 >= count1 || class2 >= count2)
            return false;
        // The records form a matrix with a row per left class. For class1 = 2, class2 = 3 and
        // count2 = 5 the record is number 13; at 4 bytes each it begins at s + 16 + 52.
        value = s16(s + 16 + (std::uint64_t(class1) * count2 + class2) * recordSize + advanceAt);
        return true;
    }
    return false;
}

// The first subtable to answer wins. The kern table is consulted when none does, so a 0 from GPOS
// also hides a kern pair.
int OpenTypeFont::getKerning(std::uint32_t left, std::uint32_t right) const
{
    for (const std::uint32_t sub : pairPosSubtables_) {
        int value = 0;
        if (getPairAdjustment(sub, left, right, value))
            return value;
    }
    const auto it = kernPairs_.find(std::uint64_t(left) << 32 | right);
    return it == kernPairs_.end() ? 0 : it->second;
}

} // namespace pelorin
