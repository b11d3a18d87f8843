#include "render/OpticalFlow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lirvo {
namespace {

constexpr int kProxyWidth = 320; // motion is measured at most about this wide, whatever the picture
constexpr int kCell = MotionField::kCellSize;
constexpr int kBlock = MotionField::kBlockSize;
constexpr int kCoarseReach = 14; // the coarse search in steps of 2; the refinement reaches one further
constexpr int kStillSad = 2 * kBlock * kBlock; // a block this close at rest is taken as still
// Padding of the proxies' copies so that every read of a block search stays inside without clamping:
// half a block before a cell and the search's reach beyond, plus a cell's rounding at the far edge.
constexpr int kPad = kBlock / 2 + kCoarseReach + 1 + kCell + 4;

int nearest(float v) { return int(std::round(v)); }

// The same for values known not to be negative, without a library call: in double, v + 0.5 is exact.
int nearestNonNegative(float v) { return int(double(v) + 0.5); }

// A proxy copied into a larger buffer whose borders repeat its edge pixels, covering columns
// [-kPad, width + kPad) and rows [-kPad, height + kPad) of a region at least as big as the proxy.
struct PaddedProxy {
    int stride = 0;
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* at(int x, int y) const
    {
        return bytes.data() + std::ptrdiff_t(y + kPad) * stride + (x + kPad);
    }
};

PaddedProxy padded(const LumaProxy& proxy, int coverWidth, int coverHeight)
{
    PaddedProxy out;
    out.stride = coverWidth + 2 * kPad;
    const int rows = coverHeight + 2 * kPad;
    out.bytes.resize(std::size_t(out.stride) * std::size_t(rows));
    for (int y = 0; y < rows; ++y) {
        const int sy = std::clamp(y - kPad, 0, proxy.height - 1);
        const std::uint8_t* src = proxy.luminance.data() + std::size_t(sy) * std::size_t(proxy.width);
        std::uint8_t* dst = out.bytes.data() + std::size_t(y) * std::size_t(out.stride);
        for (int x = 0; x < out.stride; ++x)
            dst[x] = src[std::clamp(x - kPad, 0, proxy.width - 1)];
    }
    return out;
}

int blockSad8(const std::uint8_t* a, const std::uint8_t* b, int stride)
{
#if defined(__SSE2__)
    // Two 8-pixel rows a register, summed by the byte-difference instruction.
    __m128i sum = _mm_setzero_si128();
    for (int row = 0; row < kBlock; row += 2, a += 2 * stride, b += 2 * stride) {
        const __m128i ra = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + stride)));
        const __m128i rb = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + stride)));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(ra, rb));
    }
    return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum));
#else
    int sum = 0;
    for (int row = 0; row < kBlock; ++row, a += stride, b += stride)
        for (int i = 0; i < kBlock; ++i)
            sum += std::abs(int(a[i]) - int(b[i]));
    return sum;
#endif
}

bool validArgb(const pelorin::Image& image) { return image.isValid() && image.getFormat() == pelorin::Image::ARGB; }

#if defined(__SSE2__)
// The four channels of a picture sampled bilinearly, as floats in one register.
using PixelSample = __m128;

inline __m128 channels(const std::uint8_t* p)
{
    std::int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero));
}

inline __m128 lerp(__m128 a, __m128 b, float w)
{
    return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.0f - w), a), _mm_mul_ps(_mm_set1_ps(w), b));
}

// Two neighbouring pixels of one row, loaded together when the second lies inside the row.
inline void pixelPair(const pelorin::BitmapData& bits, int x0, int x1, int y, __m128& left, __m128& right)
{
    const __m128i zero = _mm_setzero_si128();
    if (x1 == x0 + 1) {
        const __m128i words = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits.getPixelPointer(x0, y))), zero);
        left = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
        right = _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero));
    } else {
        left = channels(bits.getPixelPointer(x0, y));
        right = channels(bits.getPixelPointer(x1, y));
    }
}

inline PixelSample samplePixel(const pelorin::BitmapData& bits, float sx, float sy, int W, int H)
{
    const int x0 = int(sx), y0 = int(sy);
    const int x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
    const float fx = sx - float(x0), fy = sy - float(y0);
    __m128 p00, p01, p10, p11;
    pixelPair(bits, x0, x1, y0, p00, p01);
    pixelPair(bits, x0, x1, y1, p10, p11);
    return lerp(lerp(p00, p01, fx), lerp(p10, p11, fx), fy);
}

// t a + m b rounded half up in double, where the + 0.5 is exact, then saturated to bytes.
inline void storeMix(std::uint8_t* o, PixelSample a, PixelSample b, float t, float m)
{
    const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(t), a), _mm_mul_ps(_mm_set1_ps(m), b));
    const __m128d half = _mm_set1_pd(0.5);
    const __m128i low = _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(v), half));
    const __m128i high = _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), half));
    const __m128i words = _mm_unpacklo_epi64(low, high);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), _mm_setzero_si128());
    const std::int32_t packedWord = _mm_cvtsi128_si32(bytes);
    std::memcpy(o, &packedWord, 4);
}
#else
struct PixelSample {
    float v[4];
};

inline PixelSample samplePixel(const pelorin::BitmapData& bits, float sx, float sy, int W, int H)
{
    const int x0 = int(sx), y0 = int(sy);
    const int x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
    const float fx = sx - float(x0), fy = sy - float(y0);
    const std::uint8_t* p00 = bits.getPixelPointer(x0, y0);
    const std::uint8_t* p01 = bits.getPixelPointer(x1, y0);
    const std::uint8_t* p10 = bits.getPixelPointer(x0, y1);
    const std::uint8_t* p11 = bits.getPixelPointer(x1, y1);
    PixelSample s;
    for (int ch = 0; ch < 4; ++ch) {
        const float top = (1.0f - fx) * float(p00[ch]) + fx * float(p01[ch]);
        const float bottom = (1.0f - fx) * float(p10[ch]) + fx * float(p11[ch]);
        s.v[ch] = (1.0f - fy) * top + fy * bottom;
    }
    return s;
}

inline void storeMix(std::uint8_t* o, const PixelSample& a, const PixelSample& b, float t, float m)
{
    for (int ch = 0; ch < 4; ++ch)
        o[ch] = std::uint8_t(std::min(nearestNonNegative(t * a.v[ch] + m * b.v[ch]), 255));
}
#endif

} // namespace

LumaProxy makeLumaProxy(const pelorin::Image& picture)
{
    LumaProxy proxy;
    if (!picture.isValid()) {
        proxy.luminance.assign(1, 0);
        return proxy;
    }
    const pelorin::Image argb = picture.convertedToFormat(pelorin::Image::ARGB);
    const pelorin::BitmapData bits = argb.getBitmapData();
    const int W = bits.width, H = bits.height;
    proxy.factor = std::max(1, (W + kProxyWidth - 1) / kProxyWidth);
    proxy.width = std::max(1, W / proxy.factor);
    proxy.height = std::max(1, H / proxy.factor);
    const int step = std::max(1, proxy.factor / 2);
    const int taps = (proxy.factor + step - 1) / step; // k * step < factor
    const int samples = taps * taps;
    proxy.luminance.resize(std::size_t(proxy.width) * std::size_t(proxy.height));
    std::vector<int> columns(std::size_t(proxy.width) * std::size_t(taps));
    for (int j = 0; j < proxy.width; ++j)
        for (int l = 0; l < taps; ++l)
            columns[std::size_t(j * taps + l)] = std::min(j * proxy.factor + l * step, W - 1) * 4;
    for (int i = 0; i < proxy.height; ++i) {
        std::uint8_t* out = proxy.luminance.data() + std::size_t(i) * std::size_t(proxy.width);
        for (int j = 0; j < proxy.width; ++j) {
            int sum = 0;
            for (int k = 0; k < taps; ++k) {
                const std::uint8_t* line = bits.getLinePointer(std::min(i * proxy.factor + k * step, H - 1));
                for (int l = 0; l < taps; ++l) {
                    const std::uint8_t* p = line + columns[std::size_t(j * taps + l)];
                    sum += (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
                }
            }
            out[j] = std::uint8_t(sum / samples);
        }
    }
    return proxy;
}

void medianFilter3x3(const MotionField& field, std::vector<float>& values)
{
    const int gw = field.gridWidth, gh = field.gridHeight;
    if (values.size() != std::size_t(gw) * std::size_t(gh))
        return;
    std::vector<float> filtered(values.size());
    std::array<float, 9> window{};
    for (int i = 0; i < gh; ++i)
        for (int j = 0; j < gw; ++j) {
            int n = 0;
            for (int di = -1; di <= 1; ++di)
                for (int dj = -1; dj <= 1; ++dj)
                    window[std::size_t(n++)] = values[std::size_t(std::clamp(i + di, 0, gh - 1)) * std::size_t(gw)
                                                      + std::size_t(std::clamp(j + dj, 0, gw - 1))];
            std::nth_element(window.begin(), window.begin() + 4, window.end());
            filtered[std::size_t(i) * std::size_t(gw) + std::size_t(j)] = window[4];
        }
    values = std::move(filtered);
}

MotionField estimateMotion(const LumaProxy& from, const LumaProxy& to)
{
    MotionField field;
    field.gridWidth = std::max(1, (from.width + kCell - 1) / kCell);
    field.gridHeight = std::max(1, (from.height + kCell - 1) / kCell);
    const std::size_t cells = std::size_t(field.gridWidth) * std::size_t(field.gridHeight);
    field.dx.assign(cells, 0.0f);
    field.dy.assign(cells, 0.0f);
    if (from.luminance.size() != std::size_t(from.width) * std::size_t(from.height)
        || to.luminance.size() != std::size_t(to.width) * std::size_t(to.height))
        return field;
    const int coverWidth = std::max(from.width, to.width), coverHeight = std::max(from.height, to.height);
    const PaddedProxy P = padded(from, coverWidth, coverHeight);
    const PaddedProxy Q = padded(to, coverWidth, coverHeight);
    const int stride = P.stride;
    for (int i = 0; i < field.gridHeight; ++i) {
        for (int j = 0; j < field.gridWidth; ++j) {
            const int bx = kCell * j + kCell / 2 - kBlock / 2, by = kCell * i + kCell / 2 - kBlock / 2;
            const std::uint8_t* a = P.at(bx, by);
            const std::uint8_t* q = Q.at(bx, by);
            const int still = blockSad8(a, q, stride);
            if (still <= kStillSad)
                continue;
            int best = still, bestX = 0, bestY = 0;
            auto consider = [&](int dx, int dy) {
                const int cost = blockSad8(a, q + std::ptrdiff_t(dy) * stride + dx, stride) + 2 * (std::abs(dx) + std::abs(dy));
                if (cost < best) {
                    best = cost;
                    bestX = dx;
                    bestY = dy;
                }
            };
            for (int dy = -kCoarseReach; dy <= kCoarseReach; dy += 2)
                for (int dx = -kCoarseReach; dx <= kCoarseReach; dx += 2)
                    consider(dx, dy);
            const int cx = bestX, cy = bestY;
            for (int dy = cy - 1; dy <= cy + 1; ++dy)
                for (int dx = cx - 1; dx <= cx + 1; ++dx)
                    consider(dx, dy);
            const std::size_t cell = std::size_t(i) * std::size_t(field.gridWidth) + std::size_t(j);
            field.dx[cell] = float(bestX);
            field.dy[cell] = float(bestY);
        }
    }
    medianFilter3x3(field, field.dx);
    medianFilter3x3(field, field.dy);
    return field;
}

pelorin::Image opticalFlowFrame(const pelorin::Image& first, const pelorin::Image& second, double fraction)
{
    if (std::isnan(fraction))
        fraction = 0.0;
    if (!validArgb(first) || !validArgb(second) || first.getWidth() != second.getWidth()
        || first.getHeight() != second.getHeight())
        return fraction < 0.5 ? first : second;

    const LumaProxy pa = makeLumaProxy(first), pb = makeLumaProxy(second);
    const MotionField backward = estimateMotion(pb, pa);
    const MotionField forward = estimateMotion(pa, pb);
    const float m = float(std::clamp(fraction, 0.0, 1.0));
    const float t = 1.0f - m;

    const int gw = forward.gridWidth, gh = forward.gridHeight;
    const std::size_t cells = std::size_t(gw) * std::size_t(gh);
    std::vector<float> fieldX(cells, 0.0f), fieldY(cells, 0.0f);
    std::vector<std::uint8_t> filled(cells, 0);
    for (int i = 0; i < gh; ++i)
        for (int j = 0; j < gw; ++j) {
            const std::size_t c = std::size_t(i) * std::size_t(gw) + std::size_t(j);
            const float dx = forward.dx[c], dy = forward.dy[c];
            const int tj = nearest(float(j) + dx * m / float(kCell)), ti = nearest(float(i) + dy * m / float(kCell));
            if (tj < 0 || tj >= gw || ti < 0 || ti >= gh)
                continue;
            const std::size_t target = std::size_t(ti) * std::size_t(gw) + std::size_t(tj);
            if (!filled[target] || std::fabs(dx) + std::fabs(dy) > std::fabs(fieldX[target]) + std::fabs(fieldY[target])) {
                fieldX[target] = dx;
                fieldY[target] = dy;
                filled[target] = 1;
            }
        }
    for (int i = 0; i < backward.gridHeight && i < gh; ++i)
        for (int j = 0; j < backward.gridWidth && j < gw; ++j) {
            const std::size_t c = std::size_t(i) * std::size_t(backward.gridWidth) + std::size_t(j);
            const float dx = backward.dx[c], dy = backward.dy[c];
            const int tj = nearest(float(j) + dx * t / float(kCell)), ti = nearest(float(i) + dy * t / float(kCell));
            if (tj < 0 || tj >= gw || ti < 0 || ti >= gh)
                continue;
            const std::size_t target = std::size_t(ti) * std::size_t(gw) + std::size_t(tj);
            if (!filled[target]) {
                fieldX[target] = -dx;
                fieldY[target] = -dy;
                filled[target] = 1;
            }
        }

    const int W = first.getWidth(), H = first.getHeight();
    pelorin::Image output(pelorin::Image::ARGB, W, H);
    if (!output.isValid())
        return fraction < 0.5 ? first : second;
    const pelorin::BitmapData A = first.getBitmapData(), B = second.getBitmapData(), out = output.getBitmapDataForWriting();
    const bool still = std::all_of(fieldX.begin(), fieldX.end(), [](float v) { return v == 0.0f; })
                       && std::all_of(fieldY.begin(), fieldY.end(), [](float v) { return v == 0.0f; });
    if (still) {
        // Every sample falls on its own pixel: the blend alone, as the general path would give it.
        for (int y = 0; y < H; ++y) {
            const std::uint8_t* a = A.getLinePointer(y);
            const std::uint8_t* b = B.getLinePointer(y);
            std::uint8_t* o = out.getLinePointer(y);
            for (int x = 0; x < W * 4; ++x)
                o[x] = std::uint8_t(std::min(nearestNonNegative(t * float(a[x]) + m * float(b[x])), 255));
        }
        return output;
    }

    const float factor = float(pa.factor);
    struct Axis {
        int i0, i1;
        float w;
    };
    auto gridAxis = [&](int v, int size) {
        const float g = std::clamp(float(v) / factor / float(kCell) - 0.5f, 0.0f, float(size - 1));
        const int i0 = int(g);
        return Axis{i0, std::min(i0 + 1, size - 1), g - float(i0)};
    };
    std::vector<Axis> columns(static_cast<std::size_t>(W));
    for (int x = 0; x < W; ++x)
        columns[std::size_t(x)] = gridAxis(x, gw);
    const float maxX = float(W - 1), maxY = float(H - 1);
    for (int y = 0; y < H; ++y) {
        const Axis row = gridAxis(y, gh);
        const float* x0Row = fieldX.data() + std::size_t(row.i0) * std::size_t(gw);
        const float* x1Row = fieldX.data() + std::size_t(row.i1) * std::size_t(gw);
        const float* y0Row = fieldY.data() + std::size_t(row.i0) * std::size_t(gw);
        const float* y1Row = fieldY.data() + std::size_t(row.i1) * std::size_t(gw);
        std::uint8_t* o = out.getLinePointer(y);
        for (int x = 0; x < W; ++x, o += 4) {
            const Axis& col = columns[std::size_t(x)];
            auto bilinear = [&](const float* r0, const float* r1) {
                const float top = (1.0f - col.w) * r0[col.i0] + col.w * r0[col.i1];
                const float bottom = (1.0f - col.w) * r1[col.i0] + col.w * r1[col.i1];
                return (1.0f - row.w) * top + row.w * bottom;
            };
            const float DX = bilinear(x0Row, x1Row) * factor, DY = bilinear(y0Row, y1Row) * factor;
            const PixelSample sa = samplePixel(A, std::clamp(float(x) - m * DX, 0.0f, maxX),
                                               std::clamp(float(y) - m * DY, 0.0f, maxY), W, H);
            const PixelSample sb = samplePixel(B, std::clamp(float(x) + t * DX, 0.0f, maxX),
                                               std::clamp(float(y) + t * DY, 0.0f, maxY), W, H);
            storeMix(o, sa, sb, t, m);
        }
    }
    return output;
}

} // namespace lirvo
