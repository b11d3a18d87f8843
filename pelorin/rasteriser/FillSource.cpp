#include "pelorin/rasteriser/FillSource.h"

#include "pelorin/rasteriser/SpanKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace pelorin {

namespace {

// Positions are limited in floating point before any conversion to an integer, so huge or NaN
// coordinates land far outside every image instead of being undefined; NaN gives lo.
constexpr double kPositionLimit = 1099511627776.0; // 2^40
double limited(double v) { return v > -kPositionLimit ? (v < kPositionLimit ? v : kPositionLimit) : -kPositionLimit; }
std::int64_t floorToInt(double v) { return std::int64_t(std::floor(limited(v))); }

// The vector sampler splits positions in float, exactly only below this.
constexpr int kVectorImageLimit = 1 << 22;

std::int64_t wrap(std::int64_t v, std::int64_t size) { return ((v % size) + size) % size; }

// The two image rows most recently filtered across by this thread, with what they were filtered for.
// Device rows next to each other mostly share one source row (both, when enlarging), so each row is
// filtered once rather than once per device row that reads it.
struct AcrossRows {
    struct Row {
        std::uint64_t serial = 0;
        const std::uint8_t* line = nullptr;
        std::int64_t pos = 0, step = 0;
        int n = 0;
        std::vector<std::uint16_t> channels;
    };
    Row rows[2];
    int newest = 0;

    const std::uint16_t* get(std::uint64_t serial, const std::uint8_t* line, std::int64_t pos, std::int64_t step, int n)
    {
        for (int k = 0; k < 2; ++k) {
            const Row& r = rows[k];
            if (r.serial == serial && r.line == line && r.pos == pos && r.step == step && r.n == n) {
                newest = k;
                return r.channels.data();
            }
        }
        // The other row stays: it is the one the caller asked for just before.
        newest = 1 - newest;
        Row& r = rows[newest];
        if (r.channels.size() < std::size_t(n) * 4)
            r.channels.resize(std::size_t(n) * 4);
        kernels::bilinearAcross(line, pos, step, n, r.channels.data());
        r.serial = serial;
        r.line = line;
        r.pos = pos;
        r.step = step;
        r.n = n;
        return r.channels.data();
    }
};

thread_local AcrossRows acrossRows;

// The samples [first, end) of n, at pos + i * step in 32.32 fixed point, whose column and the next one both
// lie in [0, width): the columns move one way along the span, so these samples are one run. The caller
// keeps `pos` and the step far inside 64 bits (positions below 1e8 texels, scales below 10,000).
std::pair<int, int> samplesInside(std::int64_t pos, std::int64_t step, int n, std::int64_t width)
{
    if (n <= 0 || width < 2)
        return {0, 0};
    const std::int64_t limit = (width - 1) << 32; // positions at or past it put the next column outside
    const auto ceilDiv = [](std::int64_t a, std::int64_t b) { return a <= 0 ? std::int64_t(0) : (a + b - 1) / b; };
    std::int64_t first, end;
    if (step == 0) {
        const bool inside = pos >= 0 && pos < limit;
        return inside ? std::pair{0, n} : std::pair{0, 0};
    }
    if (step > 0) {
        first = ceilDiv(-pos, step);
        end = pos < limit ? (limit - 1 - pos) / step + 1 : 0;
    } else {
        first = ceilDiv(pos - (limit - 1), -step);
        end = pos >= 0 ? pos / -step + 1 : 0;
    }
    first = std::min<std::int64_t>(first, n);
    end = std::clamp<std::int64_t>(end, first, n);
    return {int(first), int(end)};
}

std::atomic<std::uint64_t> lastRowSerial{0};

int tableIndex(float v)
{
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : int(v);
}

} // namespace

std::int32_t opacityToAlpha(float opacity)
{
    if (!(opacity > 0.0f))
        return 0;
    if (opacity >= 1.0f)
        return 255;
    return std::int32_t(std::round(opacity * 255.0f));
}

FillSource FillSource::prepare(const FillStyle& fill, const AffineTransform& transform, float opacity, bool tile, bool smooth)
{
    FillSource s;
    s.kind = fill.kind;
    s.tile = tile;
    s.smooth = smooth;
    s.alpha = opacityToAlpha(opacity * fill.opacity);
    const auto a = std::uint32_t(s.alpha);
    if (fill.kind == gradientKind) {
        std::fill(std::begin(s.lookupTable.entries), std::end(s.lookupTable.entries), 0u);
        if (fill.gradient) {
            const ColourGradient& g = *fill.gradient;
            g.createLookupTable(s.lookupTable.entries, 256);
            s.isRadial = g.isRadial;
            s.point1x = g.point1.x;
            s.point1y = g.point1.y;
            s.point2x = g.point2.x;
            s.point2y = g.point2.y;
        }
        bool opaque = true;
        for (auto& entry : s.lookupTable.entries) {
            entry = kernels::scalePixel(entry, a);
            opaque = opaque && (entry >> 24) == 255;
        }
        s.isOpaque = opaque;
        s.inverse = fill.transform.followedBy(transform).inverted();
        const float dx = s.point2x - s.point1x, dy = s.point2y - s.point1y;
        const float l2 = dx * dx + dy * dy;
        s.inverseLengthSquared = l2 > 0 ? 1.0f / l2 : 0.0f;
        s.length = std::sqrt(l2);
    } else if (fill.kind == imageKind) {
        s.setImage(fill.image);
        s.inverse = fill.transform.followedBy(transform).inverted();
    } else {
        s.kind = solidKind;
        s.colour = kernels::scalePixel(fill.colour.getPixelARGB(), a);
        s.isOpaque = (s.colour >> 24) == 255;
    }
    return s;
}

FillSource FillSource::forImage(const Image& image, const AffineTransform& transform, float opacity, bool tile, bool smooth)
{
    FillSource s;
    s.kind = imageKind;
    s.tile = tile;
    s.smooth = smooth;
    s.alpha = opacityToAlpha(opacity);
    s.setImage(image);
    s.inverse = transform.inverted();
    return s;
}

void FillSource::setImage(const Image& source)
{
    const bool wasRgb = source.getFormat() == Image::RGB;
    image = source.getFormat() == Image::ARGB ? source : source.convertedToFormat(Image::ARGB);
    const BitmapData d = image.getBitmapData();
    pixels = d.data;
    imageWidth = d.width;
    imageHeight = d.height;
    imageStride = d.lineStride;
    isOpaque = wasRgb && tile && alpha == 255;
}

void FillSource::reuseFilteredRows()
{
    // Shrunk to half or less, no two device rows share a source row; shrunk to less than about 60 %, so few
    // do that filtering each row apart and then mixing the two costs more than the one pass of bilinearRow()
    // (measured on a 1080p frame: 5 to 15 % slower at 51 %, about 10 % faster at 67 %).
    if (kind == imageKind && smooth && std::fabs(inverse.mat11) < 1.6f)
        rowSerial = lastRowSerial.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t FillSource::texel(std::int64_t col, std::int64_t row) const
{
    if (tile) {
        col = wrap(col, imageWidth);
        row = wrap(row, imageHeight);
    } else if (col < 0 || row < 0 || col >= imageWidth || row >= imageHeight) {
        return 0;
    }
    return loadWord(pixels + std::ptrdiff_t(row) * imageStride + std::ptrdiff_t(col) * 4);
}

void FillSource::generateSpan(int x, int y, int n, std::uint32_t* out) const
{
    if (n <= 0)
        return;
    if (kind == solidKind) {
        kernels::fillArgbSpan(out, n, colour);
        return;
    }
    if (kind == gradientKind) {
        generateGradientSpan(x, y, n, out);
        return;
    }
    if (pixels == nullptr || imageWidth <= 0 || imageHeight <= 0) {
        kernels::fillArgbSpan(out, n, 0);
        return;
    }
    const AffineTransform& m = inverse;
    if (m.mat01 == 0 && m.mat10 == 0 && std::fabs(m.mat00) < 10000.0f && std::fabs(m.mat00 * float(x) + m.mat02) < 1e8f)
        generateImageSpanAxisAligned(x, y, n, out);
    else
        generateImageSpanTransformed(x, y, n, out);
    if (alpha < 255)
        kernels::scaleArgbPixels(out, out, n, std::uint32_t(alpha));
}

void FillSource::generateGradientSpan(int x, int y, int n, std::uint32_t* out) const
{
    const AffineTransform& m = inverse;
    const float cy = float(y) + 0.5f;
    const float rowX = m.mat01 * cy + m.mat02, rowY = m.mat11 * cy + m.mat12;
    if (isRadial) {
        const float factor = length > 0 ? 255.0f / length : 0.0f;
        for (int i = 0; i < n; ++i) {
            const float cx = float(x + i) + 0.5f;
            const float px = m.mat00 * cx + rowX - point1x, py = m.mat10 * cx + rowY - point1y;
            out[i] = lookupTable[tableIndex(std::sqrt(px * px + py * py) * factor + 0.5f)];
        }
        return;
    }
    const float dx = point2x - point1x, dy = point2y - point1y;
    if ((m.mat00 * dx + m.mat10 * dy) * inverseLengthSquared == 0.0f) {
        const float cx = float(x) + 0.5f;
        const float t = ((m.mat00 * cx + rowX - point1x) * dx + (m.mat10 * cx + rowY - point1y) * dy) * inverseLengthSquared;
        kernels::fillArgbSpan(out, n, lookupTable[tableIndex(t * 255.0f + 0.5f)]);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const float cx = float(x + i) + 0.5f;
        const float t = ((m.mat00 * cx + rowX - point1x) * dx + (m.mat10 * cx + rowY - point1y) * dy) * inverseLengthSquared;
        out[i] = lookupTable[tableIndex(t * 255.0f + 0.5f)];
    }
}

void FillSource::generateImageSpanAxisAligned(int x, int y, int n, std::uint32_t* out) const
{
    const AffineTransform& m = inverse;
    const float u = m.mat00 * (float(x) + 0.5f) + m.mat02;
    const float v = m.mat11 * (float(y) + 0.5f) + m.mat12;
    constexpr double k32 = 4294967296.0;
    const auto step = std::int64_t(std::llround(double(m.mat00) * k32));
    const std::int64_t w = imageWidth, h = imageHeight;
    const auto column = [&](std::int64_t c) { return tile ? wrap(c, w) : c; };
    if (!smooth) {
        std::int64_t row = floorToInt(v);
        if (tile)
            row = wrap(row, h);
        else if (row < 0 || row >= h) {
            kernels::fillArgbSpan(out, n, 0);
            return;
        }
        const std::uint8_t* line = pixels + std::ptrdiff_t(row) * imageStride;
        std::int64_t pos = std::int64_t(std::floor(double(u) * k32));
        for (int i = 0; i < n; ++i, pos += step) {
            const std::int64_t c = column(pos >> 32);
            out[i] = (c < 0 || c >= w) ? 0 : loadWord(line + c * 4);
        }
        return;
    }
    const double vs = limited(double(v) - 0.5);
    const std::int64_t r = std::int64_t(std::floor(vs));
    const auto wy = std::uint32_t(int((vs - double(r)) * 256.0) & 0x1FF);
    if (!tile && (r < -1 || r >= h)) {
        kernels::fillArgbSpan(out, n, 0);
        return;
    }
    const std::uint8_t* top = nullptr;
    const std::uint8_t* bottom = nullptr;
    if (tile) {
        top = pixels + std::ptrdiff_t(wrap(r, h)) * imageStride;
        bottom = pixels + std::ptrdiff_t(wrap(r + 1, h)) * imageStride;
    } else {
        if (r >= 0)
            top = pixels + std::ptrdiff_t(r) * imageStride;
        if (r + 1 < h)
            bottom = pixels + std::ptrdiff_t(r + 1) * imageStride;
    }
    const auto at = [&](const std::uint8_t* line, std::int64_t c) -> std::uint32_t {
        if (line == nullptr)
            return 0;
        c = column(c);
        return (c < 0 || c >= w) ? 0 : loadWord(line + c * 4);
    };
    const std::int64_t pos = std::int64_t(std::floor((double(u) - 0.5) * k32));
    const auto checked = [&](int from, int to) {
        std::int64_t p = pos + std::int64_t(from) * step;
        for (int i = from; i < to; ++i, p += step) {
            const std::int64_t x0 = p >> 32;
            const auto wx = std::uint32_t((p >> 24) & 0xFF);
            out[i] = kernels::bilinear(at(top, x0), at(top, x0 + 1), at(bottom, x0), at(bottom, x0 + 1), wx, wy);
        }
    };
    if (top == nullptr || bottom == nullptr) {
        checked(0, n);
        return;
    }
    // The samples whose two columns both lie inside are read without checks; an enlarged image's first and
    // last half texels reach past its edges, so a span mostly has a few checked samples at each end.
    const auto [first, end] = samplesInside(pos, step, n, w);
    checked(0, first);
    if (first < end) {
        const std::int64_t from = pos + std::int64_t(first) * step;
        const int count = end - first;
        if (rowSerial == 0) {
            kernels::bilinearRow(top, bottom, from, step, wy, count, out + first);
        } else {
            const std::uint16_t* upper = acrossRows.get(rowSerial, top, from, step, count);
            const std::uint16_t* lower = wy == 0 ? upper : acrossRows.get(rowSerial, bottom, from, step, count);
            kernels::bilinearDown(upper, lower, wy, count, out + first);
        }
    }
    checked(std::max(first, end), n);
}

void FillSource::generateImageSpanTransformed(int x, int y, int n, std::uint32_t* out) const
{
    const AffineTransform& m = inverse;
    const float cy = float(y) + 0.5f;
    const float rowU = m.mat01 * cy + m.mat02, rowV = m.mat11 * cy + m.mat12;
    // The position of pixel i's sample, less half a texel when smooth, and its whole part.
    struct Sample {
        double u, v, fu, fv;
    };
    const auto sampleAt = [&](int i) {
        const float cx = float(x + i) + 0.5f;
        const float u = m.mat00 * cx + rowU, v = m.mat10 * cx + rowV;
        Sample s;
        s.u = smooth ? limited(double(u) - 0.5) : limited(double(u));
        s.v = smooth ? limited(double(v) - 0.5) : limited(double(v));
        s.fu = std::floor(s.u);
        s.fv = std::floor(s.v);
        return s;
    };
    const auto weight = [](double value, double whole) { return std::uint32_t(int((value - whole) * 256.0) & 0x1FF); };
    if (!smooth) {
        for (int i = 0; i < n; ++i) {
            const Sample s = sampleAt(i);
            out[i] = texel(std::int64_t(s.fu), std::int64_t(s.fv));
        }
        return;
    }
    // Runs of samples whose blocks all lie inside the image go to the vector kernel; a run that meets the
    // border is tried again in short pieces, and a piece that meets it is sampled one pixel at a time
    // through texel(). Each sample's column and row move one way along a span (every step of the float
    // arithmetic is monotonic), so a run lies inside when its two ends do.
    const bool vectorRuns = std::isfinite(m.mat00) && std::isfinite(m.mat10) && std::isfinite(rowU) && std::isfinite(rowV)
                         && imageWidth < kVectorImageLimit && imageHeight < kVectorImageLimit;
    const auto blockInside = [&](int i) {
        const Sample s = sampleAt(i);
        return s.fu >= 0 && s.fv >= 0 && s.fu + 1 < double(imageWidth) && s.fv + 1 < double(imageHeight);
    };
    const auto runInside = [&](int start, int count) { return vectorRuns && blockInside(start) && blockInside(start + count - 1); };
    const auto sampleRun = [&](int start, int count) {
        kernels::bilinearAffine(pixels, imageStride, {m.mat00, rowU, m.mat10, rowV, x + start}, count, out + start);
    };
    const auto sampleOneByOne = [&](int start, int count) {
        for (int k = start; k < start + count; ++k) {
            const Sample s = sampleAt(k);
            const auto x0 = std::int64_t(s.fu), y0 = std::int64_t(s.fv);
            out[k] = kernels::bilinear(texel(x0, y0), texel(x0 + 1, y0), texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), weight(s.u, s.fu),
                                       weight(s.v, s.fv));
        }
    };
    constexpr int kRun = 64, kPiece = 8;
    for (int start = 0; start < n; start += kRun) {
        const int count = std::min(kRun, n - start);
        if (runInside(start, count)) {
            sampleRun(start, count);
            continue;
        }
        for (int piece = start; piece < start + count; piece += kPiece) {
            const int pieceCount = std::min(kPiece, start + count - piece);
            if (runInside(piece, pieceCount))
                sampleRun(piece, pieceCount);
            else
                sampleOneByOne(piece, pieceCount);
        }
    }
}

} // namespace pelorin
