/*
 * Lowers, folds, trims and compares UTF-8 text one code point at a time. Most of the text
 * functions walk a byte position forward with utf8Decode, which advances it, and pass what they
 * read to toLowerCodePoint or isWhitespace; those two are fixed range tests that do not consult
 * the locale. Trimming the end works backwards instead, through endsWithWhitespace. The functions
 * share no state, and those that return text return a string of their own.
 */
#include "pelorin/core/TextCase.h"

#include "pelorin/core/Utf8.h"

#include <utility>

namespace pelorin {

namespace {

constexpr bool inRange(std::uint32_t cp, std::uint32_t first, std::uint32_t last)
{
    return cp >= first && cp <= last;
}

// Where the last code point of `text` starts, and whether it is white space. The start is found by
// stepping back over continuation bytes; when the sequence there does not reach the end, the last code
// point is a stray byte (U+FFFD).
bool endsWithWhitespace(std::string_view text, std::size_t& lastStart)
{
    // The text must not be empty: size() - 1 would wrap round to a huge index.
    std::size_t start = text.size() - 1;
    while (start > 0 && isUtf8ContinuationByte(static_cast<unsigned char>(text[start])))
        --start;
    std::size_t position = start;
    const std::uint32_t cp = utf8Decode(text, position);
    // For "a" and then C2 A0, start stops at C2, decoding reaches the end and U+00A0 counts as
    // white space. For "a" and then a lone A0, start stops at "a" and decoding ends one byte
    // short, so the stray byte is kept. lastStart is not written in that case; use it only after a
    // true result.
    if (position != text.size())
        return false;
    lastStart = start;
    return isWhitespace(cp);
}

} // namespace

std::uint32_t toLowerCodePoint(std::uint32_t cp)
{
    const bool odd = (cp & 1) != 0;
    if (inRange(cp, 0x41, 0x5A))
        return cp + 0x20;
    // One bit separates the cases here: 0xC0 gives 0xE0. 0xD7 is the multiplication sign, which
    // the same step would turn into the division sign 0xF7.
    if (inRange(cp, 0xC0, 0xDE) && cp != 0xD7)
        return cp | 0x20;
    if (cp == 0x130)
        return 0x69;
    if (cp == 0x178)
        return 0xFF;
    // Capitals are odd here and the small letter follows, so 0x139 gives 0x13A. This must come
    // before the 0x100 to 0x17F test, whose capitals are even and whose `| 1` would leave 0x139
    // unchanged.
    if (inRange(cp, 0x139, 0x148) || inRange(cp, 0x179, 0x17E))
        return odd ? cp + 1 : cp;
    // 0x138 is a small letter at an even position; the `| 1` below would make it 0x139, an
    // unrelated capital.
    if (cp == 0x131 || cp == 0x138 || cp == 0x149 || cp == 0x17F)
        return cp;
    if (inRange(cp, 0x100, 0x17F))
        return cp | 1;
    if (inRange(cp, 0x1CD, 0x1DC))
        return odd ? cp + 1 : cp;
    if (inRange(cp, 0x1DE, 0x1EF) || inRange(cp, 0x1F8, 0x21F) || inRange(cp, 0x222, 0x233))
        return cp | 1;
    if (cp == 0x1C4 || cp == 0x1C5)
        return 0x1C6;
    if (cp == 0x1C7 || cp == 0x1C8)
        return 0x1C9;
    if (cp == 0x1CA || cp == 0x1CB)
        return 0x1CC;
    if (cp == 0x1F1 || cp == 0x1F2)
        return 0x1F3;
    // 0x3A2 is unassigned, and adding 0x20 would turn it into the final sigma, 0x3C2.
    if (inRange(cp, 0x391, 0x3A9) && cp != 0x3A2)
        return cp + 0x20;
    if (cp == 0x386)
        return 0x3AC;
    if (inRange(cp, 0x388, 0x38A))
        return cp + 0x25;
    if (cp == 0x38C)
        return 0x3CC;
    if (cp == 0x38E || cp == 0x38F)
        return cp + 0x3F;
    if (inRange(cp, 0x3D8, 0x3EF))
        return cp | 1;
    if (inRange(cp, 0x410, 0x42F))
        return cp + 0x20;
    if (inRange(cp, 0x400, 0x40F))
        return cp | 0x50;
    if (inRange(cp, 0x4D0, 0x52F) || inRange(cp, 0x460, 0x481) || inRange(cp, 0x48A, 0x4BF))
        return cp | 1;
    if (cp == 0x4C0)
        return 0x4CF;
    if (inRange(cp, 0x4C1, 0x4CE))
        return odd ? cp + 1 : cp;
    if (inRange(cp, 0x531, 0x556))
        return cp + 0x30;
    if (inRange(cp, 0x1E00, 0x1E95) || inRange(cp, 0x1EA0, 0x1EFF))
        return cp | 1;
    if (cp == 0x1E9E)
        return 0xDF;
    if (inRange(cp, 0xFF21, 0xFF3A))
        return cp + 0x20;
    return cp;
}

std::string toLowerCase(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size())
        appendCodePoint(out, toLowerCodePoint(utf8Decode(text, position)));
    return out;
}

std::string foldForSearch(std::string_view text)
{
    // Turkish capitalises i as İ and ı as I: a search cannot know which language a name was typed in.
    static constexpr std::pair<std::uint32_t, std::uint32_t> extra[] = {{0x131, 'i'}, {0x17F, 's'}, {0x3C2, 0x3C3}};
    // Most names are ASCII, and a search folds them all on each keystroke: those are lowered in place; from
    // the first other byte on, the text is decoded.
    std::string out(text);
    std::size_t position = 0;
    for (; position < out.size(); ++position) {
        char& c = out[position];
        if (static_cast<unsigned char>(c) >= 0x80)
            break;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (position == out.size())
        return out;
    // Keeps the lowered ASCII prefix only. Decoding resumes in `text` at the same offset, which is
    // a character boundary because every byte before it is a whole character.
    out.resize(position);
    while (position < text.size()) {
        std::uint32_t cp = toLowerCodePoint(utf8Decode(text, position));
        for (const auto& [from, to] : extra)
            if (cp == from)
                cp = to;
        appendCodePoint(out, cp);
    }
    return out;
}

bool isDigit(std::uint32_t codePoint) { return codePoint >= '0' && codePoint <= '9'; }

bool isWhitespace(std::uint32_t cp)
{
    return inRange(cp, 0x09, 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           inRange(cp, 0x2000, 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string trimStart(std::string_view text)
{
    std::size_t position = 0;
    while (position < text.size()) {
        // Decoding moves a copy, so the first character that is not white space stays in the
        // result.
        std::size_t next = position;
        if (!isWhitespace(utf8Decode(text, next)))
            break;
        position = next;
    }
    return std::string(text.substr(position));
}

std::string trimEnd(std::string_view text)
{
    std::size_t lastStart = 0;
    // The emptiness test must come first, as endsWithWhitespace needs at least one byte.
    while (!text.empty() && endsWithWhitespace(text, lastStart))
        text = text.substr(0, lastStart);
    return std::string(text);
}

std::string trim(std::string_view text) { return trimEnd(trimStart(text)); }

bool containsNonWhitespace(std::string_view text)
{
    std::size_t position = 0;
    while (position < text.size())
        if (!isWhitespace(utf8Decode(text, position)))
            return true;
    return false;
}

int compareIgnoreCase(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size()) {
        if (j >= b.size())
            return 1;
        // The two positions advance separately because equal letters can differ in length: "İ"
        // takes two bytes and matches the one-byte "i". Bad bytes all decode to U+FFFD, so two
        // different ones compare equal.
        const std::uint32_t ca = toLowerCodePoint(utf8Decode(a, i));
        const std::uint32_t cb = toLowerCodePoint(utf8Decode(b, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return j < b.size() ? -1 : 0;
}

} // namespace pelorin
