#include "pelorin/video/FrameConverters.h"

#include <algorithm>
#include <immintrin.h>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

// The 32-byte vectors below pass only between internal, always-inlined helpers: no call of another
// file ever sees them, so the note that their calling convention differs with AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace pelorin::video_detail {
namespace {

// Cleared by tests to run the baseline paths on a processor that has the wider instructions.
std::atomic<bool> wideAllowed{true};

// Below this much work (pixels x samples) starting threads costs more than it saves.
constexpr std::uint64_t kBandedWork = 0x400000;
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
    const int threads = std::min({int(std::thread::hardware_concurrency()), kMaxConverterThreads, maxThreads});
    if (threads < 2) {
        body(0, rows);
        return;
    }
    const int chunk = (rows + threads - 1) / threads;
    std::vector<std::thread> bands;
    bands.reserve(std::size_t(threads));
    int done = 0; // rows handed to a thread, in order
    for (int k = 0; k < threads; ++k) {
        const int first = k * chunk;
        const int end = std::min(first + chunk, rows);
        if (first >= end)
            continue;
        try {
            bands.emplace_back(body, first, end);
            done = end;
        } catch (const std::system_error&) {
            break; // no more threads to be had: the rest runs here
        }
    }
    if (done < rows)
        body(done, rows);
    for (auto& band : bands)
        band.join();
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
    out.picture = Image(Image::ARGB, outWidth, outHeight);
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
    const Bytes uLanes = {0, 0, 2, 2, 4, 4, 6, 6}, vLanes = {1, 1, 3, 3, 5, 5, 7, 7};
    int k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        Bytes y, uv;
        std::memcpy(&y, luma + k, sizeof y);
        std::memcpy(&uv, pairs + k, sizeof uv);
        const Floats yv = (floatsOf(y) - off) * scale;
        const Floats u = (floatsOf(__builtin_shuffle(uv, uLanes)) - centre) * cscale;
        const Floats v = (floatsOf(__builtin_shuffle(uv, vLanes)) - centre) * cscale;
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
    const std::uint8_t* chroma;
    std::int64_t chromaStride;
    int bw;
    const std::vector<Taps>* columns;
    const std::vector<Taps>* rows;
    const std::vector<Taps>* chromaColumns;
    const std::vector<Taps>* chromaRows;
    const std::int64_t* lumaAt;
    const std::int64_t* chromaAt;
    bool pointColumns, singleChromaColumns, identityColumns;
    bool wholeRatio; // column i reads the run of runColumns samples from i x runColumns
    int runColumns;
    float lumaOffset, lumaScale, chromaScale;
    const float* yTable;      // (byte - luma offset) x luma scale
    const float* chromaTable; // (byte - 128) x chroma scale
    Coefficients coefficients;
    Target target;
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
        const std::uint8_t* lines[kMostTaps];
        for (int t = 0; t < r.count; ++t)
            lines[t] = p.luma + std::int64_t(r.first + t * r.step) * p.lumaStride;
        const std::uint8_t* chromaLines[kMostTaps];
        for (int t = 0; t < cRow.count; ++t)
            chromaLines[t] = p.chroma + std::int64_t(cRow.first + t * cRow.step) * p.chromaStride;
        const bool point = r.count == 1 && cRow.count == 1 && p.pointColumns;
        for (int from = 0; from < p.bw; from += kStretch) {
            const int count = std::min(kStretch, p.bw - from);
            if (point && p.identityColumns) {
                fillUnscaled(lines[0] + from, chromaLines[0] + from, count, lumaOffset, lumaScale, chromaScale, ys, us,
                             vs);
            } else if (point) {
                for (int k = 0; k < count; ++k) {
                    const auto i = std::size_t(from + k);
                    const std::uint8_t* uv = chromaLines[0] + p.chromaAt[i];
                    ys[k] = p.yTable[lines[0][p.lumaAt[i]]];
                    us[k] = p.chromaTable[uv[0]];
                    vs[k] = p.chromaTable[uv[1]];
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
                    const std::uint8_t* uv = chromaLines[0] + p.chromaAt[std::size_t(from + k)];
                    us[k] = p.chromaTable[uv[0]];
                    vs[k] = p.chromaTable[uv[1]];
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
                        const std::uint8_t* uv = chromaLines[0] + p.chromaAt[i];
                        us[k] = p.chromaTable[uv[0]];
                        vs[k] = p.chromaTable[uv[1]];
                        continue;
                    }
                    std::uint32_t uSum = 0, vSum = 0;
                    for (int t = 0; t < cRow.count; ++t) {
                        const std::uint8_t* q = chromaLines[t] + std::int64_t(cCol.first) * 2;
                        for (int s = 0; s < cCol.count; ++s, q += std::int64_t(cCol.step) * 2)
                            uSum += q[0], vSum += q[1];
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

// The same body compiled twice: for the baseline processor and for AVX2, which does eight lanes in
// one register. Neither uses fused multiply-add, so both give the same bytes.
__attribute__((target("avx2"))) void nv12RowsAvx2(const Nv12Plan& p, int first, int end) { nv12RowsBody(p, first, end); }
void nv12RowsBaseline(const Nv12Plan& p, int first, int end) { nv12RowsBody(p, first, end); }

void nv12Rows(const Nv12Plan& p, int first, int end)
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2 && wideAllowed.load(std::memory_order_relaxed))
        nv12RowsAvx2(p, first, end);
    else
        nv12RowsBaseline(p, first, end);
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

Image imageFromNV12(const std::uint8_t* luma, std::int64_t lumaStride, const std::uint8_t* chroma,
                    std::int64_t chromaStride, int width, int height, int outWidth, int outHeight, int rotation,
                    YuvMatrix matrix, bool fullRange, int maxThreads)
{
    if (!luma || !chroma || width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0)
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
        chromaAt[i] = std::int64_t(chromaColumns[i].first) * 2;
    }
    const Nv12Plan plan{luma,           lumaStride,          chroma,          chromaStride,   bw,
                        &columns,       &rows,               &chromaColumns,  &chromaRows,    lumaAt.data(),
                        chromaAt.data(), pointColumns,       singleChromaColumns, identityColumns,
                        runColumns > 0 && std::int64_t(runColumns) * bw == width, runColumns,
                        lumaOffset,     lumaScale,           chromaScale,     tables.y,       tables.chroma,
                        Coefficients{cb, gb, gr, cr}, out.target};
    parallelRows(bh, workPerRow(width, height, bw, bh), [&plan](int first, int end) { nv12Rows(plan, first, end); },
                 maxThreads);
    return finish(out, outWidth, outHeight, rotation);
}

} // namespace pelorin::video_detail
