/*
 * Decodes, encodes, converts and checks UTF-8. Nearly everything rests on utf8Decode, which reads
 * one code point and moves the caller's position by at least one byte while any text is left, so
 * the loops here end on any input. appendCodePoint is its counterpart for writing. Malformed bytes
 * become U+FFFD one at a time, and isValidUtf8 and withInvalidUtf8Replaced tell them from a
 * properly encoded U+FFFD by how far the position moved.
 */
#include "pelorin/core/Utf8.h"

#include <algorithm>
#include <cstring>

namespace pelorin {

namespace {

constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;
constexpr std::uint32_t kSurrogateFirst = 0xD800;
constexpr std::uint32_t kSurrogateLast = 0xDFFF;
constexpr std::uint32_t kLowSurrogateFirst = 0xDC00;
constexpr std::uint32_t kFirstSupplementary = 0x10000;

constexpr bool isSurrogate(std::uint32_t cp) { return cp >= kSurrogateFirst && cp <= kSurrogateLast; }

template <typename String>
String utf8ToUtf16Units(std::string_view text)
{
    String out;
    // Enough for any input: a code point of one to three bytes, or a bad byte, gives one unit, and
    // one of four bytes gives two.
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const std::uint32_t cp = utf8Decode(text, position);
        if (cp >= kFirstSupplementary) {
            // U+1F600 less 0x10000 is 0xF600, whose upper bits give 0xD83D; its low ten bits,
            // 0x200, give 0xDE00. The low half needs no subtraction, since 0x10000 has those ten
            // bits clear.
            out.push_back(static_cast<typename String::value_type>(kSurrogateFirst + ((cp - kFirstSupplementary) >> 10)));
            out.push_back(static_cast<typename String::value_type>(kLowSurrogateFirst + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<typename String::value_type>(cp));
        }
    }
    return out;
}

} // namespace

std::uint32_t utf8Decode(std::string_view text, std::size_t& position)
{
    // An encoded U+0000 also returns 0 but advances the position, so callers should test the
    // position, not the result, to find the end.
    if (position >= text.size())
        return 0;
    const auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    std::size_t length = 0;
    std::uint32_t cp = 0;
    // The smallest value that needs this length. It rejects overlong forms: C0 80 carries 0, which
    // is below 0x80.
    std::uint32_t minimum = 0;
    if (lead >= 0xC0 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        length = 4;
        cp = lead & 0x07u;
        minimum = kFirstSupplementary;
    } else {
        ++position;
        return kReplacementCharacter;
    }
    // Must precede the loop below, which reads length - 1 bytes past the lead without checking the
    // end.
    if (text.size() - position < length) {
        ++position;
        return kReplacementCharacter;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[position + i]);
        if (!isUtf8ContinuationByte(byte)) {
            // Only the lead is consumed, so a good character behind it survives: E2 41 gives
            // U+FFFD and then "A".
            ++position;
            return kReplacementCharacter;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (byte & 0x3Fu);
    }
    if (cp < minimum || isSurrogate(cp) || cp > kMaxCodePoint) {
        ++position;
        return kReplacementCharacter;
    }
    position += length;
    return cp;
}

void appendCodePoint(std::string& out, std::uint32_t codePoint)
{
    // Runs before the length is chosen, so the replacement is written in its own three-byte form
    // and the four-byte branch gets at most 0x10FFFF.
    if (codePoint > kMaxCodePoint || isSurrogate(codePoint))
        codePoint = kReplacementCharacter;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < kFirstSupplementary) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

std::u16string utf8ToUtf16(std::string_view text) { return utf8ToUtf16Units<std::u16string>(text); }

std::u32string utf8ToUtf32(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size())
        out.push_back(utf8Decode(text, position));
    return out;
}

std::string replaceCodePoint(std::string_view text, std::uint32_t from, std::uint32_t to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const std::uint32_t cp = utf8Decode(text, position);
        // Bad bytes come out as U+FFFD even when nothing matches, and a `from` of U+FFFD matches
        // them too.
        appendCodePoint(out, cp == from ? to : cp);
    }
    return out;
}

std::string_view utf8Prefix(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t cut = limit;
    // text[cut] is the first byte left out; if it continues a character, the cut moves back to
    // that character's lead. With "a€" (61 E2 82 AC) and a limit of 3, the cut goes from 3 to 1
    // and leaves "a".
    while (cut > 0 && isUtf8ContinuationByte(static_cast<unsigned char>(text[cut])))
        --cut;
    return text.substr(0, cut);
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t position = 0; position < text.size();) {
        if (static_cast<unsigned char>(text[position]) < 0x80) {
            ++position;
            continue;
        }
        const std::size_t start = position;
        // A bad byte reads as U+FFFD and is consumed alone; an encoded U+FFFD takes three bytes.
        if (utf8Decode(text, position) == kReplacementCharacter && position == start + 1)
            return false;
    }
    return true;
}

std::string withInvalidUtf8Replaced(std::string_view text)
{
    std::string out;
    // A bad byte grows to three, so there is some room to spare; the string still grows if that is
    // not enough.
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t start = position;
        const std::uint32_t cp = utf8Decode(text, position);
        if (cp == kReplacementCharacter && position == start + 1)
            appendCodePoint(out, kReplacementCharacter);
        else
            out.append(text.substr(start, position - start));
    }
    return out;
}

} // namespace pelorin
