#pragma once

// Assembles small sfnt files table by table, so a test can hold exactly the bytes that show a fault.

#include <array>
#include <cstdint>
#include <tuple>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::fixture {

using Bytes = std::vector<std::uint8_t>;

struct Writer {
    Bytes b;
    Writer& u8(unsigned v) { b.push_back(std::uint8_t(v)); return *this; }
    Writer& u16(unsigned v) { return u8(v >> 8 & 0xFF).u8(v & 0xFF); }
    Writer& s16(int v) { return u16(unsigned(std::uint16_t(std::int16_t(v)))); }
    Writer& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Writer& tag(const char* t) { for (int i = 0; i < 4; ++i) u8(std::uint8_t(t[i])); return *this; }
    Writer& zeros(std::size_t n) { b.insert(b.end(), n, 0); return *this; }
    Writer& append(const Bytes& o) { b.insert(b.end(), o.begin(), o.end()); return *this; }
};

// head with unitsPerEm and loca format, hhea with metrics, maxp with a glyph count.
inline Bytes head(unsigned unitsPerEm = 1000, int locaFormat = 0)
{
    Writer w;
    w.zeros(18).u16(unitsPerEm).zeros(30).s16(locaFormat).zeros(2);
    return w.b;
}
inline Bytes hhea(int ascender = 800, int descender = -200, int lineGap = 0, unsigned numHMetrics = 0)
{
    Writer w;
    w.zeros(4).s16(ascender).s16(descender).s16(lineGap).zeros(24).u16(numHMetrics);
    return w.b;
}
inline Bytes maxp(unsigned numGlyphs)
{
    Writer w;
    w.u32(0x00005000).u16(numGlyphs);
    return w.b;
}

// glyf and long loca from one byte string per glyph.
inline std::pair<Bytes, Bytes> glyfAndLoca(const std::vector<Bytes>& glyphs)
{
    Writer glyf, loca;
    for (const auto& g : glyphs) {
        loca.u32(std::uint32_t(glyf.b.size()));
        glyf.append(g);
        while (glyf.b.size() % 4)
            glyf.u8(0);
    }
    loca.u32(std::uint32_t(glyf.b.size()));
    return {glyf.b, loca.b};
}

// A simple glyph with one contour from points (x, y, on-curve), coordinates as int16.
struct GlyphPoint { int x, y; bool on; };
inline Bytes simpleGlyph(const std::vector<std::vector<GlyphPoint>>& contours)
{
    Writer w;
    w.s16(int(contours.size())).zeros(8);
    unsigned end = 0;
    for (const auto& c : contours) {
        end += unsigned(c.size());
        w.u16(end - 1);
    }
    w.u16(0);
    for (const auto& c : contours)
        for (const auto& p : c)
            w.u8(p.on ? 1 : 0);
    int last = 0;
    for (const auto& c : contours)
        for (const auto& p : c) { w.s16(p.x - last); last = p.x; }
    last = 0;
    for (const auto& c : contours)
        for (const auto& p : c) { w.s16(p.y - last); last = p.y; }
    return w.b;
}

// The file: tables in tag order with a plain directory.
inline Bytes sfnt(const std::map<std::string, Bytes>& tables, std::uint32_t version = 0x00010000)
{
    Writer w;
    w.u32(version).u16(unsigned(tables.size())).zeros(6);
    std::uint32_t offset = std::uint32_t(12 + 16 * tables.size());
    for (const auto& [t, data] : tables) {
        w.tag(t.c_str()).u32(0).u32(offset).u32(std::uint32_t(data.size()));
        offset += std::uint32_t((data.size() + 3) & ~std::size_t(3));
    }
    for (const auto& [t, data] : tables) {
        w.append(data);
        while (w.b.size() % 4)
            w.u8(0);
    }
    return w.b;
}

// A 10-unit square of on-curve points from the origin, drawn up first.
inline Bytes squareGlyph()
{
    return simpleGlyph({{{0, 0, true}, {0, 10, true}, {10, 10, true}, {10, 0, true}}});
}

// The tables every parse needs, with squares as glyphs so the font has outlines.
inline std::map<std::string, Bytes> minimalTables(unsigned numGlyphs = 1)
{
    std::vector<Bytes> glyphs(numGlyphs, squareGlyph());
    auto [glyf, loca] = glyfAndLoca(glyphs);
    return {{"head", head(1000, 1)}, {"hhea", hhea()}, {"maxp", maxp(numGlyphs)}, {"glyf", glyf}, {"loca", loca}};
}

// A collection of whole faces, each face's directory rebased onto its place in the file.
inline Bytes collection(const std::vector<Bytes>& faces)
{
    // Each face's directory is rebased onto its place in the collection.
    Writer w;
    w.tag("ttcf").u32(0x00010000).u32(std::uint32_t(faces.size()));
    std::uint32_t at = std::uint32_t(12 + 4 * faces.size());
    for (const auto& f : faces) {
        w.u32(at);
        at += std::uint32_t(f.size());
    }
    std::uint32_t base = std::uint32_t(12 + 4 * faces.size());
    for (auto f : faces) {
        const unsigned n = unsigned(f[4] << 8 | f[5]);
        for (unsigned i = 0; i < n; ++i) {
            std::uint8_t* p = f.data() + 12 + 16 * i + 8;
            std::uint32_t off = std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
            off += base;
            p[0] = std::uint8_t(off >> 24); p[1] = std::uint8_t(off >> 16); p[2] = std::uint8_t(off >> 8); p[3] = std::uint8_t(off);
        }
        base += std::uint32_t(f.size());
        w.append(f);
    }
    return w.b;
}

inline Bytes nameTable(const std::vector<std::tuple<unsigned, unsigned, unsigned, unsigned, Bytes>>& records)
{
    Writer w, strings;
    w.u16(0).u16(unsigned(records.size())).u16(unsigned(6 + 12 * records.size()));
    for (const auto& [platform, encoding, language, id, text] : records) {
        w.u16(platform).u16(encoding).u16(language).u16(id).u16(unsigned(text.size())).u16(unsigned(strings.b.size()));
        strings.append(text);
    }
    return w.append(strings.b).b;
}

inline Bytes utf16(const std::u16string& s)
{
    Writer w;
    for (char16_t c : s)
        w.u16(c);
    return w.b;
}

// OS/2 of `length` bytes (at least 64 for the selection flags) with a weight class and selection flags.
inline Bytes os2(unsigned length, unsigned weight, unsigned selection)
{
    Writer w;
    w.u16(1).s16(500).u16(weight).zeros(length > 6 ? length - 6 : 0);
    w.b.resize(length);
    if (length >= 64)
        w.b[63] = std::uint8_t(selection);
    return w.b;
}

// A format 12 character map (Windows, UCS-4) mapping each range to consecutive glyphs from its third value.
inline Bytes cmapRanges(const std::vector<std::array<std::uint32_t, 3>>& ranges)
{
    Writer w;
    w.u16(0).u16(1).u16(3).u16(10).u32(12);
    w.u16(12).u16(0).u32(16 + 12 * std::uint32_t(ranges.size())).u32(0).u32(std::uint32_t(ranges.size()));
    for (const auto& r : ranges)
        w.u32(r[0]).u32(r[1]).u32(r[2]);
    return w.b;
}

inline std::shared_ptr<const Bytes> share(Bytes b) { return std::make_shared<const Bytes>(std::move(b)); }

} // namespace pelorin::fixture
