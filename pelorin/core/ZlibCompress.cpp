/*
 * Turns a byte span into a raw deflate or zlib stream. deflateRaw walks the input: at each stop it
 * asks a MatchFinder for an earlier copy, writes a literal or a match through a DeflateBitWriter
 * with the shared fixed codes, and enters the passed bytes into the finder's hash chains. A
 * position has to be searched before it is inserted, and positions go in once, in rising order. If
 * the result grows too far past the input, it is dropped for stored blocks. zlibCompress frames
 * the same body.
 */
#include "pelorin/core/Checksums.h"
#include "pelorin/core/DeflateTables.h"
#include "pelorin/core/Zlib.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace pelorin {

namespace {

using deflate::equalBytes;
using deflate::kDistanceBase;
using deflate::kDistanceExtra;
using deflate::kLengthBase;
using deflate::kLengthExtra;
using deflate::kMaxDistance;
using deflate::kMaxMatch;
using deflate::kMinMatch;

// A stored block carries at most 65535 bytes: LEN is 16 bits.
constexpr std::size_t kMaxStoredBlock = 65535;
// Heads of the hash chains, one per 15-bit hash of three bytes.
constexpr std::size_t kHashSize = 32768;

// Huffman codes go out most significant bit first while the writer fills bytes from the least
// significant bit, so codes are mirrored here. Distance code 1 in five bits, 00001, becomes 10000.
std::uint32_t reverseBits(std::uint32_t code, int length)
{
    std::uint32_t reversed = 0;
    for (int b = 0; b < length; ++b)
        reversed |= ((code >> b) & 1u) << (length - 1 - b);
    return reversed;
}

// One code ready for an LSB-first writer: the bits and how many.
struct Code {
    std::uint32_t bits = 0;
    int length = 0;
};

// The fixed literal/length code of a symbol, most significant bit first as RFC 1951 sends it.
Code fixedLiteral(int v)
{
    if (v < 144)
        return {reverseBits(0x30u + unsigned(v), 8), 8};
    if (v < 256)
        return {reverseBits(0x190u + unsigned(v - 144), 9), 9};
    if (v < 280)
        return {reverseBits(unsigned(v - 256), 7), 7};
    return {reverseBits(0xC0u + unsigned(v - 280), 8), 8};
}

// Literals, and every match length with its symbol and extra bits in one code.
struct FixedCodes {
    std::array<Code, 257> literals{};
    std::array<Code, kMaxMatch + 1> lengths{};
    std::array<Code, 30> distanceCodes{};

    FixedCodes()
    {
        for (int v = 0; v <= 256; ++v)
            literals[std::size_t(v)] = fixedLiteral(v);
        for (int length = kMinMatch; length <= kMaxMatch; ++length) {
            int s = 28;
            while (kLengthBase[std::size_t(s)] > length)
                --s;
            // 258 is the base of symbol 285 itself; 257 falls to 284 with the extra value 30.
            const Code symbol = fixedLiteral(257 + s);
            // Length 14 has base 13, so s is 9 and the symbol is 266 with one extra bit of value
            // 1. The extra bits sit unmirrored above the mirrored seven-bit code, giving eight
            // bits for one put.
            const auto extra = std::uint32_t(length - kLengthBase[std::size_t(s)]);
            lengths[std::size_t(length)] = {symbol.bits | (extra << symbol.length), symbol.length + kLengthExtra[std::size_t(s)]};
        }
        for (int d = 0; d < 30; ++d)
            distanceCodes[std::size_t(d)] = {reverseBits(unsigned(d), 5), 5};
    }
};

const FixedCodes& fixedCodes()
{
    static const FixedCodes codes;
    return codes;
}

// The distance must be at least 1, the base of code 0, or the scan would run below the table.
// Distance 100 stops at code 13, whose base is 97.
int distanceCode(std::size_t distance)
{
    int d = 29;
    while (std::size_t(kDistanceBase[std::size_t(d)]) > distance)
        --d;
    return d;
}

class DeflateBitWriter {
public:
    explicit DeflateBitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    // The value must have no bits set above its lowest `count`, since it is ORed in unmasked.
    // Fewer than 32 bits wait between calls, so up to 32 more fit the 64-bit buffer.
    void put(std::uint32_t bits, int count)
    {
        buffer_ |= std::uint64_t(bits) << count_;
        count_ += count;
        if (count_ >= 32) {
            const std::size_t at = out_.size();
            out_.resize(at + 4);
            const auto word = std::uint32_t(buffer_);
            const std::uint8_t b[4] = {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16), std::uint8_t(word >> 24)};
            std::memcpy(out_.data() + at, b, 4);
            buffer_ >>= 32;
            count_ -= 32;
        }
    }
    // Moves out what is left, the last partial byte padded with zeros.
    void finish()
    {
        while (count_ > 0) {
            out_.push_back(std::uint8_t(buffer_));
            buffer_ >>= 8;
            count_ -= 8;
        }
        count_ = 0;
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

void writeFixedLiteral(DeflateBitWriter& bits, int v)
{
    const Code& c = fixedCodes().literals[std::size_t(v)];
    bits.put(c.bits, c.length);
}

void writeFixedMatch(DeflateBitWriter& bits, int length, std::size_t distance)
{
    const FixedCodes& codes = fixedCodes();
    const Code& l = codes.lengths[std::size_t(length)];
    bits.put(l.bits, l.length);
    const int d = distanceCode(distance);
    bits.put(codes.distanceCodes[std::size_t(d)].bits, 5);
    bits.put(std::uint32_t(distance - kDistanceBase[std::size_t(d)]), kDistanceExtra[std::size_t(d)]);
}

std::vector<std::uint8_t> writeStoredBlocks(std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> out;
    out.reserve(data.size() + (data.size() / kMaxStoredBlock + 1) * 5);
    std::size_t at = 0;
    // Running the body at least once gives empty input its one final block of length 0. 70000
    // bytes become blocks of 65535 and 4465, 70010 bytes in all.
    do {
        const std::size_t piece = std::min(kMaxStoredBlock, data.size() - at);
        const bool last = at + piece == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(std::uint8_t(piece));
        out.push_back(std::uint8_t(piece >> 8));
        out.push_back(std::uint8_t(~piece));
        out.push_back(std::uint8_t(~piece >> 8));
        out.insert(out.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + piece));
        at += piece;
    } while (at < data.size());
    return out;
}

// Candidates examined per match search: levels 1-4, 5-7 and 8-9. Each search's cost is bounded by
// these, so even the slowest level stays linear in the input.
constexpr int kFastChainBudget = 8;
constexpr int kDefaultChainBudget = 64;
constexpr int kThoroughChainBudget = 512;

// Lazy evaluation (one step ahead) from this level.
constexpr int kFirstLazyLevel = 4;

int chainBudget(int level)
{
    if (level <= 4)
        return kFastChainBudget;
    return level <= 7 ? kDefaultChainBudget : kThoroughChainBudget;
}

// head_ holds the newest position for a hash, and chain_ links each position to the previous one
// with the same hash; -1 ends a chain. The input is not copied and must outlive the finder.
class MatchFinder {
public:
    MatchFinder(std::span<const std::uint8_t> data, int budget)
        : in_(data.data()), n_(data.size()), budget_(budget), head_(kHashSize, -1), chain_(data.size(), -1)
    {
    }

    // Inserting a position twice in a row would link it to itself. The last two positions are
    // skipped, as a hash needs three bytes.
    void insert(std::size_t p)
    {
        if (p + 2 >= n_)
            return;
        const std::size_t h = hash(p);
        chain_[p] = head_[h];
        head_[h] = std::int32_t(p);
    }

    // The longest match at p of at least 3 bytes, the nearest among equals; 0 when there is none.
    int longest(std::size_t p, std::size_t& distance) const
    {
        if (p + 2 >= n_)
            return 0;
        const int maxLength = int(std::min<std::size_t>(kMaxMatch, n_ - p));
        const std::uint8_t* here = in_ + p;
        int best = 0;
        int budget = budget_;
        for (std::int32_t c = head_[hash(p)]; c >= 0 && budget > 0; c = chain_[std::size_t(c)], --budget) {
            // Positions fall along a chain, so once one is too far away the rest are too.
            if (p - std::size_t(c) > kMaxDistance)
                break;
            const std::uint8_t* there = in_ + c;
            // A candidate can only beat `best` if it also agrees at index `best`, so one byte can
            // spare the full comparison. `best` is below maxLength here, which keeps the read
            // inside the input. Rejected candidates still use up budget.
            if (there[best] != here[best])
                continue;
            const int length = equalBytes(there, here, 0, maxLength);
            if (length > best) {
                best = length;
                distance = p - std::size_t(c);
                if (best == maxLength)
                    break;
            }
        }
        // Different triples can share a hash, so `best` may be 1. `distance` has then been set as
        // well; callers must go by the returned length.
        return best >= kMinMatch ? best : 0;
    }

private:
    std::size_t hash(std::size_t p) const
    {
        return (std::size_t(in_[p] & 31) << 10) ^ (std::size_t(in_[p + 1]) << 5) ^ in_[p + 2];
    }

    const std::uint8_t* in_;
    std::size_t n_;
    int budget_;
    std::vector<std::int32_t> head_;
    std::vector<std::int32_t> chain_;
};

} // namespace

std::vector<std::uint8_t> deflateRaw(std::span<const std::uint8_t> data, int level)
{
    const std::size_t n = data.size();
    if (level <= 0 || n == 0)
        return writeStoredBlocks(data);

    std::vector<std::uint8_t> out;
    out.reserve(n / 2 + 64);
    DeflateBitWriter bits(out);
    bits.put(1, 1); // BFINAL
    bits.put(1, 2); // BTYPE 01, the fixed codes

    MatchFinder matches(data, chainBudget(level));
    const bool lazy = level >= kFirstLazyLevel;
    std::size_t p = 0;
    while (p < n) {
        std::size_t distance = 0;
        const int length = matches.longest(p, distance);
        if (length == 0) {
            writeFixedLiteral(bits, data[p]);
            matches.insert(p);
            ++p;
            continue;
        }
        if (!lazy) {
            writeFixedMatch(bits, length, distance);
            for (std::size_t i = p; i < p + std::size_t(length); ++i)
                matches.insert(i);
            p += std::size_t(length);
            continue;
        }
        // p goes in before p + 1 is searched, so a run of equal bytes can match at distance 1.
        matches.insert(p);
        std::size_t nextDistance = 0;
        const int nextLength = p + 3 >= n ? 0 : matches.longest(p + 1, nextDistance);
        // The later match must be at least two bytes longer to pay for the extra literal: 4 at p
        // and 6 at p + 1 takes the literal, 4 and 5 keeps the first match.
        if (nextLength > length + 1) {
            writeFixedLiteral(bits, data[p]);
            writeFixedMatch(bits, nextLength, nextDistance);
            for (std::size_t i = p + 1; i <= p + std::size_t(nextLength); ++i)
                matches.insert(i);
            p += 1 + std::size_t(nextLength);
        } else {
            writeFixedMatch(bits, length, distance);
            for (std::size_t i = p + 1; i < p + std::size_t(length); ++i)
                matches.insert(i);
            p += std::size_t(length);
        }
    }
    writeFixedLiteral(bits, 256);
    bits.finish();
    // Literals from 144 up cost nine bits, so data without repeats can grow. 64000 such bytes come
    // to about 72000, over the limit of 65016, while stored blocks take 64005. A smaller excess is
    // kept.
    if (out.size() > n + n / 64 + 16)
        return writeStoredBlocks(data);
    return out;
}

std::vector<std::uint8_t> zlibCompress(std::span<const std::uint8_t> data, int level)
{
    const std::vector<std::uint8_t> body = deflateRaw(data, level);
    std::vector<std::uint8_t> out;
    out.reserve(body.size() + 6);
    out.push_back(0x78);
    out.push_back(0x9C);
    out.insert(out.end(), body.begin(), body.end());
    const std::uint32_t a = adler32(data, 1);
    for (const int shift : {24, 16, 8, 0})
        out.push_back(std::uint8_t(a >> shift));
    return out;
}

// crc32Update works on the inverted value. Inverting on both sides lets a returned result be
// passed back as `start` for the next piece.
std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t start)
{
    return ~crc32Update(~start, data.data(), data.size());
}

std::uint32_t adler32(std::span<const std::uint8_t> data, std::uint32_t start)
{
    return adler32Update(start, data.data(), data.size());
}

} // namespace pelorin
