/*
 * Builds a tone curve for each colour channel by pairing levels that sit at the same fraction of
 * two pictures' histograms. Both pictures are counted first, then each channel is matched
 * independently of the others. Since fractions are compared, the pictures may differ in size.
 */
#include "render/ColorMatch.h"

#include <algorithm>

namespace lirvo {

namespace {

constexpr double kFractions[] = {0.02, 0.1, 0.25, 0.5, 0.75, 0.9, 0.98};

// Red, green, blue histograms of the stored (premultiplied) bytes of every pixel.
std::array<ChannelHistogram, 3> channelHistograms(const pelorin::Image& image)
{
    std::array<std::array<std::uint32_t, 256>, 3> counts{};
    const pelorin::BitmapData bits = image.getBitmapData();
    for (int y = 0; y < bits.height; ++y) {
        const std::uint8_t* p = bits.getLinePointer(y);
        for (int x = 0; x < bits.width; ++x, p += bits.pixelStride) {
            const std::uint32_t w = pelorin::loadWord(p);
            ++counts[0][(w >> 16) & 0xFF];
            ++counts[1][(w >> 8) & 0xFF];
            ++counts[2][w & 0xFF];
        }
    }
    std::array<ChannelHistogram, 3> out{};
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < 256; ++i)
            out[c][i] = counts[c][i];
    return out;
}

// Current levels become x and reference levels y, with x rising by more than 0.02 per kept point
// and y never falling, so the points stay ordered and no segment is nearly vertical.
Curve matchChannel(const ChannelHistogram& current, const ChannelHistogram& reference)
{
    std::vector<std::array<double, 2>> points;
    for (const double q : kFractions) {
        const double x = histogramQuantile(current, q);
        const double y = histogramQuantile(reference, q);
        if (!points.empty() && x <= points.back()[0] + 0.02)
            continue;
        points.push_back({x, std::max(points.empty() ? 0.0 : points.back()[1], y)});
    }
    if (points.size() >= 2) {
        const auto [x0, y0] = points[0];
        const auto [x1, y1] = points[1];
        // The first segment's slope is carried on to x = 0: points (0.1, 0.2) and (0.3, 0.5) have
        // slope 1.5, giving (0, 0.05). The bindings are copies, so they survive the insertion.
        if (x0 > 0.02)
            points.insert(points.begin(), {0.0, std::clamp(y0 - (y1 - y0) / std::max(x1 - x0, 0.02) * x0, 0.0, y0)});
        const auto [xm, ym] = points[points.size() - 2];
        const auto [xn, yn] = points.back();
        if (xn < 0.98)
            points.push_back({1.0, std::clamp(yn + (yn - ym) / std::max(xn - xm, 0.02) * (1.0 - xn), yn, 1.0)});
    } else {
        const double l = histogramQuantile(current, 0.5);
        const double h = histogramQuantile(reference, 0.5);
        // A nearly flat channel leaves one point, so its median alone bends the curve. A median
        // this close to either end would make a very steep segment, so the channel stays
        // unchanged.
        if (!(l > 0.02 && l < 0.98))
            return {{0.0f, 0.0f}, {1.0f, 1.0f}};
        points = {{0.0, 0.0}, {l, h}, {1.0, 1.0}};
    }
    Curve curve;
    for (const auto& [x, y] : points)
        curve.push_back({static_cast<float>(x), static_cast<float>(y)});
    return curve;
}

} // namespace

double histogramQuantile(const ChannelHistogram& histogram, double q)
{
    double total = 0.0;
    for (const double n : histogram)
        total += n;
    // Without counts the fraction itself is returned, as if the levels were spread evenly.
    if (total <= 0.0)
        return q;
    const double needed = q * total;
    double before = 0.0;
    for (std::size_t b = 0; b < 256; ++b) {
        const double n = histogram[b];
        // With 100 counts all in bin 128, q = 0.25 needs 25 and gives (128 + 0.25) / 256, about
        // 0.501.
        if (before + n >= needed)
            return (static_cast<double>(b) + (n > 0.0 ? (needed - before) / n : 0.0)) / 256.0;
        before += n;
    }
    return 1.0;
}

CurveSet colorMatchCurves(const pelorin::Image& current, const pelorin::Image& reference)
{
    CurveSet result;
    // The counting reads a four-byte word per pixel, so other pixel layouts must be turned away
    // before it.
    if (current.getFormat() != pelorin::Image::ARGB || reference.getFormat() != pelorin::Image::ARGB)
        return result;
    const auto now = channelHistograms(current);
    const auto goal = channelHistograms(reference);
    result.red = matchChannel(now[0], goal[0]);
    result.green = matchChannel(now[1], goal[1]);
    result.blue = matchChannel(now[2], goal[2]);
    return result;
}

} // namespace lirvo
