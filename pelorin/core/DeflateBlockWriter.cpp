/*
 * Collects the literals and matches of one Deflate block, then writes it in the cheapest of the
 * three block types. Symbols and their counts feed the Huffman codes, while blockBytes_ holds the
 * same data uncompressed for a stored block. Writing a block clears its symbols, bytes and counts,
 * but the bit buffer carries over, since a block may start in the middle of a byte. Encoded bytes
 * gather in output_ and reach the stream when enough have piled up or on flushOutput. After the
 * last block, finishBits must come before flushOutput, or the last bits stay behind.
 */
#include "pelorin/core/DeflateBlockWriter.h"

#include "pelorin/core/DeflateTables.h"

#include <algorithm>
#include <queue>
#include <utility>

namespace pelorin {

namespace {

constexpr int kEndOfBlock = 256;
constexpr int kFirstLengthSymbol = 257;
using deflate::kMaxMatch;
constexpr int kMaxDistance = int(deflate::kMaxDistance);

// Huffman code lengths are at most 15 bits, code-length codes at most 7 (RFC 1951, 3.2.7).
constexpr int kMaxCodeLength = 15;
constexpr int kMaxCodeLengthCodeLength = 7;
constexpr int kCodeLengthSymbols = 19;

// A stored block holds at most 65535 bytes: LEN is 16 bits.
constexpr std::size_t kMaxStoredChunk = 65535;

// The output is moved to the stream in pieces of at least this size.
constexpr std::size_t kOutputFlushSize = 65536;

// Room for one block of symbols: the encoder ends a block after 16383.
constexpr std::size_t kReservedSymbols = 16384;

using deflate::kCodeLengthOrder;
using deflate::kDistanceBase;
using deflate::kDistanceExtra;
using deflate::kLengthBase;
using deflate::kLengthExtra;

// Entries 3..258: the length code of a match length; entry kDistanceOffset + d: the code of distance d.
constexpr std::size_t kDistanceOffset = kMaxMatch + 1;
using CodeTable = std::array<std::uint8_t, kDistanceOffset + kMaxDistance + 1>;

// Built on first use, then one lookup per code. Lengths 11 and 12 both map to code 8, distances 5
// and 6 both to code 4. Entries 0 to 2 belong to no match length and stay 0, so a length below 3
// would pass for code 0.
const CodeTable& codeTable()
{
    static const CodeTable table = [] {
        CodeTable t{};
        for (int code = 0; code < 29; ++code) {
            const int last = code + 1 < 29 ? kLengthBase[code + 1] - 1 : kMaxMatch;
            for (int length = kLengthBase[code]; length <= last; ++length)
                t[length] = static_cast<std::uint8_t>(code);
        }
        // 258 has a code of its own (28), not the top of code 27's range.
        t[kMaxMatch] = 28;
        for (int code = 0; code < 30; ++code) {
            const int last = kDistanceBase[code] + (1 << kDistanceExtra[code]) - 1;
            for (int distance = kDistanceBase[code]; distance <= last; ++distance)
                t[kDistanceOffset + distance] = static_cast<std::uint8_t>(code);
        }
        return t;
    }();
    return table;
}

int lengthCode(const CodeTable& table, int length) { return table[length]; }
int distanceCode(const CodeTable& table, int distance) { return table[kDistanceOffset + distance]; }

// The fixed code of RFC 1951, 3.2.6.
int fixedLiteralLength(int symbol)
{
    if (symbol < 144)
        return 8;
    if (symbol < 256)
        return 9;
    if (symbol < 280)
        return 7;
    return 8;
}

struct FixedCodes {
    std::array<std::uint8_t, 288> literalLengths{};
    std::array<std::uint16_t, 288> literalCodes{};
    std::array<std::uint8_t, 30> distanceLengths{};
    std::array<std::uint16_t, 30> distanceCodes{};
};

const FixedCodes& fixedCodes()
{
    static const FixedCodes codes = [] {
        FixedCodes c;
        // Symbols 286 and 287 never occur in data but must take part, since canonical codes depend
        // on how many codes each length has. The 24 codes of 7 bits make the 8-bit ones start at
        // 48, and 152 of those make the 9-bit ones start at (48 + 152) * 2 = 400. Without the two
        // symbols that start would be 396.
        for (int s = 0; s < 288; ++s)
            c.literalLengths[s] = static_cast<std::uint8_t>(fixedLiteralLength(s));
        c.distanceLengths.fill(5);
        assignCanonicalCodes(c.literalLengths.data(), 288, c.literalCodes.data());
        assignCanonicalCodes(c.distanceLengths.data(), 30, c.distanceCodes.data());
        return c;
    }();
    return codes;
}

// One item of the run-length coded code lengths: a symbol 0..18 and, for 16..18, its repeat field.
struct LengthItem {
    std::uint8_t symbol;
    std::uint8_t repeat;
};

// Measures each run of equal lengths and covers it with repeat symbols: 18 for 11 to 138 zeros, 17
// for 3 to 10 zeros, 16 for 3 to 6 more of the previous length. What is too short for a repeat is
// written out: 140 zeros become one 18 with field 127 and two plain zeros.
std::vector<LengthItem> runLengthItems(const std::uint8_t* lengths, int n)
{
    std::vector<LengthItem> items;
    int i = 0;
    while (i < n) {
        const std::uint8_t v = lengths[i];
        int r = 1;
        while (i + r < n && lengths[i + r] == v)
            ++r;
        if (v == 0 && r >= 3) {
            i += r;
            while (r >= 11) {
                const int count = std::min(r, 138);
                items.push_back({18, static_cast<std::uint8_t>(count - 11)});
                r -= count;
            }
            if (r >= 3)
                items.push_back({17, static_cast<std::uint8_t>(r - 3)});
            else
                for (; r > 0; --r)
                    items.push_back({0, 0});
        } else if (v != 0 && r >= 4) {
            i += r;
            items.push_back({v, 0});
            --r;
            while (r >= 3) {
                const int count = std::min(r, 6);
                items.push_back({16, static_cast<std::uint8_t>(count - 3)});
                r -= count;
            }
            for (; r > 0; --r)
                items.push_back({v, 0});
        } else {
            items.push_back({v, 0});
            ++i;
        }
    }
    return items;
}

// Wide enough for the largest field of each: 6 - 3 = 3, 10 - 3 = 7 and 138 - 11 = 127.
int repeatBits(int symbol) { return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0; }

// Gives the zero-count symbols of a tree that has fewer than two used ones a dummy count, so that every
// tree is a complete code of at least two symbols.
void addDummyCounts(std::uint32_t* counts, int n)
{
    const int used = static_cast<int>(std::count_if(counts, counts + n, [](std::uint32_t c) { return c != 0; }));
    if (used >= 2)
        return;
    if (counts[0] == 0)
        counts[0] = 1;
    else
        counts[1] = 1;
}

} // namespace

DeflateBlockWriter::DeflateBlockWriter()
{
    symbols_.reserve(kReservedSymbols);
}

void DeflateBlockWriter::addLiteral(std::uint8_t byte)
{
    // Distance 0 marks a literal, as real distances start at 1.
    symbols_.push_back({byte, 0});
    blockBytes_.push_back(byte);
    ++literalCounts_[byte];
}

// Records the match but not the bytes it stands for. The caller must pass those to addBlockBytes,
// or a stored block would lack them and the size comparison would be wrong.
void DeflateBlockWriter::addMatch(int length, int distance)
{
    const CodeTable& table = codeTable();
    symbols_.push_back({static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)});
    ++literalCounts_[kFirstLengthSymbol + lengthCode(table, length)];
    ++distanceCounts_[distanceCode(table, distance)];
}

void DeflateBlockWriter::addBlockBytes(const std::uint8_t* bytes, std::size_t count)
{
    blockBytes_.insert(blockBytes_.end(), bytes, bytes + count);
}

// Moves the whole bytes out, lowest bits first, and leaves at most seven bits waiting. The local
// buffer takes eight bytes, so bitCount_ must be below 72 on entry.
void DeflateBlockWriter::drainBits()
{
    std::uint8_t bytes[8];
    int n = 0;
    while (bitCount_ >= 8) {
        bytes[n++] = static_cast<std::uint8_t>(bitBuffer_);
        bitBuffer_ >>= 8;
        bitCount_ -= 8;
    }
    output_.insert(output_.end(), bytes, bytes + n);
}

// Fills the last byte up with zero bits, so that whatever comes next starts on a byte boundary.
void DeflateBlockWriter::finishBits()
{
    drainBits();
    if (bitCount_ > 0) {
        output_.push_back(static_cast<std::uint8_t>(bitBuffer_));
        bitBuffer_ = 0;
        bitCount_ = 0;
    }
}

// Cuts the bytes into chunks that fit a 16-bit length; 70000 bytes become 65535 and 4465, and just
// the last chunk can carry the final bit. The loop tests at its end, so an empty block still gets
// a header with length 0.
void DeflateBlockWriter::writeStoredBlocks(bool final)
{
    std::size_t offset = 0;
    do {
        const std::size_t chunk = std::min(kMaxStoredChunk, blockBytes_.size() - offset);
        const bool last = offset + chunk == blockBytes_.size();
        putBits(final && last ? 1 : 0, 1);
        putBits(0, 2);
        // The length fields start on a byte boundary and go straight into output_, so the waiting
        // bits must be there first.
        finishBits();
        const auto length = static_cast<std::uint16_t>(chunk);
        // The format repeats the length with its bits inverted: 5 is followed by 0xFFFA.
        const auto inverse = static_cast<std::uint16_t>(length ^ 0xFFFF);
        const std::uint8_t header[4] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                        static_cast<std::uint8_t>(inverse), static_cast<std::uint8_t>(inverse >> 8)};
        output_.insert(output_.end(), header, header + 4);
        output_.insert(output_.end(), blockBytes_.begin() + static_cast<std::ptrdiff_t>(offset),
                       blockBytes_.begin() + static_cast<std::ptrdiff_t>(offset + chunk));
        offset += chunk;
    } while (offset < blockBytes_.size());
}

bool DeflateBlockWriter::writeBlock(bool final, bool storedOnly, OutputStream& out)
{
    if (storedOnly)
        writeStoredBlocks(final);
    else
        writeBlockOfSymbols(final);
    // Cleared before the flush, so the next block starts empty even if the stream fails.
    clearBlock();
    if (output_.size() >= kOutputFlushSize)
        return flushOutput(out);
    // The output is still in memory, so true says nothing yet about the stream accepting it.
    return true;
}

// Drops the output even when the write fails, so a failed flush cannot be repeated. Bits that do
// not fill a byte are not part of output_ and stay in the bit buffer.
bool DeflateBlockWriter::flushOutput(OutputStream& out)
{
    const bool ok = out.write(output_.data(), output_.size());
    output_.clear();
    return ok;
}

void DeflateBlockWriter::clearBlock()
{
    symbols_.clear();
    blockBytes_.clear();
    literalCounts_.fill(0);
    distanceCounts_.fill(0);
}

// Estimates the block as dynamic, fixed and stored, and writes the cheapest; ties go to stored, then fixed.
void DeflateBlockWriter::writeBlockOfSymbols(bool final)
{
    // Every coded block ends with this symbol once, so it needs a code length and must be in the
    // counts before they are copied and priced.
    literalCounts_[kEndOfBlock] = 1;

    // Copies, because the dummy counts must shape the trees without adding to the sizes worked out
    // below.
    std::array<std::uint32_t, kLiteralLengthSymbols> literalWork = literalCounts_;
    std::array<std::uint32_t, kDistanceCodes> distanceWork = distanceCounts_;
    addDummyCounts(literalWork.data(), kLiteralLengthSymbols);
    addDummyCounts(distanceWork.data(), kDistanceCodes);

    std::array<std::uint8_t, kLiteralLengthSymbols + kDistanceCodes> lengths{};
    std::uint8_t* literalLengths = lengths.data();
    std::uint8_t* distanceLengths = lengths.data() + kLiteralLengthSymbols;
    buildCodeLengths(literalWork.data(), kLiteralLengthSymbols, kMaxCodeLength, literalLengths);
    buildCodeLengths(distanceWork.data(), kDistanceCodes, kMaxCodeLength, distanceLengths);

    // Trailing zero lengths need not be sent. The header field holds hlit - 257, so the list never
    // shrinks past the end-of-block symbol.
    int hlit = kLiteralLengthSymbols;
    while (hlit > 257 && literalLengths[hlit - 1] == 0)
        --hlit;
    int hdist = kDistanceCodes;
    while (hdist > 1 && distanceLengths[hdist - 1] == 0)
        --hdist;

    // The two length lists are coded as one sequence.
    std::array<std::uint8_t, kLiteralLengthSymbols + kDistanceCodes> sequence{};
    std::copy(literalLengths, literalLengths + hlit, sequence.begin());
    // Placed right behind the hlit lengths kept, not at its old offset, so a run may cross from
    // one list into the other.
    std::copy(distanceLengths, distanceLengths + hdist, sequence.begin() + hlit);
    const std::vector<LengthItem> items = runLengthItems(sequence.data(), hlit + hdist);

    std::array<std::uint32_t, kCodeLengthSymbols> itemCounts{};
    for (const LengthItem& item : items)
        ++itemCounts[item.symbol];
    addDummyCounts(itemCounts.data(), kCodeLengthSymbols);
    std::array<std::uint8_t, kCodeLengthSymbols> itemLengths{};
    buildCodeLengths(itemCounts.data(), kCodeLengthSymbols, kMaxCodeLengthCodeLength, itemLengths.data());
    // The lengths go out in the order of kCodeLengthOrder, so zeros are trimmed from the end of
    // that order, not from symbol 18 down. At least four are sent, as the field holds hclen - 4.
    int hclen = kCodeLengthSymbols;
    while (hclen > 4 && itemLengths[kCodeLengthOrder[hclen - 1]] == 0)
        --hclen;

    // Sizes in bits, from the real counts.
    std::uint64_t extra = 0;
    // The extra bits cost the same in a fixed and a dynamic block, so they are summed once for
    // both.
    for (int code = 0; code < 29; ++code)
        extra += static_cast<std::uint64_t>(literalCounts_[kFirstLengthSymbol + code]) * kLengthExtra[code];
    for (int code = 0; code < kDistanceCodes; ++code)
        extra += static_cast<std::uint64_t>(distanceCounts_[code]) * kDistanceExtra[code];
    // Three bits of block header, 14 for the 5, 5 and 4 bit count fields, and three for each
    // code-length length sent.
    std::uint64_t dynamicBits = 3 + extra + 14 + 3 * static_cast<std::uint64_t>(hclen);
    std::uint64_t fixedBits = 3 + extra;
    for (int s = 0; s < kLiteralLengthSymbols; ++s) {
        dynamicBits += static_cast<std::uint64_t>(literalCounts_[s]) * literalLengths[s];
        fixedBits += static_cast<std::uint64_t>(literalCounts_[s]) * static_cast<std::uint64_t>(fixedLiteralLength(s));
    }
    for (int code = 0; code < kDistanceCodes; ++code) {
        dynamicBits += static_cast<std::uint64_t>(distanceCounts_[code]) * distanceLengths[code];
        fixedBits += 5 * static_cast<std::uint64_t>(distanceCounts_[code]);
    }
    for (const LengthItem& item : items)
        dynamicBits += itemLengths[item.symbol] + static_cast<std::uint64_t>(repeatBits(item.symbol));
    const std::uint64_t n = blockBytes_.size();
    // For each chunk three header bits, up to seven bits of padding and 32 bits of length fields,
    // 42 at most. Ten bytes are priced at 42 + 80 = 122 bits. An empty block still needs one
    // chunk.
    const std::uint64_t storedBits = 42 * std::max<std::uint64_t>(1, (n + kMaxStoredChunk - 1) / kMaxStoredChunk) + 8 * n;

    if (storedBits <= dynamicBits && storedBits <= fixedBits) {
        writeStoredBlocks(final);
        return;
    }
    const bool dynamic = dynamicBits < fixedBits;

    std::array<std::uint16_t, 288> dynamicLiteralCodes{};
    std::array<std::uint16_t, kDistanceCodes> dynamicDistanceCodes{};
    // These four point at the dynamic code and are turned to the fixed one below, so that one loop
    // writes the symbols for both.
    const std::uint8_t* litLen = literalLengths;
    const std::uint8_t* distLen = distanceLengths;
    const std::uint16_t* litCode = dynamicLiteralCodes.data();
    const std::uint16_t* distCode = dynamicDistanceCodes.data();

    putBits(final ? 1 : 0, 1);
    if (dynamic) {
        putBits(2, 2);
        assignCanonicalCodes(literalLengths, kLiteralLengthSymbols, dynamicLiteralCodes.data());
        assignCanonicalCodes(distanceLengths, kDistanceCodes, dynamicDistanceCodes.data());
        std::array<std::uint16_t, kCodeLengthSymbols> itemCodes{};
        assignCanonicalCodes(itemLengths.data(), kCodeLengthSymbols, itemCodes.data());
        // The decoder rebuilds the codes from what follows, in this order: the three counts, the
        // lengths of the code-length code, then the items written in that code.
        putBits(static_cast<std::uint32_t>(hlit - 257), 5);
        putBits(static_cast<std::uint32_t>(hdist - 1), 5);
        putBits(static_cast<std::uint32_t>(hclen - 4), 4);
        for (int i = 0; i < hclen; ++i)
            putBits(itemLengths[kCodeLengthOrder[i]], 3);
        for (const LengthItem& item : items) {
            putBits(itemCodes[item.symbol], itemLengths[item.symbol]);
            if (item.symbol >= 16)
                putBits(item.repeat, repeatBits(item.symbol));
        }
    } else {
        putBits(1, 2);
        const FixedCodes& fixed = fixedCodes();
        litLen = fixed.literalLengths.data();
        distLen = fixed.distanceLengths.data();
        litCode = fixed.literalCodes.data();
        distCode = fixed.distanceCodes.data();
    }

    const CodeTable& table = codeTable();
    for (const Symbol& symbol : symbols_) {
        if (symbol.distance == 0) {
            putBits(litCode[symbol.value], litLen[symbol.value]);
            continue;
        }
        // Length 12 at distance 6 goes out as symbol 265 with extra bit 12 - 11 = 1, then distance
        // code 4 with extra bit 6 - 5 = 1. The decoder expects this order.
        const int lcode = lengthCode(table, symbol.value);
        const int lsym = kFirstLengthSymbol + lcode;
        putBits(litCode[lsym], litLen[lsym]);
        putBits(static_cast<std::uint32_t>(symbol.value - kLengthBase[lcode]), kLengthExtra[lcode]);
        const int dcode = distanceCode(table, symbol.distance);
        putBits(distCode[dcode], distLen[dcode]);
        putBits(static_cast<std::uint32_t>(symbol.distance - kDistanceBase[dcode]), kDistanceExtra[dcode]);
    }
    putBits(litCode[kEndOfBlock], litLen[kEndOfBlock]);
    // Up to seven bits stay behind, and the next block continues in the same byte.
    drainBits();
}

// Builds a Huffman tree from the counts and takes each symbol's depth as its code length, then
// adjusts the lengths to fit the limit. Symbols with count 0 get length 0. A single used symbol
// gets length 1, since its depth in a tree of one node would be 0, which means unused.
void buildCodeLengths(const std::uint32_t* counts, int n, int limit, std::uint8_t* lengths)
{
    std::fill(lengths, lengths + n, std::uint8_t{0});
    std::vector<int> used;
    for (int s = 0; s < n; ++s)
        if (counts[s] != 0)
            used.push_back(s);
    if (used.empty())
        return;
    if (used.size() == 1) {
        lengths[used[0]] = 1;
        return;
    }

    // Leaves first, in symbol order, then inner nodes as they are made.
    struct Node {
        int symbol; // -1 for an inner node
        int first;
        int second;
    };
    std::vector<Node> nodes;
    using Entry = std::pair<std::uint64_t, int>; // weight, node index
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (const int s : used) {
        queue.push({counts[s], static_cast<int>(nodes.size())});
        nodes.push_back({s, -1, -1});
    }
    // Joins the two lightest nodes until one is left. Counts 1, 1, 2, 4 join to 2, then 4, then 8,
    // and give the lengths 3, 3, 2, 1. Equal weights go by node index, so the result depends on
    // the counts alone.
    while (queue.size() >= 2) {
        const Entry a = queue.top();
        queue.pop();
        const Entry b = queue.top();
        queue.pop();
        queue.push({a.first + b.first, static_cast<int>(nodes.size())});
        nodes.push_back({-1, a.second, b.second});
    }
    // The one node left is the root; its depth is 0 and each step down adds one.
    std::vector<std::pair<int, int>> stack = {{queue.top().second, 0}};
    while (!stack.empty()) {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        const Node& node = nodes[static_cast<std::size_t>(index)];
        if (node.symbol >= 0) {
            lengths[node.symbol] = static_cast<std::uint8_t>(std::min(depth, 255));
        } else {
            stack.push_back({node.first, depth + 1});
            stack.push_back({node.second, depth + 1});
        }
    }

    // Cut to the limit, then mend the Kraft sum: over-full by lengthening, under-full by shortening.
    std::int64_t sum = 0;
    // A code of length L takes 2^(limit - L) of the 2^limit places, and a complete code fills them
    // exactly. With limit 7, a code of two bits takes 32 of 128.
    const std::int64_t full = std::int64_t{1} << limit;
    for (const int s : used) {
        lengths[s] = static_cast<std::uint8_t>(std::min<int>(lengths[s], limit));
        sum += std::int64_t{1} << (limit - lengths[s]);
    }
    // Counts 1, 1, 2, 4 with limit 2 are cut to 2, 2, 2, 1, which takes 5 of 4 places. Lengthening
    // the last to 2 brings the sum to 4.
    while (sum > full) {
        int best = -1;
        for (const int s : used) {
            if (lengths[s] >= limit)
                continue;
            // The longest code below the limit frees the fewest places, and among equals the
            // rarest symbol costs the fewest extra bits.
            if (best < 0 || lengths[s] > lengths[best] || (lengths[s] == lengths[best] && counts[s] < counts[best]))
                best = s;
        }
        if (best < 0)
            break;
        ++lengths[best];
        // One more bit halves the code's share, so what is freed equals the share at the new
        // length.
        sum -= std::int64_t{1} << (limit - lengths[best]);
    }
    while (sum < full) {
        int best = -1;
        for (const int s : used) {
            // Dropping a bit doubles the share, so there must be room for as much again. A length
            // of 1 cannot shrink, as 0 means unused.
            if (lengths[s] < 2 || full - sum < (std::int64_t{1} << (limit - lengths[s])))
                continue;
            if (best < 0 || lengths[s] > lengths[best] || (lengths[s] == lengths[best] && counts[s] > counts[best]))
                best = s;
        }
        if (best < 0)
            break;
        // Uses the old length, so it must come before the decrement.
        sum += std::int64_t{1} << (limit - lengths[best]);
        --lengths[best];
    }
}

// Gives codes of one length consecutive values in symbol order, shorter lengths first, as the
// decoder will do from the lengths alone. Lengths 2, 1, 3, 3 give 10, 0, 110 and 111 in binary.
void assignCanonicalCodes(const std::uint8_t* lengths, int n, std::uint16_t* codes)
{
    std::array<int, kMaxCodeLength + 2> lengthCount{};
    for (int s = 0; s < n; ++s)
        if (lengths[s] > 0 && lengths[s] <= kMaxCodeLength)
            ++lengthCount[lengths[s]];
    std::array<int, kMaxCodeLength + 2> next{};
    int code = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        next[length] = code;
        // The first code of the next length follows the last one of this length, with a zero bit
        // added: one code of length 1 makes length 2 start at 2.
        code = (code + lengthCount[length]) << 1;
    }
    for (int s = 0; s < n; ++s) {
        const int length = lengths[s];
        // An unused symbol gets code 0, which looks like a real code; its length of 0 tells them
        // apart.
        if (length == 0 || length > kMaxCodeLength) {
            codes[s] = 0;
            continue;
        }
        const int value = next[length]++;
        int reversed = 0;
        // Huffman codes are sent from their top bit while the bit buffer is emptied from its
        // lowest, so the code is stored reversed: 110 becomes 011.
        for (int bit = 0; bit < length; ++bit)
            reversed |= ((value >> bit) & 1) << (length - 1 - bit);
        codes[s] = static_cast<std::uint16_t>(reversed);
    }
}

} // namespace pelorin
