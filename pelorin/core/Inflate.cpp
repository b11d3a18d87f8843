#include "pelorin/core/Zlib.h"

#include "pelorin/core/DeflateTables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace pelorin {

namespace {

using deflate::kCodeLengthOrder;
using deflate::kDistanceBase;
using deflate::kDistanceExtra;
using deflate::kLengthBase;
using deflate::kLengthExtra;

// The most one input byte can become: two 1-bit codes make a 258-byte match, so 4 x 258 per byte.
constexpr std::uint64_t kMaxExpansion = 1032;

// Codes of up to 9 bits resolve in one look-up; RFC 1951 codes are at most 15 bits.
constexpr int kFastBits = 9;
constexpr int kMaxCodeBits = 15;

// Codes of up to 9 bits resolve in one look-up (length in the low 4 bits, symbol above; 0 = longer or
// no code); longer ones are decoded canonically from the counts and the sorted symbols.
struct HuffmanTable {
    std::array<std::uint16_t, 1 << kFastBits> fast{};
    std::array<std::uint16_t, kMaxCodeBits + 1> counts{};
    std::array<std::uint16_t, 288> symbols{};
};

// Which incomplete code sets a table accepts, as zlib does: the code-length code must be complete; a
// literal/length or distance code may also be a single 1-bit code. An empty set is accepted either way
// (decoding any symbol from it then fails).
enum class CodeSet { mustBeComplete, mayBeSingle };

bool buildHuffmanTable(HuffmanTable& table, const std::uint8_t* lengths, int n, CodeSet set)
{
    table.fast.fill(0);
    table.counts.fill(0);
    int longest = 0;
    for (int s = 0; s < n; ++s) {
        ++table.counts[lengths[s]];
        longest = std::max<int>(longest, lengths[s]);
    }
    table.counts[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
        left = left * 2 - table.counts[len];
        if (left < 0)
            return false; // over-subscribed
    }
    if (longest != 0 && left > 0 && (set == CodeSet::mustBeComplete || longest != 1))
        return false;
    std::array<std::uint16_t, kMaxCodeBits + 2> offsets{};
    for (int len = 1; len <= kMaxCodeBits; ++len)
        offsets[len + 1] = std::uint16_t(offsets[len] + table.counts[len]);
    for (int s = 0; s < n; ++s)
        if (lengths[s] != 0)
            table.symbols[offsets[lengths[s]]++] = std::uint16_t(s);

    // Canonical codes in the sorted order; the short ones fill every slot their reversed bits start.
    unsigned code = 0;
    int index = 0;
    for (int len = 1; len <= kFastBits; ++len) {
        for (int k = 0; k < table.counts[len]; ++k, ++code, ++index) {
            unsigned reversed = 0;
            for (int b = 0; b < len; ++b)
                reversed |= ((code >> b) & 1u) << (len - 1 - b);
            const auto entry = std::uint16_t(len | (table.symbols[std::size_t(index)] << 4));
            for (unsigned slot = reversed; slot < table.fast.size(); slot += 1u << len)
                table.fast[slot] = entry;
        }
        code <<= 1;
    }
    return true;
}

std::uint64_t load64le(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// LSB-first bit reader. Bytes past the end read as zeros; `consumedBits` tells the caller whether the
// stream used any of them.
class InflateBitReader {
public:
    explicit InflateBitReader(std::span<const std::uint8_t> data) : data_(data.data()), size_(data.size()) {}

    // At least 57 bits buffered afterwards.
    void refill()
    {
        if (next_ + 8 <= size_) {
            buffer_ |= load64le(data_ + next_) << count_;
            next_ += std::size_t(63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
            buffer_ |= byte << count_;
            ++next_;
            count_ += 8;
        }
    }
    std::uint32_t peek(int n) const { return std::uint32_t(buffer_ & ((std::uint64_t(1) << n) - 1)); }
    void drop(int n)
    {
        buffer_ >>= n;
        count_ -= n;
    }
    std::uint32_t take(int n)
    {
        const std::uint32_t v = peek(n);
        drop(n);
        return v;
    }
    int buffered() const { return count_; }
    bool overrun() const { return next_ * 8 - std::uint64_t(count_) > std::uint64_t(size_) * 8; }

    // Byte-aligned access for stored blocks: the buffered whole bytes go back to the input.
    std::size_t bytePosition() const { return next_ - std::size_t(count_ / 8); }
    void restartAt(std::size_t position)
    {
        next_ = position;
        buffer_ = 0;
        count_ = 0;
    }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0; // may run past size_: those bytes read as zeros
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

// The next symbol, or -1 when no code matches. The caller keeps at least 15 bits buffered.
int decodeHuffmanSymbol(const HuffmanTable& table, InflateBitReader& bits)
{
    const std::uint16_t entry = table.fast[bits.peek(kFastBits)];
    if (entry != 0) {
        bits.drop(entry & 15);
        return entry >> 4;
    }
    int code = 0;
    int first = 0;
    int index = 0;
    const std::uint32_t window = bits.peek(kMaxCodeBits);
    for (int len = 1; len <= kMaxCodeBits; ++len) {
        code |= int((window >> (len - 1)) & 1u);
        const int count = table.counts[std::size_t(len)];
        if (code - first < count) {
            bits.drop(len);
            return table.symbols[std::size_t(index + code - first)];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// The output, grown by doubling up to the maximum; written through a raw pointer in the hot loop.
class InflateOutput {
public:
    InflateOutput(std::uint64_t reserve, std::uint64_t maxSize) : max_(maxSize) { bytes_.resize(std::size_t(reserve)); }

    std::size_t size() const { return size_; }
    std::uint64_t room() const { return max_ - size_; }
    std::uint8_t* end() { return bytes_.data() + size_; }
    std::size_t spare() const { return bytes_.size() - size_; }

    // Makes space for `count` more bytes; the caller has checked the maximum.
    void ensure(std::size_t count)
    {
        if (spare() >= count)
            return;
        const std::uint64_t wanted = std::max<std::uint64_t>({std::uint64_t(bytes_.size()) * 2, size_ + count, 4096});
        bytes_.resize(std::size_t(std::min<std::uint64_t>(wanted, max_)));
    }
    void advance(std::size_t count) { size_ += count; }
    std::vector<std::uint8_t> finish()
    {
        bytes_.resize(size_);
        return std::move(bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t size_ = 0;
    std::uint64_t max_;
};

bool inflateStored(InflateBitReader& bits, InflateOutput& out)
{
    bits.drop(bits.buffered() % 8);
    bits.refill();
    const std::uint32_t len = bits.take(16);
    const std::uint32_t nlen = bits.take(16);
    if ((len ^ 0xFFFFu) != nlen || len > out.room())
        return false;
    const std::size_t at = bits.bytePosition();
    if (at > bits.size() || bits.size() - at < len)
        return false;
    out.ensure(len);
    if (len != 0)
        std::memcpy(out.end(), bits.data() + at, len);
    out.advance(len);
    bits.restartAt(at + len);
    return true;
}

bool readDynamicTables(InflateBitReader& bits, HuffmanTable& literals, HuffmanTable& distances)
{
    bits.refill();
    const int hlit = int(bits.take(5)) + 257;
    const int hdist = int(bits.take(5)) + 1;
    const int hclen = int(bits.take(4)) + 4;
    // The fields can count 288 and 32 codes, but only 286 and 30 have a meaning.
    if (hlit > 286 || hdist > 30)
        return false;
    std::array<std::uint8_t, 19> codeLengthLengths{};
    for (int i = 0; i < hclen; ++i) {
        bits.refill();
        codeLengthLengths[kCodeLengthOrder[std::size_t(i)]] = std::uint8_t(bits.take(3));
    }
    HuffmanTable codeLengths;
    if (!buildHuffmanTable(codeLengths, codeLengthLengths.data(), 19, CodeSet::mustBeComplete))
        return false;

    std::array<std::uint8_t, 286 + 30> lengths{};
    const int total = hlit + hdist;
    int n = 0;
    while (n < total) {
        bits.refill();
        const int symbol = decodeHuffmanSymbol(codeLengths, bits);
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            lengths[std::size_t(n++)] = std::uint8_t(symbol);
            continue;
        }
        int repeat = 0;
        std::uint8_t value = 0;
        if (symbol == 16) {
            if (n == 0)
                return false;
            value = lengths[std::size_t(n - 1)];
            repeat = 3 + int(bits.take(2));
        } else if (symbol == 17) {
            repeat = 3 + int(bits.take(3));
        } else {
            repeat = 11 + int(bits.take(7));
        }
        if (n + repeat > total)
            return false;
        std::fill_n(lengths.begin() + n, repeat, value);
        n += repeat;
    }
    // A block that cannot end is refused before any of it is decoded.
    if (lengths[256] == 0)
        return false;
    return buildHuffmanTable(literals, lengths.data(), hlit, CodeSet::mayBeSingle)
        && buildHuffmanTable(distances, lengths.data() + hlit, hdist, CodeSet::mayBeSingle);
}

bool inflateCodes(InflateBitReader& bits, InflateOutput& out, const HuffmanTable& literals,
                  const HuffmanTable& distances)
{
    for (;;) {
        // 48 bits cover the longest symbol: a 15-bit length code, 5 extra, a 15-bit distance, 13 extra.
        if (bits.buffered() < 48)
            bits.refill();
        const int symbol = decodeHuffmanSymbol(literals, bits);
        if (symbol < 0 || bits.overrun())
            return false;
        if (symbol < 256) {
            if (out.room() == 0)
                return false;
            out.ensure(1);
            *out.end() = std::uint8_t(symbol);
            out.advance(1);
            continue;
        }
        if (symbol == 256)
            return true;
        if (symbol > 285)
            return false;
        const std::size_t li = std::size_t(symbol - 257);
        const std::size_t length = kLengthBase[li] + bits.take(kLengthExtra[li]);
        const int dsym = decodeHuffmanSymbol(distances, bits);
        if (dsym < 0 || dsym > 29)
            return false;
        const std::size_t distance = kDistanceBase[std::size_t(dsym)] + bits.take(kDistanceExtra[std::size_t(dsym)]);
        if (distance > out.size() || length > out.room())
            return false;
        out.ensure(length);
        std::uint8_t* dst = out.end();
        const std::uint8_t* src = dst - distance;
        if (distance >= 8 && out.spare() >= length + 8) {
            // Eight at a time: with the distance at least 8, every byte read was written before.
            for (std::size_t i = 0; i < length; i += 8)
                std::memcpy(dst + i, src + i, 8);
        } else if (distance == 1) {
            std::memset(dst, *src, length);
        } else {
            for (std::size_t i = 0; i < length; ++i)
                dst[i] = src[i];
        }
        out.advance(length);
    }
}

HuffmanTable makeFixedLiterals()
{
    std::array<std::uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    HuffmanTable table;
    buildHuffmanTable(table, lengths.data(), 288, CodeSet::mustBeComplete);
    return table;
}

HuffmanTable makeFixedDistances()
{
    // 32 codes make the set complete; the two without a meaning are refused where they are decoded.
    std::array<std::uint8_t, 32> lengths{};
    lengths.fill(5);
    HuffmanTable table;
    buildHuffmanTable(table, lengths.data(), 32, CodeSet::mustBeComplete);
    return table;
}

} // namespace

std::optional<std::vector<std::uint8_t>> inflateRaw(std::span<const std::uint8_t> data, std::uint64_t expectedSize,
                                                    std::uint64_t maxSize, std::size_t* consumed)
{
    const std::uint64_t inputLength = data.size();
    std::uint64_t reserve = expectedSize != 0 ? expectedSize : 4 * inputLength;
    reserve = std::min({reserve, maxSize, inputLength * kMaxExpansion + 1024});

    static const HuffmanTable fixedLiterals = makeFixedLiterals();
    static const HuffmanTable fixedDistances = makeFixedDistances();

    InflateBitReader bits(data);
    InflateOutput out(reserve, maxSize);
    HuffmanTable literals;
    HuffmanTable distances;
    for (;;) {
        bits.refill();
        const bool final = bits.take(1) != 0;
        const std::uint32_t type = bits.take(2);
        if (bits.overrun() || type == 3)
            return std::nullopt;
        bool ok = false;
        if (type == 0)
            ok = inflateStored(bits, out);
        else if (type == 1)
            ok = inflateCodes(bits, out, fixedLiterals, fixedDistances);
        else
            ok = readDynamicTables(bits, literals, distances) && inflateCodes(bits, out, literals, distances);
        if (!ok)
            return std::nullopt;
        if (final) {
            if (consumed != nullptr)
                *consumed = bits.bytePosition();
            return out.finish();
        }
    }
}

std::optional<std::vector<std::uint8_t>> zlibDecompress(std::span<const std::uint8_t> stream,
                                                        std::uint64_t expectedSize, std::uint64_t maxSize)
{
    if (stream.size() <= 5)
        return std::nullopt;
    const unsigned cmf = stream[0];
    const unsigned flg = stream[1];
    if ((cmf & 15) != 8 || (flg & 0x20) != 0 || (cmf * 256 + flg) % 31 != 0)
        return std::nullopt;
    // A window above 32 KiB (CINFO > 7) is not one a decoder must hold.
    if ((cmf >> 4) > 7)
        return std::nullopt;
    // The checksum follows the deflate stream, which need not end the buffer.
    std::size_t used = 0;
    auto out = inflateRaw(stream.subspan(2), expectedSize, maxSize, &used);
    if (!out || used > stream.size() - 2 || stream.size() - 2 - used < 4)
        return std::nullopt;
    const std::uint8_t* t = stream.data() + 2 + used;
    const std::uint32_t trailer = std::uint32_t(t[0]) << 24 | std::uint32_t(t[1]) << 16 | std::uint32_t(t[2]) << 8 | t[3];
    if (adler32(*out, 1) != trailer)
        return std::nullopt;
    return out;
}

} // namespace pelorin
