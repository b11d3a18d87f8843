/*
 * Tests how effect lists become chains of processing stages and how those chains treat audio. Most
 * tests build a chain, run noise through it in place and compare the result with the input, with a
 * second chain or with counts kept by fake devices. The flag for continuous playback runs through
 * them all: false stands for a seek, after which stages must forget earlier audio, and true must
 * keep their memories. Sample comparisons are exact, so a change in rounding fails them just as a
 * wrong sound would.
 */
#include "audio/EffectChain.h"

#include "audio/tests/FakeDevice.h"
#include "model/catalogue/EffectCatalogue.h"

#include "testsupport/RealTimeWatch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <random>
#include <vector>

using lirvo::ChainStage;
using lirvo::Effect;
using lirvo::EffectType;
using lirvo::makeEffect;

namespace {

// Sets parameters by position and leaves the rest at their defaults: effect(EffectType::gain,
// {-4}) changes params[0] alone. Values beyond the effect's parameter count are dropped without
// notice.
Effect effect(EffectType type, std::vector<double> values = {}, bool on = true)
{
    Effect e = makeEffect(type);
    e.on = on;
    for (std::size_t i = 0; i < values.size() && i < e.params.size(); ++i)
        e.params[i].value = values[i];
    return e;
}

// Stereo noise within ±0.5 that depends only on length and seed, so two blocks made alike are
// equal. Chains overwrite their input, so tests copy a block first when they need the original.
struct Block {
    std::vector<float> left, right;
    explicit Block(int n, unsigned seed = 1) : left(static_cast<std::size_t>(n)), right(static_cast<std::size_t>(n))
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (int i = 0; i < n; ++i)
            left[static_cast<std::size_t>(i)] = noise(random), right[static_cast<std::size_t>(i)] = noise(random);
    }
};

// Processes the whole block in place through every stage. With continuous false, the stages start
// afresh before the block.
void run(std::vector<ChainStage>& chain, Block& b, bool continuous, double rate = 48000, std::int64_t frame = 0)
{
    lirvo::processChain(chain.data(), chain.data() + chain.size(), b.left.data(), b.right.data(),
                        static_cast<std::int32_t>(b.left.size()), continuous, rate, frame);
}

constexpr EffectType kDeviceKinds[] = {EffectType::deNoise, EffectType::deEsser,       EffectType::hardLimiter,
                                       EffectType::reverb,  EffectType::delay,         EffectType::chorusFlanger,
                                       EffectType::phaser,  EffectType::saturation,    EffectType::noiseGate};

} // namespace

TEST(EffectChainTest, BuildsStagesOnlyForEnabledAudioEffects)
{
    struct Case {
        const char* what;
        std::vector<Effect> effects;
        std::vector<EffectType> stages;
    };
    // A switched-off effect gives no stage, nor do volume and the video effect; the others must
    // keep the order of the list.
    const Case cases[] = {
        {"disabled EQ", {effect(EffectType::parametricEq, {}, false)}, {}},
        {"volume and a video effect", {effect(EffectType::volume), effect(EffectType::gaussianBlur)}, {}},
        {"order kept",
         {effect(EffectType::dynamics), effect(EffectType::gain), effect(EffectType::parametricEq),
          effect(EffectType::reverb)},
         {EffectType::dynamics, EffectType::gain, EffectType::parametricEq, EffectType::reverb}},
    };
    for (const auto& c : cases) {
        const auto chain = lirvo::buildEffectChain(c.effects, 48000);
        ASSERT_EQ(chain.size(), c.stages.size()) << c.what;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            EXPECT_EQ(chain[i].type, c.stages[i]) << c.what;
            // Counts the processors a stage owns. A gain stage needs none, and any other stage
            // must own exactly one, so a stage built with two or with the wrong number of parts is
            // caught.
            const int processors = (chain[i].eq != nullptr) + (chain[i].compressor != nullptr) +
                                   (chain[i].device != nullptr);
            EXPECT_EQ(processors, c.stages[i] == EffectType::gain ? 0 : 1) << c.what;
        }
    }
}

TEST(EffectChainTest, GainStageScalesOrLeavesBitsAlone)
{
    // The factors are 10^(dB / 20): -30 dB gives 10^-1.5, about 0.032, and 6 dB gives 10^0.3,
    // about 1.995.
    const std::pair<double, double> cases[] = {{-30, std::pow(10.0, -1.5)}, {0, 1.0}, {6, std::pow(10.0, 0.3)}};
    for (const auto& [db, factor] : cases) {
        auto chain = lirvo::buildEffectChain({effect(EffectType::gain, {db})}, 48000);
        const Block in(256);
        Block out = in;
        run(chain, out, true);
        for (std::size_t i = 0; i < in.left.size(); ++i) {
            // At 0 dB the samples must come through bit for bit. Otherwise the factor is narrowed
            // to float before it multiplies, and the stage must round the same way to pass.
            if (db == 0)
                ASSERT_EQ(out.left[i], in.left[i]);
            else
                ASSERT_EQ(out.left[i], in.left[i] * static_cast<float>(factor)) << db;
        }
    }
}

TEST(EffectChainTest, ADiscontinuityStartsProcessorsAfresh)
{
    // After a seek the second block must sound as it would through a chain that never saw the first.
    const std::vector<Effect> effects = {effect(EffectType::parametricEq, {80, 6, 1000, -6, 2, 3, 12000}),
                                         effect(EffectType::dynamics, {-40, 8, 1, 200, 0})};
    auto used = lirvo::buildEffectChain(effects, 44100);
    auto fresh = lirvo::buildEffectChain(effects, 44100);
    Block first(1024, 1), second(1024, 2);
    Block reference = second;
    // Only the used chain hears the first block. Its second block and the fresh chain's reference
    // hold the same noise, so anything left over from the first would show as a difference.
    run(used, first, false, 44100);
    run(used, second, false, 44100);
    run(fresh, reference, false, 44100);
    EXPECT_EQ(second.left, reference.left);
    EXPECT_EQ(second.right, reference.right);
    // The processors must have taken the rate of the run, not some default.
    EXPECT_EQ(used[0].eq->sampleRate, 44100);
    EXPECT_EQ(used[1].compressor->sampleRate, 44100);

    // Continuing instead keeps the memories, so the same block sounds different.
    Block third(1024, 2);
    // The third block repeats the noise of the second (seed 2), so only what the chain remembers
    // can make it differ.
    run(used, third, true, 44100);
    EXPECT_NE(third.left, reference.left);
}

TEST(EffectChainTest, ChainsRunTogetherGiveTheBitsOfEachAlone)
{
    // Chains run side by side must sound exactly as each run alone: like and unlike stages, equalisers
    // with other numbers of sections, chains of other lengths, some seeking while others play on, odd
    // settings, and block sizes off the vector widths.
    const Effect eq = effect(EffectType::parametricEq, {60, 3, 1500, -4, 1.2, 2, 15000});
    const Effect shelves = effect(EffectType::parametricEq, {0, -6, 400, 0, 1, 4, 0});
    const Effect squeeze = effect(EffectType::dynamics, {-30, 4, 10, 120, 3});
    const Effect hard = effect(EffectType::dynamics, {-50, 20, 0.5, 5, -2});
    // NaN in two dynamics parameters: whatever a chain makes of them alone, it must make of them
    // beside others too.
    const Effect odd = effect(EffectType::dynamics, {-20, NAN, NAN, 120, 0});
    const Effect gain = effect(EffectType::gain, {-4});
    const Effect other = effect(EffectType::parametricEq, {120, -2, 3000, 5, 0.7, -3, 9000}); // seven sections too
    struct Case {
        std::vector<std::vector<Effect>> chains;
        unsigned seeking; // bit c: chain c starts afresh at every block while the others play on
    };
    // The number after each list is the seeking mask. 2 is binary 10 and restarts chain 1; 4
    // restarts chain 2; 5 is binary 101 and restarts chains 0 and 2.
    const Case cases[] = {
        {{{eq, squeeze}, {eq, hard}}, 0},
        {{{eq, squeeze}, {shelves, squeeze}}, 0},
        {{{eq}, {squeeze}}, 0},
        {{{gain, eq}, {eq, gain}}, 2},
        {{{eq, squeeze, gain}, {eq}}, 0},
        {{{squeeze}, {odd}}, 2},
        {{{}, {eq, squeeze}}, 0},
        {{{eq, squeeze}, {shelves, hard}, {squeeze}, {eq, odd}}, 4},
        {{{squeeze}, {hard}, {odd}, {squeeze, eq}}, 0},
        {{{eq, squeeze}, {eq, squeeze}, {eq, squeeze}}, 1},
        {{{eq}, {other, squeeze}, {other}, {eq, hard}}, 0},
        {{{other, eq}, {eq, eq}, {eq, other}, {other, other}}, 5},
        {{{eq}, {shelves}, {eq}, {other}}, 2},
    };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const std::size_t count = cases[c].chains.size();
        // Each chain is built twice, since its stages carry memories from block to block and the
        // two ways of running must not share them. The lists are complete before the runs below
        // take pointers to their elements.
        std::vector<std::vector<ChainStage>> together, alone;
        for (const auto& effects : cases[c].chains) {
            together.push_back(lirvo::buildEffectChain(effects, 44100));
            alone.push_back(lirvo::buildEffectChain(effects, 44100));
        }
        // Rises with every block, so within a case no two chains and no two rounds get the same
        // noise.
        unsigned seed = 1;
        bool first = true;
        // The same chains go through all the sizes in turn, so memories left by a block of 1 or 7
        // samples must also be right for the next block.
        for (const int n : {1024, 333, 7, 1, 1024, 517}) {
            std::vector<Block> blocks, references;
            std::vector<lirvo::ChainRun> runs;
            for (std::size_t i = 0; i < count; ++i)
                blocks.emplace_back(n, seed++);
            // Copied before either run, because both overwrite their samples.
            references = blocks;
            for (std::size_t i = 0; i < count; ++i) {
                // On the first round every chain starts afresh. Later, with a mask of 5, chain 1
                // plays on while chains 0 and 2 restart at each block.
                const bool continuous = !first && (cases[c].seeking >> i & 1) == 0;
                runs.push_back({&together[i], blocks[i].left.data(), blocks[i].right.data(), continuous});
                run(alone[i], references[i], continuous, 44100);
            }
            lirvo::processChains(runs.data(), static_cast<int>(count), n, 44100, 0);
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(blocks[i].left, references[i].left) << c << " " << i << " " << n;
                ASSERT_EQ(blocks[i].right, references[i].right) << c << " " << i << " " << n;
            }
            first = false;
        }
    }
}

TEST(EffectChainTest, DevicesArePreparedWhenBuiltAndOnlyResetWhilePlaying)
{
    // The fakes are in place before the chain is built, so that it gets them as its devices. They
    // count the calls they receive.
    lirvo::testing::FakeDevices fakes(0);
    auto chain = lirvo::buildEffectChain({effect(EffectType::delay), effect(EffectType::reverb)}, 44100);
    ASSERT_EQ(chain.size(), 2u);
    // One prepare for each of the two devices, made by building alone.
    EXPECT_EQ(fakes.counts->prepares, 2);
    EXPECT_EQ(fakes.counts->rates, (std::vector<double>{44100, 44100}));
    Block b(512);
    run(chain, b, false, 44100);
    run(chain, b, true, 44100);
    run(chain, b, false, 44100);
    EXPECT_EQ(fakes.counts->prepares, 2);
    // Two of the three runs are discontinuous, and each resets both devices: 2 * 2 = 4. The
    // continuous one adds none.
    EXPECT_EQ(fakes.counts->resets, 4);
}

TEST(EffectChainTest, ADevicePreparedForAnotherRatePassesAudioThrough)
{
    lirvo::testing::FakeDevices fakes(256);
    auto chain = lirvo::buildEffectChain({effect(EffectType::delay)}, 48000);
    EXPECT_EQ(lirvo::chainLatency(chain, 48000), 256);
    // A device prepared for 48 kHz is skipped at 44.1 kHz, so it must not count towards the
    // latency either; otherwise the audio would be shifted for a delay that never happens.
    EXPECT_EQ(lirvo::chainLatency(chain, 44100), 0);
    const Block in(512);
    Block out = in;
    run(chain, out, false, 44100);
    EXPECT_EQ(out.left, in.left);
    // The other rate must not cause a new prepare while playing.
    EXPECT_EQ(fakes.counts->prepares, 1);
    // The skipped run left out equal to in, so this run hears the original samples and sample 0
    // must come out at 256.
    run(chain, out, false, 48000); // at its own rate it delays
    EXPECT_EQ(out.left[256], in.left[0]);
}

TEST(EffectChainTest, RunningAllocatesAndLocksNothingEvenAtEverySeek)
{
    std::vector<Effect> effects = {effect(EffectType::gain, {-3}),
                                   effect(EffectType::parametricEq, {80, 6, 1000, -6, 2, 3, 12000}),
                                   effect(EffectType::dynamics)};
    // With the three above this makes twelve stages, and the size check below proves that none was
    // left out.
    for (const EffectType kind : kDeviceKinds)
        effects.push_back(effect(kind));
    auto chain = lirvo::buildEffectChain(effects, 48000);
    ASSERT_EQ(chain.size(), effects.size());
    Block b(1024);
    run(chain, b, false); // the first block of a device may still settle its parameters
    // Starts watching only now, after the chain, the block and the first run have done their
    // allocating.
    lirvo::testing::RealTimeWatch watch;
    // Odd values of i are seeks, so ten of the twenty runs restart every stage.
    for (int i = 0; i < 20; ++i)
        run(chain, b, i % 2 == 0, 48000, i);
    EXPECT_EQ(watch.allocations(), 0u);
    EXPECT_EQ(watch.locks(), 0u);
}

TEST(EffectChainTest, OddParametersAndRatesNeverCrash)
{
    const double odd[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300};
    // Each value goes into every parameter first and then into the rate as well. The output may be
    // anything finite: one NaN or infinity kept in a filter's memory would spoil all later blocks.
    for (const double v : odd) {
        std::vector<Effect> effects = {effect(EffectType::gain, {v}),
                                       effect(EffectType::parametricEq, {v, v, v, v, v, v, v}),
                                       effect(EffectType::dynamics, {v, v, v, v, v})};
        auto chain = lirvo::buildEffectChain(effects, 48000);
        Block b(300);
        const auto allFinite = [&b] {
            return std::all_of(b.left.begin(), b.left.end(), [](float x) { return std::isfinite(x); })
                && std::all_of(b.right.begin(), b.right.end(), [](float x) { return std::isfinite(x); });
        };
        run(chain, b, false);
        EXPECT_TRUE(allFinite()) << "parameters " << v;
        // Plays on with the memories of the first run, so a bad value stored there would surface
        // here.
        run(chain, b, true, v);
        EXPECT_TRUE(allFinite()) << "parameters and rate " << v;
    }
}
