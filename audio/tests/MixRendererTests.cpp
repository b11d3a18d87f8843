#include "audio/MixSnapshot.h"

#include "audio/tests/FakeDevice.h"
#include "audio/tests/MixFixtures.h"

#include "testsupport/RealTimeWatch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <random>

using lirvo::Clip;
using lirvo::Effect;
using lirvo::EffectType;
using lirvo::testing::MixProject;
using lirvo::testing::Output;
using lirvo::testing::effectWith;
using lirvo::testing::render;

namespace {

// One track, one clip of a ramp at 10 s … 20 s of a 25 fps sequence, reading from source second 1.
struct RampProject {
    MixProject p;
    lirvo::Sequence& s;
    Clip* clip;

    explicit RampProject(double sourceRate = 48000) : s(p.sequence(1, 1))
    {
        p.media[1] = lirvo::testing::rampAudio(static_cast<std::uint64_t>(sourceRate * 30), sourceRate);
        clip = &MixProject::audioClip(s.audio[0], 1, 250, 250, 1.0);
    }
};

// The ramp's value at source position h (frames): linear, so the cubic interpolator reproduces it.
float rampAt(double h)
{
    return static_cast<float>(h / 65536.0);
}

// The first sample whose bits differ, or the length.
std::size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && std::bit_cast<std::uint32_t>(a[i]) == std::bit_cast<std::uint32_t>(b[i]))
        ++i;
    return i;
}

} // namespace

TEST(MixRendererTest, ReadsTheSourceAtTheRightPositions)
{
    struct Case {
        const char* what;
        double sourceRate, speed, rate;
        bool reversed;
        double start;
        std::function<double(int)> position; // source frame heard at output sample k
    };
    const Case cases[] = {
        {"normal", 48000, 1, 1, false, 12.0, [](int k) { return (3.0) * 48000 + k; }},
        {"backwards", 48000, 1, -1, false, 12.0, [](int k) { return 3.0 * 48000 - k; }},
        {"speed 2", 48000, 2, 1, false, 12.0, [](int k) { return (1.0 + 2 * 2.0) * 48000 + 2 * k; }},
        {"44.1 kHz source", 44100, 1, 1, false, 12.0, [](int k) { return 3.0 * 44100 + k * 44100.0 / 48000; }},
        {"rate 2", 48000, 1, 2, false, 12.0, [](int k) { return 3.0 * 48000 + 2 * k; }},
        {"reversed clip", 48000, 0.5, 1, true, 12.0, [](int k) { return (4.0 - 0.5 * 2.0) * 48000 - 0.5 * k; }},
    };
    for (const auto& c : cases) {
        RampProject r(c.sourceRate);
        r.clip->speed = c.speed;
        r.clip->reversed = c.reversed;
        if (c.reversed)
            r.clip->in = 4.0;
        auto snap = r.p.build(1);
        const Output out = render(*snap, c.start, c.rate, 3000);
        for (int k = 0; k < 3000; k += 7) {
            const double h = c.position(k);
            ASSERT_NEAR(out.left[static_cast<std::size_t>(k)], rampAt(h), 1e-5) << c.what << " sample " << k;
            ASSERT_NEAR(out.right[static_cast<std::size_t>(k)], -rampAt(h), 1e-5) << c.what << " sample " << k;
        }
    }
}

TEST(MixRendererTest, LevelsSendsAndBuses)
{
    struct Case {
        const char* what;
        std::function<void(RampProject&)> setUp;
        double factor; // of the plain clip's sound
    };
    const Case cases[] = {
        {"nothing", [](RampProject&) {}, 1.0},
        {"gain -6 with volume +6",
         [](RampProject& r) {
             r.clip->effects = {effectWith(EffectType::volume, {6}), effectWith(EffectType::gain, {-6})};
         },
         1.0},
        {"send 0 dB to a bus at 0 dB",
         [](RampProject& r) {
             r.s.buses.resize(1);
             r.s.audio[0].sends = {0};
         },
         2.0},
        {"send to a muted bus",
         [](RampProject& r) {
             r.s.buses.resize(1);
             r.s.buses[0].muted = true;
             r.s.audio[0].sends = {0};
         },
         1.0},
        {"track at -6 dB and master at -6 dB", [](RampProject& r) { r.s.audio[0].volume = -6, r.s.master = -6; },
         std::pow(10.0, -12.0 / 20)},
        {"muted track", [](RampProject& r) { r.s.audio[0].muted = true; }, 0.0},
    };
    RampProject plain;
    auto plainSnap = plain.p.build(1);
    const Output reference = render(*plainSnap, 12.0, 1, 2048);
    for (const auto& c : cases) {
        RampProject r;
        c.setUp(r);
        auto snap = r.p.build(1);
        std::vector<float> peaks(2, 0.0f);
        const Output out = render(*snap, 12.0, 1, 2048, 48000, peaks.data());
        float expectedPeak = 0.0f;
        for (std::size_t k = 0; k < 2048; ++k) {
            ASSERT_NEAR(out.left[k], reference.left[k] * c.factor, 2e-6) << c.what << " " << k;
            expectedPeak = std::max(expectedPeak, std::abs(reference.left[k]));
        }
        if (c.factor != 2.0) { // the bus's share is not the track's
            EXPECT_NEAR(peaks[0], expectedPeak * c.factor, 2e-6) << c.what;
        }
    }
}

TEST(MixRendererTest, EdgesOfClipAndCall)
{
    RampProject r;
    r.clip->in = 0;
    auto snap = r.p.build(1);
    // The clip ends at 20 s: from then on silence; rate 0 and 0 frames add nothing.
    Output around = render(*snap, 20.0 - 10.0 / 48000, 1, 20);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(around.left[static_cast<std::size_t>(k)] != 0.0f, k < 10) << k;
    Output still(16);
    still.left.assign(16, 0.25f);
    lirvo::mix::renderMix(*snap, 12, 0, 16, 48000, still.left.data(), still.right.data(), nullptr);
    lirvo::mix::renderMix(*snap, 12, 1, 0, 48000, still.left.data(), still.right.data(), nullptr);
    EXPECT_EQ(still.left, std::vector<float>(16, 0.25f)); // added to, never cleared

    // The last source frame is never heard.
    MixProject p;
    auto& s = p.sequence(1, 1);
    p.media[1] = lirvo::testing::rampAudio(100, 48000);
    MixProject::audioClip(s.audio[0], 1, 0, 25);
    auto shortSnap = p.build(1);
    const Output tail = render(*shortSnap, 0, 1, 120);
    EXPECT_NE(tail.left[98], 0.0f);
    EXPECT_EQ(tail.left[99], 0.0f);

    // Nonsense positions, rates and rates of the call add nothing and trip no sanitiser.
    for (const double odd : {1e300, -1e300, double(NAN), double(INFINITY), -double(INFINITY)}) {
        Output o(64);
        lirvo::mix::renderMix(*snap, odd, 1, 64, 48000, o.left.data(), o.right.data(), nullptr);
        lirvo::mix::renderMix(*snap, 12, odd, 64, 48000, o.left.data(), o.right.data(), nullptr);
        lirvo::mix::renderMix(*snap, 12, 1, 64, odd, o.left.data(), o.right.data(), nullptr);
        for (const float v : o.left)
            EXPECT_FALSE(std::isnan(v)) << odd;
    }
}

TEST(MixRendererTest, KeyframedVolumeMovesOncePerSubBlock)
{
    RampProject r;
    Clip& c = *r.clip;
    lirvo::Effect volume = effectWith(EffectType::volume, {0});
    volume.params[0].keys = {{0, 0.0}, {250, -20.0}};
    c.effects = {volume};
    auto snap = r.p.build(1);
    const Output out = render(*snap, 12.0, 1, 2048);
    RampProject plain;
    auto plainSnap = plain.p.build(1);
    const Output ref = render(*plainSnap, 12.0, 1, 2048);
    for (int block = 0; block < 2; ++block) {
        const double mid = 12.0 + (block * 1024 + 512) / 48000.0;
        const auto frame = static_cast<std::int64_t>(std::floor((mid - 10.0) * 25));
        const double db = c.effects[0].params[0].valueAt(frame);
        const auto g = static_cast<float>(std::pow(10.0, db / 20));
        for (int k = block * 1024; k < block * 1024 + 1024; k += 101)
            ASSERT_FLOAT_EQ(out.left[static_cast<std::size_t>(k)], ref.left[static_cast<std::size_t>(k)] * g) << k;
    }
}

TEST(MixRendererTest, AnyCallSizesGiveTheSamplesOfOneCall)
{
    const auto makeProject = [](MixProject& p) {
        auto& s = p.sequence(1, 2);
        s.buses.resize(1);
        s.buses[0].effects = {effectWith(EffectType::dynamics, {-30, 4})};
        s.audio[0].sends = {-6};
        s.audio[0].effects = {effectWith(EffectType::parametricEq, {60, 3, 2000, -4, 1, 2, 15000})};
        p.media[1] = lirvo::testing::noiseAudio(48000 * 4, 44100, 5);
        Clip& c = MixProject::audioClip(s.audio[0], 1, 0, 75, 0.2);
        c.effects = {effectWith(EffectType::dynamics, {-24, 3, 5, 50})};
        c.speed = 1.3;
        MixProject::audioClip(s.audio[1], 1, 10, 50, 0.0);
    };
    for (const double rate : {1.0, -1.0, 2.0}) {
        // Off the sample grid, so that no sample falls exactly on a clip's edge, where the rounding of
        // its time, which depends on where the call began, decides whether it sounds.
        const double start = (rate > 0 ? 0.1 : 2.9) + 0.37 / 48000;
        MixProject whole, pieces;
        makeProject(whole);
        makeProject(pieces);
        auto a = whole.build(1);
        auto b = pieces.build(1);
        constexpr int kTotal = 48000;
        const Output one = render(*a, start, rate, kTotal);
        Output many(kTotal);
        std::mt19937 random(11);
        std::uniform_int_distribution<int> size(1, 5000);
        for (int at = 0; at < kTotal;) {
            const int n = std::min(size(random), kTotal - at);
            lirvo::mix::renderMix(*b, start + at * rate / 48000, rate, n, 48000, many.left.data() + at,
                                  many.right.data() + at, nullptr);
            at += n;
        }
        double worst = 0;
        for (int k = 0; k < kTotal; ++k)
            worst = std::max(worst, static_cast<double>(std::abs(one.left[static_cast<std::size_t>(k)] -
                                                                 many.left[static_cast<std::size_t>(k)])));
        // Sub-blocks fall at other places, so keyframes and gains are met at other instants; only
        // floating-point order differs.
        EXPECT_LT(worst, 1e-5) << rate;
    }
}

TEST(MixRendererTest, CallSizesChangeNoBitWhereTimesAreExact)
{
    // At 65,536 Hz every sample's time is exact whatever call it falls in, so the blocks read four or
    // eight samples at a time, the samples read one by one, the blocks across a clip's edge and the
    // track chains run in pairs or alone must all give the same bits.
    const auto makeProject = [](MixProject& p) {
        auto& s = p.sequence(1, 5);
        p.media[1] = lirvo::testing::noiseAudio(44100 * 6, 44100, 3);
        p.media[2] = lirvo::testing::noiseAudio(48000 * 6, 48000, 4);
        const Effect eq = effectWith(EffectType::parametricEq, {60, 3, 1500, -4, 1.2, 2, 15000});
        const Effect fewer = effectWith(EffectType::parametricEq, {0, 3, 700, 5, 2, 0, 0});
        const Effect dynamics = effectWith(EffectType::dynamics, {-30, 4, 10, 120, 3});
        s.audio[0].effects = {eq, dynamics};
        s.audio[1].effects = {fewer, dynamics};
        s.audio[2].effects = {dynamics};
        s.audio[3].effects = {eq};
        MixProject::audioClip(s.audio[0], 1, 0, 100, 0.5);
        MixProject::audioClip(s.audio[1], 2, 5, 70, 0.25).speed = 0.5; // halfway between samples
        MixProject::audioClip(s.audio[2], 1, 10, 80, 0.0).speed = -1.5; // backwards
        MixProject::audioClip(s.audio[3], 2, 0, 100, 0.3); // some samples a rounding error below one
        Clip& faded = MixProject::audioClip(s.audio[4], 1, 20, 50, 1.0);
        faded.tin.type = lirvo::TransitionType::crossDissolve;
        faded.tin.dur = 10;
    };
    constexpr double kRate = 65536;
    for (const double rate : {1.0, -1.0, 2.0}) {
        const double start = rate > 0 ? 0.25 : 3.75;
        MixProject whole;
        makeProject(whole);
        auto a = whole.build(1, kRate);
        constexpr int kTotal = 65536 * 3 / 2;
        const Output one = render(*a, start, rate, kTotal, kRate);
        // Calls of seven frames read every sample alone; random sizes also cut blocks at the clips' edges.
        for (const bool randomSizes : {false, true}) {
            MixProject pieces;
            makeProject(pieces);
            auto b = pieces.build(1, kRate);
            Output many(kTotal);
            std::mt19937 random(7);
            std::uniform_int_distribution<int> size(1, 3000);
            for (int at = 0; at < kTotal;) {
                const int n = std::min(randomSizes ? size(random) : 7, kTotal - at);
                lirvo::mix::renderMix(*b, start + at * rate / kRate, rate, n, kRate, many.left.data() + at,
                                      many.right.data() + at, nullptr);
                at += n;
            }
            EXPECT_EQ(firstDifference(one.left, many.left), std::size_t{kTotal}) << rate << " " << randomSizes;
            EXPECT_EQ(firstDifference(one.right, many.right), std::size_t{kTotal}) << rate << " " << randomSizes;
        }
    }
}

TEST(MixRendererTest, ReadsRunningIntoEitherEndOfTheSourceKeepTheirBits)
{
    // The vector reads load a window of sixteen frames around eight samples; near the source's first and
    // last frames it must not pass them (the sanitiser sees any frame beyond), and the samples must be
    // those read one at a time. Calls of sixteen samples ending ever closer to either end of a short
    // source, at whole and fractional steps, forwards and backwards.
    constexpr double kRate = 65536; // the source's rate too, so that speed 1 reads whole frames
    constexpr int kFrames = 4096, kCall = 16;
    for (const double speed : {1.0, 0.75, -1.0, -0.75}) {
        MixProject p;
        auto& s = p.sequence(1, 1);
        p.media[1] = lirvo::testing::noiseAudio(kFrames, kRate, 9);
        const double in = speed > 0 ? 0.0 : (kFrames - 1) / kRate;
        MixProject::audioClip(s.audio[0], 1, 0, 25, in).speed = speed;
        auto snap = p.build(1, kRate);
        const int end = static_cast<int>(kFrames / std::abs(speed)); // samples until the reads leave the source
        for (int start = end - 48; start < end; ++start) {
            const Output one = render(*snap, start / kRate, 1.0, kCall, kRate);
            Output each(kCall);
            for (int k = 0; k < kCall; ++k)
                lirvo::mix::renderMix(*snap, (start + k) / kRate, 1.0, 1, kRate, each.left.data() + k,
                                      each.right.data() + k, nullptr);
            EXPECT_EQ(firstDifference(one.left, each.left), std::size_t{kCall}) << speed << " " << start;
            EXPECT_EQ(firstDifference(one.right, each.right), std::size_t{kCall}) << speed << " " << start;
        }
        EXPECT_NE(render(*snap, 0.01, 1.0, 1, kRate).left[0], 0.0f) << speed << ": the clip sounds";
    }
}

TEST(MixRendererTest, LatencyIsCompensatedAndPrimedAfterASeek)
{
    lirvo::testing::FakeDevices fakes(256);
    RampProject r;
    r.clip->effects = {effectWith(EffectType::delay, {})};
    auto snap = r.p.build(1);
    RampProject plain;
    auto plainSnap = plain.p.build(1);
    for (const double start : {12.0, 12.0 + 1024 / 48000.0, 15.0}) { // a seek, continuing, then a seek
        const Output out = render(*snap, start, 1, 1024);
        const Output ref = render(*plainSnap, start, 1, 1024);
        for (std::size_t k = 0; k < 1024; ++k)
            ASSERT_EQ(out.left[k], ref.left[k]) << start << " sample " << k;
    }
    EXPECT_EQ(fakes.counts->prepares, 1);
    EXPECT_EQ(fakes.counts->resets, 2);
}

TEST(MixRendererTest, ThirtyTwoTracksAllocateAndLockNothingSeekingEveryBlock)
{
    MixProject p;
    auto& s = p.sequence(1, 32);
    s.buses.resize(2);
    s.buses[0].effects = {effectWith(EffectType::reverb, {})};
    p.media[1] = lirvo::testing::noiseAudio(48000 * 3, 44100);
    const EffectType devices[] = {EffectType::deNoise, EffectType::deEsser,       EffectType::hardLimiter,
                                  EffectType::reverb,  EffectType::delay,         EffectType::chorusFlanger,
                                  EffectType::phaser,  EffectType::saturation,    EffectType::noiseGate};
    for (std::size_t t = 0; t < s.audio.size(); ++t) {
        auto& track = s.audio[t];
        track.effects = {effectWith(EffectType::parametricEq, {80, 3, 1000, -3, 1, 2, 16000}),
                         effectWith(EffectType::dynamics, {})};
        track.sends = {-10, -20};
        Clip& c = MixProject::audioClip(track, 1, 0, 75);
        c.effects = {effectWith(devices[t % 9], {}), effectWith(EffectType::gain, {-3})};
    }
    auto snap = p.build(1);
    Output out(1024);
    std::vector<float> peaks(64);
    lirvo::mix::renderMix(*snap, 0.5, 1, 1024, 48000, out.left.data(), out.right.data(), peaks.data());
    lirvo::testing::RealTimeWatch watch;
    for (int i = 0; i < 12; ++i)
        lirvo::mix::renderMix(*snap, 0.1 * i, i % 3 == 0 ? -1 : 1, 1024, 48000, out.left.data(), out.right.data(),
                              peaks.data());
    EXPECT_EQ(watch.allocations(), 0u);
    EXPECT_EQ(watch.locks(), 0u);
}
