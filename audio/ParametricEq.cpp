#include "audio/ParametricEq.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lirvo::dsp {

namespace {

// Gains closer to 0 dB than this leave their section out, so a flat setting passes audio untouched.
constexpr double kBypassDb = 0.001;
// The lowest corner frequency; the highest is kNyquistShare of the sample rate, below the warping of
// the bilinear transform.
constexpr double kMinFrequency = 10.0;
constexpr double kNyquistShare = 0.45;
// 2·Q of the two sections of a fourth-order Butterworth (Q 0.5411961 and 1.306563) and of the shelves (Q 0.707).
constexpr double kButterworthTwoQ1 = 1.0823922;
constexpr double kButterworthTwoQ2 = 2.613126;
constexpr double kShelfTwoQ = 1.414;
constexpr double kLowShelfFrequency = 120.0;
constexpr double kHighShelfFrequency = 8000.0;
constexpr double kMinQ = 0.05;

struct Trig {
    double cosw, sinw;
};

Trig trig(double f, double fs)
{
    const double w = 2.0 * std::numbers::pi * f / fs;
    return {std::cos(w), std::sin(w)};
}

// NaN settles on the floor rather than reaching the filter.
double corner(double f, double limit)
{
    if (f > limit)
        return limit;
    return std::max(kMinFrequency, f);
}

void highPass(BiquadSection& s, Trig t, double twoQ)
{
    const double alpha = t.sinw / twoQ;
    s.setNormalised((1 + t.cosw) / 2, -(1 + t.cosw), (1 + t.cosw) / 2, 1 + alpha, -2 * t.cosw, 1 - alpha);
}

void lowPass(BiquadSection& s, Trig t, double twoQ)
{
    const double alpha = t.sinw / twoQ;
    s.setNormalised((1 - t.cosw) / 2, 1 - t.cosw, (1 - t.cosw) / 2, 1 + alpha, -2 * t.cosw, 1 - alpha);
}

bool active(double gainDb)
{
    return std::abs(gainDb) > kBypassDb;
}

} // namespace

void BiquadSection::setNormalised(double nb0, double nb1, double nb2, double a0, double na1, double na2)
{
    b0 = static_cast<float>(nb0 / a0);
    b1 = static_cast<float>(nb1 / a0);
    b2 = static_cast<float>(nb2 / a0);
    a1 = static_cast<float>(na1 / a0);
    a2 = static_cast<float>(na2 / a0);
}

void ParametricEq::reset()
{
    for (auto& s : sections_)
        for (auto& channel : s.state)
            channel[0] = channel[1] = 0.0;
    needsUpdate = true;
}

void ParametricEq::update(const EqSettings& e)
{
    const double fs = sampleRate;
    const double limit = kNyquistShare * fs;

    if (e.lowCut > 0) {
        const Trig t = trig(corner(e.lowCut, limit), fs);
        highPass(sections_[lowCut1], t, kButterworthTwoQ1);
        highPass(sections_[lowCut2], t, kButterworthTwoQ2);
    }
    {
        const Trig t = trig(std::min(limit, kLowShelfFrequency), fs);
        const double A = std::pow(10.0, e.lowGain / 40.0);
        const double ta = 2.0 * std::sqrt(A) * (t.sinw / kShelfTwoQ);
        sections_[lowShelf].setNormalised(A * ((A + 1) - (A - 1) * t.cosw + ta), 2 * A * ((A - 1) - (A + 1) * t.cosw),
                                          A * ((A + 1) - (A - 1) * t.cosw - ta), (A + 1) + (A - 1) * t.cosw + ta,
                                          -2 * ((A - 1) + (A + 1) * t.cosw), (A + 1) + (A - 1) * t.cosw - ta);
    }
    {
        const Trig t = trig(corner(e.midFrequency, limit), fs);
        const double A = std::pow(10.0, e.midGain / 40.0);
        const double q = std::max(e.midQ, kMinQ);
        const double alpha = t.sinw / (2 * q);
        sections_[peak].setNormalised(1 + alpha * A, -2 * t.cosw, 1 - alpha * A, 1 + alpha / A, -2 * t.cosw,
                                      1 - alpha / A);
    }
    {
        const Trig t = trig(std::min(limit, kHighShelfFrequency), fs);
        const double A = std::pow(10.0, e.highGain / 40.0);
        const double ta = 2.0 * std::sqrt(A) * (t.sinw / kShelfTwoQ);
        sections_[highShelf].setNormalised(A * ((A + 1) + (A - 1) * t.cosw + ta), -2 * A * ((A - 1) + (A + 1) * t.cosw),
                                           A * ((A + 1) + (A - 1) * t.cosw - ta), (A + 1) - (A - 1) * t.cosw + ta,
                                           2 * ((A - 1) - (A + 1) * t.cosw), (A + 1) - (A - 1) * t.cosw - ta);
    }
    if (e.highCut > 0) {
        const Trig t = trig(corner(e.highCut, limit), fs);
        lowPass(sections_[highCut1], t, kButterworthTwoQ1);
        lowPass(sections_[highCut2], t, kButterworthTwoQ2);
    }
    stored_ = {e.lowCut, e.lowGain, e.midFrequency, e.midGain, e.midQ, e.highGain, e.highCut};
    needsUpdate = false;
}

void ParametricEq::process(float* left, float* right, std::int32_t count, const EqSettings& e)
{
    const std::array<double, 7> now = {e.lowCut, e.lowGain, e.midFrequency, e.midGain, e.midQ, e.highGain, e.highCut};
    bool changed = needsUpdate;
    for (std::size_t i = 0; i < now.size() && !changed; ++i)
        changed = !(now[i] == stored_[i]); // NaN always differs
    if (changed)
        update(e);
    if (count <= 0)
        return;

    bool on[sectionCount] = {};
    on[lowCut1] = on[lowCut2] = e.lowCut > 0;
    on[lowShelf] = active(e.lowGain);
    on[peak] = active(e.midGain);
    on[highShelf] = active(e.highGain);
    on[highCut1] = on[highCut2] = e.highCut > 0;

    // Sample by sample through every active section of both channels: the recursions of the sections and
    // channels are independent, so the processor overlaps them instead of waiting on one at a time.
    BiquadSection* active[sectionCount];
    int n = 0;
    for (int i = 0; i < sectionCount; ++i)
        if (on[i])
            active[n++] = &sections_[static_cast<std::size_t>(i)];
    if (n == 0)
        return;
    double c[sectionCount][5], st[sectionCount][4];
    for (int k = 0; k < n; ++k) {
        const BiquadSection& q = *active[k];
        c[k][0] = q.b0, c[k][1] = q.b1, c[k][2] = q.b2, c[k][3] = q.a1, c[k][4] = q.a2;
        st[k][0] = q.state[0][0], st[k][1] = q.state[0][1], st[k][2] = q.state[1][0], st[k][3] = q.state[1][1];
    }
    for (std::int32_t i = 0; i < count; ++i) {
        double x = left[i], y = right[i];
        for (int k = 0; k < n; ++k) {
            const double* q = c[k];
            double* m = st[k];
            const double ox = q[0] * x + m[0];
            m[0] = q[1] * x - q[3] * ox + m[1];
            m[1] = q[2] * x - q[4] * ox;
            const double oy = q[0] * y + m[2];
            m[2] = q[1] * y - q[3] * oy + m[3];
            m[3] = q[2] * y - q[4] * oy;
            x = ox;
            y = oy;
        }
        left[i] = static_cast<float>(x);
        right[i] = static_cast<float>(y);
    }
    for (int k = 0; k < n; ++k) {
        BiquadSection& q = *active[k];
        q.state[0][0] = st[k][0], q.state[0][1] = st[k][1], q.state[1][0] = st[k][2], q.state[1][1] = st[k][3];
    }
}

} // namespace lirvo::dsp
