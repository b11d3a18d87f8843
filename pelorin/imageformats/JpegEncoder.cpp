#include "pelorin/imageformats/JpegFormat.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace pelorin {

namespace {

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

const std::uint8_t kDcLuminanceCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const std::uint8_t kDcChrominanceCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const std::uint8_t kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

const std::uint8_t kAcLuminanceCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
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

class JpegBitWriter {
public:
    explicit JpegBitWriter(std::vector<std::uint8_t>& output) : out(output) {}

    void putBits(std::uint32_t value, int n)
    {
        accumulator = (accumulator << n) | (value & ((1u << n) - 1));
        count += n;
        while (count >= 8) {
            put(std::uint8_t(accumulator >> (count - 8)));
            count -= 8;
        }
    }
    // The last partial byte is completed with 1 bits.
    void flush()
    {
        if (count > 0)
            put(std::uint8_t((accumulator << (8 - count)) | ((1u << (8 - count)) - 1)));
        count = 0;
    }

private:
    void put(std::uint8_t b)
    {
        out.push_back(b);
        if (b == 0xFF)
            out.push_back(0);
    }
    std::vector<std::uint8_t>& out;
    std::uint32_t accumulator = 0;
    int count = 0;
};

void writeQuantTableSegment(std::vector<std::uint8_t>& out, int id, const std::uint8_t* table)
{
    out.insert(out.end(), {0xFF, 0xDB, 0x00, 0x43, std::uint8_t(id)});
    for (int k = 0; k < 64; ++k)
        out.push_back(table[jpeg::zigzag[std::size_t(k)]]);
}

void writeHuffmanTableSegment(std::vector<std::uint8_t>& out, int tableClass, int id, const std::uint8_t* counts,
                              const std::uint8_t* symbols, int symbolCount)
{
    const int length = 19 + symbolCount;
    out.insert(out.end(), {0xFF, 0xC4, std::uint8_t(length >> 8), std::uint8_t(length), std::uint8_t(tableClass * 16 + id)});
    out.insert(out.end(), counts, counts + 16);
    out.insert(out.end(), symbols, symbols + symbolCount);
}

struct Plane {
    int width = 0, height = 0;
    std::vector<float> values;
    float at(int x, int y) const
    {
        return values[std::size_t(std::min(y, height - 1)) * std::size_t(width) + std::size_t(std::min(x, width - 1))];
    }
};

void extractBlock(const Plane& plane, int x0, int y0, int factor, float* block)
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const int x = x0 + factor * c, y = y0 + factor * r;
            float v;
            if (factor == 1)
                v = plane.at(x, y);
            else
                v = (plane.at(x, y) + plane.at(x + 1, y) + plane.at(x, y + 1) + plane.at(x + 1, y + 1)) / 4.0f;
            block[r * 8 + c] = v - 128.0f;
        }
}

int bitLength(int magnitude) { return 32 - std::countl_zero(std::uint32_t(magnitude)); }

void encodeBlock(const float* block, const std::uint8_t* table, int& predictor, const HuffmanCodes& dc,
                 const HuffmanCodes& ac, JpegBitWriter& writer)
{
    const jpeg::DctBasis& basis = jpeg::dctBasis();
    float t[8][8];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            float sum = 0;
            for (int x = 0; x < 8; ++x)
                sum += basis[std::size_t(x)][std::size_t(u)] * block[y * 8 + x];
            t[y][u] = sum;
        }
    float f[64];
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            float sum = 0;
            for (int y = 0; y < 8; ++y)
                sum += basis[std::size_t(y)][std::size_t(v)] * t[y][u];
            f[v * 8 + u] = sum;
        }
    int q[64];
    for (int k = 0; k < 64; ++k) {
        const int n = jpeg::zigzag[std::size_t(k)];
        const float value = f[n] / float(table[n]);
        q[k] = int(value >= 0 ? value + 0.5f : value - 0.5f);
    }
    const auto writeValue = [&](const HuffmanCode& code, int value, int size) {
        writer.putBits(code.code, code.length);
        if (size > 0)
            writer.putBits(std::uint32_t(value < 0 ? value - 1 : value), size);
    };
    const int diff = q[0] - predictor;
    predictor = q[0];
    const int category = bitLength(std::abs(diff));
    writeValue(dc[std::size_t(category)], diff, category);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        if (q[k] == 0) {
            ++run;
            continue;
        }
        for (; run > 15; run -= 16)
            writer.putBits(ac[0xF0].code, ac[0xF0].length);
        const int size = bitLength(std::abs(q[k]));
        writeValue(ac[std::size_t(run * 16 + size)], q[k], size);
        run = 0;
    }
    if (q[63] == 0)
        writer.putBits(ac[0].code, ac[0].length);
}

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
    const int factor = !grey && subsampleChroma ? 2 : 1;

    const int q = std::clamp(quality, 1, 100);
    const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
    std::uint8_t lumaTable[64], chromaTable[64];
    scaleTable(kLuminanceQuant, scale, lumaTable);
    scaleTable(kChrominanceQuant, scale, chromaTable);

    // Read-only: the picture may be on screen or shared with other encodes, so its version must not move.
    const BitmapData bd = image.getBitmapData();
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    Plane planes[3];
    for (int i = 0; i < (grey ? 1 : 3); ++i)
        planes[i] = {width, height, std::vector<float>(pixels)};
    for (int y = 0; y < height; ++y) {
        float* yp = planes[0].values.data() + std::size_t(y) * std::size_t(width);
        if (grey) {
            const std::uint8_t* line = bd.getLinePointer(y);
            for (int x = 0; x < width; ++x)
                yp[x] = float(line[std::ptrdiff_t(x) * bd.pixelStride]);
            continue;
        }
        float* cbp = planes[1].values.data() + std::size_t(y) * std::size_t(width);
        float* crp = planes[2].values.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t argb = bd.getPixelARGB(x, y);
            const std::uint32_t white = 255 - (argb >> 24);
            const float r = float(((argb >> 16) & 0xFF) + white);
            const float g = float(((argb >> 8) & 0xFF) + white);
            const float b = float((argb & 0xFF) + white);
            yp[x] = 0.299f * r + 0.587f * g + 0.114f * b;
            cbp[x] = -0.168736f * r - 0.331264f * g + 0.5f * b + 128.0f;
            crp[x] = 0.5f * r - 0.418688f * g - 0.081312f * b + 128.0f;
        }
    }

    out.insert(out.end(), {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
                           0x00, 0x01, 0x00, 0x00});
    writeQuantTableSegment(out, 0, lumaTable);
    if (!grey)
        writeQuantTableSegment(out, 1, chromaTable);
    const auto hi = [](int v) { return std::uint8_t(v >> 8); };
    const auto lo = [](int v) { return std::uint8_t(v); };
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
    JpegBitWriter writer(out);
    int predictors[3] = {};
    float block[64];
    const int mcu = 8 * factor;
    for (int y0 = 0; y0 < height; y0 += mcu)
        for (int x0 = 0; x0 < width; x0 += mcu) {
            for (int row = 0; row < factor; ++row)
                for (int column = 0; column < factor; ++column) {
                    extractBlock(planes[0], x0 + 8 * column, y0 + 8 * row, 1, block);
                    encodeBlock(block, lumaTable, predictors[0], dcLuma, acLuma, writer);
                }
            if (grey)
                continue;
            for (int c = 1; c < 3; ++c) {
                extractBlock(planes[c], x0, y0, factor, block);
                encodeBlock(block, chromaTable, predictors[c], dcChroma, acChroma, writer);
            }
        }
    writer.flush();
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

} // namespace pelorin
