#include "pelorin/video/FrameConverters.h"

#include "pelorin/platform/core/SystemQueries.h"
#include "pelorin/video/BandWorkers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <new>
#include <vector>

// The 32-byte vectors below pass only between internal, always-inlined helpers: no call of another
// file ever sees them, so the note that their calling convention differs with AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace pelorin::video_detail {
namespace {

// Cleared by tests to run the baseline paths on a processor that has the wider instructions.
std::atomic<bool> wideAllowed{true};
std::atomic<bool> widestAllowed{true};

// Below this much work (pixels x samples; about a fifth of a millisecond on one core) waking the band
// workers costs more than it saves.
constexpr std::uint64_t kBandedWork = 0x40000;
// Samples per pixel counted towards the work, at most.
constexpr std::int64_t kMaxCountedSamples = 16;

// Which source columns (or rows) one output column (or row) reads: `count` samples from `first`,
// `step` apart.
struct Taps {
    int first = 0;
    int step = 1;
    int count = 1;
};

// A box of up to seven is read whole; wider boxes at about four samples, centred in their steps.
Taps tapsOf(int begin, int end, int divisor)
{
    Taps taps;
    int step = (end - begin) / divisor;
    if (step < 2)
        step = 1;
    taps.step = step;
    taps.first = begin + (step - 1) / 2;
    taps.count = (end - 1 - taps.first) / step + 1;
    return taps;
}

// map[i] = floor(i * size / out) for i = 0..out, in 64-bit arithmetic against overflow.
std::vector<int> sampleMap(int size, int out)
{
    std::vector<int> map(std::size_t(out) + 1);
    for (int i = 0; i <= out; ++i)
        map[std::size_t(i)] = int(std::uint64_t(i) * std::uint64_t(size) / std::uint64_t(out));
    return map;
}

struct Box {
    int begin = 0;
    int end = 0;
};

// The unstepped source box of every output column (or row).
std::vector<Box> boxesOf(int size, int out)
{
    const auto map = sampleMap(size, out);
    std::vector<Box> boxes(static_cast<std::size_t>(out));
    for (int i = 0; i < out; ++i) {
        const int begin = map[std::size_t(i)];
        boxes[std::size_t(i)] = {begin, std::max(map[std::size_t(i) + 1], begin + 1)};
    }
    return boxes;
}

std::vector<Taps> lumaTaps(const std::vector<Box>& boxes)
{
    std::vector<Taps> taps(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i)
        taps[i] = tapsOf(boxes[i].begin, boxes[i].end, 4);
    return taps;
}

// The chroma box follows the unstepped luma box, halved and kept inside the plane; it is sampled at
// halves, not quarters.
std::vector<Taps> chromaTaps(const std::vector<Box>& boxes, int chromaSize)
{
    std::vector<Taps> taps(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const int begin = std::min(boxes[i].begin / 2, chromaSize - 1);
        const int end = std::min(chromaSize, std::max(begin + 1, (boxes[i].end + 1) / 2));
        taps[i] = tapsOf(begin, end, 2);
    }
    return taps;
}

std::int64_t workPerRow(int width, int height, int bw, int bh)
{
    const std::int64_t samples = std::int64_t(std::max(1, width / bw)) * std::int64_t(std::max(1, height / bh));
    return std::int64_t(bw) * std::min(samples, kMaxCountedSamples);
}

// Nearest integer, halves away from zero, within 0..255; exact for every float. Clamping first gives
// the same bytes as rounding first, and keeps the conversion to int defined.
inline std::uint32_t toByte(float value)
{
    const float v = std::min(std::max(value * 255.0f, 0.0f), 255.0f);
    const int whole = int(v);
    return std::uint32_t(whole + (v - float(whole) >= 0.5f ? 1 : 0));
}

// Exact division of a sample sum (below 2^16) by a count of at most 49, without a divide per pixel:
// x / n = (x * (2^32 / n + 1)) >> 32 for such x.
struct Dividers {
    std::uint64_t factor[50] = {};
    constexpr Dividers()
    {
        for (std::uint64_t n = 1; n < 50; ++n)
            factor[n] = (std::uint64_t(1) << 32) / n + 1;
    }
    std::uint32_t divide(std::uint32_t x, std::uint32_t n) const { return std::uint32_t((x * factor[n]) >> 32); }
};
constexpr Dividers kDividers;

// Where the converters put a row: straight into the picture when it is not turned, else into the
// buffer that is turned afterwards.
struct Target {
    std::uint32_t* buffer = nullptr; // bw x bh, or null
    BitmapData picture;
    int bw = 0;
    std::uint32_t* row(int j) const
    {
        return buffer ? buffer + std::size_t(j) * std::size_t(bw)
                      : reinterpret_cast<std::uint32_t*>(picture.getLinePointer(j));
    }
};

struct Intermediate {
    int bw = 0;
    int bh = 0;
    std::vector<std::uint32_t> pixels;
};

// The buffer is made only for a turned picture; an unturned one is written in place.
bool intermediateSize(int outWidth, int outHeight, int rotation, Intermediate& buffer)
{
    const bool odd = (rotation & 1) != 0;
    buffer.bw = odd ? outHeight : outWidth;
    buffer.bh = odd ? outWidth : outHeight;
    // The picture must be possible at all before the buffer is made.
    if (std::int64_t(outWidth) * 4 > Image::kMaxRowBytes ||
        std::int64_t(outWidth) * std::int64_t(outHeight) * 4 > Image::kMaxPixelBytes)
        return false;
    if ((rotation & 3) != 0)
        buffer.pixels.assign(std::size_t(buffer.bw) * std::size_t(buffer.bh), 0u);
    return true;
}

} // namespace

void parallelRows(int rows, std::int64_t cost, const std::function<void(int first, int end)>& body, int maxThreads)
{
    if (rows <= 0)
        return;
    if (std::uint64_t(rows) * std::uint64_t(cost) < kBandedWork) {
        body(0, rows);
        return;
    }
    const int bands = std::min({platform::usableCoreCount(), kMaxConverterThreads, maxThreads, rows});
    if (bands < 2) {
        body(0, rows);
        return;
    }
    const int chunk = (rows + bands - 1) / bands;
    BandWorkers::shared().run(bands, [&body, chunk, rows](int k) {
        const int first = k * chunk;
        const int end = std::min(first + chunk, rows);
        if (first < end)
            body(first, end);
    });
}

Image rotatedImage(const std::uint32_t* buffer, int bw, int bh, int outWidth, int outHeight, int rotation)
{
    Image image(Image::ARGB, outWidth, outHeight);
    if (!image.isValid())
        return {};
    const BitmapData out = image.getBitmapDataForWriting();
    const std::size_t w = std::size_t(bw);
    for (int y = 0; y < outHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out.getLinePointer(y));
        switch (rotation & 3) {
        case 0:
            std::memcpy(row, buffer + std::size_t(y) * w, std::size_t(outWidth) * 4);
            break;
        case 1: // buf(y, bh - 1 - x)
            for (int x = 0; x < outWidth; ++x)
                row[x] = buffer[std::size_t(bh - 1 - x) * w + std::size_t(y)];
            break;
        case 2: // buf(bw - 1 - x, bh - 1 - y)
            for (int x = 0; x < outWidth; ++x)
                row[x] = buffer[std::size_t(bh - 1 - y) * w + std::size_t(bw - 1 - x)];
            break;
        default: // buf(bw - 1 - y, x)
            for (int x = 0; x < outWidth; ++x)
                row[x] = buffer[std::size_t(x) * w + std::size_t(bw - 1 - y)];
            break;
        }
    }
    return image;
}

namespace {

// The picture and, for a turned one, the buffer it is turned from.
struct Output {
    Intermediate buffer;
    Image picture;
    Target target;
};

bool prepare(int outWidth, int outHeight, int rotation, Output& out)
{
    if (!intermediateSize(outWidth, outHeight, rotation & 3, out.buffer))
        return false;
    out.target.bw = out.buffer.bw;
    if ((rotation & 3) != 0) {
        out.target.buffer = out.buffer.pixels.data();
        return true;
    }
    // Unturned, rows go straight into the picture: the same bytes, without a copy.
    // Every pixel of an unturned picture is written, so it need not be cleared first.
    out.picture = Image::toOverwrite(Image::ARGB, outWidth, outHeight);
    if (!out.picture.isValid())
        return false;
    out.target.picture = out.picture.getBitmapDataForWriting();
    return true;
}

Image finish(Output& out, int outWidth, int outHeight, int rotation)
{
    if ((rotation & 3) == 0)
        return out.picture;
    return rotatedImage(out.buffer.pixels.data(), out.buffer.bw, out.buffer.bh, outWidth, outHeight, rotation & 3);
}

bool allSingle(const std::vector<Taps>& taps)
{
    return std::all_of(taps.begin(), taps.end(), [](const Taps& t) { return t.count == 1; });
}

constexpr int kMostTaps = 8; // a box narrower than eight is read whole, wider ones at four or five
constexpr int kStretch = 64; // pixels converted together

// The box width when every column reads a run of adjacent samples of the same length, else 0.
int runLength(const std::vector<Taps>& taps)
{
    const int n = taps.empty() ? 0 : taps.front().count;
    const bool uniform = std::all_of(taps.begin(), taps.end(), [n](const Taps& t) { return t.count == n && (n == 1 || t.step == 1); });
    return uniform && n <= 7 ? n : 0;
}

template <int N>
inline __attribute__((always_inline)) void sumRunsOf(const std::uint8_t* const* lines, int rowCount, const std::int64_t* starts, int count, std::uint32_t* sums)
{
    for (int k = 0; k < count; ++k)
        sums[k] = 0;
    for (int t = 0; t < rowCount; ++t) {
        const std::uint8_t* line = lines[t];
        for (int k = 0; k < count; ++k) {
            const std::uint8_t* p = line + starts[k];
            std::uint32_t sum = 0;
            for (int s = 0; s < N; ++s)
                sum += p[s];
            sums[k] += sum;
        }
    }
}

// The luma sums of a stretch whose boxes tile the row: column i reads samples N i .. N i + N - 1. With
// no table of starts, the loads are regular enough for the compiler to vectorise.
template <int N>
inline __attribute__((always_inline)) void sumAdjacent(const std::uint8_t* const* lines, int rowCount, int from,
                                                        int count, std::uint32_t* sums)
{
    for (int k = 0; k < count; ++k)
        sums[k] = 0;
    for (int t = 0; t < rowCount; ++t) {
        const std::uint8_t* line = lines[t] + std::int64_t(from) * N;
        for (int k = 0; k < count; ++k) {
            std::uint32_t sum = 0;
            for (int s = 0; s < N; ++s)
                sum += line[k * N + s];
            sums[k] += sum;
        }
    }
}

// The luma sums of a stretch whose boxes are runs of `run` adjacent samples, with the run unrolled.
inline __attribute__((always_inline)) void sumRuns(const std::uint8_t* const* lines, int rowCount, const std::int64_t* starts, int count, int run,
             std::uint32_t* sums)
{
    switch (run) {
    case 1: sumRunsOf<1>(lines, rowCount, starts, count, sums); break;
    case 2: sumRunsOf<2>(lines, rowCount, starts, count, sums); break;
    case 3: sumRunsOf<3>(lines, rowCount, starts, count, sums); break;
    case 4: sumRunsOf<4>(lines, rowCount, starts, count, sums); break;
    case 5: sumRunsOf<5>(lines, rowCount, starts, count, sums); break;
    case 6: sumRunsOf<6>(lines, rowCount, starts, count, sums); break;
    default: sumRunsOf<7>(lines, rowCount, starts, count, sums); break;
    }
}

struct Coefficients {
    float blueU, greenU, greenV, redV;
};

// Eight lanes: two SSE registers on the baseline target, one on AVX2, with the same IEEE arithmetic
// either way (no fused multiply-add), so every build gives the same bytes.
constexpr int kLanes = 8;
using Floats = float __attribute__((vector_size(32)));
using Ints = std::int32_t __attribute__((vector_size(32)));
using Bytes = std::uint8_t __attribute__((vector_size(8)));

// The hot helpers are always inlined, so that the AVX2 clone of the row body gets AVX2 copies of them.
#define PELORIN_HOT inline __attribute__((always_inline))

PELORIN_HOT Floats splat(float value) { return Floats{} + value; }

// toByte on eight values at once, with the same single-precision steps.
PELORIN_HOT Ints toBytes(Floats value)
{
    const Floats zero{}, top = splat(255.0f), half = splat(0.5f);
    Floats v = value * top;
    v = v > zero ? v : zero;
    v = v < top ? v : top;
    const Ints whole = __builtin_convertvector(v, Ints);
    // A true comparison is -1 in every bit.
    return whole - ((v - __builtin_convertvector(whole, Floats)) >= half);
}

PELORIN_HOT Floats floatsOf(Bytes bytes) { return __builtin_convertvector(bytes, Floats); }

// Y', Cb and Cr of a stretch read one to one, starting at an even column: eight pixels share four pairs.
PELORIN_HOT void fillUnscaled(const std::uint8_t* luma, const std::uint8_t* pairs, int count, float offset,
                              float lumaScale, float chromaScale, float* ys, float* us, float* vs)
{
    const Floats off = splat(offset), scale = splat(lumaScale), centre = splat(128.0f), cscale = splat(chromaScale);
    int k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        Bytes y, uv;
        std::memcpy(&y, luma + k, sizeof y);
        std::memcpy(&uv, pairs + k, sizeof uv);
        const Floats yv = (floatsOf(y) - off) * scale;
        const Floats u = (floatsOf(__builtin_shufflevector(uv, uv, 0, 0, 2, 2, 4, 4, 6, 6)) - centre) * cscale;
        const Floats v = (floatsOf(__builtin_shufflevector(uv, uv, 1, 1, 3, 3, 5, 5, 7, 7)) - centre) * cscale;
        std::memcpy(ys + k, &yv, sizeof yv);
        std::memcpy(us + k, &u, sizeof u);
        std::memcpy(vs + k, &v, sizeof v);
    }
    for (; k < count; ++k) {
        const std::uint8_t* uv = pairs + (k & ~1);
        ys[k] = (float(luma[k]) - offset) * lumaScale;
        us[k] = (float(uv[0]) - 128.0f) * chromaScale;
        vs[k] = (float(uv[1]) - 128.0f) * chromaScale;
    }
}

// The colours of a stretch: blue = Y' + cb Cb, green = Y' - gb Cb - gr Cr, red = Y' + cr Cr.
PELORIN_HOT void colourStretch(const float* ys, const float* us, const float* vs, int count, const Coefficients& k,
                               std::uint32_t* out)
{
    const Floats blueU = splat(k.blueU), greenU = splat(k.greenU), greenV = splat(k.greenV), redV = splat(k.redV);
    const Ints opaque = Ints{} - 16777216; // 0xFF000000
    int i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        Floats y, u, v;
        std::memcpy(&y, ys + i, sizeof y);
        std::memcpy(&u, us + i, sizeof u);
        std::memcpy(&v, vs + i, sizeof v);
        const Ints words = opaque | toBytes(y + redV * v) << 16 | toBytes(y - greenU * u - greenV * v) << 8 |
                           toBytes(y + blueU * u);
        std::memcpy(out + i, &words, sizeof words);
    }
    for (; i < count; ++i)
        out[i] = 0xFF000000u | toByte(ys[i] + k.redV * vs[i]) << 16 |
                 toByte(ys[i] - k.greenU * us[i] - k.greenV * vs[i]) << 8 | toByte(ys[i] + k.blueU * us[i]);
}

// sum / count in single precision; a power of two divides exactly by multiplying.
PELORIN_HOT float meanOf(std::uint32_t sum, int count)
{
    return (count & (count - 1)) == 0 ? float(sum) * (1.0f / float(count)) : float(sum) / float(count);
}

// Everything the NV12 row body reads, worked out once per call.
struct Nv12Plan {
    const std::uint8_t* luma;
    std::int64_t lumaStride;
    // Cb and Cr: one interleaved plane (v = u + 1, step 2) or two planes (step 1).
    const std::uint8_t* u;
    std::int64_t uStride;
    const std::uint8_t* v;
    std::int64_t vStride;
    int chromaStep; // bytes from one sample of a chroma plane to the next
    bool interleaved;
    int width, cw;
    int bw;
    const std::vector<Taps>* columns;
    const std::vector<Taps>* rows;
    const std::vector<Taps>* chromaColumns;
    const std::vector<Taps>* chromaRows;
    const std::int64_t* lumaAt;
    const std::int64_t* chromaAt; // the chroma column times chromaStep
    bool pointColumns, singleChromaColumns, identityColumns;
    bool wholeRatio; // column i reads the run of runColumns samples from i x runColumns
    int runColumns;
    float lumaOffset, lumaScale, chromaScale;
    const float* yTable;      // (byte - luma offset) x luma scale
    const float* chromaTable; // (byte - 128) x chroma scale
    Coefficients coefficients;
    Target target;
};

// The source lines that one output row reads.
struct RowLines {
    const std::uint8_t* luma[kMostTaps];
    const std::uint8_t* u[kMostTaps];
    const std::uint8_t* v[kMostTaps];
    PELORIN_HOT RowLines(const Nv12Plan& p, const Taps& r, const Taps& cRow)
    {
        for (int t = 0; t < r.count; ++t)
            luma[t] = p.luma + std::int64_t(r.first + t * r.step) * p.lumaStride;
        for (int t = 0; t < cRow.count; ++t) {
            u[t] = p.u + std::int64_t(cRow.first + t * cRow.step) * p.uStride;
            v[t] = p.v + std::int64_t(cRow.first + t * cRow.step) * p.vStride;
        }
    }
};

PELORIN_HOT void nv12RowsBody(const Nv12Plan& p, int first, int end)
{
    const auto& columns = *p.columns;
    const auto& chromaColumns = *p.chromaColumns;
    const float lumaOffset = p.lumaOffset, lumaScale = p.lumaScale, chromaScale = p.chromaScale;
    // Y', Cb and Cr of a stretch of the row, then the colours of the whole stretch at once.
    alignas(32) float ys[kStretch], us[kStretch], vs[kStretch];
    std::uint32_t sums[kStretch];
    for (int j = first; j < end; ++j) {
        const Taps& r = (*p.rows)[std::size_t(j)];
        const Taps& cRow = (*p.chromaRows)[std::size_t(j)];
        std::uint32_t* row = p.target.row(j);
        const RowLines rowLines(p, r, cRow);
        const std::uint8_t* const* lines = rowLines.luma;
        const std::uint8_t* const* uLines = rowLines.u;
        const std::uint8_t* const* vLines = rowLines.v;
        const bool point = r.count == 1 && cRow.count == 1 && p.pointColumns;
        for (int from = 0; from < p.bw; from += kStretch) {
            const int count = std::min(kStretch, p.bw - from);
            if (point && p.identityColumns && p.interleaved) {
                fillUnscaled(lines[0] + from, uLines[0] + from, count, lumaOffset, lumaScale, chromaScale, ys, us,
                             vs);
            } else if (point) {
                for (int k = 0; k < count; ++k) {
                    const auto i = std::size_t(from + k);
                    ys[k] = p.yTable[lines[0][p.lumaAt[i]]];
                    us[k] = p.chromaTable[uLines[0][p.chromaAt[i]]];
                    vs[k] = p.chromaTable[vLines[0][p.chromaAt[i]]];
                }
            } else if (p.runColumns > 0 && cRow.count == 1 && p.singleChromaColumns) {
                // Boxes of one shape across the row, one chroma pair each: the common reductions.
                if (p.runColumns == 2 && p.wholeRatio)
                    sumAdjacent<2>(lines, r.count, from, count, sums);
                else if (p.runColumns == 4 && p.wholeRatio)
                    sumAdjacent<4>(lines, r.count, from, count, sums);
                else
                    sumRuns(lines, r.count, p.lumaAt + from, count, p.runColumns, sums);
                const int n = p.runColumns * r.count;
                for (int k = 0; k < count; ++k)
                    ys[k] = (meanOf(sums[k], n) - lumaOffset) * lumaScale;
                for (int k = 0; k < count; ++k) {
                    const std::int64_t at = p.chromaAt[std::size_t(from + k)];
                    us[k] = p.chromaTable[uLines[0][at]];
                    vs[k] = p.chromaTable[vLines[0][at]];
                }
            } else {
                if (p.runColumns > 0)
                    sumRuns(lines, r.count, p.lumaAt + from, count, p.runColumns, sums);
                for (int k = 0; k < count; ++k) {
                    const auto i = std::size_t(from + k);
                    const Taps& col = columns[i];
                    std::uint32_t ySum = 0;
                    if (p.runColumns > 0) {
                        ySum = sums[k];
                    } else {
                        for (int t = 0; t < r.count; ++t) {
                            const std::uint8_t* q = lines[t] + col.first;
                            for (int s = 0; s < col.count; ++s, q += col.step)
                                ySum += *q;
                        }
                    }
                    ys[k] = (meanOf(ySum, col.count * r.count) - lumaOffset) * lumaScale;
                    const Taps& cCol = chromaColumns[i];
                    if (cCol.count == 1 && cRow.count == 1) {
                        us[k] = p.chromaTable[uLines[0][p.chromaAt[i]]];
                        vs[k] = p.chromaTable[vLines[0][p.chromaAt[i]]];
                        continue;
                    }
                    std::uint32_t uSum = 0, vSum = 0;
                    const std::int64_t stride = std::int64_t(cCol.step) * p.chromaStep;
                    for (int t = 0; t < cRow.count; ++t) {
                        const std::uint8_t* qu = uLines[t] + p.chromaAt[i];
                        const std::uint8_t* qv = vLines[t] + p.chromaAt[i];
                        for (int s = 0; s < cCol.count; ++s, qu += stride, qv += stride)
                            uSum += *qu, vSum += *qv;
                    }
                    const int chromaCount = cCol.count * cRow.count;
                    us[k] = (meanOf(uSum, chromaCount) - 128.0f) * chromaScale;
                    vs[k] = (meanOf(vSum, chromaCount) - 128.0f) * chromaScale;
                }
            }
            colourStretch(ys, us, vs, count, p.coefficients, row + from);
        }
    }
}

// The body for processors without AVX2; the wider ones have rows of their own below.
void nv12RowsBaseline(const Nv12Plan& p, int first, int end) { nv12RowsBody(p, first, end); }

// The same bytes with AVX-512, sixteen pixels at a time: the sums of each row's boxes first, in whole
// numbers, then the colours in single precision with the plain path's operations in its order. A mean
// is divided out in every lane (x / 2^k is the product x * 2^-k, so this equals the plain path's
// multiplying for powers of two).
#define PELORIN_WIDE __attribute__((target("avx512f,avx512bw,avx512vl")))
// The compiler's AVX-512 headers start some results from a deliberately undefined vector, which its
// own analysis then reports as used uninitialised (as "maybe" or, depending on what it inlines, as sure).
#pragma GCC diagnostic push
#if !defined(__clang__) // clang has no such warning, nor the false alarm
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

constexpr int kWideLanes = 16;

// How the columns of a row reach their samples, decided once per call.
struct WideColumns {
    bool lumaDirect = false;      // column i reads luma column i alone
    bool lumaPairs = false;       // column i reads luma columns 2i and 2i + 1
    bool chromaRepeated = false;  // column i reads chroma column i / 2 alone
    bool chromaDirect = false;    // column i reads chroma column i alone
    bool lumaAdjacent = false;    // every column reads at most eight adjacent luma columns
    bool chromaAdjacent = false;  // every column reads at most four adjacent chroma columns
    int lumaCount = 0;            // the samples every column reads, or 0 when they differ
    int chromaCount = 0;
    std::vector<std::int32_t> lumaCounts, chromaCounts; // per column, padded to whole vectors
};

WideColumns wideColumnsOf(const std::vector<Taps>& columns, const std::vector<Taps>& chromaColumns, int width)
{
    WideColumns w;
    const int bw = int(columns.size());
    w.lumaDirect = width == bw;
    w.lumaPairs = runLength(columns) == 2 && 2 * std::int64_t(bw) == width;
    w.chromaRepeated = w.chromaDirect = w.lumaAdjacent = w.chromaAdjacent = true;
    const std::size_t padded = (std::size_t(bw) + kWideLanes - 1) / kWideLanes * kWideLanes;
    w.lumaCounts.assign(padded, 1);
    w.chromaCounts.assign(padded, 1);
    w.lumaCount = columns.front().count;
    w.chromaCount = chromaColumns.front().count;
    for (int i = 0; i < bw; ++i) {
        const Taps& l = columns[std::size_t(i)];
        const Taps& c = chromaColumns[std::size_t(i)];
        w.chromaRepeated = w.chromaRepeated && c.count == 1 && c.first == i / 2;
        w.chromaDirect = w.chromaDirect && c.count == 1 && c.first == i;
        w.lumaAdjacent = w.lumaAdjacent && (l.step == 1 || l.count == 1) && l.count <= 8;
        w.chromaAdjacent = w.chromaAdjacent && (c.step == 1 || c.count == 1) && c.count <= 4;
        w.lumaCounts[std::size_t(i)] = l.count;
        w.chromaCounts[std::size_t(i)] = c.count;
        if (l.count != w.lumaCount)
            w.lumaCount = 0;
        if (c.count != w.chromaCount)
            w.chromaCount = 0;
    }
    return w;
}

// The column sums from byte x on, one at a time: the tail the vector loops leave.
PELORIN_HOT void columnSumsFrom(const std::uint8_t* const* lines, int count, int x, int n, std::uint16_t* out)
{
    for (; x < n; ++x) {
        std::uint16_t sum = 0;
        for (int t = 0; t < count; ++t)
            sum = std::uint16_t(sum + lines[t][x]);
        out[x] = sum;
    }
}

// Sums of `count` lines, column by column, over n bytes.
PELORIN_WIDE void columnSums(const std::uint8_t* const* lines, int count, int n, std::uint16_t* out)
{
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        __m512i sum = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lines[0] + x)));
        for (int t = 1; t < count; ++t)
            sum = _mm512_add_epi16(
                sum, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lines[t] + x))));
        _mm512_storeu_si512(out + x, sum);
    }
    columnSumsFrom(lines, count, x, n, out);
}

// The sum over each column's taps of column sums, taps `scale` entries apart per sample; N > 0 when
// every column reads N samples, unrolled. Inlined into the row body of each instruction set.
template <int N>
PELORIN_HOT void tapSumsOf(const std::uint16_t* sums, const std::vector<Taps>& taps, int scale, std::uint32_t* out,
                           std::size_t from)
{
    for (std::size_t i = from; i < taps.size(); ++i) {
        const Taps& t = taps[i];
        const std::uint16_t* p = sums + std::int64_t(t.first) * scale;
        const std::int64_t step = std::int64_t(t.step) * scale;
        const int count = N > 0 ? N : t.count;
        std::uint32_t sum = 0;
        for (int s = 0; s < count; ++s)
            sum += p[s * step];
        out[i] = sum;
    }
}

// From column `from` on.
PELORIN_HOT void tapSums(const std::uint16_t* sums, const std::vector<Taps>& taps, int uniformCount, int scale,
                         std::uint32_t* out, std::size_t from = 0)
{
    switch (uniformCount) {
    case 1: tapSumsOf<1>(sums, taps, scale, out, from); break;
    case 2: tapSumsOf<2>(sums, taps, scale, out, from); break;
    case 3: tapSumsOf<3>(sums, taps, scale, out, from); break;
    case 4: tapSumsOf<4>(sums, taps, scale, out, from); break;
    case 5: tapSumsOf<5>(sums, taps, scale, out, from); break;
    case 6: tapSumsOf<6>(sums, taps, scale, out, from); break;
    case 7: tapSumsOf<7>(sums, taps, scale, out, from); break;
    default: tapSumsOf<0>(sums, taps, scale, out, from); break;
    }
}

// Scratch for one band's rows: the sums of each column's boxes, padded to whole vectors.
struct WideRows {
    std::vector<std::uint16_t> luma, u, v;
    std::vector<std::uint32_t> ys, us, vs;
    explicit WideRows(const WideColumns& columns)
        : ys(columns.lumaCounts.size(), 0), us(columns.lumaCounts.size(), 0), vs(columns.lumaCounts.size(), 0)
    {
    }
};

PELORIN_WIDE inline __m512 meansOf(__m512i sums, int uniform, int rows, const std::int32_t* counts)
{
    const __m512 values = _mm512_cvtepi32_ps(sums);
    if (uniform == 1 && rows == 1)
        return values;
    const __m512 n = uniform > 0 ? _mm512_set1_ps(float(uniform * rows))
                                 : _mm512_cvtepi32_ps(_mm512_mullo_epi32(
                                       _mm512_loadu_si512(counts), _mm512_set1_epi32(rows)));
    return _mm512_div_ps(values, n);
}

// The colour step on sixteen pixels of Y', Cb and Cr. Each channel times 255 is rounded as
// trunc(v + (0.5 - 2^-25)): for every float this is the nearest integer with halves away from zero
// within 0..255 once the packing saturates it (checked over all 2^32 patterns of v up to 10^9; v stays
// below 1000 here), in three steps instead of eight.
struct WideColours {
    __m512 blueU, greenU, greenV, redV, top, belowHalf;
    __m512i alpha, order;
    PELORIN_WIDE explicit WideColours(const Coefficients& c)
        : blueU(_mm512_set1_ps(c.blueU)), greenU(_mm512_set1_ps(c.greenU)), greenV(_mm512_set1_ps(c.greenV)),
          redV(_mm512_set1_ps(c.redV)), top(_mm512_set1_ps(255.0f)), belowHalf(_mm512_set1_ps(0.5f - 0x1p-25f)),
          alpha(_mm512_set1_epi32(255)),
          // Within each 128-bit lane the packing leaves four blues, greens, reds and alphas in turn.
          order(_mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)))
    {
    }
    PELORIN_WIDE __m512i rounded(__m512 value) const
    {
        return _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(value, top), belowHalf));
    }
    PELORIN_WIDE __m512i wordsOf(__m512 y, __m512 u, __m512 v) const
    {
        const __m512i blue = rounded(_mm512_add_ps(y, _mm512_mul_ps(blueU, u)));
        const __m512i green = rounded(_mm512_sub_ps(_mm512_sub_ps(y, _mm512_mul_ps(greenU, u)), _mm512_mul_ps(greenV, v)));
        const __m512i red = rounded(_mm512_add_ps(y, _mm512_mul_ps(redV, v)));
        const __m512i bytes = _mm512_packus_epi16(_mm512_packus_epi32(blue, green), _mm512_packus_epi32(red, alpha));
        return _mm512_shuffle_epi8(bytes, order);
    }
};

PELORIN_WIDE void nv12RowsWide(const Nv12Plan& p, const WideColumns& wc, int first, int end)
{
    const int bw = p.bw;
    WideRows s(wc);
    const int chromaBytes = p.interleaved ? 2 * p.cw : p.cw;
    const __m512 off = _mm512_set1_ps(p.lumaOffset), scale = _mm512_set1_ps(p.lumaScale);
    const __m512 centre = _mm512_set1_ps(128.0f), cscale = _mm512_set1_ps(p.chromaScale);
    const WideColours k(p.coefficients);
    const __m512i low = _mm512_set1_epi32(0xFF);
    for (int j = first; j < end; ++j) {
        const Taps& r = (*p.rows)[std::size_t(j)];
        const Taps& cRow = (*p.chromaRows)[std::size_t(j)];
        const RowLines rowLines(p, r, cRow);
        const std::uint8_t* const* lines = rowLines.luma;
        const std::uint8_t* const* uLines = rowLines.u;
        const std::uint8_t* const* vLines = rowLines.v;
        std::uint32_t* ys = s.ys.data();
        std::uint32_t* us = s.us.data();
        std::uint32_t* vs = s.vs.data();
        auto* row = p.target.row(j);
        int from = 0; // the first column left for the sums below

        if (wc.lumaDirect && r.count == 1 && cRow.count == 1 && wc.chromaRepeated) {
            // One to one: the colours straight from the planes, the last partial vector through the sums.
            const int limit = std::min(bw, p.interleaved ? 2 * p.cw : 2 * p.cw - 1);
            for (; from + kWideLanes <= limit; from += kWideLanes) {
                __m512i uBytes, vBytes;
                if (p.interleaved) {
                    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uLines[0] + from));
                    const __m512i both = _mm512_cvtepu16_epi32(
                        _mm256_set_m128i(_mm_unpackhi_epi16(pairs, pairs), _mm_unpacklo_epi16(pairs, pairs)));
                    uBytes = _mm512_and_si512(both, low);
                    vBytes = _mm512_srli_epi32(both, 8);
                } else {
                    const __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uLines[0] + from / 2));
                    const __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vLines[0] + from / 2));
                    uBytes = _mm512_cvtepu8_epi32(_mm_unpacklo_epi8(cb, cb));
                    vBytes = _mm512_cvtepu8_epi32(_mm_unpacklo_epi8(cr, cr));
                }
                const __m512 y = _mm512_mul_ps(_mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[0] + from)))), off), scale);
                const __m512 u = _mm512_mul_ps(_mm512_sub_ps(_mm512_cvtepi32_ps(uBytes), centre), cscale);
                const __m512 v = _mm512_mul_ps(_mm512_sub_ps(_mm512_cvtepi32_ps(vBytes), centre), cscale);
                _mm512_storeu_si512(row + from, k.wordsOf(y, u, v));
            }
            for (int i = from; i < bw; ++i)
                ys[i] = lines[0][i], us[i] = uLines[0][p.chromaAt[i]], vs[i] = vLines[0][p.chromaAt[i]];
        } else if (wc.lumaDirect && r.count == 1) {
            int i = 0;
            for (; i + kWideLanes <= bw; i += kWideLanes)
                _mm512_storeu_si512(ys + i, _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[0] + i))));
            for (; i < bw; ++i)
                ys[i] = lines[0][i];
        } else {
            s.luma.resize(std::size_t(p.width));
            columnSums(lines, r.count, p.width, s.luma.data());
            const std::uint16_t* sums = s.luma.data();
            if (wc.lumaDirect) {
                int i = 0;
                for (; i + kWideLanes <= bw; i += kWideLanes)
                    _mm512_storeu_si512(ys + i, _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i))));
                for (; i < bw; ++i)
                    ys[i] = sums[i];
            } else if (wc.lumaPairs) {
                const __m512i ones = _mm512_set1_epi16(1);
                int i = 0;
                for (; i + kWideLanes <= bw; i += kWideLanes)
                    _mm512_storeu_si512(ys + i, _mm512_madd_epi16(_mm512_loadu_si512(sums + 2 * i), ones));
                for (; i < bw; ++i)
                    ys[i] = std::uint32_t(sums[2 * i]) + sums[2 * i + 1];
            } else {
                tapSums(sums, *p.columns, wc.lumaCount, 1, ys);
            }
        }

        // Chroma sums.
        if (from > 0) {
            // filled above
        } else if (cRow.count == 1 && wc.chromaRepeated) {
            // Whole vectors only while their reads stay inside the chroma row.
            const int limit = std::min(bw, p.interleaved ? 2 * p.cw : 2 * p.cw - 1);
            int i = 0;
            if (p.interleaved)
                for (; i + kWideLanes <= limit; i += kWideLanes) {
                    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uLines[0] + i));
                    const __m512i both = _mm512_cvtepu16_epi32(
                        _mm256_set_m128i(_mm_unpackhi_epi16(pairs, pairs), _mm_unpacklo_epi16(pairs, pairs)));
                    _mm512_storeu_si512(us + i, _mm512_and_si512(both, low));
                    _mm512_storeu_si512(vs + i, _mm512_srli_epi32(both, 8));
                }
            else
                for (; i + kWideLanes <= limit; i += kWideLanes) {
                    const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uLines[0] + i / 2));
                    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vLines[0] + i / 2));
                    _mm512_storeu_si512(us + i, _mm512_cvtepu8_epi32(_mm_unpacklo_epi8(u, u)));
                    _mm512_storeu_si512(vs + i, _mm512_cvtepu8_epi32(_mm_unpacklo_epi8(v, v)));
                }
            for (; i < bw; ++i)
                us[i] = uLines[0][p.chromaAt[i]], vs[i] = vLines[0][p.chromaAt[i]];
        } else if (cRow.count == 1 && wc.chromaDirect) {
            const int limit = std::min(bw, p.cw);
            int i = 0;
            if (p.interleaved)
                for (; i + kWideLanes <= limit; i += kWideLanes) {
                    const __m512i both = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(uLines[0] + 2 * i)));
                    _mm512_storeu_si512(us + i, _mm512_and_si512(both, low));
                    _mm512_storeu_si512(vs + i, _mm512_srli_epi32(both, 8));
                }
            else
                for (; i + kWideLanes <= limit; i += kWideLanes) {
                    _mm512_storeu_si512(us + i, _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(uLines[0] + i))));
                    _mm512_storeu_si512(vs + i, _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vLines[0] + i))));
                }
            for (; i < bw; ++i)
                us[i] = uLines[0][p.chromaAt[i]], vs[i] = vLines[0][p.chromaAt[i]];
        } else {
            s.u.resize(std::size_t(chromaBytes));
            columnSums(uLines, cRow.count, chromaBytes, s.u.data());
            const std::uint16_t* vSums = s.u.data() + 1;
            if (!p.interleaved) {
                s.v.resize(std::size_t(chromaBytes));
                columnSums(vLines, cRow.count, chromaBytes, s.v.data());
                vSums = s.v.data();
            }
            tapSums(s.u.data(), *p.chromaColumns, wc.chromaCount, p.chromaStep, us);
            tapSums(vSums, *p.chromaColumns, wc.chromaCount, p.chromaStep, vs);
        }

        // Colours.
        for (int i = from; i < bw; i += kWideLanes) {
            const __m512 y = _mm512_mul_ps(
                _mm512_sub_ps(meansOf(_mm512_loadu_si512(ys + i), wc.lumaCount, r.count, wc.lumaCounts.data() + i), off), scale);
            const __m512 u = _mm512_mul_ps(
                _mm512_sub_ps(meansOf(_mm512_loadu_si512(us + i), wc.chromaCount, cRow.count, wc.chromaCounts.data() + i), centre), cscale);
            const __m512 v = _mm512_mul_ps(
                _mm512_sub_ps(meansOf(_mm512_loadu_si512(vs + i), wc.chromaCount, cRow.count, wc.chromaCounts.data() + i), centre), cscale);
            const __m512i words = k.wordsOf(y, u, v);
            if (i + kWideLanes <= bw)
                _mm512_storeu_si512(row + i, words);
            else
                _mm512_mask_storeu_epi32(row + i, __mmask16((1u << (bw - i)) - 1), words);
        }
    }
}
#undef PELORIN_WIDE

// The same bytes with AVX2, eight pixels at a time, in the steps of the AVX-512 rows: whole-number sums
// of each row's boxes (the vertical sums in sixteen-bit lanes), then the colours in single precision in
// the plain path's order and with the same rounding.
#define PELORIN_AVX2 __attribute__((target("avx2")))

constexpr int kAvx2Lanes = 8;

PELORIN_AVX2 void columnSumsAvx2(const std::uint8_t* const* lines, int count, int n, std::uint16_t* out)
{
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        __m256i sum = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[0] + x)));
        for (int t = 1; t < count; ++t)
            sum = _mm256_add_epi16(
                sum, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[t] + x))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), sum);
    }
    columnSumsFrom(lines, count, x, n, out);
}

// Which of eight entries a column's taps take: the first `count` (scale 1) or the first `count` even
// ones (scale 2, the Cb or Cr sums of interleaved pairs).
struct TapMasks {
    std::uint16_t lanes[2][9][8] = {};
    constexpr TapMasks()
    {
        for (int count = 0; count <= 8; ++count)
            for (int e = 0; e < 8; ++e) {
                lanes[0][count][e] = e < count ? 0xFFFF : 0;
                lanes[1][count][e] = e % 2 == 0 && e / 2 < count ? 0xFFFF : 0;
            }
    }
};
constexpr TapMasks kTapMasks;

// The tap sums of eight columns at once where every column reads adjacent entries, `scale` apart, from
// its first: eight entries from each first, masked to its taps and added across by halves. The sums of
// a box stay below 2^15, so the sixteen-bit adds cannot carry. Returns the columns done: it stops where
// eight entries would pass the end of the n sums, and leaves the rest to tapSums.
PELORIN_AVX2 std::size_t adjacentTapSums(const std::uint16_t* sums, int n, const std::vector<Taps>& taps, int scale,
                                         std::uint32_t* out)
{
    const auto& masks = kTapMasks.lanes[scale == 1 ? 0 : 1];
    std::size_t i = 0;
    for (; i + 8 <= taps.size(); i += 8) {
        __m128i lanes[8];
        bool inside = true;
        for (std::size_t c = 0; c < 8; ++c) {
            const Taps& t = taps[i + c];
            const std::int64_t at = std::int64_t(t.first) * scale;
            inside = inside && at + 8 <= n;
            if (!inside)
                break;
            lanes[c] = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + at)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks[t.count])));
        }
        if (!inside)
            break;
        const __m128i total = _mm_hadd_epi16(
            _mm_hadd_epi16(_mm_hadd_epi16(lanes[0], lanes[1]), _mm_hadd_epi16(lanes[2], lanes[3])),
            _mm_hadd_epi16(_mm_hadd_epi16(lanes[4], lanes[5]), _mm_hadd_epi16(lanes[6], lanes[7])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_cvtepu16_epi32(total));
    }
    return i;
}

PELORIN_AVX2 inline __m256 meansOf(__m256i sums, int uniform, int rows, const std::int32_t* counts)
{
    const __m256 values = _mm256_cvtepi32_ps(sums);
    if (uniform == 1 && rows == 1)
        return values;
    const __m256 n = uniform > 0 ? _mm256_set1_ps(float(uniform * rows))
                                 : _mm256_cvtepi32_ps(_mm256_mullo_epi32(
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts)),
                                       _mm256_set1_epi32(rows)));
    return _mm256_div_ps(values, n);
}

PELORIN_AVX2 inline __m256i loadInts(const std::uint32_t* from)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}
PELORIN_AVX2 inline void storeInts(std::uint32_t* to, __m256i value)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), value);
}
// Eight bytes, each widened to a lane.
PELORIN_AVX2 inline __m256i eightBytes(const std::uint8_t* from)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
}
// Four bytes, each widened to two neighbouring lanes: the chroma of eight pixels from one plane.
PELORIN_AVX2 inline __m256i fourBytesTwice(const std::uint8_t* from)
{
    std::int32_t word;
    std::memcpy(&word, from, 4);
    const __m128i bytes = _mm_cvtsi32_si128(word);
    return _mm256_cvtepu8_epi32(_mm_unpacklo_epi8(bytes, bytes));
}
// Four interleaved Cb, Cr pairs, each pair given to two neighbouring lanes as Cr << 8 | Cb.
PELORIN_AVX2 inline __m256i fourPairsTwice(const std::uint8_t* from)
{
    const __m128i pairs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
    return _mm256_cvtepu16_epi32(_mm_unpacklo_epi16(pairs, pairs));
}
// Eight interleaved pairs, one to a lane.
PELORIN_AVX2 inline __m256i eightPairs(const std::uint8_t* from)
{
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

// The chroma terms of eight pixels: Cb and Cr times their coefficients.
struct ChromaTerms {
    __m256 blue, greenU, greenV, red;
};

// The steps from samples to colours on eight pixels, in the plain path's order and with the rounding of
// the AVX-512 rows.
struct Avx2Steps {
    __m256 offset, lumaScale, centre, chromaScale;
    __m256 blueU, greenU, greenV, redV, top, belowHalf;
    __m256i alpha, order, low;
    PELORIN_AVX2 explicit Avx2Steps(const Nv12Plan& p)
        : offset(_mm256_set1_ps(p.lumaOffset)), lumaScale(_mm256_set1_ps(p.lumaScale)),
          centre(_mm256_set1_ps(128.0f)), chromaScale(_mm256_set1_ps(p.chromaScale)),
          blueU(_mm256_set1_ps(p.coefficients.blueU)), greenU(_mm256_set1_ps(p.coefficients.greenU)),
          greenV(_mm256_set1_ps(p.coefficients.greenV)), redV(_mm256_set1_ps(p.coefficients.redV)),
          top(_mm256_set1_ps(255.0f)), belowHalf(_mm256_set1_ps(0.5f - 0x1p-25f)), alpha(_mm256_set1_epi32(255)),
          order(_mm256_broadcastsi128_si256(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15))),
          low(_mm256_set1_epi32(0xFF))
    {
    }
    // Y' and the chroma from means (or single samples) of the bytes.
    PELORIN_AVX2 __m256 luma(__m256 mean) const { return _mm256_mul_ps(_mm256_sub_ps(mean, offset), lumaScale); }
    PELORIN_AVX2 __m256 chroma(__m256 mean) const { return _mm256_mul_ps(_mm256_sub_ps(mean, centre), chromaScale); }
    PELORIN_AVX2 __m256 lumaOfBytes(const std::uint8_t* from) const { return luma(_mm256_cvtepi32_ps(eightBytes(from))); }
    // Interleaved pairs as Cr << 8 | Cb in each lane, split.
    PELORIN_AVX2 void splitPairs(__m256i pairs, __m256i& u, __m256i& v) const
    {
        u = _mm256_and_si256(pairs, low);
        v = _mm256_srli_epi32(pairs, 8);
    }
    PELORIN_AVX2 ChromaTerms termsOf(__m256 u, __m256 v) const
    {
        return {_mm256_mul_ps(blueU, u), _mm256_mul_ps(greenU, u), _mm256_mul_ps(greenV, v), _mm256_mul_ps(redV, v)};
    }
    PELORIN_AVX2 __m256i rounded(__m256 value) const
    {
        return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(value, top), belowHalf));
    }
    PELORIN_AVX2 __m256i wordsOf(__m256 y, const ChromaTerms& c) const
    {
        const __m256i blue = rounded(_mm256_add_ps(y, c.blue));
        const __m256i green = rounded(_mm256_sub_ps(_mm256_sub_ps(y, c.greenU), c.greenV));
        const __m256i red = rounded(_mm256_add_ps(y, c.red));
        // Packing works within each 128-bit half: four pixels' blues, greens, reds and alphas in turn.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(blue, green), _mm256_packus_epi32(red, alpha));
        return _mm256_shuffle_epi8(bytes, order);
    }
};

// The colours of columns from..bw of one row from the sums of its boxes in s.ys, s.us and s.vs.
PELORIN_AVX2 void coloursOfSums(const Avx2Steps& k, const WideRows& s, const WideColumns& wc, int rows, int chromaRows,
                                int from, int bw, std::uint32_t* out)
{
    for (int i = from; i < bw; i += kAvx2Lanes) {
        const __m256 y = k.luma(meansOf(loadInts(s.ys.data() + i), wc.lumaCount, rows, wc.lumaCounts.data() + i));
        const __m256 u = k.chroma(meansOf(loadInts(s.us.data() + i), wc.chromaCount, chromaRows, wc.chromaCounts.data() + i));
        const __m256 v = k.chroma(meansOf(loadInts(s.vs.data() + i), wc.chromaCount, chromaRows, wc.chromaCounts.data() + i));
        const __m256i words = k.wordsOf(y, k.termsOf(u, v));
        if (i + kAvx2Lanes <= bw) {
            storeInts(out + i, words);
        } else {
            const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(bw - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            _mm256_maskstore_epi32(reinterpret_cast<int*>(out + i), lanes, words);
        }
    }
}

PELORIN_AVX2 void nv12RowsAvx2(const Nv12Plan& p, const WideColumns& wc, int first, int end)
{
    const int bw = p.bw;
    WideRows s(wc);
    const int chromaBytes = p.interleaved ? 2 * p.cw : p.cw;
    const Avx2Steps k(p);
    // Chroma samples to the lanes of the pixel pairs they serve: the first four, the last four.
    const __m256i firstHalf = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i secondHalf = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    // Whole vectors of chroma repeated to pixel pairs only while their reads stay inside the chroma row.
    const int repeatedLimit = std::min(bw, p.interleaved ? 2 * p.cw : 2 * p.cw - 1);
    for (int j = first; j < end; ++j) {
        const Taps& r = (*p.rows)[std::size_t(j)];
        const Taps& cRow = (*p.chromaRows)[std::size_t(j)];
        const RowLines rowLines(p, r, cRow);
        const std::uint8_t* const* lines = rowLines.luma;
        const std::uint8_t* const* uLines = rowLines.u;
        const std::uint8_t* const* vLines = rowLines.v;
        std::uint32_t* ys = s.ys.data();
        std::uint32_t* us = s.us.data();
        std::uint32_t* vs = s.vs.data();
        auto* row = p.target.row(j);

        if (wc.lumaDirect && r.count == 1 && cRow.count == 1 && wc.chromaRepeated) {
            // One to one, with the next row where it reads the same chroma row: each chroma term then
            // serves four pixels. Whole vectors straight from the planes, the rest through the sums.
            const std::size_t next = std::size_t(j) + 1;
            const bool paired = int(next) < end && (*p.rows)[next].count == 1 && (*p.chromaRows)[next].count == 1 &&
                                (*p.chromaRows)[next].first == cRow.first;
            const int rowCount = paired ? 2 : 1;
            const std::uint8_t* lumaRows[2] = {lines[0], nullptr};
            std::uint32_t* outRows[2] = {row, nullptr};
            if (paired) {
                lumaRows[1] = p.luma + std::int64_t((*p.rows)[next].first) * p.lumaStride;
                outRows[1] = p.target.row(int(next));
            }
            int from = 0;
            for (; from + 2 * kAvx2Lanes <= repeatedLimit; from += 2 * kAvx2Lanes) {
                __m256i uBytes, vBytes; // eight chroma samples, one to a lane
                if (p.interleaved) {
                    k.splitPairs(eightPairs(uLines[0] + from), uBytes, vBytes);
                } else {
                    uBytes = eightBytes(uLines[0] + from / 2);
                    vBytes = eightBytes(vLines[0] + from / 2);
                }
                const __m256 u = k.chroma(_mm256_cvtepi32_ps(uBytes));
                const __m256 v = k.chroma(_mm256_cvtepi32_ps(vBytes));
                const ChromaTerms terms[2] = {
                    k.termsOf(_mm256_permutevar8x32_ps(u, firstHalf), _mm256_permutevar8x32_ps(v, firstHalf)),
                    k.termsOf(_mm256_permutevar8x32_ps(u, secondHalf), _mm256_permutevar8x32_ps(v, secondHalf))};
                for (int n = 0; n < rowCount; ++n)
                    for (int h = 0; h < 2; ++h)
                        storeInts(outRows[n] + from + h * kAvx2Lanes,
                                  k.wordsOf(k.lumaOfBytes(lumaRows[n] + from + h * kAvx2Lanes), terms[h]));
            }
            for (int n = 0; n < rowCount; ++n) {
                for (int i = from; i < bw; ++i)
                    ys[i] = lumaRows[n][i], us[i] = uLines[0][p.chromaAt[i]], vs[i] = vLines[0][p.chromaAt[i]];
                coloursOfSums(k, s, wc, 1, 1, from, bw, outRows[n]);
            }
            j += rowCount - 1;
            continue;
        }

        if (wc.lumaDirect && r.count == 1) {
            int i = 0;
            for (; i + kAvx2Lanes <= bw; i += kAvx2Lanes)
                storeInts(ys + i, eightBytes(lines[0] + i));
            for (; i < bw; ++i)
                ys[i] = lines[0][i];
        } else {
            s.luma.resize(std::size_t(p.width));
            columnSumsAvx2(lines, r.count, p.width, s.luma.data());
            const std::uint16_t* sums = s.luma.data();
            int i = 0;
            if (wc.lumaDirect) {
                for (; i + kAvx2Lanes <= bw; i += kAvx2Lanes)
                    storeInts(ys + i, _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i))));
                for (; i < bw; ++i)
                    ys[i] = sums[i];
            } else if (wc.lumaPairs) {
                const __m256i ones = _mm256_set1_epi16(1);
                for (; i + kAvx2Lanes <= bw; i += kAvx2Lanes)
                    storeInts(ys + i, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + 2 * i)), ones));
                for (; i < bw; ++i)
                    ys[i] = std::uint32_t(sums[2 * i]) + sums[2 * i + 1];
            } else {
                const std::size_t done = wc.lumaAdjacent ? adjacentTapSums(sums, p.width, *p.columns, 1, ys) : 0;
                tapSums(sums, *p.columns, wc.lumaCount, 1, ys, done);
            }
        }

        // Chroma sums.
        if (cRow.count == 1 && wc.chromaRepeated) {
            int i = 0;
            for (; i + kAvx2Lanes <= repeatedLimit; i += kAvx2Lanes)
                if (p.interleaved) {
                    __m256i u, v;
                    k.splitPairs(fourPairsTwice(uLines[0] + i), u, v);
                    storeInts(us + i, u);
                    storeInts(vs + i, v);
                } else {
                    storeInts(us + i, fourBytesTwice(uLines[0] + i / 2));
                    storeInts(vs + i, fourBytesTwice(vLines[0] + i / 2));
                }
            for (; i < bw; ++i)
                us[i] = uLines[0][p.chromaAt[i]], vs[i] = vLines[0][p.chromaAt[i]];
        } else if (cRow.count == 1 && wc.chromaDirect) {
            const int limit = std::min(bw, p.cw);
            int i = 0;
            for (; i + kAvx2Lanes <= limit; i += kAvx2Lanes)
                if (p.interleaved) {
                    __m256i u, v;
                    k.splitPairs(eightPairs(uLines[0] + 2 * i), u, v);
                    storeInts(us + i, u);
                    storeInts(vs + i, v);
                } else {
                    storeInts(us + i, eightBytes(uLines[0] + i));
                    storeInts(vs + i, eightBytes(vLines[0] + i));
                }
            for (; i < bw; ++i)
                us[i] = uLines[0][p.chromaAt[i]], vs[i] = vLines[0][p.chromaAt[i]];
        } else {
            s.u.resize(std::size_t(chromaBytes));
            columnSumsAvx2(uLines, cRow.count, chromaBytes, s.u.data());
            const std::uint16_t* vSums = s.u.data() + 1;
            if (!p.interleaved) {
                s.v.resize(std::size_t(chromaBytes));
                columnSumsAvx2(vLines, cRow.count, chromaBytes, s.v.data());
                vSums = s.v.data();
            }
            const int vBytes = p.interleaved ? chromaBytes - 1 : chromaBytes;
            const auto& taps = *p.chromaColumns;
            const std::size_t uDone = wc.chromaAdjacent ? adjacentTapSums(s.u.data(), chromaBytes, taps, p.chromaStep, us) : 0;
            const std::size_t vDone = wc.chromaAdjacent ? adjacentTapSums(vSums, vBytes, taps, p.chromaStep, vs) : 0;
            tapSums(s.u.data(), taps, wc.chromaCount, p.chromaStep, us, uDone);
            tapSums(vSums, taps, wc.chromaCount, p.chromaStep, vs, vDone);
        }
        coloursOfSums(k, s, wc, r.count, cRow.count, 0, bw, row);
    }
}
#undef PELORIN_AVX2
#pragma GCC diagnostic pop

bool hasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl");
    return has;
}

// The widest instructions the processor has and the tests allow.
enum class Lanes { baseline, avx2, avx512 };
Lanes lanesToUse()
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (!wideAllowed.load(std::memory_order_relaxed))
        return Lanes::baseline;
    if (hasAvx512() && widestAllowed.load(std::memory_order_relaxed))
        return Lanes::avx512;
    return hasAvx2 ? Lanes::avx2 : Lanes::baseline;
}

void nv12Rows(const Nv12Plan& p, Lanes lanes, const WideColumns& columns, int first, int end)
{
    switch (lanes) {
    case Lanes::avx512: nv12RowsWide(p, columns, first, end); break;
    case Lanes::avx2: nv12RowsAvx2(p, columns, first, end); break;
    default: nv12RowsBaseline(p, first, end); break;
    }
}

#undef PELORIN_HOT

// One row copied with alpha forced to opaque, a vector at a time: the compiler leaves the plain loop
// scalar, at a quarter of a copy's speed. Compiled for the baseline processor and for AVX2.
void copyOpaqueTail(const std::uint8_t* from, std::uint32_t* to, int count)
{
    for (int i = 0; i < count; ++i) {
        std::uint32_t word;
        std::memcpy(&word, from + std::size_t(i) * 4, 4);
        to[i] = word | 0xFF000000u;
    }
}
__attribute__((target("avx2"))) void copyOpaqueAvx2(const std::uint8_t* from, std::uint32_t* to, int count)
{
    const __m256i alpha = _mm256_set1_epi32(std::int32_t(0xFF000000u));
    int i = 0;
    // Four vectors a turn keep several loads in flight, as a copy does.
    for (; i + 32 <= count; i += 32) {
        const auto* in = reinterpret_cast<const __m256i*>(from + std::size_t(i) * 4);
        auto* out = reinterpret_cast<__m256i*>(to + i);
        const __m256i a = _mm256_loadu_si256(in), b = _mm256_loadu_si256(in + 1), c = _mm256_loadu_si256(in + 2),
                      d = _mm256_loadu_si256(in + 3);
        _mm256_storeu_si256(out, _mm256_or_si256(a, alpha));
        _mm256_storeu_si256(out + 1, _mm256_or_si256(b, alpha));
        _mm256_storeu_si256(out + 2, _mm256_or_si256(c, alpha));
        _mm256_storeu_si256(out + 3, _mm256_or_si256(d, alpha));
    }
    for (; i + 8 <= count; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + std::size_t(i) * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), _mm256_or_si256(v, alpha));
    }
    copyOpaqueTail(from + std::size_t(i) * 4, to + i, count - i);
}
void copyOpaque(const std::uint8_t* from, std::uint32_t* to, int count)
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2 && wideAllowed.load(std::memory_order_relaxed)) {
        copyOpaqueAvx2(from, to, count);
        return;
    }
    int i = 0;
    const __m128i alpha = _mm_set1_epi32(std::int32_t(0xFF000000u));
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + std::size_t(i) * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(v, alpha));
    }
    copyOpaqueTail(from + std::size_t(i) * 4, to + i, count - i);
}

} // namespace

Image imageFromBGRA(const std::uint8_t* pixels, int width, int height, std::int64_t stride, int outWidth,
                    int outHeight, int rotation, int maxThreads)
{
    if (!pixels || width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0)
        return {};
    Output out;
    if (!prepare(outWidth, outHeight, rotation, out))
        return {};
    const int bw = out.buffer.bw, bh = out.buffer.bh;
    const Target target = out.target;
    if (width == bw && height == bh) {
        // The same size: each row is a copy, with no taps to work out.
        parallelRows(bh, workPerRow(width, height, bw, bh), [&](int first, int end) {
            for (int j = first; j < end; ++j)
                copyOpaque(pixels + std::int64_t(j) * stride, target.row(j), bw);
        }, maxThreads);
        return finish(out, outWidth, outHeight, rotation);
    }
    const auto columns = lumaTaps(boxesOf(width, bw));
    const auto rows = lumaTaps(boxesOf(height, bh));
    const bool pointColumns = allSingle(columns);
    const bool identityColumns = width == bw;
    std::vector<std::int64_t> offsets(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
        offsets[i] = std::int64_t(columns[i].first) * 4;

    parallelRows(bh, workPerRow(width, height, bw, bh), [&](int first, int end) {
        for (int j = first; j < end; ++j) {
            const Taps& r = rows[std::size_t(j)];
            std::uint32_t* row = target.row(j);
            if (r.count == 1 && identityColumns) {
                copyOpaque(pixels + std::int64_t(r.first) * stride, row, bw);
                continue;
            }
            if (r.count == 1 && pointColumns) {
                const std::uint8_t* line = pixels + std::int64_t(r.first) * stride;
                for (int i = 0; i < bw; ++i) {
                    std::uint32_t word;
                    std::memcpy(&word, line + offsets[std::size_t(i)], 4);
                    row[i] = word | 0xFF000000u;
                }
                continue;
            }
            const std::uint8_t* lines[kMostTaps];
            for (int t = 0; t < r.count; ++t)
                lines[t] = pixels + std::int64_t(r.first + t * r.step) * stride;
            for (int i = 0; i < bw; ++i) {
                const Taps& col = columns[std::size_t(i)];
                std::uint32_t b = 0, g = 0, red = 0;
                for (int t = 0; t < r.count; ++t) {
                    const std::uint8_t* p = lines[t] + std::int64_t(col.first) * 4;
                    for (int s = 0; s < col.count; ++s, p += std::int64_t(col.step) * 4)
                        b += p[0], g += p[1], red += p[2];
                }
                const auto n = std::uint32_t(col.count * r.count);
                row[i] = 0xFF000000u | kDividers.divide(red + n / 2, n) << 16 | kDividers.divide(g + n / 2, n) << 8 |
                         kDividers.divide(b + n / 2, n);
            }
        }
    }, maxThreads);
    return finish(out, outWidth, outHeight, rotation);
}

void allowWideInstructions(bool allowed) { wideAllowed.store(allowed); }

void allowWidestInstructions(bool allowed) { widestAllowed.store(allowed); }

namespace {

// Both chroma layouts: Cb and Cr samples `chromaStep` bytes apart in their rows.
Image imageFromYuv(const std::uint8_t* luma, std::int64_t lumaStride, const std::uint8_t* u, std::int64_t uStride,
                   const std::uint8_t* v, std::int64_t vStride, int chromaStep, int width, int height, int outWidth,
                   int outHeight, int rotation, YuvMatrix matrix, bool fullRange, int maxThreads)
{
    if (!luma || !u || !v || width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0)
        return {};
    Output out;
    if (!prepare(outWidth, outHeight, rotation, out))
        return {};
    const int bw = out.buffer.bw, bh = out.buffer.bh;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const auto columnBoxes = boxesOf(width, bw);
    const auto rowBoxes = boxesOf(height, bh);
    const auto columns = lumaTaps(columnBoxes);
    const auto rows = lumaTaps(rowBoxes);
    const auto chromaColumns = chromaTaps(columnBoxes, cw);
    const auto chromaRows = chromaTaps(rowBoxes, ch);
    const bool pointColumns = allSingle(columns) && allSingle(chromaColumns);
    const int runColumns = runLength(columns);
    const bool singleChromaColumns = allSingle(chromaColumns);
    const bool identityColumns = width == bw;

    float kr = 0.2126f, kb = 0.0722f;
    if (matrix == YuvMatrix::bt601)
        kr = 0.299f, kb = 0.114f;
    else if (matrix == YuvMatrix::bt2020)
        kr = 0.2627f, kb = 0.0593f;
    const float kg = (1.0f - kr) - kb;
    const float cb = 2.0f * (1.0f - kb);
    const float cr = 2.0f * (1.0f - kr);
    const float gb = 2.0f * (1.0f - kb) * kb / kg;
    const float gr = 2.0f * (1.0f - kr) * kr / kg;
    const float lumaOffset = fullRange ? 0.0f : 16.0f;
    const float lumaScale = fullRange ? 1.0f / 255.0f : 1.0f / 219.0f;
    const float chromaScale = fullRange ? 1.0f / 255.0f : 1.0f / 224.0f;

    // For a single sample the mean is the byte itself: the same single-precision steps, from tables.
    struct Tables {
        float y[256], chroma[256];
    } tables;
    for (int k = 0; k < 256; ++k) {
        tables.y[k] = (float(k) - lumaOffset) * lumaScale;
        tables.chroma[k] = (float(k) - 128.0f) * chromaScale;
    }
    std::vector<std::int64_t> lumaAt(columns.size()), chromaAt(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        lumaAt[i] = columns[i].first;
        chromaAt[i] = std::int64_t(chromaColumns[i].first) * chromaStep;
    }
    const bool interleaved = chromaStep == 2 && v == u + 1 && vStride == uStride;
    const Nv12Plan plan{luma,           lumaStride,          u,               uStride,        v,
                        vStride,        chromaStep,          interleaved,     width,          cw,
                        bw,
                        &columns,       &rows,               &chromaColumns,  &chromaRows,    lumaAt.data(),
                        chromaAt.data(), pointColumns,       singleChromaColumns, identityColumns,
                        runColumns > 0 && std::int64_t(runColumns) * bw == width, runColumns,
                        lumaOffset,     lumaScale,           chromaScale,     tables.y,       tables.chroma,
                        Coefficients{cb, gb, gr, cr}, out.target};
    const Lanes lanes = lanesToUse();
    WideColumns wide;
    if (lanes != Lanes::baseline)
        wide = wideColumnsOf(columns, chromaColumns, width);
    parallelRows(bh, workPerRow(width, height, bw, bh), [&](int first, int end) {
        nv12Rows(plan, lanes, wide, first, end);
    }, maxThreads);
    return finish(out, outWidth, outHeight, rotation);
}

} // namespace

Image imageFromNV12(const std::uint8_t* luma, std::int64_t lumaStride, const std::uint8_t* chroma,
                    std::int64_t chromaStride, int width, int height, int outWidth, int outHeight, int rotation,
                    YuvMatrix matrix, bool fullRange, int maxThreads)
{
    if (!chroma)
        return {};
    return imageFromYuv(luma, lumaStride, chroma, chromaStride, chroma + 1, chromaStride, 2, width, height, outWidth,
                        outHeight, rotation, matrix, fullRange, maxThreads);
}

Image imageFromYuv420(const std::uint8_t* luma, std::int64_t lumaStride, const std::uint8_t* u, std::int64_t uStride,
                      const std::uint8_t* v, std::int64_t vStride, int width, int height, int outWidth, int outHeight,
                      int rotation, YuvMatrix matrix, bool fullRange, int maxThreads)
{
    return imageFromYuv(luma, lumaStride, u, uStride, v, vStride, 1, width, height, outWidth, outHeight, rotation,
                        matrix, fullRange, maxThreads);
}

} // namespace pelorin::video_detail
