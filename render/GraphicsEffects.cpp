#include "render/GraphicsEffects.h"

#include "render/EffectValues.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/records/Rounding.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lirvo {

namespace {

// A blur half-width past this covers any picture many times over; the window sum then holds the whole
// line, and the bound keeps the index arithmetic far from overflow.
constexpr std::int64_t kMaxBlurHalfWidth = std::int64_t(1) << 40;
// The box blur's half-width per unit of amount: three box passes of this width spread like a Gaussian
// of about that sigma.
constexpr float kBlurAmountPerHalfWidth = 1.73f;
// Mask values at the outline's edge: below 0.015 of a blurred alpha is outside, 0.075 and up is solid.
constexpr float kOutlineThreshold = 0.015f;
constexpr float kOutlineRamp = 0.06f;
// Outline widths and glow sizes at or below this many pixels draw nothing.
constexpr float kMinEffectReach = 0.1f;
// How far a blur reaches, in blur amounts, for sizing the region.
constexpr double kBlurReach = 1.6;
// Room kept around the region's reach.
constexpr int kRegionMargin = 2;
// Columns blurred together: 128 floats a row, so a window of a thousand rows of the strip fits in L2.
constexpr int kColumnStrip = 128;

struct Rgb {
    float r = 0, g = 0, b = 0, a = 0;
};

Rgb colourOf(std::uint32_t argb)
{
    return {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
            float(argb >> 24) / 255.0f};
}

float unitOpacity(double percent) { return std::clamp(float(percent / 100.0), 0.0f, 1.0f); }

// One row of the box average, from `in` to `out`, with zeros past the ends.
void boxPassRow(const float* in, float* out, std::int64_t n, std::int64_t r)
{
    const float divisor = float(2 * r + 1);
    double sum = 0.0;
    const std::int64_t first = std::min(r, n - 1);
    for (std::int64_t i = 0; i <= first; ++i)
        sum += in[i];
    for (std::int64_t i = 0; i < n; ++i) {
        out[i] = float(sum) / divisor;
        if (i + r + 1 < n)
            sum += in[i + r + 1];
        if (i - r >= 0)
            sum -= in[i - r];
    }
}

// The same down the columns, a strip of them at a time and a row of the strip at a time, so that memory
// is read in order and the rows entering and leaving the window stay in cache whatever its size.
void boxPassColumns(const float* in, float* out, int width, std::int64_t n, std::int64_t r, std::vector<double>& sums)
{
    const float divisor = float(2 * r + 1);
    const std::int64_t first = std::min(r, n - 1);
    for (int x0 = 0; x0 < width; x0 += kColumnStrip) {
        const int w = std::min(kColumnStrip, width - x0);
        const auto row = [&](const float* plane, std::int64_t y) {
            return plane + std::size_t(y) * std::size_t(width) + std::size_t(x0);
        };
        sums.assign(std::size_t(w), 0.0);
        for (std::int64_t y = 0; y <= first; ++y) {
            const float* src = row(in, y);
            for (int x = 0; x < w; ++x)
                sums[std::size_t(x)] += src[x];
        }
        for (std::int64_t y = 0; y < n; ++y) {
            float* dst = out + std::size_t(y) * std::size_t(width) + std::size_t(x0);
            for (int x = 0; x < w; ++x)
                dst[x] = float(sums[std::size_t(x)]) / divisor;
            if (y + r + 1 < n) {
                const float* add = row(in, y + r + 1);
                for (int x = 0; x < w; ++x)
                    sums[std::size_t(x)] += add[x];
            }
            if (y - r >= 0) {
                const float* gone = row(in, y - r);
                for (int x = 0; x < w; ++x)
                    sums[std::size_t(x)] -= gone[x];
            }
        }
    }
}

// Puts the colour behind the picture wherever the mask has coverage.
void compositeBehind(LayerPlanes& p, const std::vector<float>& mask, std::uint32_t argb, double opacityPercent)
{
    const Rgb c = colourOf(argb);
    const float k = c.a * unitOpacity(opacityPercent);
    if (!(k > 0.0f))
        return;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const float m = mask[i];
        const float s = m > 1.0f ? k : k * std::max(m, 0.0f);
        if (!(s > 0.0f))
            continue;
        const float f = 1.0f - p.alpha[i];
        p.red[i] += c.r * s * f;
        p.green[i] += c.g * s * f;
        p.blue[i] += c.b * s * f;
        p.alpha[i] += s * f;
    }
}

// round(clamp(v, 0, 1) * 255), halves away from zero, held to `limit`; NaN gives 0. The fraction is
// taken exactly (x - trunc(x) needs no rounding below 2^23), which is the library's rounding without
// its call.
std::uint8_t toByte(float v, std::uint8_t limit)
{
    if (!(v > 0.0f))
        return 0;
    const float x = std::min(v, 1.0f) * 255.0f;
    int i = int(x);
    i += (x - float(i)) >= 0.5f ? 1 : 0;
    return std::uint8_t(std::min(i, int(limit)));
}

const Effect* lastEnabled(const Clip& clip, EffectType type)
{
    const Effect* found = nullptr;
    for (const Effect& e : clip.effects)
        if (e.on && e.type == type)
            found = &e;
    return found;
}

void applyGradient(LayerPlanes& p, const Effect& e, std::int64_t frame, int minX, int minY, int bw, int bh)
{
    const float o = unitOpacity(finiteParamAt(e, 3, frame));
    const Rgb start = colourOf(colourParam(e, 0)), end = colourOf(colourParam(e, 1));
    const double theta = finiteParamAt(e, 2, frame) * std::numbers::pi / 180.0;
    const float cs = float(std::cos(theta)), sn = float(std::sin(theta));
    const float cx = float(minX - p.x) + float(bw) / 2.0f, cy = float(minY - p.y) + float(bh) / 2.0f;
    const float length = std::max(std::abs(cs) * float(bw) + std::abs(sn) * float(bh), 1.0f);
    for (int y = 0; y < p.height; ++y) {
        const float dy = (float(y) + 0.5f - cy) * sn;
        for (int x = 0; x < p.width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(p.width) + std::size_t(x);
            const float a = p.alpha[i];
            if (!(a > 0.0f))
                continue;
            const float t = std::clamp(((float(x) + 0.5f - cx) * cs + dy) / length + 0.5f, 0.0f, 1.0f);
            p.red[i] += o * ((start.r + (end.r - start.r) * t) * a - p.red[i]);
            p.green[i] += o * ((start.g + (end.g - start.g) * t) * a - p.green[i]);
            p.blue[i] += o * ((start.b + (end.b - start.b) * t) * a - p.blue[i]);
        }
    }
}

} // namespace

void boxBlurPlane(float* plane, int width, int height, float amount)
{
    if (plane == nullptr || width <= 0 || height <= 0)
        return;
    const double q = std::round(double(amount) / kBlurAmountPerHalfWidth);
    if (!(q >= 1.0))
        return;
    const std::int64_t r = q >= double(kMaxBlurHalfWidth) ? kMaxBlurHalfWidth : std::int64_t(q);
    std::vector<float> scratch(std::size_t(width) * std::size_t(height));
    std::vector<double> sums;
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < height; ++y) {
            const std::size_t row = std::size_t(y) * std::size_t(width);
            boxPassRow(plane + row, scratch.data() + row, width, r);
        }
        boxPassColumns(scratch.data(), plane, width, height, r, sums);
    }
}

void applyGraphicsEffects(pelorin::Image& picture, const Clip& clip, std::int64_t clipFrame, double scale)
{
    if (!picture.isValid() || (clip.kind != ClipKind::text && clip.kind != ClipKind::shape))
        return;
    const Effect* shadow = lastEnabled(clip, EffectType::dropShadow);
    const Effect* glow = lastEnabled(clip, EffectType::outerGlow);
    const Effect* outline = lastEnabled(clip, EffectType::outline);
    const Effect* gradient = lastEnabled(clip, EffectType::gradientFill);
    if (!shadow && !glow && !outline && !gradient)
        return;
    if (!std::isfinite(scale))
        scale = 0.0;

    const float sf = float(scale);
    const float ow = outline ? float(finiteParamAt(*outline, 1, clipFrame)) * sf : 0.0f;
    const float gs = glow ? float(finiteParamAt(*glow, 2, clipFrame)) * sf : 0.0f;
    float dx = 0.0f, dy = 0.0f, ss = 0.0f;
    if (shadow) {
        const double theta = finiteParamAt(*shadow, 2, clipFrame) * std::numbers::pi / 180.0;
        const double d = finiteParamAt(*shadow, 3, clipFrame) * scale;
        dx = float(-std::cos(theta) * d);
        dy = float(std::sin(theta) * d);
        ss = float(finiteParamAt(*shadow, 4, clipFrame)) * sf;
    }

    const pelorin::BitmapData bits = picture.getBitmapDataForWriting();
    const int W = bits.width, H = bits.height;
    if (W <= 0 || H <= 0 || bits.format != pelorin::Image::ARGB)
        return;

    // Most rows of a title are empty: each row is first tested whole, in a loop the compiler vectorises,
    // and only rows with alpha are searched from both ends.
    int minX = W, maxX = -1, minY = H, maxY = -1;
    for (int y = 0; y < H; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(bits.getLinePointer(y));
        std::uint32_t any = 0;
        for (int x = 0; x < W; ++x)
            any |= row[x];
        if ((any >> 24) == 0)
            continue;
        int first = 0, last = W - 1;
        while ((row[first] >> 24) == 0)
            ++first;
        while ((row[last] >> 24) == 0)
            --last;
        minX = std::min(minX, first), maxX = std::max(maxX, last);
        minY = std::min(minY, y), maxY = y;
    }
    if (maxX < 0)
        return;

    // Reaches past the picture's size change nothing: the region is clipped to the picture.
    const double reach = std::ceil(kBlurReach * double(gs) + double(ow) + std::max(std::abs(dx), std::abs(dy))
                                   + kBlurReach * double(ss));
    const int pad = std::isnan(reach) ? 0 : int(std::clamp(reach, 0.0, double(W) + double(H)));
    LayerPlanes p;
    p.x = std::max(minX - pad - kRegionMargin, 0);
    p.y = std::max(minY - pad - kRegionMargin, 0);
    const int x1 = int(std::min(std::int64_t(maxX) + pad + kRegionMargin, std::int64_t(W) - 1));
    const int y1 = int(std::min(std::int64_t(maxY) + pad + kRegionMargin, std::int64_t(H) - 1));
    p.width = x1 - p.x + 1;
    p.height = y1 - p.y + 1;
    const std::size_t n = std::size_t(p.width) * std::size_t(p.height);
    p.red.resize(n), p.green.resize(n), p.blue.resize(n), p.alpha.resize(n);
    for (int y = 0; y < p.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(bits.getLinePointer(p.y + y)) + p.x;
        for (int x = 0; x < p.width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(p.width) + std::size_t(x);
            const std::uint32_t v = row[x];
            p.alpha[i] = float(v >> 24) / 255.0f;
            p.red[i] = float((v >> 16) & 0xFF) / 255.0f;
            p.green[i] = float((v >> 8) & 0xFF) / 255.0f;
            p.blue[i] = float(v & 0xFF) / 255.0f;
        }
    }

    if (gradient)
        applyGradient(p, *gradient, clipFrame, minX, minY, maxX - minX + 1, maxY - minY + 1);
    std::vector<float> mask;
    if (outline && ow > kMinEffectReach) {
        mask = p.alpha;
        boxBlurPlane(mask.data(), p.width, p.height, ow);
        for (std::size_t i = 0; i < n; ++i)
            mask[i] = std::max(std::clamp((mask[i] - kOutlineThreshold) / kOutlineRamp, 0.0f, 1.0f), p.alpha[i]);
        compositeBehind(p, mask, colourParam(*outline, 0), finiteParamAt(*outline, 2, clipFrame));
    }
    if (glow && gs > kMinEffectReach) {
        mask = p.alpha;
        boxBlurPlane(mask.data(), p.width, p.height, gs);
        const float intensity = float(finiteParamAt(*glow, 3, clipFrame) / 100.0);
        for (float& m : mask)
            m = std::min(m * intensity, 1.0f);
        compositeBehind(p, mask, colourParam(*glow, 0), finiteParamAt(*glow, 1, clipFrame));
    }
    if (shadow) {
        mask.assign(n, 0.0f);
        // An offset past the region leaves the mask empty; the bound keeps the rounding in range.
        const double limit = double(p.width) + double(p.height);
        const int dxi = int(roundToInt64(std::clamp(double(dx), -limit, limit)));
        const int dyi = int(roundToInt64(std::clamp(double(dy), -limit, limit)));
        for (int y = std::max(dyi, 0); y < std::min(p.height, p.height + dyi); ++y) {
            const int fromX = std::max(dxi, 0), toX = std::min(p.width, p.width + dxi);
            for (int x = fromX; x < toX; ++x)
                mask[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] =
                    p.alpha[std::size_t(y - dyi) * std::size_t(p.width) + std::size_t(x - dxi)];
        }
        boxBlurPlane(mask.data(), p.width, p.height, ss);
        compositeBehind(p, mask, colourParam(*shadow, 0), finiteParamAt(*shadow, 1, clipFrame));
    }

    for (int y = 0; y < p.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bits.getLinePointer(p.y + y)) + p.x;
        for (int x = 0; x < p.width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(p.width) + std::size_t(x);
            const std::uint8_t a = toByte(p.alpha[i], 255);
            row[x] = (std::uint32_t(a) << 24) | (std::uint32_t(toByte(p.red[i], a)) << 16)
                | (std::uint32_t(toByte(p.green[i], a)) << 8) | toByte(p.blue[i], a);
        }
    }
}

} // namespace lirvo
