#include "pelorin/imageformats/JpegFormat.h"

#include "pelorin/imageformats/JpegKernels.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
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

// The code of the next marker segment from `pos` on, which is left at its first byte: fill bytes and
// stray restart markers are stepped over. 0xD9 at the end of the image and where too few bytes are left.
int nextMarker(const std::uint8_t* data, std::uint64_t size, std::uint64_t& pos)
{
    while (pos + 4 <= size) {
        const int code = data[pos + 1];
        if (data[pos] != 0xFF || code == 0xFF) {
            ++pos;
            continue;
        }
        if (code >= 0xD0 && code <= 0xD7) {
            pos += 2;
            continue;
        }
        return code;
    }
    return 0xD9;
}

// Codes up to this many bits are resolved with one look-up; longer ones walk the per-length maxima.
constexpr int kLookaheadBits = 10;

struct JpegHuffmanTable {
    // Indexed by the next bits: (code length << 8) | symbol of the code they begin with; 0 when that code is
    // longer or not defined.
    std::uint16_t lookup[1 << kLookaheadBits] = {};
    // AC tables only: where a code and the value bits after it fit in the look-ahead, value x 65536 +
    // run x 256 + the bits of both; 0 otherwise.
    std::int32_t acLookup[1 << kLookaheadBits] = {};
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
    // All blocks of the frame, or while a scan is reconstructed as it goes, only the block rows from
    // firstRow on that the scan is decoding.
    Buffer<std::int16_t> coefficients;
    int firstRow = 0;
    int dcPredictor = 0;
    // The reconstructed sample plane, blocksPerLine x 8 wide. It holds planeRows rows: all of them, or while a
    // scan is turned into the picture as it goes, the last two MCU rows, sample row r at r modulo planeRows.
    Buffer<std::uint8_t> samples;
    int planeRows = 0;
    std::uint8_t* sampleRow(int row) const
    {
        return samples.get() + std::size_t(row % planeRows) * std::size_t(blocksPerLine) * 8;
    }
};

enum ColourModel { Grey, None, YCbCr, Cmyk, CmykInverted, YcckInverted };
enum Across { Same, Double, Weighted };

// How one component is sampled at the picture's pixels, and the rows it keeps for that.
struct Sampler {
    bool direct = false;
    Across across = Same;
    std::vector<int> x0, x1;
    std::vector<float> fx;
    std::vector<float> padded;
    std::vector<float> cached[2];
    int cachedRow[2] = {-1, -1};
    std::vector<float> row;
};

class JpegDecoder {
public:
    // With `streaming`, a sequential file whose first scan holds every component is reconstructed while it is
    // decoded, one MCU row at a time, instead of keeping all coefficients; should anything follow that scan
    // that could still change them, `needsWholeFrame` asks for a decode the ordinary way.
    JpegDecoder(const std::uint8_t* bytes, std::uint64_t length, bool streaming)
        : data(bytes), size(length), streamingAllowed(streaming)
    {
    }

    Image decode();
    const char* error = nullptr;
    bool needsWholeFrame = false;

private:
    std::uint8_t byteAt(std::uint64_t at) const { return at < size ? data[at] : 0; }
    int be16At(std::uint64_t at) const { return (byteAt(at) << 8) | byteAt(at + 1); }

    bool readFrameHeader(std::uint64_t p, int marker);
    bool readHuffmanTables(std::uint64_t p, std::uint64_t n);
    bool readQuantTables(std::uint64_t p, std::uint64_t n);
    bool decodeScan(std::uint64_t p);
    void decodeBlock(JpegComponent& c, int column, int row);
    void decodeSequentialBlock(JpegComponent& c, std::int16_t* coef);
    int decodeHuffman(const JpegHuffmanTable& table);
    int decodeLongCode(const JpegHuffmanTable& table);
    void fillBits();
    void consume(int n)
    {
        bitBuffer <<= n;
        bitCount -= n;
    }
    int receiveExtend(int n);
    int getBits(int n);
    int getBit() { return getBits(1); }
    void skipToRestartMarker();
    std::uint8_t fetchByte();
    void refine(std::int16_t& c, int bit);
    bool allocateCoefficients(JpegComponent& c);
    bool allocateSamples(JpegComponent& c, int blockRows);
    void reconstructRows(JpegComponent& c, int firstRow, int rows, const std::int16_t* coefficients);
    bool reconstruct();
    bool beginPicture();
    void sampleRows(std::size_t i, int y, int& above, int& below, float& weight) const;
    const float* acrossRow(std::size_t i, int sampleRow, int keep);
    void writeRowsFrom(const int* available);
    void writeRow(int y, const int* above, const int* below, const float* weight);
    bool fail(const char* message)
    {
        error = message;
        return false;
    }

    const std::uint8_t* data;
    std::uint64_t size;
    const bool streamingAllowed;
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
    // Unread bits, left-aligned: the next bit is bit 63.
    std::uint64_t bitBuffer = 0;
    int bitCount = 0;
    bool markerHit = false;
    int eobRun = 0;
    int scansSeen = 0;
    bool streamed = false;
    // The picture, made before a streamed scan or after the segment walk, and written row by row.
    Image picture;
    BitmapData pictureData;
    ColourModel model = Grey;
    std::vector<Sampler> samplers;
    bool fused = false;
    int rowsWritten = 0;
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
    for (;;) {
        const int code = nextMarker(data, size, pos);
        if (code == 0xD9)
            break;
        const std::uint64_t length = std::uint64_t(be16At(pos + 2));
        if (length < 2 || pos + 2 + length > size)
            return fail("truncated JPEG"), Image();
        const std::uint64_t payload = pos + 4;
        const std::uint64_t next = pos + 2 + length;
        // A reconstructed scan has let its coefficients go and written the picture in the colour model known
        // then; another scan, new tables or an Adobe segment would need them again.
        if (streamed && (code == 0xDA || code == 0xDB || code == 0xEE)) {
            needsWholeFrame = true;
            return {};
        }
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
    // Without a scan there is no picture, only the grey that unwritten coefficients would give.
    if (scansSeen == 0)
        return fail("JPEG has no scan"), Image();
    if (!reconstruct() || (!picture.isValid() && !beginPicture()))
        return fail("JPEG too large"), Image();
    const int everything[4] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX};
    writeRowsFrom(everything);
    return picture;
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
    if (!ImageFileFormat::withinPixelLimit(width, height))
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
        std::fill(std::begin(t.lookup), std::end(t.lookup), std::uint16_t(0));
        std::fill(std::begin(t.acLookup), std::end(t.acLookup), std::int32_t(0));
        int code = 0, k = 0;
        for (int l = 1; l <= 16; ++l) {
            t.valueOffset[l] = k;
            t.firstCode[l] = code;
            if (counts[l] == 0) {
                t.maxCode[l] = -1;
            } else {
                for (int i = 0; i < counts[l]; ++i) {
                    if (l <= kLookaheadBits)
                        for (int e = code << (kLookaheadBits - l); e < (code + 1) << (kLookaheadBits - l); ++e)
                            t.lookup[e] = std::uint16_t((l << 8) | t.values[k]);
                    ++k;
                    ++code;
                }
                t.maxCode[l] = code - 1;
            }
            code *= 2;
        }
        t.maxCode[17] = INT_MAX;
        // The value bits as receiveExtend would read them, for codes short enough to leave room for them.
        for (int e = 0; e < (1 << kLookaheadBits); ++e) {
            const int length = t.lookup[e] >> 8, rs = t.lookup[e] & 255, s = rs & 15;
            if (length == 0 || s == 0 || length + s > kLookaheadBits)
                continue;
            const int bits = (e >> (kLookaheadBits - length - s)) & ((1 << s) - 1);
            const int value = (bits >> (s - 1)) != 0 ? bits : bits - ((1 << s) - 1);
            t.acLookup[e] = value * 65536 + (rs >> 4) * 256 + length + s;
        }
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

// Called with fewer than 56 bits buffered; afterwards at least 56 are. Eight bytes without an FF among them
// go in at once; otherwise byte by byte, which stops at a marker and past the end of the data gives zeros.
void JpegDecoder::fillBits()
{
    if (!markerHit && position < size && size - position >= 8) {
        std::uint64_t word;
        std::memcpy(&word, data + position, 8);
        if constexpr (std::endian::native == std::endian::little)
            word = __builtin_bswap64(word);
        const std::uint64_t inverted = ~word;
        const bool hasFF = ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
        if (!hasFF) {
            const int bytes = (63 - bitCount) >> 3;
            bitBuffer |= (word & (~std::uint64_t(0) << (64 - 8 * bytes))) >> bitCount;
            bitCount += 8 * bytes;
            position += std::uint64_t(bytes);
            return;
        }
    }
    while (bitCount <= 56) {
        bitBuffer |= std::uint64_t(fetchByte()) << (56 - bitCount);
        bitCount += 8;
    }
}

int JpegDecoder::getBits(int n)
{
    if (bitCount < n)
        fillBits();
    const int v = int(bitBuffer >> (64 - n));
    consume(n);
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
    if (bitCount < 16)
        fillBits();
    const unsigned entry = t.lookup[bitBuffer >> (64 - kLookaheadBits)];
    if (entry != 0) {
        consume(int(entry >> 8));
        return int(entry & 255);
    }
    return decodeLongCode(t);
}

// Codes the look-up does not hold, and bit patterns that are no code at all (symbol 0 after 16 bits).
int JpegDecoder::decodeLongCode(const JpegHuffmanTable& t)
{
    for (int l = 1; l <= 16; ++l) {
        const int code = int(bitBuffer >> (64 - l));
        if (code <= t.maxCode[l]) {
            consume(l);
            return t.values[(t.valueOffset[l] + code - t.firstCode[l]) & 255];
        }
    }
    consume(16);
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

// The sequential block with the combined look-up: one test for enough bits per coefficient, and short
// codes with their value bits in one step. The bit buffer stays in registers and goes back to the decoder
// only to be refilled and for codes longer than the look-up. With at least 32 bits buffered, a code (up to
// 16 bits) and its value bits (up to 16) are there without a refill.
void JpegDecoder::decodeSequentialBlock(JpegComponent& c, std::int16_t* coef)
{
    const auto& zz = jpeg::zigzag;
    std::uint64_t bits = bitBuffer;
    int count = bitCount;
    const auto refill = [&] {
        if (count < 32) {
            bitBuffer = bits;
            bitCount = count;
            fillBits();
            bits = bitBuffer;
            count = bitCount;
        }
    };
    const auto symbol = [&](const JpegHuffmanTable& t) {
        const unsigned entry = t.lookup[bits >> (64 - kLookaheadBits)];
        if (entry != 0) {
            bits <<= entry >> 8;
            count -= int(entry >> 8);
            return int(entry & 255);
        }
        bitBuffer = bits;
        bitCount = count;
        const int rs = decodeLongCode(t);
        bits = bitBuffer;
        count = bitCount;
        return rs;
    };
    // receiveExtend on the buffered bits.
    const auto value = [&](int n) {
        const int v = int(bits >> (64 - n));
        bits <<= n;
        count -= n;
        return (v >> (n - 1)) != 0 ? v : v - ((1 << n) - 1);
    };
    refill();
    const int s = symbol(dcTables[c.dcTable]);
    const int diff = s >= 1 && s <= 16 ? value(s) : 0;
    c.dcPredictor = addWrapping(c.dcPredictor, diff);
    coef[0] = std::int16_t(c.dcPredictor);
    const JpegHuffmanTable& ac = acTables[c.acTable];
    int k = 1;
    for (;;) {
        refill();
        const std::int32_t entry = ac.acLookup[bits >> (64 - kLookaheadBits)];
        // A run past the block leaves the value bits unread, which the step below does.
        if (entry != 0 && k + ((entry >> 8) & 15) <= 63) {
            bits <<= entry & 255;
            count -= entry & 255;
            k += (entry >> 8) & 15;
            coef[zz[std::size_t(k)]] = std::int16_t(entry >> 16);
            if (k == 63)
                break;
            ++k;
            continue;
        }
        const int rs = symbol(ac);
        const int magnitude = rs & 15, r = rs >> 4;
        if (magnitude != 0) {
            k += r;
            if (k > 63)
                break;
            coef[zz[std::size_t(k)]] = std::int16_t(value(magnitude));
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
    bitBuffer = bits;
    bitCount = count;
}

void JpegDecoder::decodeBlock(JpegComponent& c, int column, int row)
{
    std::int16_t* coef = c.coefficients.get()
                         + (std::size_t(row - c.firstRow) * std::size_t(c.blocksPerLine) + std::size_t(column)) * 64;
    const auto& zz = jpeg::zigzag;
    if (!progressive) {
        decodeSequentialBlock(c, coef);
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

bool JpegDecoder::allocateCoefficients(JpegComponent& c)
{
    if (!c.coefficients)
        c.coefficients
            = allocateZeroed<std::int16_t>(std::size_t(c.blocksPerLine) * std::size_t(c.blocksPerColumn) * 64);
    return c.coefficients != nullptr;
}

bool JpegDecoder::allocateSamples(JpegComponent& c, int blockRows)
{
    c.planeRows = blockRows * 8;
    c.samples = allocateZeroed<std::uint8_t>(std::size_t(c.blocksPerLine) * 8 * std::size_t(c.planeRows));
    return c.samples != nullptr;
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

    // The first scan of a sequential frame that names every component once is the only one that can set its
    // coefficients, unless more scans or tables follow (the segment walk watches for that).
    bool covers = std::size_t(ns) == components.size();
    for (int i = 0; i < ns && covers; ++i)
        for (int j = 0; j < i; ++j)
            covers = covers && scan[i] != scan[j];
    streamed = streamingAllowed && !progressive && scansSeen == 0 && covers;
    ++scansSeen;
    if (streamed) {
        for (JpegComponent& c : components) {
            c.coefficients = allocateZeroed<std::int16_t>(std::size_t(c.blocksPerLine) * std::size_t(c.v) * 64);
            if (!c.coefficients || !allocateSamples(c, std::min(c.blocksPerColumn, 2 * (ns == 1 ? 1 : c.v))))
                return fail("JPEG too large");
        }
        if (!beginPicture())
            return fail("JPEG too large");
    } else {
        for (int i = 0; i < ns; ++i)
            if (!allocateCoefficients(*scan[i]))
                return fail("JPEG too large");
    }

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
        for (int row = 0; row < rows; ++row) {
            if (streamed)
                c.firstRow = row;
            for (int column = 0; column < columns; ++column) {
                beforeUnit();
                decodeBlock(c, column, row);
            }
            if (streamed) {
                reconstructRows(c, row, 1, c.coefficients.get());
                const int available[1] = {row + 1 == rows ? INT_MAX : (row + 1) * 8};
                writeRowsFrom(available);
            }
        }
    } else {
        for (int mcuY = 0; mcuY < mcusPerColumn; ++mcuY) {
            if (streamed)
                for (int i = 0; i < ns; ++i)
                    scan[i]->firstRow = mcuY * scan[i]->v;
            for (int mcuX = 0; mcuX < mcusPerRow; ++mcuX) {
                beforeUnit();
                for (int i = 0; i < ns; ++i) {
                    JpegComponent& c = *scan[i];
                    for (int l = 0; l < c.v; ++l)
                        for (int m = 0; m < c.h; ++m)
                            decodeBlock(c, mcuX * c.h + m, mcuY * c.v + l);
                }
            }
            if (streamed) {
                // Every component is in the scan, so its rows so far are all there.
                int available[4] = {};
                for (std::size_t i = 0; i < components.size(); ++i) {
                    JpegComponent& c = components[i];
                    reconstructRows(c, mcuY * c.v, c.v, c.coefficients.get());
                    available[i] = mcuY + 1 == mcusPerColumn ? INT_MAX : (mcuY + 1) * c.v * 8;
                }
                writeRowsFrom(available);
            }
        }
    }
    if (streamed)
        for (JpegComponent& c : components)
            c.coefficients.reset();
    // The reader may stop short of the marker that ends the scan. What it left is still coded data, in which
    // an FF is followed by 00, so the walk resumes at the next real marker rather than taking such a pair
    // for a segment.
    std::uint64_t at = position;
    while (at < size && !(data[at] == 0xFF && at + 1 < size && data[at + 1] != 0))
        ++at;
    position = at;
    return true;
}

// Dequantises and transforms `rows` block rows from `coefficients` (which start at block row `firstRow`) into
// the sample plane; the coefficients are cleared on the way, ready for the next rows of a streamed scan.
void JpegDecoder::reconstructRows(JpegComponent& c, int firstRow, int rows, const std::int16_t* coefficients)
{
    const std::uint16_t* q = quantTables[c.quantTable];
    alignas(32) float quant[64];
    for (int n = 0; n < 64; ++n)
        quant[n] = float(q[n]);
    const std::size_t stride = std::size_t(c.blocksPerLine) * 8;
    const std::size_t blocks = std::size_t(rows) * std::size_t(c.blocksPerLine);
    const jpeg::InverseTransform inverseTransform = jpeg::inverseTransformKernel();
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t by = std::size_t(firstRow) + b / std::size_t(c.blocksPerLine);
        const std::size_t bx = b % std::size_t(c.blocksPerLine);
        inverseTransform(coefficients + b * 64, quant, c.sampleRow(int(by) * 8) + bx * 8, stride);
    }
    if (streamed)
        std::memset(c.coefficients.get(), 0, blocks * 64 * sizeof(std::int16_t));
}

bool JpegDecoder::reconstruct()
{
    if (streamed)
        return true;
    for (JpegComponent& c : components) {
        if (!allocateSamples(c, c.blocksPerColumn))
            return false;
        if (c.coefficients) {
            reconstructRows(c, 0, c.blocksPerColumn, c.coefficients.get());
            c.coefficients.reset();
        } else {
            // No scan reached the component: every coefficient is 0.
            std::memset(c.samples.get(), 128, std::size_t(c.blocksPerLine) * 64 * std::size_t(c.blocksPerColumn));
        }
    }
    return true;
}

inline std::uint8_t toByte(float v) { return std::uint8_t(int(std::clamp(v, 0.0f, 255.0f) + 0.5f)); }

bool JpegDecoder::beginPicture()
{
    const std::size_t count = components.size();
    model = Grey;
    if (count == 2) {
        model = None;
    } else if (count == 3) {
        const bool rgbIds = components[0].id == 82 && components[1].id == 71 && components[2].id == 66;
        model = adobeTransform == 0 || (adobeTransform == -1 && rgbIds) ? None : YCbCr;
    } else if (count == 4) {
        model = adobeTransform == -1 ? Cmyk : adobeTransform == 2 ? YcckInverted : CmykInverted;
    }
    picture = Image(Image::RGB, width, height);
    if (!picture.isValid())
        return false;
    pictureData = picture.getBitmapDataForWriting();

    // Per component, one row of values at the picture's size. Subsampled components are interpolated across
    // first, once per sample row (kept for the next output row, which mostly reads the same two), then between
    // the two rows.
    samplers.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const JpegComponent& c = components[i];
        Sampler& s = samplers[i];
        s.direct = count == 1 || (c.h == hmax && c.v == vmax);
        s.row.resize(std::size_t(width));
        if (s.direct)
            continue;
        const int maxX = std::min(c.blocksPerLine * 8, c.width) - 1;
        s.cached[0].resize(std::size_t(width));
        s.cached[1].resize(std::size_t(width));
        s.across = c.h == hmax ? Same : 2 * c.h == hmax ? Double : Weighted;
        if (s.across == Double) {
            // Index -1 and the columns past the last real one repeat the edge, as the clamped columns do.
            s.padded.resize(std::size_t(width / 2 + 3));
            continue;
        }
        if (s.across == Same)
            continue;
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
    fused = model == YCbCr && samplers[0].direct && pictureData.pixelStride == 3;
    return true;
}

// The two sample rows that picture row y is taken between, and the weight of the lower one.
void JpegDecoder::sampleRows(std::size_t i, int y, int& above, int& below, float& weight) const
{
    const JpegComponent& c = components[i];
    if (samplers[i].direct) {
        above = below = y;
        weight = 0.0f;
        return;
    }
    const float sy = (float(y) + 0.5f) * float(c.v) / float(vmax) - 0.5f;
    const float fl = std::floor(sy);
    const int maxY = std::min(c.blocksPerColumn * 8, c.height) - 1;
    above = std::clamp(int(fl), 0, maxY);
    below = std::clamp(int(fl) + 1, 0, maxY);
    weight = sy - fl;
}

const float* JpegDecoder::acrossRow(std::size_t i, int sampleRow, int keep)
{
    Sampler& s = samplers[i];
    for (int slot = 0; slot < 2; ++slot)
        if (s.cachedRow[slot] == sampleRow)
            return s.cached[slot].data();
    // Replace a row other than `keep`, the upper one when both may go (rows are asked for downwards).
    const int slot = s.cachedRow[0] == keep ? 1 : s.cachedRow[1] == keep ? 0 : s.cachedRow[0] < s.cachedRow[1] ? 0 : 1;
    s.cachedRow[slot] = sampleRow;
    float* out = s.cached[slot].data();
    const JpegComponent& c = components[i];
    const std::uint8_t* line = c.sampleRow(sampleRow);
    switch (s.across) {
    case Same:
        jpeg::widenRow(line, width, out);
        break;
    case Double: {
        const int maxX = std::min(c.blocksPerLine * 8, c.width) - 1;
        const int n = int(s.padded.size()) - 1;
        s.padded[0] = float(line[0]);
        jpeg::widenRow(line, std::min(n, maxX + 1), s.padded.data() + 1);
        for (int k = maxX + 1; k < n; ++k)
            s.padded[std::size_t(k) + 1] = float(line[maxX]);
        jpeg::doubleRow(s.padded.data() + 1, width, out);
        break;
    }
    case Weighted:
        for (int x = 0; x < width; ++x) {
            const float a = float(line[s.x0[std::size_t(x)]]), b = float(line[s.x1[std::size_t(x)]]);
            out[x] = a + s.fx[std::size_t(x)] * (b - a);
        }
        break;
    }
    return out;
}

// Picture rows up to `end` whose sample rows are all reconstructed: before `available[i]` for component i.
void JpegDecoder::writeRowsFrom(const int* available)
{
    const std::size_t count = components.size();
    for (; rowsWritten < height; ++rowsWritten) {
        const int y = rowsWritten;
        int above[4], below[4];
        float weight[4];
        bool ready = true;
        for (std::size_t i = 0; i < count; ++i) {
            sampleRows(i, y, above[i], below[i], weight[i]);
            ready = ready && below[i] < available[i];
        }
        if (!ready)
            return;
        writeRow(y, above, below, weight);
    }
}

void JpegDecoder::writeRow(int y, const int* above, const int* below, const float* weight)
{
    const std::size_t count = components.size();
    const BitmapData& bd = pictureData;
    std::uint8_t* out = bd.getLinePointer(y);
    const auto line = [&](std::size_t i, int row) {
        return components[i].sampleRow(row);
    };
    if (model == Grey) {
        // float(b) rounds back to b: grey bytes go straight to the picture.
        const std::uint8_t* in = line(0, y);
        for (int x = 0; x < width; ++x, out += bd.pixelStride)
            out[0] = out[1] = out[2] = in[x];
        return;
    }
    if (fused) {
        // Luma straight from its plane, chroma taken between its two rows inside the conversion.
        const float* top[2];
        const float* bottom[2];
        for (std::size_t i = 1; i < 3; ++i) {
            Sampler& s = samplers[i];
            if (s.direct) {
                jpeg::widenRow(line(i, y), width, s.row.data());
                top[i - 1] = bottom[i - 1] = s.row.data();
            } else {
                top[i - 1] = acrossRow(i, above[i], -1);
                bottom[i - 1] = acrossRow(i, below[i], above[i]);
            }
        }
        jpeg::yccRowToRgb(line(0, y), top[0], bottom[0], weight[1], top[1], bottom[1], weight[2], width, out);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        Sampler& s = samplers[i];
        if (s.direct) {
            jpeg::widenRow(line(i, y), width, s.row.data());
            continue;
        }
        const float* t = acrossRow(i, above[i], -1);
        const float* b = acrossRow(i, below[i], above[i]);
        jpeg::blendRows(t, b, weight[i], width, s.row.data());
    }
    const int ps = bd.pixelStride;
    for (int x = 0; x < width; ++x, out += ps) {
        const std::size_t xi = std::size_t(x);
        const float c0 = samplers[0].row[xi];
        const float c1 = samplers[1].row[xi];
        const float c2 = count > 2 ? samplers[2].row[xi] : 0.0f;
        const float k = count > 3 ? samplers[3].row[xi] : 0.0f;
        float r = c0, g = c1, b = c2;
        switch (model) {
        case None:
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
        out[0] = toByte(r);
        out[1] = toByte(g);
        out[2] = toByte(b);
    }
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

bool JpegFormat::readSize(std::span<const std::uint8_t> data, int& width, int& height, std::string* error) const
{
    const auto failed = [error](const char* message) {
        if (error != nullptr)
            *error = message;
        return false;
    };
    if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return failed("not a JPEG");
    const auto be16 = [&data](std::size_t at) { return int(data[at]) << 8 | int(data[at + 1]); };
    bool frameSeen = false;
    std::uint64_t pos = 2;
    // The decoder's walk: the frame header gives the size, and a scan must follow it.
    for (;;) {
        const int code = nextMarker(data.data(), data.size(), pos);
        if (code == 0xD9)
            break;
        const auto length = std::size_t(be16(pos + 2));
        if (length < 2 || pos + 2 + length > data.size())
            return failed("truncated JPEG");
        if (code == 0xC0 || code == 0xC1 || code == 0xC2) {
            if (frameSeen)
                return failed("multiple JPEG frames");
            if (length < 8)
                return failed("bad JPEG frame");
            height = be16(pos + 5);
            width = be16(pos + 7);
            if (width == 0 || height == 0)
                return failed("bad JPEG frame");
            if (!ImageFileFormat::withinPixelLimit(width, height))
                return failed("JPEG too large");
            frameSeen = true;
        } else if (code >= 0xC3 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
            return failed("unsupported JPEG (lossless/arithmetic)");
        } else if (code == 0xDA) {
            return frameSeen || failed("JPEG scan before frame");
        }
        pos += 2 + length;
    }
    return failed(frameSeen ? "JPEG has no scan" : "no JPEG frame");
}

Image JpegFormat::decodeImage(std::span<const std::uint8_t> data, std::string* error) const
{
    const char* message = "JPEG too large";
    Image image;
    try {
        for (const bool streaming : {true, false}) {
            // The tables make the decoder too large for small thread stacks.
            const auto decoder = std::make_unique<JpegDecoder>(data.data(), data.size(), streaming);
            image = decoder->decode();
            message = decoder->error != nullptr ? decoder->error : "JPEG too large";
            if (!decoder->needsWholeFrame)
                break;
        }
    } catch (const std::bad_alloc&) {
        message = "JPEG too large";
        image = Image();
    }
    if (!image.isValid() && error != nullptr)
        *error = message;
    return image;
}

} // namespace pelorin
