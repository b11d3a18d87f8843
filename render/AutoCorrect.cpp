/*
 * Works out colour settings for a picture from its 8-bit RGB pixels. autoCorrect thins the pixels
 * to a sample, then runs the white balance and the tone search as the mode bits ask. The tone
 * search tries settings by simulating them: toneStatistics applies a trial to the sample and
 * measures it, and autoToneCost scores the measurement against targets derived from the picture
 * itself. White balance has to come first, because its temperature and tint are part of each
 * simulation that follows.
 */
#include "render/AutoCorrect.h"

#include "render/LumaPlane.h"
#include "render/Tintara.h"

#include <algorithm>
#include <cmath>

namespace lirvo {

namespace {

constexpr std::size_t kMinPixels = 64;
constexpr std::size_t kSampleTarget = 40000;
constexpr int kBins = 1024;
constexpr double kPercentiles[5] = {0.005, 0.1, 0.5, 0.9, 0.995};
// Step sizes as fractions of a setting's span, coarse to fine: contrast, with a span of 80, moves
// by 32 at first and by 1 at the end.
constexpr double kStepFactors[] = {0.4, 0.2, 0.1, 0.05, 0.025, 0.0125};

double roundHalfAway(double v) { return std::round(v); }

// The larger distance of the two limits from 0, so a setting within its limits divided by this
// stays within -1..1.
double span(const ToneSearchLimit& limit) { return std::max(std::fabs(limit.lower), std::fabs(limit.upper)); }

// The colours stay as sampled; only the saturation is rewritten in each round of whiteBalance,
// under the gains reached so far.
struct NeutralPixel {
    float saturation;
    float luminance;
    float r, g, b;
};

// Takes the least saturated pixels for grey and finds the red and blue gains that make their
// channel sums equal to green's. The result is left untouched when too few usable pixels remain.
void whiteBalance(const std::vector<RgbPixel>& sample, AutoCorrection& result)
{
    std::vector<NeutralPixel> kept;
    kept.reserve(sample.size());
    for (const RgbPixel& p : sample) {
        const float r = p.r / 255.0f;
        const float g = p.g / 255.0f;
        const float b = p.b / 255.0f;
        const float mx = std::max({r, g, b});
        // Drops pixels whose brightest channel is 250 or more, where clipping may have changed the
        // ratio of the channels, or 5 or less. The lower bound also keeps the division by mx below
        // away from 0.
        if (mx >= 0.98f || mx < 0.02f)
            continue;
        const float mn = std::min({r, g, b});
        kept.push_back({(mx - mn) / mx, bt709Luma(r, g, b), r, g, b});
    }
    if (kept.size() < kMinPixels)
        return;
    std::vector<float> luminances(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        luminances[i] = kept[i].luminance;
    std::sort(luminances.begin(), luminances.end());
    // Only pixels between the 10th and 95th percentile of luminance stay; of 100 pixels the limits
    // are the sorted entries 10 and 95.
    const float lo = luminances[kept.size() / 10];
    const float hi = luminances[kept.size() * 95 / 100];
    std::erase_if(kept, [&](const NeutralPixel& p) { return !(lo <= p.luminance && p.luminance <= hi); });
    if (kept.size() < kMinPixels)
        return;
    // A quarter of the pixels, but not fewer than 32. At least 64 are left here, so k is never
    // more than half of them.
    const std::size_t k = kept.size() > 131 ? kept.size() / 4 : 32;
    double gR = 1.0;
    double gB = 1.0;
    double saturationSum = 0.0;
    // New gains change which pixels look grey, so the choice is made again in each round.
    for (int round = 0; round < 4; ++round) {
        for (NeutralPixel& p : kept) {
            const float r = static_cast<float>(p.r * gR);
            const float b = static_cast<float>(p.b * gB);
            const float mx = std::max({r, p.g, b});
            const float mn = std::min({r, p.g, b});
            p.saturation = (mx - mn) / std::max(mx, 0.001f);
        }
        // Only brings the k least saturated pixels to the front, in no particular order, which is
        // enough for the sums.
        std::nth_element(kept.begin(), kept.begin() + std::ptrdiff_t(k - 1), kept.end(),
                         [](const NeutralPixel& a, const NeutralPixel& b) { return a.saturation < b.saturation; });
        double sr = 0.0, sg = 0.0, sb = 0.0;
        saturationSum = 0.0;
        for (std::size_t i = 0; i < k; ++i) {
            saturationSum += kept[i].saturation;
            sb += kept[i].b * gB;
            sr += kept[i].r * gR;
            sg += kept[i].g;
        }
        if (sr < 0.001 || sg < 0.001 || sb < 0.001)
            break;
        // With sg = 10 and sb = 8 a blue gain of 1 becomes 1.25, which lifts the blue sum to
        // green's.
        gB = gB * sg / sb;
        gR = gR * sg / sr;
    }
    const double meanSaturation = saturationSum / static_cast<double>(k);
    // Trust in the grey guess: full up to a mean saturation of 0.12, 0.74 at 0.22, and no less
    // than 0.35 from 0.37 on.
    const double c = std::clamp(1.0 - 2.6 * (meanSaturation - 0.12), 0.35, 1.0);
    // The tint follows the sum of the gains and the temperature their difference. Gains of 1.1 for
    // red and 0.9 for blue give d = 0 and, at full trust, a temperature of 40.
    const double d = (gB + gR - 2.0) / ((gB + gR) * 0.2 + 0.1);
    double temperature = std::clamp(roundHalfAway(c * 100.0 * (1.0 - 0.2 * d) * 2.0 * (gR - gB)), -70.0, 70.0);
    double tint = std::clamp(roundHalfAway(c * 100.0 * d), -50.0, 50.0);
    result.temperature = std::fabs(temperature) < 3.0 ? 0.0 : temperature;
    result.tint = std::fabs(tint) < 3.0 ? 0.0 : tint;
}

// Derives the wanted percentiles from the picture's own, so that its character is moved towards a
// norm and not replaced by it.
ToneTargets toneTargets(const ToneStats& s)
{
    const double p0 = s.percentiles[0], p10 = s.percentiles[1], p50 = s.percentiles[2], p90 = s.percentiles[3],
                 p99 = s.percentiles[4];
    const double e = p99 - p0;
    double t, w, top;
    if (e < 0.2) {
        // A narrow range is widened to reach 0.1 to each side of its middle, so a flat picture is
        // not stretched to full contrast: 0.45..0.55 gives t = 0.4, w = 0.2 and top = 0.15, three
        // quarters of the way up.
        const double mid = (p0 + p99) / 2.0;
        t = std::max(0.0, std::min(mid - 0.1, p0));
        w = std::min(std::max(mid + 0.1, p99), 1.0) - t;
        top = p99 - t;
    } else {
        t = p0;
        w = e;
        top = e;
    }
    const double w1 = std::max(w, 0.05);
    const double z = std::clamp((p50 - t) / w1, 0.0, 1.0);
    // Keeps both logarithms below finite and the divisor away from log(1) = 0.
    const double a = std::clamp(z, 0.02, 0.98);
    // The median goes 60% of the way to 0.46: a = 0.2 gives a goal of 0.356 and a gamma of about
    // 0.64, which brightens the middle.
    const double goal = a + (0.46 - a) * 0.6;
    const double gamma = std::clamp(std::log(goal) / std::log(a), 0.6, 1.7);
    const auto f = [&](double v) { return std::pow(std::clamp((v - t) / w1, 0.0, 1.0), gamma) * 0.95 + 0.02; };
    ToneTargets targets;
    targets.values = {f(p0), std::max(0.07, f(p10)), std::pow(z, gamma) * 0.95 + 0.02, std::min(0.9, f(p90)),
                      std::pow(std::clamp(top / w1, 0.0, 1.0), gamma) * 0.95 + 0.02};
    return targets;
}

// Descends one setting at a time from the cheaper of two starting points, then rounds the winner
// and picks a saturation for it.
void toneSearch(const std::vector<RgbPixel>& sample, AutoCorrection& result)
{
    const ToneStats reference = toneStatistics(sample, result);
    const ToneTargets targets = toneTargets(reference);
    const ToneSearchTable& table = toneSearchTable();
    const double p50 = reference.percentiles[2];
    const double e = reference.percentiles[4] - reference.percentiles[0];
    AutoCorrection estimate = result;
    // Exposure counts in doublings, so a median of 0.2 with a target of 0.4 asks for 1.
    estimate.exposure = std::clamp(std::log2(std::clamp(targets.values[2], 0.2, 0.6) / std::max(p50, 0.02)), -2.0, 2.0);
    // Compares the wanted spread with the one left after exposure and takes 80% of the difference:
    // 0.95 against 0.76 gives 20.
    estimate.contrast = std::clamp(
        ((targets.values[4] - targets.values[0]) / std::max(e * std::exp2(estimate.exposure), 0.02) - 1.0) * 100.0 * 0.8,
        -40.0, 80.0);
    AutoCorrection zero = estimate;
    zero.exposure = 0.0;
    zero.contrast = 0.0;
    const double estimateCost = autoToneCost(sample, targets, reference, table, estimate);
    const double zeroCost = autoToneCost(sample, targets, reference, table, zero);
    AutoCorrection best = estimateCost < zeroCost ? estimate : zero;
    double bestCost = std::min(estimateCost, zeroCost);
    for (const double factor : kStepFactors) {
        for (int pass = 0; pass < 3; ++pass) {
            bool accepted = false;
            for (const ToneSearchLimit& limit : table) {
                for (const double direction : {1.0, -1.0}) {
                    const double current = best.*limit.parameter;
                    const double candidate =
                        std::clamp(current + direction * factor * span(limit), limit.lower, limit.upper);
                    // Already at the limit, so a trial would only repeat the present cost.
                    if (candidate == current)
                        continue;
                    AutoCorrection trial = best;
                    trial.*limit.parameter = candidate;
                    const double cost = autoToneCost(sample, targets, reference, table, trial);
                    // The margin keeps rounding noise from counting as progress and using up
                    // passes.
                    if (cost < bestCost - 1e-9) {
                        best = trial;
                        bestCost = cost;
                        accepted = true;
                    }
                }
            }
            if (!accepted)
                break;
        }
    }
    // Rounding comes before the saturation is measured, so that it is judged on the settings
    // actually returned. Tiny corrections become 0.
    best.exposure = std::round(best.exposure * 100.0) / 100.0;
    if (std::fabs(best.exposure) < 0.03)
        best.exposure = 0.0;
    for (double AutoCorrection::*p : {&AutoCorrection::contrast, &AutoCorrection::highlights, &AutoCorrection::shadows,
                                      &AutoCorrection::whites, &AutoCorrection::blacks}) {
        best.*p = roundHalfAway(best.*p);
        if (std::fabs(best.*p) < 2.0)
            best.*p = 0.0;
    }
    // Nearly grey pictures are left alone. A mean of 0.2 gives 117, one of 0.6 gives 91, and 0.26
    // to 0.5 stays at 100.
    const double m = toneStatistics(sample, best).midSaturation;
    if (m > 0.05) {
        double v = 1.0;
        if (m < 0.26)
            v = std::min(1.3, std::pow(0.26 / m, 0.6));
        else if (m > 0.5)
            v = std::max(0.85, std::pow(0.5 / m, 0.5));
        best.saturation = roundHalfAway(v * 100.0);
        if (std::fabs(best.saturation - 100.0) <= 3.0)
            best.saturation = 100.0;
    }
    result = best;
}

} // namespace

const ToneSearchTable& toneSearchTable()
{
    // Each row holds the setting, its lower and upper limit and the weight of its penalty in
    // autoToneCost. The search tries the rows in this order, so reordering them can change its
    // result.
    static const ToneSearchTable table{{
        {&AutoCorrection::exposure, -2.0, 2.0, 0.5},
        {&AutoCorrection::contrast, -40.0, 80.0, 0.7},
        {&AutoCorrection::whites, -50.0, 60.0, 1.0},
        {&AutoCorrection::blacks, -60.0, 40.0, 1.0},
        {&AutoCorrection::highlights, -60.0, 40.0, 1.3},
        {&AutoCorrection::shadows, -40.0, 60.0, 1.3},
    }};
    return table;
}

// Simulates the settings through one 256-entry table per channel, so the curve is computed per
// level and not per pixel. The steps build on each other and their order matters.
ToneStats toneStatistics(const std::vector<RgbPixel>& sample, const AutoCorrection& settings)
{
    const std::array<double, 3> gains = whiteBalanceGains(settings.temperature / 100.0, settings.tint / 100.0);
    const double exposureScale = std::exp2(settings.exposure);
    float tables[3][256];
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i) {
            // Contrast turns about 0.5: a setting of 50 moves 0.6 to 0.65.
            double x = (exposureScale * gains[std::size_t(c)] * i / 255.0 - 0.5) * (1.0 + settings.contrast / 100.0) + 0.5;
            if (settings.shadows != 0.0) {
                // The weight falls from 1 at black to 0 at mid grey; highlights below mirror this
                // towards white.
                const double w = std::clamp(1.0 - 2.0 * x, 0.0, 1.0);
                x += 0.35 * settings.shadows / 100.0 * w * w;
            }
            if (settings.highlights != 0.0) {
                const double w = std::clamp(2.0 * x - 1.0, 0.0, 1.0);
                x += 0.35 * settings.highlights / 100.0 * w * w;
            }
            // The whites and blacks curves expect 0..1, while the steps above can leave that
            // range.
            x = std::clamp(x, 0.0, 1.0);
            if (settings.whites != 0.0)
                x += (1.0 - 0.5 * x) * 0.25 * settings.whites / 100.0 * x * x;
            if (settings.blacks != 0.0)
                x += 0.2 * settings.blacks / 100.0 * (1.0 - x) * (1.0 - x) * (1.0 - x);
            // NaN (a damaged setting) reads as 0.
            tables[c][i] = static_cast<float>(x >= 0.0 ? std::min(x, 1.0) : 0.0);
        }
    }
    std::array<std::uint32_t, kBins> histogram{};
    std::size_t low = 0, high = 0, midCount = 0;
    double midSum = 0.0;
    for (const RgbPixel& p : sample) {
        const float r = tables[0][p.r];
        const float g = tables[1][p.g];
        const float b = tables[2][p.b];
        const float l = bt709Luma(r, g, b);
        const int bin = std::clamp(static_cast<int>(l * 1023.0f + 0.5f), 0, kBins - 1);
        ++histogram[std::size_t(bin)];
        const float mx = std::max({r, g, b});
        const float mn = std::min({r, g, b});
        // One channel at either end is enough to count the pixel as clipped.
        low += mn <= 0.004f ? 1 : 0;
        high += mx >= 0.996f ? 1 : 0;
        if (l > 0.1f && l < 0.95f) {
            midSum += (mx - mn) / std::max(mx, 0.001f);
            ++midCount;
        }
    }
    ToneStats stats;
    const double count = static_cast<double>(sample.size());
    // Finds the first bin at which the running count reaches the wanted share: for 40,000 pixels
    // the 0.005 entry needs 200. An empty sample needs 0 and so reads bin 0.
    for (std::size_t q = 0; q < 5; ++q) {
        const double needed = kPercentiles[q] * count;
        double running = 0.0;
        stats.percentiles[q] = 1.0;
        for (int b = 0; b < kBins; ++b) {
            running += histogram[std::size_t(b)];
            if (running >= needed) {
                stats.percentiles[q] = b / 1023.0;
                break;
            }
        }
    }
    if (count > 0) {
        stats.clippedLow = static_cast<double>(low) / count;
        stats.clippedHigh = static_cast<double>(high) / count;
    }
    stats.midSaturation = midCount > 0 ? midSum / static_cast<double>(midCount) : 0.0;
    return stats;
}

double autoToneCost(const std::vector<RgbPixel>& sample, const ToneTargets& targets, const ToneStats& reference,
                    const ToneSearchTable& table, const AutoCorrection& trial)
{
    const ToneStats s = toneStatistics(sample, trial);
    double cost = 0.0;
    for (std::size_t k = 0; k < 5; ++k) {
        const double d = s.percentiles[k] - targets.values[k];
        cost += targets.weights[k] * d * d;
    }
    // Clipping costs only beyond what the reference already had, or beyond 0.3% if that is more:
    // 3% against 1% adds 0.08.
    cost += 4.0 * std::max(0.0, s.clippedLow - std::max(0.003, reference.clippedLow));
    cost += 4.0 * std::max(0.0, s.clippedHigh - std::max(0.003, reference.clippedHigh));
    // A small price on every setting's size, so that of two nearly equal trials the gentler one
    // wins.
    for (const ToneSearchLimit& limit : table) {
        const double v = trial.*limit.parameter / span(limit);
        cost += 0.0015 * limit.scale * v * v;
    }
    return cost;
}

AutoCorrection autoCorrect(const std::vector<RgbPixel>& pixels, int mode)
{
    AutoCorrection result;
    if (pixels.size() < kMinPixels)
        return result;
    // The division rounds down, so a large picture leaves between 40,000 and just under 80,000
    // pixels: 100,000 gives a step of 2 and 50,000 samples.
    const std::size_t step = std::max<std::size_t>(1, pixels.size() / kSampleTarget);
    std::vector<RgbPixel> sample;
    sample.reserve(pixels.size() / step + 1);
    for (std::size_t i = 0; i < pixels.size(); i += step)
        sample.push_back(pixels[i]);
    result.valid = 1;
    const ToneStats start = toneStatistics(sample, result);
    // A picture of practically one brightness comes back valid but uncorrected, since there is no
    // range to work on.
    if (start.percentiles[4] - start.percentiles[0] < 0.02)
        return result;
    if (mode & kAutoWhiteBalance)
        whiteBalance(sample, result);
    if (mode & kAutoTone)
        toneSearch(sample, result);
    return result;
}

} // namespace lirvo
