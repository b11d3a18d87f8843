#include "pelorin/graphics/ImageResampling.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace pelorin {

namespace {

struct Filter {
    double radius;
    double (*weight)(double t);
};

Filter filterFor(int quality)
{
    switch (quality) {
    case 1: return {1.0, [](double t) { return t < 1.0 ? 1.0 - t : 0.0; }};
    case 2:
        return {2.0, [](double t) {
                    if (t < 1.0)
                        return 1.5 * t * t * t - 2.5 * t * t + 1.0;
                    if (t < 2.0)
                        return -0.5 * t * t * t + 2.5 * t * t - 4.0 * t + 2.0;
                    return 0.0;
                }};
    case 3:
        return {3.0, [](double t) {
                    if (t < 1e-9)
                        return 1.0;
                    if (t >= 3.0)
                        return 0.0;
                    const double pt = std::numbers::pi * t;
                    return 3.0 * std::sin(pt) * std::sin(pt / 3.0) / (pt * pt);
                }};
    default: return {0.5, [](double t) { return t < 0.5 ? 1.0 : 0.0; }};
    }
}

// The contributions flattened into three arrays, so a pass walks them without indirection.
struct Taps {
    std::vector<int> first, count, offset;
    std::vector<float> weights;
    int sourceSize = 0;

    // The source rows (or columns) a destination index reads, clamped to the source.
    int lowest(int i) const { return std::clamp(first[std::size_t(i)], 0, sourceSize - 1); }
    int highest(int i) const
    {
        return std::clamp(first[std::size_t(i)] + count[std::size_t(i)] - 1, 0, sourceSize - 1);
    }
};

Taps flatten(const std::vector<ResampleContribution>& contributions, int sourceSize)
{
    Taps t;
    t.sourceSize = sourceSize;
    const std::size_t n = contributions.size();
    t.first.resize(n);
    t.count.resize(n);
    t.offset.resize(n);
    std::size_t total = 0;
    for (const auto& c : contributions)
        total += c.weights.size();
    t.weights.reserve(total);
    for (std::size_t i = 0; i < n; ++i) {
        // Zero weights at either end add nothing but work: a linear enlargement has one or two of three.
        const std::vector<float>& w = contributions[i].weights;
        std::size_t from = 0, to = w.size();
        while (to - from > 1 && w[from] == 0.0f)
            ++from;
        while (to - from > 1 && w[to - 1] == 0.0f)
            --to;
        t.first[i] = contributions[i].first + int(from);
        t.count[i] = int(to - from);
        t.offset[i] = int(t.weights.size());
        t.weights.insert(t.weights.end(), w.begin() + std::ptrdiff_t(from), w.begin() + std::ptrdiff_t(to));
    }
    return t;
}

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));
using Byte4 = std::uint8_t __attribute__((vector_size(4)));

Float4 load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

// Rounds a filtered value to a byte: halves away from zero, clamped to 0..255, NaN as 0. Selects rather
// than branches, so a row of them vectorises.
int toByte(float v)
{
    const float clamped = std::min(v > 0.0f ? v : 0.0f, 255.0f);
    const int whole = int(clamped);
    // Exact: both lie within a factor of two of each other, or whole is 0.
    return whole + (clamped - float(whole) >= 0.5f ? 1 : 0);
}

// The source row as floats, four channels in memory order (blue, green, red, alpha) or one.
template <int Channels>
void readSourceRow(const BitmapData& src, int y, float* out)
{
    const std::uint8_t* p = src.getLinePointer(y);
    if constexpr (Channels == 1) {
        for (int x = 0; x < src.width; ++x)
            out[x] = float(p[x]);
    } else if (src.format == Image::ARGB) {
        for (int x = 0; x < src.width * 4; ++x)
            out[x] = float(p[x]);
    } else if (src.format == Image::RGB) {
        for (int x = 0; x < src.width; ++x, p += 3, out += 4) {
            out[0] = float(p[2]);
            out[1] = float(p[1]);
            out[2] = float(p[0]);
            out[3] = 255.0f;
        }
    } else {
        std::fill(out, out + std::size_t(src.width) * 4, 0.0f); // unknown formats read as 0
    }
}

template <int Channels>
void filterRow(const float* in, const Taps& taps, int destinationWidth, float* out)
{
    const int last = taps.sourceSize - 1;
    for (int x = 0; x < destinationWidth; ++x, out += Channels) {
        const float* w = taps.weights.data() + taps.offset[std::size_t(x)];
        const int n = taps.count[std::size_t(x)];
        const int first = taps.first[std::size_t(x)];
        const bool inside = first >= 0 && first + n - 1 <= last;
        if constexpr (Channels == 4) {
            Float4 acc = {0, 0, 0, 0};
            if (inside) {
                const float* p = in + std::ptrdiff_t(first) * 4;
                for (int k = 0; k < n; ++k)
                    acc += w[k] * load4(p + 4 * k);
            } else {
                for (int k = 0; k < n; ++k)
                    acc += w[k] * load4(in + std::ptrdiff_t(std::clamp(first + k, 0, last)) * 4);
            }
            store4(out, acc);
        } else {
            float acc = 0.0f;
            for (int k = 0; k < n; ++k)
                acc += w[k] * in[inside ? first + k : std::clamp(first + k, 0, last)];
            *out = acc;
        }
    }
}

// acc += weight * row over a whole intermediate row, four floats at a time.
void accumulate(float* acc, const float* row, float weight, std::size_t floats)
{
    std::size_t i = 0;
    for (; i + 4 <= floats; i += 4)
        store4(acc + i, load4(acc + i) + weight * load4(row + i));
    for (; i < floats; ++i)
        acc[i] += weight * row[i];
}

template <int Channels>
void writeOutputRow(const float* acc, const BitmapData& dst, int y)
{
    std::uint8_t* p = dst.getLinePointer(y);
    if constexpr (Channels == 4) {
        if (dst.format == Image::ARGB) {
            // toByte on the four channels at once.
            const Float4 zero = {0, 0, 0, 0}, top = {255, 255, 255, 255}, half = {0.5f, 0.5f, 0.5f, 0.5f};
            for (int x = 0; x < dst.width; ++x, acc += 4) {
                Float4 v = load4(acc);
                v = v > zero ? v : zero;
                v = v < top ? v : top;
                const Int4 whole = __builtin_convertvector(v, Int4);
                const Int4 bytes = whole - (v - __builtin_convertvector(whole, Float4) >= half); // true is -1
                // Ringing must not leave a colour above its alpha, or the pixel is no valid premultiplied word.
                const Int4 alpha = __builtin_shufflevector(bytes, bytes, 3, 3, 3, 3);
                // Lanes in memory order (blue, green, red, alpha) are the word's bytes.
                const Byte4 word = __builtin_convertvector(bytes < alpha ? bytes : alpha, Byte4);
                std::memcpy(p + 4 * x, &word, sizeof word);
            }
            return;
        }
    }
    for (int x = 0; x < dst.width; ++x, acc += Channels) {
        if constexpr (Channels == 1) {
            p[x] = std::uint8_t(toByte(acc[0]));
        } else {
            // Ringing must not leave a colour above its alpha, or the pixel is no valid premultiplied word.
            const int a = toByte(acc[3]);
            const int b = std::min(toByte(acc[0]), a), g = std::min(toByte(acc[1]), a), r = std::min(toByte(acc[2]), a);
            if (dst.format == Image::RGB) {
                p[3 * x] = std::uint8_t(r);
                p[3 * x + 1] = std::uint8_t(g);
                p[3 * x + 2] = std::uint8_t(b);
            } else {
                storeWord(p + 4 * x, (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8)
                                         | std::uint32_t(b));
            }
        }
    }
}

// Both vertical strategies add each output pixel's terms in tap order, so they give the same sums as
// filtering a whole intermediate image. Gathering keeps a ring of intermediate rows as tall as the
// widest window (best when enlarging); scattering keeps a ring of output rows that are still open and
// adds each intermediate row into them (best when shrinking a lot).
template <int Channels>
class VerticalPass {
public:
    VerticalPass(const BitmapData& src, const BitmapData& dst, const Taps& across, const Taps& down)
        : src_(src), dst_(dst), across_(across), down_(down), rowFloats_(std::size_t(dst.width) * Channels),
          sourceRow_(std::size_t(src.width) * Channels)
    {
    }

    void run()
    {
        const int window = widestWindow(), open = mostOpenRows();
        if (window <= open + 1)
            gather(window);
        else
            scatter(open);
    }

private:
    void intermediateRow(int y, float* out)
    {
        readSourceRow<Channels>(src_, y, sourceRow_.data());
        filterRow<Channels>(sourceRow_.data(), across_, dst_.width, out);
    }

    int widestWindow() const
    {
        int widest = 1;
        for (int y = 0; y < dst_.height; ++y)
            widest = std::max(widest, down_.highest(y) - down_.lowest(y) + 1);
        return widest;
    }

    // The most output rows whose windows hold one source row at the same time.
    int mostOpenRows() const
    {
        int most = 1, firstOpen = 0, end = 0;
        for (int r = 0; r < src_.height; ++r) {
            while (end < dst_.height && down_.lowest(end) <= r)
                ++end;
            while (firstOpen < end && down_.highest(firstOpen) < r)
                ++firstOpen;
            most = std::max(most, end - firstOpen);
        }
        return most;
    }

    void gather(int window)
    {
        std::vector<float> ring(std::size_t(window) * rowFloats_), acc(rowFloats_);
        const auto slot = [&](int r) { return ring.data() + std::size_t(r % window) * rowFloats_; };
        int computed = 0;
        for (int y = 0; y < dst_.height; ++y) {
            for (; computed <= down_.highest(y); ++computed)
                intermediateRow(computed, slot(computed));
            const float* w = down_.weights.data() + down_.offset[std::size_t(y)];
            const int first = down_.first[std::size_t(y)];
            std::fill(acc.begin(), acc.end(), 0.0f);
            for (int k = 0; k < down_.count[std::size_t(y)]; ++k)
                accumulate(acc.data(), slot(std::clamp(first + k, 0, src_.height - 1)), w[k], rowFloats_);
            writeOutputRow<Channels>(acc.data(), dst_, y);
        }
    }

    void scatter(int open)
    {
        std::vector<float> ring(std::size_t(open) * rowFloats_), row(rowFloats_);
        const auto slot = [&](int y) { return ring.data() + std::size_t(y % open) * rowFloats_; };
        const int lastRow = src_.height - 1;
        int firstOpen = 0, end = 0;
        for (int r = 0; r <= lastRow; ++r) {
            for (; end < dst_.height && down_.lowest(end) <= r; ++end)
                std::fill(slot(end), slot(end) + rowFloats_, 0.0f);
            intermediateRow(r, row.data());
            for (int y = firstOpen; y < end; ++y) {
                // The taps of y that read source row r: one inside, a run at either edge.
                const int first = down_.first[std::size_t(y)], n = down_.count[std::size_t(y)];
                const int kLow = std::max(r == 0 ? 0 : r - first, 0);
                const int kHigh = std::min(r == lastRow ? n - 1 : r - first, n - 1);
                const float* w = down_.weights.data() + down_.offset[std::size_t(y)];
                for (int k = kLow; k <= kHigh; ++k)
                    accumulate(slot(y), row.data(), w[k], rowFloats_);
            }
            for (; firstOpen < end && down_.highest(firstOpen) <= r; ++firstOpen)
                writeOutputRow<Channels>(slot(firstOpen), dst_, firstOpen);
        }
    }

    const BitmapData& src_;
    const BitmapData& dst_;
    const Taps& across_;
    const Taps& down_;
    std::size_t rowFloats_;
    std::vector<float> sourceRow_;
};

} // namespace

std::vector<ResampleContribution> buildResampleWeights(int sourceSize, int destinationSize, int quality)
{
    std::vector<ResampleContribution> result;
    if (sourceSize <= 0 || destinationSize <= 0)
        return result;
    const double scale = double(destinationSize) / double(sourceSize);
    // Each contribution costs about as much as kContributionOverhead weights.
    constexpr double kContributionOverhead = 16.0;
    if (double(destinationSize) * (kContributionOverhead + 1.0) > kMaxResampleTaps)
        return result;
    if (quality == 0) {
        result.resize(std::size_t(destinationSize));
        for (int i = 0; i < destinationSize; ++i) {
            const double c = (i + 0.5) / scale - 0.5;
            result[std::size_t(i)].first = int(std::clamp(std::floor(c + 0.5), 0.0, double(sourceSize - 1)));
            result[std::size_t(i)].weights.assign(1, 1.0f);
        }
        return result;
    }
    const Filter filter = filterFor(quality);
    const double f = std::min(scale, 1.0);
    const double reach = filter.radius / f;
    if (double(destinationSize) * (2.0 * reach + 2.0 + kContributionOverhead) > kMaxResampleTaps)
        return result;
    result.resize(std::size_t(destinationSize));
    for (int i = 0; i < destinationSize; ++i) {
        const double c = (i + 0.5) / scale - 0.5;
        const int first = int(std::floor(c - reach)), last = int(std::ceil(c + reach));
        auto& contribution = result[std::size_t(i)];
        contribution.first = first;
        contribution.weights.resize(std::size_t(last - first + 1));
        double sum = 0.0;
        for (int j = first; j <= last; ++j) {
            const float w = float(filter.weight(std::abs((j - c) * f)));
            contribution.weights[std::size_t(j - first)] = w;
            sum += w;
        }
        if (sum != 0.0)
            for (float& w : contribution.weights)
                w = float(w / sum);
    }
    return result;
}

Image resampleImage(const Image& source, int newWidth, int newHeight, int quality)
{
    if (!source.isValid() || newWidth <= 0 || newHeight <= 0)
        return {};
    const int format = source.getFormat();
    const int channels = format == Image::SingleChannel ? 1 : 4;
    // The result first: a size it cannot have costs nothing else.
    Image result(format == Image::SingleChannel || format == Image::RGB ? format : int(Image::ARGB), newWidth,
                 newHeight);
    if (!result.isValid())
        return {};
    try {
        const auto acrossWeights = buildResampleWeights(source.getWidth(), newWidth, quality);
        const auto downWeights = buildResampleWeights(source.getHeight(), newHeight, quality);
        if (acrossWeights.empty() || downWeights.empty())
            return {};
        const Taps across = flatten(acrossWeights, source.getWidth());
        const Taps down = flatten(downWeights, source.getHeight());
        const BitmapData src = source.getBitmapData();
        const BitmapData dst = result.getBitmapDataForWriting();
        if (channels == 1)
            VerticalPass<1>(src, dst, across, down).run();
        else
            VerticalPass<4>(src, dst, across, down).run();
    } catch (const std::bad_alloc&) {
        return {};
    }
    return result;
}

} // namespace pelorin
