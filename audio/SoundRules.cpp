/*
 * Reads simple control amounts from a clip's effect parameters, finds the loud stretches in a list
 * of level windows, and writes volume keyframes that duck a clip under given ranges.
 * detectActivity takes its threshold from percentileAbove and counts seconds from the first
 * window. applyDucking expects ranges in the same time as the clip's start, shifts them to clip
 * time and joins close ones with mergeRanges before drawing the envelope. No state is kept between
 * calls.
 */
#include "audio/SoundRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lirvo::sound {

namespace {

// Levels at or below this are silence, not quiet speech.
constexpr double kSilenceDb = -70.0;
// A percentile rather than the maximum, so that a single loud click does not set the reference
// level.
constexpr double kPercentile = 0.95;
constexpr double kLowestThreshold = -60.0;
// Pauses shorter than this stay inside one phrase; blips shorter than kShortest are not speech.
constexpr double kPhraseGap = 0.4;
constexpr double kShortest = 0.12;

// NaN is handled first because clamp would let it through.
double amountOf(double v)
{
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 10.0);
}

// A missing effect or parameter reads as 0. Only the plain value is read, not its keyframes.
double param(const Effect* e, std::size_t i)
{
    return e != nullptr && i < e->params.size() ? e->params[i].value : 0.0;
}

struct Point {
    double time, value;
};

// Interpolates linearly between points, which must be in time order; outside them the result is
// base.
double envelopeAt(const std::vector<Point>& points, double t, double base)
{
    if (points.empty() || points.front().time >= t)
        return base;
    for (std::size_t i = 1; i < points.size(); ++i)
        if (points[i].time >= t) {
            const Point& a = points[i - 1];
            const Point& b = points[i];
            const double span = b.time - a.time;
            return span > 0 ? a.value + (b.value - a.value) * (t - a.time) / span : b.value;
        }
    return base;
}

} // namespace

std::string_view controlName(Control control)
{
    switch (control) {
    case Control::reduceNoise:
        return "Reduce Noise";
    case Control::reduceRumble:
        return "Reduce Rumble";
    case Control::deEss:
        return "DeEss";
    case Control::dynamics:
        return "Dynamics";
    case Control::enhanceSpeech:
        return "Enhance Speech";
    }
    // Reached only by a value outside the enumeration. Without a default label, compilers can warn
    // about a control that lacks a case.
    return {};
}

double controlAmount(const Clip& clip, Control control)
{
    switch (control) {
    case Control::reduceNoise:
        return amountOf(param(clip.findEffect(EffectType::deNoise), 0) / 10);
    case Control::reduceRumble: {
        const double lowCut = param(clip.findEffect(EffectType::parametricEq), 0);
        // A low cut of 90 reads as (90 - 40) / 10 = 5; 40 or less reads as 0, 140 or more as 10.
        return lowCut <= 0 ? 0.0 : amountOf((lowCut - 40) / 10);
    }
    case Control::deEss: {
        const Effect* e = clip.findEffect(EffectType::deEsser);
        // A lower parameter means a larger amount: -35 reads as 15 / 3 = 5, -50 as 10.
        return e == nullptr ? 0.0 : amountOf((-20 - param(e, 1)) / 3);
    }
    case Control::dynamics: {
        const Effect* e = clip.findEffect(EffectType::dynamics);
        // A parameter of 3.25 reads as 1.75 / 0.35 = 5.
        return e == nullptr ? 0.0 : amountOf((param(e, 1) - 1.5) / 0.35);
    }
    case Control::enhanceSpeech: {
        const Effect* e = clip.findEffect(EffectType::parametricEq);
        // The low cut above lives in the same effect, so its presence alone proves nothing:
        // parameter 2 must lie within 1 of 3000. The negated test also turns NaN away.
        if (e == nullptr || !(std::abs(param(e, 2) - 3000) < 1))
            return 0.0;
        return amountOf(param(e, 3) / 0.6);
    }
    }
    return 0.0;
}

int deHumFrequency(const Clip& clip)
{
    const Effect* e = clip.findEffect(EffectType::deNoise);
    if (e == nullptr)
        return 0;
    // Rounding tolerates inexact stored values: 1.2 counts as 1 and gives 50.
    const double hum = std::round(param(e, 1));
    return hum == 1.0 ? 50 : hum == 2.0 ? 60 : 0;
}

double loudnessTarget(AudioRole role)
{
    switch (role) {
    case AudioRole::music:
        return -25.0;
    case AudioRole::sfx:
        return -21.0;
    case AudioRole::ambience:
        return -30.0;
    default:
        return -23.0;
    }
}

// Returns the value a full sort of everything above floor would put at the wanted rank, or NaN
// when nothing lies above it. NaN entries fail the comparison and are skipped.
double percentileAbove(const std::vector<double>& values, double floor, double fraction)
{
    // A sample of the values brackets the wanted rank; one pass then counts what lies below the bracket
    // and keeps only what lies inside it, so the selection runs over a few thousand values rather than a
    // copy of them all (an hour of windows is 120,000).
    constexpr std::size_t kStride = 32;
    std::vector<double> sample;
    sample.reserve(values.size() / kStride + 1);
    std::size_t count = 0;
    for (const double v : values)
        if (v > floor) {
            if (count % kStride == 0)
                sample.push_back(v);
            ++count;
        }
    if (count == 0)
        return std::numeric_limits<double>::quiet_NaN();
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    // Rounds down: for 10 values and 0.95, floor(9 * 0.95) = 8, the second largest.
    const auto rank = static_cast<std::size_t>(std::floor(static_cast<double>(count - 1) * f));

    // The wanted value lies within a few standard deviations of its place in the sample.
    const double spread = 4.0 * std::sqrt(static_cast<double>(sample.size()) * f * (1.0 - f)) + 2.0;
    // For 120,000 values at 0.95 the sample holds 3,750, the place is about 3562 and the spread
    // about 55, so some 3,500 values remain inside the bracket.
    const double place = static_cast<double>(rank) / static_cast<double>(count) * static_cast<double>(sample.size());
    const auto sampleAt = [&](double at) {
        const auto i = static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(sample.size() - 1)));
        std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(i), sample.end());
        return sample[i];
    };
    // A bracket end that runs off the sample opens to infinity, since unsampled values may lie
    // beyond the sample's extremes.
    const double lo = place - spread <= 0.0 ? -std::numeric_limits<double>::infinity() : sampleAt(place - spread);
    const double hi = place + spread >= static_cast<double>(sample.size() - 1) ? std::numeric_limits<double>::infinity()
                                                                              : sampleAt(place + spread);
    std::size_t below = 0;
    std::vector<double> inside;
    inside.reserve(static_cast<std::size_t>(2.0 * spread) * kStride + 16);
    for (const double v : values)
        if (v > floor) {
            if (v < lo)
                ++below;
            else if (!(v > hi))
                inside.push_back(v);
        }
    // With below counting every value under the bracket, a rank that lands inside gives the exact
    // answer. The first test also keeps the unsigned subtraction from wrapping.
    if (rank < below || rank - below >= inside.size()) {
        // The sample misled (values repeating with the stride): select from all of them.
        inside.clear();
        for (const double v : values)
            if (v > floor)
                inside.push_back(v);
        below = 0;
    }
    const auto at = inside.begin() + static_cast<std::ptrdiff_t>(rank - below);
    std::nth_element(inside.begin(), at, inside.end());
    return *at;
}

std::vector<Range> detectActivity(const std::vector<double>& levels, double window, double sensitivity)
{
    if (!(window > 0) || !std::isfinite(window))
        return {};
    const double p = percentileAbove(levels, kSilenceDb, kPercentile);
    if (std::isnan(p))
        return {};
    // Sensitivity 5 puts the threshold 5 * 3 + 6 = 21 dB under the percentile, so -20 gives -41.
    // Negative values and NaN count as 0, and the drop stops at 36.
    const double below = sensitivity > 10 ? 36.0 : std::max(std::isnan(sensitivity) ? 0.0 : sensitivity, 0.0) * 3 + 6;
    const double threshold = std::max(p - below, kLowestThreshold);
    // The windows come in time order, so each joins the range before it or starts one: merging as they
    // come gives what mergeRanges gives, without first a range for every loud window.
    std::vector<Range> ranges;
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (levels[i] >= threshold) {
            const Range r{static_cast<double>(i) * window, static_cast<double>(i + 1) * window};
            if (!ranges.empty() && r.start <= ranges.back().end + kPhraseGap)
                ranges.back().end = std::max(ranges.back().end, r.end);
            else
                ranges.push_back(r);
        }
    // Short ranges go only after merging: two blips of 0.05 s with 0.3 s between them form one
    // range of 0.4 s and stay.
    std::erase_if(ranges, [](const Range& r) { return r.end - r.start < kShortest; });
    return ranges;
}

std::vector<Range> mergeRanges(std::vector<Range> ranges, double gap)
{
    const auto before = [](const Range& a, const Range& b) {
        return a.start < b.start || (a.start == b.start && a.end < b.end);
    };
    // Windows found in time order come sorted already.
    if (!std::is_sorted(ranges.begin(), ranges.end(), before))
        std::sort(ranges.begin(), ranges.end(), before);
    std::vector<Range> merged;
    for (const Range& r : ranges) {
        // The maximum matters for a range nested in the one before: 0 to 5 followed by 1 to 2 must
        // remain 0 to 5.
        if (!merged.empty() && r.start <= merged.back().end + gap)
            merged.back().end = std::max(merged.back().end, r.end);
        else
            merged.push_back(r);
    }
    return merged;
}

// Returns false with the clip untouched when there is nothing to duck or no usable volume, frame
// rate or length; otherwise replaces all keys of the volume's first parameter.
bool applyDucking(Clip& clip, const std::vector<Range>& ranges, const DuckOptions& options, double fps)
{
    Effect* volume = clip.findEffect(EffectType::volume);
    if (volume == nullptr || volume->params.empty() || !(fps > 0) || clip.dur < 1)
        return false;
    const double d = std::max(options.reduce, 0.0);
    const double f = std::max(options.fade, 0.0);
    Param& level = volume->params[0];
    // An animated level is reduced to its value at 0, and the envelope returns to that one value
    // between ranges.
    const double base = level.animated() ? level.valueAt(0) : level.value;
    const double ducked = base - d;
    const double length = static_cast<double>(clip.dur) / fps;
    const double clipStart = static_cast<double>(clip.start) / fps;

    std::vector<Range> local;
    for (const Range& r : ranges) {
        const Range moved{r.start - clipStart, r.end - clipStart};
        // A range just outside the clip still counts when its fade reaches in.
        if (moved.end > -f && moved.start < length + f)
            local.push_back(moved);
    }
    // Ranges closer than two fades would have crossing ramps; joining them keeps the points below
    // in the time order envelopeAt needs.
    local = mergeRanges(std::move(local), 2 * f);
    if (local.empty())
        return false;

    std::vector<Point> points;
    // With base 0, reduce 12 and fade 0.5, a range from 2 to 4 gives 0 at 1.5, -12 at 2 and at 4,
    // and 0 at 4.5.
    for (const Range& r : local)
        points.insert(points.end(), {{r.start - f, base}, {r.start, ducked}, {r.end, ducked}, {r.end + f, base}});

    std::vector<Keyframe> keys;
    const auto add = [&](double time, double value) {
        const double raw = std::round(time * fps);
        const auto frame = static_cast<std::int64_t>(std::clamp(raw, 0.0, static_cast<double>(clip.dur)));
        // Points that round to the same frame share one key and the later value wins, so key
        // frames strictly increase.
        if (!keys.empty() && keys.back().frame == frame)
            keys.back().value = value;
        else
            keys.push_back({frame, value});
    };
    // The clip may begin inside a fade: in the same example, a range starting at 0.2 puts the
    // first key 0.3 / 0.5 of the way down, at -7.2.
    add(0, envelopeAt(points, 0, base));
    for (const Point& p : points)
        if (p.time > 0 && p.time < length)
            add(p.time, p.value);
    add(length, envelopeAt(points, length, base));
    level.keys = std::move(keys);
    level.value = base;
    return true;
}

} // namespace lirvo::sound
