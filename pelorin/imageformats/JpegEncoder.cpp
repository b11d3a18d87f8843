/*
 * Turns a picture into a complete baseline JPEG in memory: tables and headers first, then a single
 * scan that holds all the coded blocks. encodeImage scales the quantisation tables by quality,
 * writes them with the Huffman tables, and derives its code words from the same count and symbol
 * arrays, so header and data agree. Pixels are converted one MCU row at a time into float planes,
 * from which encodeBlock transforms, quantises and codes 8x8 blocks through a bit writer. The
 * writer appends to the same vector as the headers, so it is created after them and flushed before
 * the end marker. The DC predictors and the bit writer carry state from block to block, which
 * makes block order part of the format.
 */
#include "pelorin/imageformats/JpegFormat.h"

#include "pelorin/imageformats/JpegKernels.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iterator>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelorin {

namespace {

// Both quantisation tables are in row order, not zig-zag order, and are the steps used at quality
// 50, where the scale is 100 percent.
const std::uint8_t kLuminanceQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
};

const std::uint8_t kChrominanceQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};

// In a counts array, entry i is the number of codes that are i + 1 bits long, and the symbols
// follow in order of code length. The counts must add up to the number of symbols: here 1 + 5 + 6
// x 1 = 12.
const std::uint8_t kDcLuminanceCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const std::uint8_t kDcChrominanceCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const std::uint8_t kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

const std::uint8_t kAcLuminanceCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
// An AC symbol holds the run of zeros before a coefficient in its high four bits and the bit
// length of the value in its low four. 0x00 ends a block and 0xf0 stands for sixteen zeros.
const std::uint8_t kAcLuminanceSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

const std::uint8_t kAcChrominanceCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const std::uint8_t kAcChrominanceSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

struct HuffmanCode {
    std::uint16_t code = 0;
    std::uint8_t length = 0;
};
using HuffmanCodes = std::array<HuffmanCode, 256>;

// Assigns code words the way a decoder rebuilds them from the counts: consecutive within a length,
// doubled when the length grows. With the DC luminance counts, symbol 0 gets 00, symbols 1 to 5
// get 010 to 110, and symbol 6 gets 1110. A symbol that is not listed keeps length 0.
HuffmanCodes buildHuffmanCodes(const std::uint8_t* counts, const std::uint8_t* symbols)
{
    HuffmanCodes codes{};
    int code = 0, k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length - 1]; ++i)
            codes[symbols[k++]] = {std::uint16_t(code++), std::uint8_t(length)};
        code *= 2;
    }
    return codes;
}

// Bits gather in a 64-bit word and leave four bytes at a time; the bytes go straight into the output, which
// the caller keeps large enough (ensureRoom) for what one MCU can produce.
class JpegBitWriter {
public:
    explicit JpegBitWriter(std::vector<std::uint8_t>& output) : out(output), used(output.size()) {}

    // The vector's size is capacity here and `used` is the real end of the data. Growing to at
    // least twice the size keeps the number of copies low. Nothing else may append to the vector
    // until flush has trimmed it.
    void ensureRoom(std::size_t bytes)
    {
        if (out.size() - used < bytes)
            out.resize(std::max(out.size() * 2, used + bytes));
    }
    // n is at most 32.
    void putBits(std::uint32_t value, int n)
    {
        // Fewer than 32 bits are pending on entry, so 32 more still fit in the 64-bit word. The
        // mask is computed in 64 bits because a 32-bit shift by 32 would be undefined. Bits
        // already written remain above `count` and are dropped by the later narrowing casts.
        accumulator = (accumulator << n) | (value & std::uint32_t((std::uint64_t(1) << n) - 1));
        count += n;
        if (count >= 32) {
            count -= 32;
            const auto word = std::uint32_t(accumulator >> count);
            const std::uint32_t inverted = ~word;
            // Tests whether the word contains an FF byte, by looking for a zero byte in its
            // inverse. For 0x12FF3456 the inverse is 0xED00CBA9 and the expression gives
            // 0x00800000, so the slow branch is taken.
            if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
                std::uint8_t* p = out.data() + used;
                p[0] = std::uint8_t(word >> 24);
                p[1] = std::uint8_t(word >> 16);
                p[2] = std::uint8_t(word >> 8);
                p[3] = std::uint8_t(word);
                used += 4;
            } else {
                for (int shift = 24; shift >= 0; shift -= 8)
                    put(std::uint8_t(word >> shift));
            }
        }
    }
    // The last partial byte is completed with 1 bits.
    void flush()
    {
        // At most 31 bits are pending, so this writes up to four bytes, or eight with stuffing.
        // They use the room left from the last ensureRoom call.
        while (count >= 8) {
            count -= 8;
            put(std::uint8_t(accumulator >> count));
        }
        // With the three bits 101 pending, the byte becomes 10111111.
        if (count > 0)
            put(std::uint8_t((accumulator << (8 - count)) | ((1u << (8 - count)) - 1)));
        count = 0;
        // Cuts off the unused room, so that whatever is appended next directly follows the coded
        // data.
        out.resize(used);
    }

private:
    // In coded data an FF must be followed by 00, or a decoder would take it for the start of a
    // marker. One call can therefore use two bytes of the reserved room.
    void put(std::uint8_t b)
    {
        out[used++] = b;
        if (b == 0xFF)
            out[used++] = 0;
    }
    std::vector<std::uint8_t>& out;
    std::size_t used;
    std::uint64_t accumulator = 0;
    int count = 0;
};

// The segment length 0x43 is 67: two bytes for itself, one for the table id and 64 entries. The id
// byte's high four bits are 0, which means 8-bit entries. The table is passed in row order and
// reordered here.
void writeQuantTableSegment(std::vector<std::uint8_t>& out, int id, const std::uint8_t* table)
{
    out.insert(out.end(), {0xFF, 0xDB, 0x00, 0x43, std::uint8_t(id)});
    for (int k = 0; k < 64; ++k)
        out.push_back(table[jpeg::zigzag[std::size_t(k)]]);
}

void writeHuffmanTableSegment(std::vector<std::uint8_t>& out, int tableClass, int id, const std::uint8_t* counts,
                              const std::uint8_t* symbols, int symbolCount)
{
    // Two length bytes, one class and id byte and 16 counts make 19, so a DC table gives 31 and an
    // AC table 181. Class 0 is DC and 1 is AC.
    const int length = 19 + symbolCount;
    out.insert(out.end(), {0xFF, 0xC4, std::uint8_t(length >> 8), std::uint8_t(length), std::uint8_t(tableClass * 16 + id)});
    out.insert(out.end(), counts, counts + 16);
    out.insert(out.end(), symbols, symbols + symbolCount);
}

// Zero gives 0, because countl_zero of 0 is 32; 5 gives 3.
int bitLength(int magnitude) { return 32 - std::countl_zero(std::uint32_t(magnitude)); }

// For block row v and the non-zero columns of it as a byte: those positions as bits in zig-zag order.
struct ZigzagBits {
    std::uint64_t rows[8][256];
};

// Built on first use; initialisation of a function-local static is thread-safe, so concurrent
// encodes can share the table.
const ZigzagBits& zigzagBits()
{
    static const ZigzagBits table = [] {
        ZigzagBits t{};
        int position[64] = {};
        // Inverts the zig-zag table, giving the scan position for a row-order index. Index 8, the
        // first column of row 1, is at position 2, so rows[1][1] becomes 4.
        for (int k = 0; k < 64; ++k)
            position[jpeg::zigzag[std::size_t(k)]] = k;
        for (int v = 0; v < 8; ++v)
            for (int bits = 0; bits < 256; ++bits)
                for (int u = 0; u < 8; ++u)
                    if ((bits >> u) & 1)
                        t.rows[v][bits] |= std::uint64_t(1) << position[v * 8 + u];
        return t;
    }();
    return table;
}

// Codes one block: the DC term as a difference from `predictor`, then the AC terms as pairs of
// zero run and value. `predictor` is updated for the next block, so a component's blocks must be
// passed in the order a decoder reads them.
void encodeBlock(const float* samples, std::size_t stride, const float* reciprocals, int& predictor, const HuffmanCodes& dc,
                 const HuffmanCodes& ac, JpegBitWriter& writer)
{
    // The aligned SSE2 loads below require 16-byte alignment.
    alignas(16) std::int16_t q[64];
    jpeg::forwardTransform(samples, stride, reciprocals, q);
    // Sends a code and its value bits in one call. A negative value is sent as the low bits of
    // value - 1, so its top bit is 0: with size 2, 3 becomes 11 and -3 becomes 00. The decoder's
    // receiveExtend reverses this.
    const auto writeValue = [&](const HuffmanCode& code, int value, int size) {
        const std::uint32_t bits = std::uint32_t(value < 0 ? value - 1 : value) & ((1u << size) - 1);
        writer.putBits((std::uint32_t(code.code) << size) | bits, code.length + size);
    };
    const int diff = q[0] - predictor;
    predictor = q[0];
    const int category = bitLength(std::abs(diff));
    writeValue(dc[std::size_t(category)], diff, category);
    // The non-zero AC terms as bits in zig-zag order, so that runs of zeros are counted instead of walked
    // and the block is never reordered as a whole.
    const ZigzagBits& zz = zigzagBits();
    std::uint64_t nonZero = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int v = 0; v < 8; v += 2) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(q + 8 * v));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(q + 8 * v + 8));
        // The comparison sets a 16-bit lane to all ones where a coefficient is zero, and packing
        // narrows the lanes to bytes of FF or 00. The mask then has one bit per coefficient, row v
        // in the low byte and row v + 1 in the high byte, and is inverted to mark the non-zero
        // ones.
        const int zeros = _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero)));
        nonZero |= zz.rows[v][std::uint8_t(~zeros)] | zz.rows[v + 1][std::uint8_t(~zeros >> 8)];
    }
#else
    for (int v = 0; v < 8; ++v) {
        int bits = 0;
        for (int u = 0; u < 8; ++u)
            bits |= int(q[v * 8 + u] != 0) << u;
        nonZero |= zz.rows[v][bits];
    }
#endif
    // Bit 0 is the DC term, which has already been coded.
    nonZero &= ~std::uint64_t(1);
    int last = 0;
    while (nonZero != 0) {
        const int k = std::countr_zero(nonZero);
        nonZero &= nonZero - 1;
        int run = k - last - 1;
        // A symbol can express a run of at most 15, so longer ones are broken up: a run of 35
        // sends 0xF0 twice and leaves 3.
        for (; run > 15; run -= 16)
            writer.putBits(ac[0xF0].code, ac[0xF0].length);
        const int value = q[jpeg::zigzag[std::size_t(k)]];
        const int size = bitLength(std::abs(value));
        writeValue(ac[std::size_t(run * 16 + size)], value, size);
        last = k;
    }
    // The end-of-block code is left out when position 63 was coded, since a decoder stops there by
    // itself and would read the code as part of the next block.
    if (last != 63)
        writer.putBits(ac[0].code, ac[0].length);
}

// Adding 50 rounds to nearest. The lower bound of 1 keeps the reciprocals taken in encodeImage
// finite, and the upper bound keeps entries within a byte. At scale 50 a step of 16 becomes 8; at
// scale 0 it becomes 1.
void scaleTable(const std::uint8_t* base, int scale, std::uint8_t* out)
{
    for (int i = 0; i < 64; ++i)
        out[i] = std::uint8_t(std::clamp((base[i] * scale + 50) / 100, 1, 255));
}

} // namespace

std::vector<std::uint8_t> JpegFormat::encodeImage(const Image& image) const
{
    std::vector<std::uint8_t> out;
    // The frame header holds 16-bit sizes; a larger picture cannot be written.
    if (!image.isValid() || image.getWidth() > 65535 || image.getHeight() > 65535)
        return out;
    const int width = image.getWidth(), height = image.getHeight();
    const bool grey = image.getFormat() == Image::SingleChannel;
    // A factor of 2 halves chroma in both directions, so an MCU covers 16x16 pixels with four luma
    // blocks; otherwise it covers 8x8.
    const int factor = !grey && subsampleChroma ? 2 : 1;

    const int q = std::clamp(quality, 1, 100);
    // Both formulas meet at 100 for quality 50. Quality 25 gives 200, which doubles the steps, and
    // quality 100 gives 0, which makes every step 1.
    const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
    std::uint8_t lumaTable[64], chromaTable[64];
    scaleTable(kLuminanceQuant, scale, lumaTable);
    scaleTable(kChrominanceQuant, scale, chromaTable);

    // Assigned, not inserted: GCC 12 at -O3 reads an insert into the empty vector as an overflow (-Werror).
    static constexpr std::uint8_t kStart[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                              0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    out.assign(std::begin(kStart), std::end(kStart));
    writeQuantTableSegment(out, 0, lumaTable);
    if (!grey)
        writeQuantTableSegment(out, 1, chromaTable);
    const auto hi = [](int v) { return std::uint8_t(v >> 8); };
    const auto lo = [](int v) { return std::uint8_t(v); };
    // The segment length is 8 plus 3 per component: 11 for grey, 17 for colour. Component 1 uses
    // quantisation table 0, and components 2 and 3 use table 1. The sampling byte 0x22 declares
    // two luma blocks each way per MCU and has to match `factor`.
    if (grey)
        out.insert(out.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08, hi(height), lo(height), hi(width), lo(width), 0x01, 0x01,
                               0x11, 0x00});
    else
        out.insert(out.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08, hi(height), lo(height), hi(width), lo(width), 0x03, 0x01,
                               std::uint8_t(factor == 2 ? 0x22 : 0x11), 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
    writeHuffmanTableSegment(out, 0, 0, kDcLuminanceCounts, kDcSymbols, 12);
    writeHuffmanTableSegment(out, 1, 0, kAcLuminanceCounts, kAcLuminanceSymbols, 162);
    if (!grey) {
        writeHuffmanTableSegment(out, 0, 1, kDcChrominanceCounts, kDcSymbols, 12);
        writeHuffmanTableSegment(out, 1, 1, kAcChrominanceCounts, kAcChrominanceSymbols, 162);
        out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
    } else {
        out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    }

    const HuffmanCodes dcLuma = buildHuffmanCodes(kDcLuminanceCounts, kDcSymbols);
    const HuffmanCodes acLuma = buildHuffmanCodes(kAcLuminanceCounts, kAcLuminanceSymbols);
    const HuffmanCodes dcChroma = buildHuffmanCodes(kDcChrominanceCounts, kDcSymbols);
    const HuffmanCodes acChroma = buildHuffmanCodes(kAcChrominanceCounts, kAcChrominanceSymbols);
    // The writer takes the vector's current size as its starting point, so the headers must be
    // complete by now.
    JpegBitWriter writer(out);
    int predictors[3] = {};
    // Quantisation multiplies by the reciprocal, which is far quicker than dividing and differs from it only
    // where a value lies within rounding error of a half.
    alignas(32) float lumaQuant[64], chromaQuant[64];
    for (int n = 0; n < 64; ++n) {
        lumaQuant[n] = 1.0f / float(lumaTable[n]);
        chromaQuant[n] = 1.0f / float(chromaTable[n]);
    }

    // One MCU row at a time: its rows converted to Y, Cb and Cr, padded out to whole MCUs by repeating the
    // last column and row, so that block extraction reads plain arrays.
    // Read-only: the picture may be on screen or shared with other encodes, so its version must not move.
    const BitmapData bd = image.getBitmapData();
    const int mcu = 8 * factor;
    // Rounds up to whole MCUs: a width of 100 with 16-pixel MCUs gives 7 of them and a padded
    // width of 112.
    const int mcusPerRow = (width + mcu - 1) / mcu;
    const std::size_t padded = std::size_t(mcusPerRow) * std::size_t(mcu);
    const int planeCount = grey ? 1 : 3;
    std::vector<float> strip[3], rgb[3];
    for (int i = 0; i < planeCount; ++i) {
        strip[i].resize(padded * std::size_t(mcu));
        rgb[i].resize(std::size_t(width));
    }
    std::vector<float> chroma[2];
    if (factor == 2)
        for (std::vector<float>& c : chroma)
            c.resize(padded / 2 * 8);
    for (int y0 = 0; y0 < height; y0 += mcu) {
        for (int r = 0; r < mcu; ++r) {
            float* rows[3] = {};
            for (int i = 0; i < planeCount; ++i)
                rows[i] = strip[i].data() + std::size_t(r) * padded;
            // Below the picture the previous strip row is copied, its right padding included. The
            // first row of a strip is always inside the picture, so there is a previous row to
            // read.
            if (y0 + r >= height) {
                for (int i = 0; i < planeCount; ++i)
                    std::copy(rows[i] - padded, rows[i], rows[i]);
                continue;
            }
            const int y = y0 + r;
            const std::uint8_t* line = bd.getLinePointer(y);
            if (grey) {
                for (int x = 0; x < width; ++x)
                    rows[0][x] = float(line[std::ptrdiff_t(x) * bd.pixelStride]);
            } else {
                if (bd.format == Image::RGB) {
                    jpeg::rgbBytesToYcc(line, width, rows[0], rows[1], rows[2]);
                } else {
                    for (int x = 0; x < width; ++x) {
                        const std::uint32_t argb = bd.getPixelARGB(x, y);
                        // For colour premultiplied by alpha, adding 255 - alpha lays the pixel
                        // over white, as JPEG has no alpha: red 100 at alpha 128 becomes 227.
                        const std::uint32_t white = 255 - (argb >> 24);
                        rgb[0][std::size_t(x)] = float(((argb >> 16) & 0xFF) + white);
                        rgb[1][std::size_t(x)] = float(((argb >> 8) & 0xFF) + white);
                        rgb[2][std::size_t(x)] = float((argb & 0xFF) + white);
                    }
                    jpeg::rgbRowToYcc(rgb[0].data(), rgb[1].data(), rgb[2].data(), width, rows[0], rows[1], rows[2]);
                }
            }
            for (int i = 0; i < planeCount; ++i)
                std::fill(rows[i] + width, rows[i] + padded, rows[i][width - 1]);
        }
        // Strip rows 2r and 2r + 1 make chroma row r, so sixteen rows become the eight that one
        // chroma block needs. This runs after padding, so edge blocks are filled too.
        if (factor == 2)
            for (int c = 0; c < 2; ++c)
                for (std::size_t r = 0; r < 8; ++r)
                    jpeg::halveRows(strip[c + 1].data() + 2 * r * padded, strip[c + 1].data() + (2 * r + 1) * padded,
                                    int(padded / 2), chroma[c].data() + r * (padded / 2));
        for (int m = 0; m < mcusPerRow; ++m) {
            // Six blocks of 64 coefficients at up to 26 bits (a 16-bit code and a 10-bit value)
            // are 1248 bytes, or 2496 if each one needed a stuffed zero, so 4096 is enough for one
            // MCU.
            writer.ensureRoom(4096);
            const std::size_t x0 = std::size_t(m) * std::size_t(mcu);
            // The order within an MCU is fixed by the format: luma blocks row by row, then Cb,
            // then Cr. It matches the nested loops in the decoder's decodeScan.
            for (int row = 0; row < factor; ++row)
                for (int column = 0; column < factor; ++column)
                    encodeBlock(strip[0].data() + std::size_t(8 * row) * padded + x0 + std::size_t(8 * column), padded,
                                lumaQuant, predictors[0], dcLuma, acLuma, writer);
            if (grey)
                continue;
            for (int c = 1; c < 3; ++c) {
                if (factor == 2)
                    encodeBlock(chroma[c - 1].data() + std::size_t(m) * 8, padded / 2, chromaQuant, predictors[c],
                                dcChroma, acChroma, writer);
                else
                    encodeBlock(strip[c].data() + x0, padded, chromaQuant, predictors[c], dcChroma, acChroma, writer);
            }
        }
    }
    // Has to come before the end marker, because until then the vector still ends in unused room
    // and the last bits are pending.
    writer.flush();
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

} // namespace pelorin
