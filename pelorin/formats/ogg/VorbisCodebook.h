#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelorin {

// Reads the bits of one packet, least significant bit of each byte first. Reading past the end returns
// what was left, then zeros, and sets `overrun` for good.
struct VorbisBitReader {
    VorbisBitReader(const std::uint8_t* data, std::size_t size) : cur(data), end(data + size) {}

    bool overrun = false;
    const std::uint8_t* cur;
    const std::uint8_t* end;
    std::uint64_t acc = 0;
    int count = 0;

    void refill()
    {
        while (count <= 56 && cur < end) {
            acc |= std::uint64_t(*cur++) << count;
            count += 8;
        }
    }
    std::uint32_t read(int bits)
    {
        if (bits == 0)
            return 0;
        if (count < bits) {
            refill();
            if (count < bits) {
                overrun = true;
                const auto rest = std::uint32_t(acc);
                acc = 0;
                count = 0;
                return rest;
            }
        }
        const auto value = std::uint32_t(acc & ((std::uint64_t(1) << bits) - 1));
        acc >>= bits;
        count -= bits;
        return value;
    }
    bool readBit() { return read(1) != 0; }
    std::int64_t bitsLeft()
    {
        refill();
        return count + 8 * std::int64_t(end - cur);
    }
};

// ilog of the Vorbis bit stream: the number of bits needed for x (0 for 0).
inline int vorbisIlog(std::uint32_t x)
{
    int n = 0;
    for (; x != 0; x >>= 1)
        ++n;
    return n;
}

float unpackVorbisFloat(std::uint32_t x);

// The codewords of a list of code lengths, given in entry order as the Vorbis bit stream requires (each
// the lowest free code of its length), bit-reversed within their length so that the first bit is bit 0;
// 0 where the length is 0. False when the lengths are over-full.
bool assignVorbisCodewords(const std::vector<std::uint8_t>& lengths, std::vector<std::uint32_t>& reversedCodes);
int lookup1Values(int entries, int dimensions);

// One codebook of a setup header, with its tables for decoding entries and its value vectors expanded.
struct VorbisCodebook {
    struct LongCode {
        std::uint32_t code; // bit-reversed: the first bit of the code is bit 0
        std::uint32_t length;
        std::uint32_t entry;
    };
    static constexpr int fastBits = 10;

    std::int32_t dimensions = 0;
    std::int32_t entries = 0;
    std::int32_t lookupType = 0;
    std::vector<std::uint8_t> codeLengths;
    std::vector<std::int32_t> fastTable;
    std::vector<LongCode> longCodes; // grouped by their first ten bits, each group by length
    std::int32_t maxLength = 0;
    std::vector<float> values;

    // `budget` is what the whole setup may still expand into (entries plus vector values); a book that
    // would pass it is refused before anything is allocated for it.
    bool parse(VorbisBitReader& reader, std::uint64_t& budget);
    bool buildDecodeTables();

    int decodeEntry(VorbisBitReader& reader) const;
    const float* vector(int entry) const { return values.data() + std::size_t(entry) * std::size_t(dimensions); }

private:
    // longCodes[longStart_[s] .. longStart_[s + 1]) are the long codes whose first ten bits are table
    // slot s, shortest first.
    std::vector<std::uint32_t> longStart_;
};

} // namespace pelorin
