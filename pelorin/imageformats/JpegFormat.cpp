#include "pelorin/imageformats/JpegFormat.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <cstdlib>
#include <memory>
#include <new>

namespace pelorin {

namespace jpeg {

const std::array<std::uint8_t, 64> zigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

const DctBasis& dctBasis()
{
    static DctBasis basis;
    static std::once_flag once;
    std::call_once(once, [] {
        const double pi = std::acos(-1.0);
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u) {
                const double c = u == 0 ? std::sqrt(1.0 / 8.0) : 0.5;
                basis[std::size_t(x)][std::size_t(u)] = float(c * std::cos((2 * x + 1) * u * pi / 16.0));
            }
    });
    return basis;
}

} // namespace jpeg

namespace {

struct JpegHuffmanTable {
    std::uint8_t fastLength[512] = {};
    std::uint8_t fastSymbol[512] = {};
    int maxCode[18] = {};
    int valueOffset[17] = {};
    int firstCode[17] = {};
    std::uint8_t values[256] = {};
};

// Buffers come from calloc, so that a failed allocation is a null pointer (even under the sanitizers) and
// untouched coefficient pages cost nothing.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Buffer = std::unique_ptr<T[], FreeDeleter>;
template <typename T> Buffer<T> allocateZeroed(std::size_t count)
{
    return Buffer<T>(static_cast<T*>(std::calloc(count, sizeof(T))));
}

struct JpegComponent {
    int id = 0;
    int h = 1, v = 1;
    int quantTable = 0;
    int dcTable = 0, acTable = 0;
    int blocksPerLine = 0, blocksPerColumn = 0;
    int width = 0, height = 0;
    Buffer<std::int16_t> coefficients;
    int dcPredictor = 0;
    Buffer<std::uint8_t> samples;
};

struct Failure {
    const char* message;
};

class JpegDecoder {
public:
    JpegDecoder(const std::uint8_t* bytes, std::uint64_t length) : data(bytes), size(length) {}

    Image decode();
    const char* error = nullptr;

private:
    std::uint8_t byteAt(std::uint64_t at) const { return at < size ? data[at] : 0; }
    int be16At(std::uint64_t at) const { return (byteAt(at) << 8) | byteAt(at + 1); }

    bool readFrameHeader(std::uint64_t p, int marker);
    bool readHuffmanTables(std::uint64_t p, std::uint64_t n);
    bool readQuantTables(std::uint64_t p, std::uint64_t n);
    bool decodeScan(std::uint64_t p);
    void decodeBlock(JpegComponent& c, int column, int row);
    int decodeHuffman(const JpegHuffmanTable& table);
    void fillBits();
    int receiveExtend(int n);
    int getBits(int n);
    int getBit() { return getBits(1); }
    void skipToRestartMarker();
    std::uint8_t fetchByte();
    void refine(std::int16_t& c, int bit);
    bool reconstruct();
    Image writeImage();
    bool fail(const char* message)
    {
        error = message;
        return false;
    }

    const std::uint8_t* data;
    std::uint64_t size;
    std::uint64_t position = 2;
    std::uint16_t quantTables[4][64] = {};
    JpegHuffmanTable dcTables[4], acTables[4];
    std::vector<JpegComponent> components;
    int width = 0, height = 0;
    int hmax = 1, vmax = 1;
    int mcusPerRow = 0, mcusPerColumn = 0;
    bool progressive = false;
    int restartInterval = 0;
    int adobeTransform = -1;
    std::uint32_t bitBuffer = 0;
    int bitCount = 0;
    bool markerHit = false;
    int eobRun = 0;
    // Scan parameters of the scan being decoded.
    int ss = 0, se = 63, ah = 0, al = 0;
};

Image JpegDecoder::decode()
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return fail("not a JPEG"), Image();
    if (size < 6)
        return fail("no JPEG frame"), Image();
    bool frameSeen = false;
    std::uint64_t pos = 2;
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const int code = data[pos + 1];
        if (code == 0xFF) {
            ++pos;
            continue;
        }
        if (code == 0xD9)
            break;
        if (code >= 0xD0 && code <= 0xD7) {
            pos += 2;
            continue;
        }
        const std::uint64_t length = std::uint64_t(be16At(pos + 2));
        if (length < 2 || pos + 2 + length > size)
            return fail("truncated JPEG"), Image();
        const std::uint64_t payload = pos + 4;
        const std::uint64_t next = pos + 2 + length;
        switch (code) {
        case 0xC0:
        case 0xC1:
        case 0xC2:
            if (!readFrameHeader(payload, code))
                return {};
            frameSeen = true;
            break;
        case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCA:
        case 0xCB: case 0xCD: case 0xCE: case 0xCF:
            return fail("unsupported JPEG (lossless/arithmetic)"), Image();
        case 0xC4:
            if (!readHuffmanTables(payload, length - 2))
                return fail("bad JPEG Huffman table"), Image();
            break;
        case 0xDA:
            if (!frameSeen)
                return fail("JPEG scan before frame"), Image();
            if (!decodeScan(payload))
                return {};
            break;
        case 0xDB:
            if (!readQuantTables(payload, length - 2))
                return fail("bad JPEG quant table"), Image();
            break;
        case 0xDD:
            restartInterval = be16At(payload);
            break;
        case 0xEE:
            if (length >= 12 && std::equal(data + payload, data + payload + 5, "Adobe"))
                adobeTransform = byteAt(payload + 11);
            break;
        default:
            break;
        }
        pos = code == 0xDA ? position : next;
    }
    if (!frameSeen)
        return fail("no JPEG frame"), Image();
    if (!reconstruct())
        return fail("JPEG too large"), Image();
    Image image = writeImage();
    if (!image.isValid())
        fail("JPEG too large");
    return image;
}

bool JpegDecoder::readFrameHeader(std::uint64_t p, int marker)
{
    if (!components.empty())
        return fail("multiple JPEG frames");
    progressive = marker == 0xC2;
    if (byteAt(p) != 8)
        return fail("only 8-bit JPEG supported");
    height = be16At(p + 1);
    width = be16At(p + 3);
    const int count = byteAt(p + 5);
    if (width == 0 || height == 0 || count == 0 || count > 4)
        return fail("bad JPEG frame");
    if (std::int64_t(width) * height > (std::int64_t(1) << 28))
        return fail("JPEG too large");
    components.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        JpegComponent& c = components[std::size_t(i)];
        c.id = byteAt(p + 6 + 3 * std::uint64_t(i));
        const int sampling = byteAt(p + 7 + 3 * std::uint64_t(i));
        c.h = sampling >> 4;
        c.v = sampling & 15;
        c.quantTable = byteAt(p + 8 + 3 * std::uint64_t(i)) & 3;
        if (c.h == 0 || c.h > 4 || c.v == 0 || c.v > 4)
            return fail("bad JPEG sampling factors");
        hmax = std::max(hmax, c.h);
        vmax = std::max(vmax, c.v);
    }
    mcusPerRow = (width + 8 * hmax - 1) / (8 * hmax);
    mcusPerColumn = (height + 8 * vmax - 1) / (8 * vmax);
    // Coefficients, sample planes and the picture are added up before anything is allocated, so that a
    // frame too big for the machine is refused with a message instead of an escaping allocation failure.
    std::uint64_t total = std::uint64_t(width) * std::uint64_t(height) * 3;
    for (JpegComponent& c : components) {
        c.blocksPerLine = c.h * mcusPerRow;
        c.blocksPerColumn = c.v * mcusPerColumn;
        c.width = (width * c.h + hmax - 1) / hmax;
        c.height = (height * c.v + vmax - 1) / vmax;
        total += std::uint64_t(c.blocksPerLine) * std::uint64_t(c.blocksPerColumn) * 64 * 3;
    }
    if (total > std::uint64_t(PTRDIFF_MAX) / 2)
        return fail("JPEG too large");
    for (JpegComponent& c : components) {
        c.coefficients = allocateZeroed<std::int16_t>(std::size_t(c.blocksPerLine) * std::size_t(c.blocksPerColumn) * 64);
        if (!c.coefficients)
            return fail("JPEG too large");
    }
    return true;
}

bool JpegDecoder::readHuffmanTables(std::uint64_t p, std::uint64_t n)
{
    std::uint64_t at = p;
    while (at < p + n) {
        const int b = byteAt(at);
        if ((b & 15) > 3)
            return false;
        int counts[17] = {};
        int sum = 0;
        for (int l = 1; l <= 16; ++l) {
            counts[l] = byteAt(at + std::uint64_t(l));
            sum += counts[l];
        }
        if (sum > 256)
            return false;
        const std::uint64_t next = at + 17 + std::uint64_t(sum);
        if (next > p + n || next > size || b > 31)
            return false;
        JpegHuffmanTable& t = (b >> 4) == 0 ? dcTables[b & 15] : acTables[b & 15];
        std::int64_t used = 0;
        for (int l = 1; l <= 16; ++l) {
            used = used * 2 + counts[l];
            if (used > (std::int64_t(1) << l))
                return false;
        }
        std::copy(data + at + 17, data + next, t.values);
        std::fill(std::begin(t.fastLength), std::end(t.fastLength), std::uint8_t(0));
        int code = 0, k = 0;
        for (int l = 1; l <= 16; ++l) {
            t.valueOffset[l] = k;
            t.firstCode[l] = code;
            if (counts[l] == 0) {
                t.maxCode[l] = -1;
            } else {
                for (int i = 0; i < counts[l]; ++i) {
                    if (l <= 9)
                        for (int e = code << (9 - l); e < (code + 1) << (9 - l); ++e) {
                            t.fastLength[e] = std::uint8_t(l);
                            t.fastSymbol[e] = t.values[k];
                        }
                    ++k;
                    ++code;
                }
                t.maxCode[l] = code - 1;
            }
            code *= 2;
        }
        t.maxCode[17] = INT_MAX;
        at = next;
    }
    return true;
}

bool JpegDecoder::readQuantTables(std::uint64_t p, std::uint64_t n)
{
    std::uint64_t at = p;
    while (at < p + n) {
        const int b = byteAt(at++);
        if ((b & 15) > 3)
            return false;
        std::uint16_t* table = quantTables[b & 15];
        for (int k = 0; k < 64; ++k) {
            if (b > 15) {
                table[jpeg::zigzag[std::size_t(k)]] = std::uint16_t(be16At(at));
                at += 2;
            } else {
                table[jpeg::zigzag[std::size_t(k)]] = byteAt(at++);
            }
        }
    }
    return true;
}

std::uint8_t JpegDecoder::fetchByte()
{
    if (markerHit || position >= size)
        return 0;
    const std::uint8_t b = data[position];
    if (b != 0xFF) {
        ++position;
        return b;
    }
    if (position + 1 < size && data[position + 1] != 0) {
        markerHit = true;
        return 0;
    }
    position += 2;
    return 0xFF;
}

void JpegDecoder::fillBits()
{
    while (bitCount <= 16) {
        bitBuffer |= std::uint32_t(fetchByte()) << (24 - bitCount);
        bitCount += 8;
    }
}

int JpegDecoder::getBits(int n)
{
    if (bitCount < n)
        fillBits();
    const int v = int(bitBuffer >> (32 - n));
    bitBuffer <<= n;
    bitCount -= n;
    return v;
}

int JpegDecoder::receiveExtend(int n)
{
    if (n == 0)
        return 0;
    const int v = getBits(n);
    // The offset is subtracted instead of shifting a negative value.
    return (v >> (n - 1)) != 0 ? v : v - ((1 << n) - 1);
}

int JpegDecoder::decodeHuffman(const JpegHuffmanTable& t)
{
    if (bitCount <= 15)
        fillBits();
    const unsigned peek = bitBuffer >> 23;
    if (const int length = t.fastLength[peek]; length != 0) {
        bitBuffer <<= length;
        bitCount -= length;
        return t.fastSymbol[peek];
    }
    for (int l = 1; l <= 16; ++l) {
        const int code = int(bitBuffer >> (32 - l));
        if (code <= t.maxCode[l]) {
            bitBuffer <<= l;
            bitCount -= l;
            return t.values[(t.valueOffset[l] + code - t.firstCode[l]) & 255];
        }
    }
    bitBuffer <<= 16;
    bitCount -= 16;
    return 0;
}

void JpegDecoder::skipToRestartMarker()
{
    bitBuffer = 0;
    bitCount = 0;
    markerHit = false;
    std::uint64_t at = position;
    while (at + 1 < size && !(data[at] == 0xFF && data[at + 1] >= 0xD0 && data[at + 1] <= 0xD7))
        ++at;
    position = at + 1 < size ? at + 2 : size - 1;
    for (JpegComponent& c : components)
        c.dcPredictor = 0;
    eobRun = 0;
}

// Unsigned arithmetic: hostile DC data can push the predictor past the range of int.
static int addWrapping(int a, int b) { return int(std::uint32_t(a) + std::uint32_t(b)); }
static std::int16_t shifted(int v, int by) { return std::int16_t(std::uint32_t(v) << by); }

void JpegDecoder::refine(std::int16_t& c, int bit)
{
    if (getBit() != 0 && (c & bit) == 0)
        c = std::int16_t(c >= 0 ? c + bit : c - bit);
}

void JpegDecoder::decodeBlock(JpegComponent& c, int column, int row)
{
    std::int16_t* coef = c.coefficients.get() + (std::size_t(row) * std::size_t(c.blocksPerLine) + std::size_t(column)) * 64;
    const auto& zz = jpeg::zigzag;
    if (!progressive) {
        const int s = decodeHuffman(dcTables[c.dcTable]);
        const int diff = s >= 1 && s <= 16 ? receiveExtend(s) : 0;
        c.dcPredictor = addWrapping(c.dcPredictor, diff);
        coef[0] = std::int16_t(c.dcPredictor);
        const JpegHuffmanTable& ac = acTables[c.acTable];
        int k = 1;
        for (;;) {
            const int rs = decodeHuffman(ac);
            const int bits = rs & 15, r = rs >> 4;
            if (bits != 0) {
                k += r;
                if (k > 63)
                    break;
                coef[zz[std::size_t(k)]] = std::int16_t(receiveExtend(bits));
                if (k == 63)
                    break;
                ++k;
            } else {
                if (r != 15)
                    break;
                k += 16;
                if (k > 63)
                    break;
            }
        }
        return;
    }
    if (ss == 0) {
        if (ah == 0) {
            const int s = decodeHuffman(dcTables[c.dcTable]);
            const int diff = s >= 1 && s <= 16 ? receiveExtend(s) : 0;
            c.dcPredictor = addWrapping(c.dcPredictor, diff);
            coef[0] = shifted(c.dcPredictor, al);
        } else if (getBit() != 0) {
            coef[0] = std::int16_t(coef[0] | (1 << al));
        }
        return;
    }
    const JpegHuffmanTable& ac = acTables[c.acTable];
    if (ah == 0) {
        if (eobRun > 0) {
            --eobRun;
            return;
        }
        int k = ss;
        while (k <= se) {
            const int rs = decodeHuffman(ac);
            const int bits = rs & 15, r = rs >> 4;
            if (bits == 0) {
                if (r < 15) {
                    eobRun = (1 << r) - 1;
                    if (r > 0)
                        eobRun += getBits(r);
                    return;
                }
                k += 16;
            } else {
                k += r;
                if (k > 63)
                    return;
                coef[zz[std::size_t(k)]] = shifted(receiveExtend(bits), al);
                ++k;
            }
        }
        return;
    }
    const int bit = 1 << al;
    int k = ss;
    if (eobRun == 0) {
        while (k <= se) {
            const int rs = decodeHuffman(ac);
            const int bits = rs & 15;
            int r = rs >> 4;
            int value = 0;
            if (bits != 0) {
                value = getBit() != 0 ? bit : -bit;
            } else if (r != 15) {
                eobRun = 1 << r;
                if (r > 0)
                    eobRun += getBits(r);
                break;
            }
            while (k <= se) {
                std::int16_t& z = coef[zz[std::size_t(k)]];
                ++k;
                if (z != 0) {
                    refine(z, bit);
                } else if (r == 0) {
                    if (value != 0)
                        z = std::int16_t(value);
                    break;
                } else {
                    --r;
                }
            }
        }
        if (eobRun == 0)
            return;
    }
    for (; k <= se; ++k) {
        std::int16_t& z = coef[zz[std::size_t(k)]];
        if (z != 0)
            refine(z, bit);
    }
    --eobRun;
}

bool JpegDecoder::decodeScan(std::uint64_t p)
{
    const int ns = byteAt(p);
    if (p >= size || ns == 0 || ns > 4)
        return fail("bad JPEG scan");
    JpegComponent* scan[4] = {};
    for (int i = 0; i < ns; ++i) {
        const int id = byteAt(p + 1 + 2 * std::uint64_t(i));
        const int selector = byteAt(p + 2 + 2 * std::uint64_t(i));
        JpegComponent* found = nullptr;
        for (JpegComponent& c : components)
            if (c.id == id)
                found = &c;
        if (found == nullptr)
            return fail("bad JPEG scan component");
        found->dcTable = selector >> 4;
        found->acTable = selector & 15;
        if (selector >= 64 || found->acTable > 3) {
            found->dcTable = found->acTable = 0;
            return fail("bad JPEG table index");
        }
        scan[i] = found;
    }
    const std::uint64_t params = p + 1 + 2 * std::uint64_t(ns);
    ss = byteAt(params);
    se = byteAt(params + 1);
    ah = byteAt(params + 2) >> 4;
    al = byteAt(params + 2) & 15;
    if (progressive
        && (se < ss || se > 63 || (ss != 0 && ns != 1) || (ss == 0 && se != 0) || ah >= 14 || al >= 14
            || (ah != 0 && ah != al + 1)))
        return fail("bad JPEG progressive scan parameters");
    position = params + 3;
    bitBuffer = 0;
    bitCount = 0;
    markerHit = false;
    eobRun = 0;
    for (JpegComponent& c : components)
        c.dcPredictor = 0;

    int unitsSinceRestart = 0;
    const auto beforeUnit = [&] {
        if (restartInterval != 0 && unitsSinceRestart == restartInterval) {
            skipToRestartMarker();
            unitsSinceRestart = 0;
        }
        ++unitsSinceRestart;
    };
    if (ns == 1) {
        JpegComponent& c = *scan[0];
        const int columns = (c.width + 7) / 8, rows = (c.height + 7) / 8;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                beforeUnit();
                decodeBlock(c, column, row);
            }
    } else {
        for (int mcuY = 0; mcuY < mcusPerColumn; ++mcuY)
            for (int mcuX = 0; mcuX < mcusPerRow; ++mcuX) {
                beforeUnit();
                for (int i = 0; i < ns; ++i) {
                    JpegComponent& c = *scan[i];
                    for (int l = 0; l < c.v; ++l)
                        for (int m = 0; m < c.h; ++m)
                            decodeBlock(c, mcuX * c.h + m, mcuY * c.v + l);
                }
            }
    }
    if (markerHit)
        while (position < size && data[position] != 0xFF)
            ++position;
    return true;
}

bool JpegDecoder::reconstruct()
{
    const jpeg::DctBasis& basis = jpeg::dctBasis();
    for (JpegComponent& c : components) {
        const std::size_t stride = std::size_t(c.blocksPerLine) * 8;
        c.samples = allocateZeroed<std::uint8_t>(stride * std::size_t(c.blocksPerColumn) * 8);
        if (!c.samples)
            return false;
        const std::uint16_t* q = quantTables[c.quantTable];
        float quant[64];
        for (int n = 0; n < 64; ++n)
            quant[n] = float(q[n]);
        for (int by = 0; by < c.blocksPerColumn; ++by)
            for (int bx = 0; bx < c.blocksPerLine; ++bx) {
                const std::int16_t* coef
                    = c.coefficients.get() + (std::size_t(by) * std::size_t(c.blocksPerLine) + std::size_t(bx)) * 64;
                float deq[64];
                for (int n = 0; n < 64; ++n)
                    deq[n] = float(coef[n]) * quant[n];
                float t[8][8];
                for (int v = 0; v < 8; ++v)
                    for (int x = 0; x < 8; ++x) {
                        float sum = 0;
                        for (int u = 0; u < 8; ++u)
                            sum += basis[std::size_t(x)][std::size_t(u)] * deq[v * 8 + u];
                        t[v][x] = sum;
                    }
                std::uint8_t* out = c.samples.get() + std::size_t(by) * 8 * stride + std::size_t(bx) * 8;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        float sum = 0;
                        for (int v = 0; v < 8; ++v)
                            sum += basis[std::size_t(y)][std::size_t(v)] * t[v][x];
                        // Clamped as a float: hostile tables give sums far outside any integer type.
                        const float s = std::clamp(sum + 128.0f, 0.0f, 255.0f);
                        out[std::size_t(y) * stride + std::size_t(x)] = std::uint8_t(int(s + 0.5f));
                    }
            }
        c.coefficients.reset();
    }
    return true;
}

inline std::uint8_t toByte(float v) { return std::uint8_t(int(std::clamp(v, 0.0f, 255.0f) + 0.5f)); }

Image JpegDecoder::writeImage()
{
    enum Model { Grey, None, YCbCr, Cmyk, CmykInverted, YcckInverted };
    const std::size_t count = components.size();
    Model model = Grey;
    if (count == 2) {
        model = None;
    } else if (count == 3) {
        const bool rgbIds = components[0].id == 82 && components[1].id == 71 && components[2].id == 66;
        model = adobeTransform == 0 || (adobeTransform == -1 && rgbIds) ? None : YCbCr;
    } else if (count == 4) {
        model = adobeTransform == -1 ? Cmyk : adobeTransform == 2 ? YcckInverted : CmykInverted;
    }

    Image image(Image::RGB, width, height);
    if (!image.isValid())
        return image;
    const BitmapData bd = image.getBitmapDataForWriting();

    // Per component: the column pair and weight of every output column, then one row of values.
    struct Sampler {
        bool direct;
        std::vector<int> x0, x1;
        std::vector<float> fx;
        std::vector<float> row;
    };
    std::vector<Sampler> samplers(count);
    for (std::size_t i = 0; i < count; ++i) {
        const JpegComponent& c = components[i];
        Sampler& s = samplers[i];
        s.direct = count == 1 || (c.h == hmax && c.v == vmax);
        s.row.resize(std::size_t(width));
        if (s.direct)
            continue;
        const int maxX = std::min(c.blocksPerLine * 8, c.width) - 1;
        s.x0.resize(std::size_t(width));
        s.x1.resize(std::size_t(width));
        s.fx.resize(std::size_t(width));
        for (int x = 0; x < width; ++x) {
            const float sx = (float(x) + 0.5f) * float(c.h) / float(hmax) - 0.5f;
            const float fl = std::floor(sx);
            const int x0 = int(fl);
            s.fx[std::size_t(x)] = sx - fl;
            s.x0[std::size_t(x)] = std::clamp(x0, 0, maxX);
            s.x1[std::size_t(x)] = std::clamp(x0 + 1, 0, maxX);
        }
    }

    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < count; ++i) {
            const JpegComponent& c = components[i];
            Sampler& s = samplers[i];
            const std::size_t stride = std::size_t(c.blocksPerLine) * 8;
            if (s.direct) {
                const std::uint8_t* line = c.samples.get() + std::size_t(y) * stride;
                for (int x = 0; x < width; ++x)
                    s.row[std::size_t(x)] = float(line[x]);
                continue;
            }
            const float sy = (float(y) + 0.5f) * float(c.v) / float(vmax) - 0.5f;
            const float fl = std::floor(sy);
            const float fy = sy - fl;
            const int maxY = std::min(c.blocksPerColumn * 8, c.height) - 1;
            const std::uint8_t* top = c.samples.get() + std::size_t(std::clamp(int(fl), 0, maxY)) * stride;
            const std::uint8_t* bottom = c.samples.get() + std::size_t(std::clamp(int(fl) + 1, 0, maxY)) * stride;
            for (int x = 0; x < width; ++x) {
                const int x0 = s.x0[std::size_t(x)], x1 = s.x1[std::size_t(x)];
                const float fx = s.fx[std::size_t(x)];
                const float t = float(top[x0]) + fx * (float(top[x1]) - float(top[x0]));
                const float b = float(bottom[x0]) + fx * (float(bottom[x1]) - float(bottom[x0]));
                s.row[std::size_t(x)] = t + fy * (b - t);
            }
        }
        std::uint8_t* out = bd.getLinePointer(y);
        const int ps = bd.pixelStride;
        for (int x = 0; x < width; ++x, out += ps) {
            const std::size_t xi = std::size_t(x);
            const float c0 = samplers[0].row[xi];
            float r = c0, g = c0, b = c0;
            if (model != Grey) {
                const float c1 = samplers[1].row[xi];
                const float c2 = count > 2 ? samplers[2].row[xi] : 0.0f;
                const float k = count > 3 ? samplers[3].row[xi] : 0.0f;
                switch (model) {
                case None:
                    r = c0, g = c1, b = c2;
                    break;
                case YCbCr:
                    r = c0 + 1.402f * (c2 - 128.0f);
                    g = c0 - 0.344136f * (c1 - 128.0f) - 0.714136f * (c2 - 128.0f);
                    b = c0 + 1.772f * (c1 - 128.0f);
                    break;
                case Cmyk:
                    r = (255.0f - c0) * (255.0f - k) / 255.0f;
                    g = (255.0f - c1) * (255.0f - k) / 255.0f;
                    b = (255.0f - c2) * (255.0f - k) / 255.0f;
                    break;
                case CmykInverted:
                    r = c0 * k / 255.0f;
                    g = c1 * k / 255.0f;
                    b = c2 * k / 255.0f;
                    break;
                case YcckInverted: {
                    // The intermediate RGB stands for inks, so ringing beyond 0..255 is cut before K scales
                    // it; unclamped, K would amplify the overshoot into visible errors.
                    const float rr = c0 + 1.402f * (c2 - 128.0f);
                    const float gg = c0 - 0.344136f * (c1 - 128.0f) - 0.714136f * (c2 - 128.0f);
                    const float bb = c0 + 1.772f * (c1 - 128.0f);
                    r = (255.0f - std::clamp(rr, 0.0f, 255.0f)) * k / 255.0f;
                    g = (255.0f - std::clamp(gg, 0.0f, 255.0f)) * k / 255.0f;
                    b = (255.0f - std::clamp(bb, 0.0f, 255.0f)) * k / 255.0f;
                    break;
                }
                case Grey:
                    break;
                }
            }
            out[0] = toByte(r);
            out[1] = toByte(g);
            out[2] = toByte(b);
        }
    }
    return image;
}

} // namespace

bool JpegFormat::canUnderstand(std::span<const std::uint8_t> header) const
{
    return header.size() > 2 && header[0] == 0xFF && header[1] == 0xD8 && header[2] == 0xFF;
}

bool JpegFormat::usesFileExtension(std::string_view extension) const
{
    std::string lower(extension);
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    return lower == "jpg" || lower == "jpe" || lower == "jpeg" || lower == "jfif";
}

Image JpegFormat::decodeImage(std::span<const std::uint8_t> data, std::string* error) const
{
    JpegDecoder decoder(data.data(), data.size());
    Image image;
    try {
        image = decoder.decode();
    } catch (const std::bad_alloc&) {
        decoder.error = "JPEG too large";
        image = Image();
    }
    if (!image.isValid() && error != nullptr)
        *error = decoder.error != nullptr ? decoder.error : "JPEG too large";
    return image;
}

} // namespace pelorin
