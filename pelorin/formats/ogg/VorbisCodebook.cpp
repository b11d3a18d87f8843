/*
 * Turns the codebooks of a Vorbis setup header into tables and decodes entries with them. parse()
 * reads the code lengths and the optional value vectors, then buildDecodeTables() gets the
 * codewords from assignVorbisCodewords() and sorts them into a direct table for codes of up to ten
 * bits and grouped lists for longer ones. decodeEntry() depends on both tables and on maxLength,
 * so a book is ready only after parse() has returned true. Sizes are checked against the remaining
 * bits and the shared budget before the large allocations.
 */
#include "pelorin/formats/ogg/VorbisCodebook.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

// Swaps neighbouring bits, then pairs, nibbles, bytes and halves, which reverses the whole word;
// the final shift brings the code back down to bit 0. For length 3, 011 becomes 110.
std::uint32_t reverseBits(std::uint32_t code, int length)
{
    code = (code >> 1 & 0x55555555u) | (code & 0x55555555u) << 1;
    code = (code >> 2 & 0x33333333u) | (code & 0x33333333u) << 2;
    code = (code >> 4 & 0x0F0F0F0Fu) | (code & 0x0F0F0F0Fu) << 4;
    code = (code >> 8 & 0x00FF00FFu) | (code & 0x00FF00FFu) << 8;
    code = code >> 16 | code << 16;
    // A shift by 32 would be undefined, hence the separate case for length 0.
    return length == 0 ? 0 : code >> (32 - length);
}

} // namespace

// The word holds a 21-bit mantissa, a 10-bit exponent biased by 788 and a sign bit at the top.
// 0x62800001 has mantissa 1 and exponent 788, which gives 1.0.
float unpackVorbisFloat(std::uint32_t x)
{
    const double mantissa = double(x & 0x1FFFFF);
    const int exponent = int((x >> 21) & 0x3FF);
    const double value = std::ldexp(mantissa, exponent - 788);
    return float((x & 0x80000000u) != 0 ? -value : value);
}

int lookup1Values(int entries, int dimensions)
{
    if (entries <= 0 || dimensions <= 0)
        return 0;
    // The largest r whose power `dimensions` does not exceed `entries`. The logarithm may land one
    // off in either direction, so the two loops settle it: 81 entries in 4 dimensions give 3, 80
    // entries give 2.
    auto r = int(std::floor(std::exp(std::log(double(entries)) / dimensions)));
    while (std::pow(double(r) + 1, dimensions) <= entries)
        ++r;
    while (r >= 1 && std::pow(double(r), dimensions) > entries)
        --r;
    return r;
}

bool VorbisCodebook::parse(VorbisBitReader& reader, std::uint64_t& budget)
{
    if (reader.read(24) != 0x564342)
        return false;
    dimensions = std::int32_t(reader.read(16));
    entries = std::int32_t(reader.read(24));
    // The two bit counts together stay within 24, so entries times dimensions is below 2^24 and
    // the index arithmetic further down cannot overflow.
    if ((dimensions == 0 && entries != 0) || vorbisIlog(std::uint32_t(dimensions)) + vorbisIlog(std::uint32_t(entries)) > 24)
        return false;
    if (std::uint64_t(entries) > budget)
        return false;
    budget -= std::uint64_t(entries);
    const bool ordered = reader.readBit();
    if (!ordered) {
        // An unordered list spends at least one bit per entry, so a packet too short for it is
        // refused before the list is allocated.
        if (reader.bitsLeft() < entries)
            return false;
        codeLengths.assign(std::size_t(entries), 0);
        const bool sparse = reader.readBit();
        for (std::size_t e = 0; e < codeLengths.size(); ++e) {
            // An entry whose flag is clear keeps length 0, which means it has no codeword.
            if (sparse && !reader.readBit())
                continue;
            codeLengths[e] = std::uint8_t(reader.read(5) + 1);
        }
    } else {
        codeLengths.assign(std::size_t(entries), 0);
        std::uint32_t length = reader.read(5);
        for (std::int32_t pos = 0; pos < entries;) {
            ++length;
            // Ordered lists give, for each length in turn, how many entries have it, in just
            // enough bits for the entries left: with 8 left the count takes 4 bits. A count of 0
            // moves on to the next length, and the limit of 32 ends a list that makes no progress.
            const auto n = std::int64_t(reader.read(vorbisIlog(std::uint32_t(entries - pos))));
            if (pos + n > entries || length > 32)
                return false;
            std::fill_n(codeLengths.begin() + pos, n, std::uint8_t(length));
            pos += std::int32_t(n);
            if (reader.overrun)
                return false;
        }
    }
    lookupType = std::int32_t(reader.read(4));
    if (lookupType > 2)
        return false;
    values.clear();
    if (lookupType != 0) {
        if (dimensions == 0)
            return false;
        const float minimum = unpackVorbisFloat(reader.read(32));
        const float delta = unpackVorbisFloat(reader.read(32));
        const int width = int(reader.read(4)) + 1;
        const bool sequence = reader.readBit();
        // Type 1 stores one short list of values shared by the dimensions; type 2 stores a value
        // for each dimension of each entry.
        const std::int64_t stored = lookupType == 1 ? lookup1Values(entries, dimensions) : std::int64_t(entries) * dimensions;
        if (reader.bitsLeft() < stored * width)
            return false;
        const auto total = std::uint64_t(entries) * std::uint64_t(dimensions);
        if (total > budget)
            return false;
        budget -= total;
        std::vector<std::uint32_t> multiplicands(static_cast<std::size_t>(stored));
        for (auto& m : multiplicands)
            m = reader.read(width);
        if (reader.overrun)
            return false;
        values.resize(std::size_t(total));
        for (std::int64_t e = 0; e < entries; ++e) {
            float last = 0;
            std::int64_t divisor = 1;
            for (std::int64_t d = 0; d < dimensions; ++d) {
                std::size_t index = 0;
                if (lookupType == 1) {
                    // The entry number is read as digits in base `stored`, lowest first: with 3
                    // stored values, entry 5 takes value 2 for the first dimension and value 1 for
                    // the second. An encoder has to number its entries the same way.
                    index = std::size_t((e / divisor) % stored);
                    divisor *= stored;
                } else {
                    index = std::size_t(e * dimensions + d);
                }
                const float v = float(multiplicands[index]) * delta + minimum + last;
                values[std::size_t(e * dimensions + d)] = v;
                // In a sequence book each element is an offset from the one before it; otherwise
                // `last` stays 0.
                if (sequence)
                    last = v;
            }
        }
    }
    if (reader.overrun)
        return false;
    return buildDecodeTables();
}

// For lengths 1, 2, 2 the codes are 0, 10 and 11, stored reversed as 0, 1 and 3; a further entry
// would find no free prefix and return false. Lengths that leave codes unused are accepted.
bool assignVorbisCodewords(const std::vector<std::uint8_t>& lengths, std::vector<std::uint32_t>& reversedCodes)
{
    reversedCodes.assign(lengths.size(), 0);
    // available[i]: the free code prefix of length i, aligned to the left; 0 when there is none.
    std::uint32_t available[33] = {};
    bool first = true;
    for (std::size_t e = 0; e < lengths.size(); ++e) {
        const int length = lengths[e];
        if (length == 0)
            continue;
        std::uint32_t code = 0;
        if (first) {
            first = false;
            // The first code is all zeros, which leaves the branch ending in 1 free at every depth
            // down to it.
            for (int i = 1; i <= length; ++i)
                available[i] = std::uint32_t(1) << (32 - i);
        } else {
            int z = length;
            // Takes the free prefix of the nearest length that is not longer than the code. If it
            // is shorter, the code follows its 0 branches and the 1 branch at each level passed
            // becomes free.
            while (z > 0 && available[z] == 0)
                --z;
            if (z == 0)
                return false;
            const std::uint32_t prefix = available[z];
            available[z] = 0;
            for (int y = length; y > z; --y)
                available[y] = prefix + (std::uint32_t(1) << (32 - y));
            code = length == 32 ? prefix : prefix >> (32 - length);
        }
        reversedCodes[e] = reverseBits(code, length);
    }
    return true;
}

bool VorbisCodebook::buildDecodeTables()
{
    fastTable.assign(std::size_t(1) << fastBits, -1);
    longCodes.clear();
    maxLength = 0;
    std::vector<std::uint32_t> codes;
    if (!assignVorbisCodewords(codeLengths, codes))
        return false;
    int coded = 0;
    int lastCoded = -1;
    for (std::size_t e = 0; e < codeLengths.size(); ++e) {
        const int length = codeLengths[e];
        if (length == 0)
            continue;
        ++coded;
        lastCoded = int(e);
        maxLength = std::max(maxLength, std::int32_t(length));
        const std::uint32_t reversed = codes[e];
        if (length <= fastBits) {
            // Fills the slots whose low `length` bits equal the code, whatever bits follow it. A
            // 3-bit code stored as 6 fills slots 6, 14, 22 and so on, 128 in all. The entry sits
            // above the low six bits, which hold the length.
            for (std::uint32_t slot = reversed; slot < (1u << fastBits); slot += 1u << length)
                fastTable[slot] = std::int32_t(e) * 64 + length;
        } else {
            longCodes.push_back({reversed, std::uint32_t(length), std::uint32_t(e)});
        }
    }
    // A book with a single codeword decodes to that entry whatever the bits are, so the slots
    // still at -1 are filled too.
    if (coded == 1)
        std::fill(fastTable.begin(), fastTable.end(), lastCoded * 64 + codeLengths[std::size_t(lastCoded)]);
    // Two counting sorts, by length and then stably by the first ten bits: each group of codes that shares
    // a table slot lies together, shortest first. Linear in the entries, which a hostile header makes many.
    std::vector<LongCode> byLength(longCodes.size());
    // Counts are stored one place up, so that the running sum turns them into start positions;
    // length 32 is counted at index 33, which is why there are 34 places.
    std::uint32_t lengthStart[34] = {};
    for (const auto& c : longCodes)
        ++lengthStart[c.length + 1];
    for (int l = 1; l < 34; ++l)
        lengthStart[l] += lengthStart[l - 1];
    for (const auto& c : longCodes)
        byLength[lengthStart[c.length]++] = c;
    longStart_.assign((std::size_t(1) << fastBits) + 1, 0);
    for (const auto& c : byLength)
        ++longStart_[(c.code & ((1u << fastBits) - 1)) + 1];
    for (std::size_t i = 1; i < longStart_.size(); ++i)
        longStart_[i] += longStart_[i - 1];
    // A copy serves as the write positions, because longStart_ must keep the group bounds for
    // decodeEntry().
    std::vector<std::uint32_t> next(longStart_.begin(), longStart_.end() - 1);
    for (const auto& c : byLength)
        longCodes[next[c.code & ((1u << fastBits) - 1)]++] = c;
    return true;
}

// Looks up the next ten bits and, when no short code matches, searches the group of long codes
// that begin with them. Returns -1 for a book without codewords, at the end of the packet and when
// nothing matches.
int VorbisCodebook::decodeEntry(VorbisBitReader& reader) const
{
    if (maxLength == 0)
        return -1;
    if (reader.count < fastBits)
        reader.refill();
    const std::int32_t t = fastTable[std::size_t(reader.acc & ((1u << fastBits) - 1))];
    if (t >= 0) {
        const int length = t & 63;
        // Near the end of a packet the lookup may rest on zeros above the real bits, so a match
        // counts only if the reader still holds its full length.
        if (reader.count < length) {
            reader.overrun = true;
            reader.acc = 0;
            reader.count = 0;
            return -1;
        }
        reader.acc >>= length;
        reader.count -= length;
        return reader.overrun ? -1 : t >> 6;
    }
    if (reader.count < std::min(maxLength, 32))
        reader.refill();
    const std::size_t slot = std::size_t(reader.acc & ((1u << fastBits) - 1));
    for (std::uint32_t i = longStart_[slot]; i < longStart_[slot + 1]; ++i) {
        const LongCode& c = longCodes[i];
        if (std::uint32_t(reader.acc & ((std::uint64_t(1) << c.length) - 1)) != c.code)
            continue;
        if (reader.count < int(c.length)) {
            reader.overrun = true;
            reader.acc = 0;
            reader.count = 0;
            return -1;
        }
        reader.acc >>= c.length;
        reader.count -= int(c.length);
        return reader.overrun ? -1 : int(c.entry);
    }
    // Bits that match no codeword are treated like the end of the packet: with `overrun` set,
    // later calls on this reader return -1 as well.
    reader.overrun = true;
    return -1;
}

} // namespace pelorin
