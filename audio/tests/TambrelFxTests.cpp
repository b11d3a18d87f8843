/*
 * Checks TambrelFx, which drives a device from the effect catalogue's parameters, for the kinds it
 * handles, the values it sends, its latency and its real-time behaviour. A test creates an effect
 * from a kind's number, calls prepare with a sample rate, then calls process with samples, a
 * parameter list and the frame at which keyframes are evaluated. What happened is read back from
 * the device's own parameters, from a listener that counts writes, or from the processed samples.
 */
#include "audio/TambrelFx.h"

#include "model/catalogue/EffectCatalogue.h"
#include "tambrel/EffectBase.h"
#include "tambrel/Params.h"

#include "testsupport/RealTimeWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

using lirvo::EffectType;
using lirvo::TambrelFx;

namespace {

// The write-count and real-time tests loop over this list, so a kind missing here would go through
// neither of them.
constexpr EffectType kKinds[] = {EffectType::deNoise, EffectType::deEsser,       EffectType::hardLimiter,
                                 EffectType::reverb,  EffectType::delay,         EffectType::chorusFlanger,
                                 EffectType::phaser,  EffectType::saturation,    EffectType::noiseGate};

std::uint32_t number(EffectType kind)
{
    return static_cast<std::uint32_t>(kind);
}

// Gives the value in the parameter's own units. The looked-up parameter is dereferenced at once,
// so the id must be one the device has.
float plain(const TambrelFx& fx, const char* id)
{
    return tambrel::params::plainValue(*fx.device()->getParameter(id));
}

// Counts the parameter writes that reach the host.
struct WriteCounter : pelorin::AudioProcessor::HostListener {
    int writes = 0;
    void parameterChanged(pelorin::AudioProcessorParameter&, float) override { ++writes; }
    void latencyChanged(int) override {}
};

// The samples are thrown away: the call is made for the parameter values that process evaluates at
// `frame` and sends to the device.
void processSilence(TambrelFx& fx, const std::vector<lirvo::Param>& params, std::int64_t frame = 0, int samples = 256)
{
    std::vector<float> left(static_cast<std::size_t>(samples)), right(static_cast<std::size_t>(samples));
    fx.process(left.data(), right.data(), samples, params, frame);
}

} // namespace

TEST(TambrelFxTest, HandlesTheNineKindsOnly)
{
    // Pairs of a kind's number and whether it is handled. The numbers just outside handled ones
    // (13 and 40), zero, 64 and the largest 32-bit value test the edges of the lookup, and handles
    // and create must agree on each.
    const std::pair<std::uint32_t, bool> cases[] = {{13, false}, {33, false}, {14, true}, {39, true}, {34, true},
                                                    {40, false}, {0, false},  {63, false}, {64, false},
                                                    {std::numeric_limits<std::uint32_t>::max(), false}};
    for (const auto& [kind, handled] : cases) {
        EXPECT_EQ(TambrelFx::handles(kind), handled) << kind;
        EXPECT_EQ(TambrelFx::create(kind) != nullptr, handled) << kind;
    }
    EXPECT_EQ(TambrelFx::create(12), nullptr);
    int handled = 0;
    // Counting over 0 to 63 finds a kind that is handled by mistake but not named in the list
    // above.
    for (std::uint32_t kind = 0; kind < 64; ++kind)
        handled += TambrelFx::handles(kind) ? 1 : 0;
    EXPECT_EQ(handled, 9);
}

// The catalogue's defaults reach each mapped device parameter times its scale; the rest keep the
// device's defaults (the delay's sync aside, which the factory switches off).
TEST(TambrelFxTest, CatalogueDefaultsReachTheMappedParametersScaled)
{
    // The entries of `mapped` must stand in the order of the catalogue's parameters, because one
    // index is used for both lists below.
    struct Case {
        EffectType kind;
        std::vector<std::pair<const char*, float>> mapped; // device id, scale
        std::vector<std::pair<const char*, float>> kept;   // device id, value it keeps
    };
    // A scale of 0.01 turns a catalogue value of 50 into 0.5 on the device; a scale of 1 passes it
    // on unchanged.
    const Case cases[] = {
        {EffectType::deNoise, {{"reduction", 0.4f}, {"hum", 1}, {"humHarmonics", 1}}, {{"threshold", 0}, {"mix", 1}}},
        {EffectType::deEsser, {{"frequency", 1}, {"threshold", 1}, {"range", 1}, {"mode", 1}}, {{"listen", 0}}},
        {EffectType::hardLimiter, {{"gain", 1}, {"ceiling", 1}, {"release", 1}}, {}},
        {EffectType::reverb,
         {{"mode", 1}, {"size", 0.01f}, {"decay", 1}, {"preDelay", 1}, {"damping", 1}, {"lowCut", 1}, {"mix", 0.01f}},
         {{"width", 1}, {"character", 2}, {"bassDecay", 1.2f}, {"modDepth", 0.35f}}},
        {EffectType::delay,
         {{"timeMs", 1}, {"feedback", 0.01f}, {"pingPong", 1}, {"lowCut", 1}, {"highCut", 1}, {"mix", 0.01f}},
         {{"sync", 0}, {"link", 1}, {"freeze", 0}}},
        {EffectType::chorusFlanger,
         {{"mode", 1}, {"rate", 1}, {"depth", 0.01f}, {"delay", 1}, {"feedback", 0.01f}, {"mix", 0.01f}},
         {{"width", 0.7f}}},
        {EffectType::phaser,
         {{"stages", 1}, {"rate", 1}, {"depth", 0.01f}, {"frequency", 1}, {"feedback", 0.01f}, {"mix", 0.01f}},
         {{"width", 0.5f}}},
        {EffectType::saturation, {{"type", 1}, {"drive", 1}, {"tone", 1}, {"output", 1}, {"mix", 0.01f}}, {}},
        {EffectType::noiseGate, {{"threshold", 1}, {"attack", 1}, {"hold", 1}, {"release", 1}, {"floor", 1}},
         {{"return", 3}, {"sidechain", 0}}},
    };
    for (const Case& c : cases) {
        const auto& info = lirvo::effectInfo(c.kind);
        SCOPED_TRACE(std::string(info.name));
        auto fx = TambrelFx::create(number(c.kind));
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(fx->sampleRate(), 0.0);
        fx->prepare(48000.0);
        EXPECT_EQ(fx->sampleRate(), 48000.0);
        EXPECT_EQ(fx->device()->sampleRate, 48000.0);
        EXPECT_EQ(fx->device()->blockSize, 1024);
        const auto effect = lirvo::makeEffect(c.kind);
        // Stops the test here if the sizes differ, since the loop below pairs the two lists by
        // index.
        ASSERT_EQ(effect.params.size(), c.mapped.size());
        processSilence(*fx, effect.params);
        for (std::size_t i = 0; i < c.mapped.size(); ++i) {
            const double expected = info.params[i].defaultValue * c.mapped[i].second;
            // The tolerance is relative above 1 and absolute below: an expected 20000 may be off
            // by 2, an expected 0.5 by 0.0001.
            EXPECT_NEAR(plain(*fx, c.mapped[i].first), expected, 1e-4 * std::max(1.0, std::fabs(expected)))
                << c.mapped[i].first;
        }
        // Read after a block has been processed, so a write that strayed to an unmapped parameter
        // would show.
        for (const auto& [id, value] : c.kept)
            EXPECT_NEAR(plain(*fx, id), value, 1e-6) << id;
    }
}

TEST(TambrelFxTest, AmountBecomesReductionLimitedToItsRange)
{
    // The scale is 0.4: 50 gives 20 and 100 gives 40. 150 would give 60 and stops at 40, -10 would
    // give -4 and stops at 0, and 1e300, too large for a float, must still end at 40.
    for (const auto& [amount, reduction] : {std::pair{50.0, 20.0f}, std::pair{100.0, 40.0f}, std::pair{150.0, 40.0f},
                                            std::pair{-10.0, 0.0f}, std::pair{1e300, 40.0f}}) {
        auto fx = TambrelFx::create(number(EffectType::deNoise));
        fx->prepare(44100.0);
        auto effect = lirvo::makeEffect(EffectType::deNoise);
        effect.params[0].value = amount;
        processSilence(*fx, effect.params);
        EXPECT_NEAR(plain(*fx, "reduction"), reduction, 1e-5) << amount;
    }
}

// Writes reach the device only when a value's 32-bit form changes: all of them on the first block, none
// while the keyframes hold still; a NaN leaves the device alone, and huge values end at the range's end.
TEST(TambrelFxTest, WritesOnlyWhatChanged)
{
    for (const EffectType kind : kKinds) {
        const auto effect = lirvo::makeEffect(kind);
        SCOPED_TRACE(std::string(lirvo::effectInfo(kind).name));
        auto fx = TambrelFx::create(number(kind));
        WriteCounter counter;
        // Listening starts before prepare, so a parameter write made there would be added to the
        // first block's count.
        fx->device()->setHostListener(&counter);
        fx->prepare(48000.0);
        processSilence(*fx, effect.params, 0);
        // One write for each parameter, whether or not the device already held that value.
        EXPECT_EQ(counter.writes, static_cast<int>(effect.params.size()));
        counter.writes = 0;
        processSilence(*fx, effect.params, 1);
        fx->prepare(48000.0); // the last values outlive a reset
        processSilence(*fx, effect.params, 2);
        EXPECT_EQ(counter.writes, 0);
        // The counter is declared after fx and so is destroyed first; detaching it keeps the
        // device from holding a pointer to a dead listener.
        fx->device()->setHostListener(nullptr);
    }

    auto fx = TambrelFx::create(number(EffectType::reverb));
    WriteCounter counter;
    fx->device()->setHostListener(&counter);
    fx->prepare(48000.0);
    auto effect = lirvo::makeEffect(EffectType::reverb);
    // "Decay" moves between two keys; a NaN key changes nothing and is tried again on the next block.
    effect.params[2].keys = {{0, 1.0}, {10, 3.0}};
    // Frame 5 is halfway between the keys at 0 and 10, so the value is 1 + (3 - 1) * 5 / 10 = 2.
    processSilence(*fx, effect.params, 5);
    EXPECT_NEAR(plain(*fx, "decay"), 2.0f, 1e-5);
    counter.writes = 0;
    effect.params[2].keys = {{0, std::numeric_limits<double>::quiet_NaN()}};
    processSilence(*fx, effect.params, 5);
    processSilence(*fx, effect.params, 6);
    EXPECT_NEAR(plain(*fx, "decay"), 2.0f, 1e-5);
    EXPECT_EQ(counter.writes, 0);

    // `param` is an index into the reverb's parameter list, and `id` is the device parameter it
    // maps to, in the order of the catalogue test above.
    struct Huge {
        std::size_t param;
        double value;
        const char* id;
        float expected;
    };
    // The sizes differ on purpose: 1e30 still fits a float, 1e300 does not, and infinity is no
    // finite number at all. Each must end at the limit of the device's range, such as 20 for
    // "decay", and not turn into a NaN or be skipped.
    for (const Huge h : {Huge{2, 1e30, "decay", 20.0f}, Huge{6, 1e30, "mix", 1.0f}, Huge{3, -1e30, "preDelay", 0.0f},
                         Huge{1, 1e300, "size", 1.0f}, Huge{5, -1e300, "lowCut", 20.0f},
                         Huge{4, std::numeric_limits<double>::infinity(), "damping", 20000.0f}}) {
        // "decay" still carries the NaN key from above; without clearing it the plain value set
        // here would not be what is evaluated.
        effect.params[h.param].keys.clear();
        effect.params[h.param].value = h.value;
        processSilence(*fx, effect.params, 7);
        EXPECT_NEAR(plain(*fx, h.id), h.expected, 1e-3f) << h.id;
    }
    fx->device()->setHostListener(nullptr);

    // An effect with fewer parameters than the mapping leaves the rest alone; extra ones are ignored.
    auto gate = TambrelFx::create(number(EffectType::noiseGate));
    gate->prepare(48000.0);
    // The gate maps five parameters. With two given, "threshold" and "attack" are written and
    // "hold" must still read the device's default of 20.
    std::vector<lirvo::Param> two(2);
    two[0].value = -20.0;
    two[1].value = 5.0;
    processSilence(*gate, two);
    EXPECT_NEAR(plain(*gate, "threshold"), -20.0f, 1e-4);
    EXPECT_NEAR(plain(*gate, "attack"), 5.0f, 1e-4);
    EXPECT_NEAR(plain(*gate, "hold"), 20.0f, 1e-4);
    // Nine entries against five mapped ones: the sixth must not spill over into "return", which
    // keeps its 3.
    std::vector<lirvo::Param> many(9);
    processSilence(*gate, many);
    EXPECT_NEAR(plain(*gate, "return"), 3.0f, 1e-6);
    // An empty list has no value to check; the call just has to come back.
    processSilence(*gate, {});
}

namespace {

// Loud noise bursts over a quiet floor: broadband, so that one lag stands out.
std::vector<float> burstsOfNoise(std::size_t samples, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> x(samples);
    // The level changes every 4800 samples, a tenth of a second at 48 kHz, and one stretch in
    // three is loud: samples 0 to 4799 are scaled by 0.2, 4800 to 14399 by 0.002, and from 14400
    // it is loud again.
    for (std::size_t i = 0; i < samples; ++i)
        x[i] = normal(random) * ((i / 4800) % 3 == 0 ? 0.2f : 0.002f);
    return x;
}

} // namespace

// The mix feeds a clip's first latency samples through the chain and throws the output away, so that
// what follows lines up with the clip.
TEST(TambrelFxTest, PreRollLinesTheOutputUpWithTheInput)
{
    // The second value is how many samples the best match may lie away from zero; saturation is
    // given one.
    for (const auto& [kind, tolerance] : {std::pair{EffectType::deNoise, 0}, std::pair{EffectType::hardLimiter, 0},
                                          std::pair{EffectType::saturation, 1}}) {
        SCOPED_TRACE(std::string(lirvo::effectInfo(kind).name));
        auto fx = TambrelFx::create(number(kind));
        fx->prepare(48000.0);
        const auto effect = lirvo::makeEffect(kind);
        const int latency = fx->latencySamples();
        // A latency of zero would skip the pre-roll loop, and the test would then show nothing
        // about lining up.
        EXPECT_GT(latency, 0);
        constexpr std::size_t kLength = 3 * 48000;
        // The clip is longer than the output by the latency, because the main loop reads that far
        // ahead and its last block must still find input.
        const auto clip = burstsOfNoise(kLength + static_cast<std::size_t>(latency), 3);
        // process works in place, so it gets copies, and `clip` stays as it was for the
        // comparison.
        std::vector<float> left(clip), right(clip);
        // The blocks are copied out so that their output can be dropped. The last one is as short
        // as the latency requires.
        for (int at = 0; at < latency; at += TambrelFx::kBlockSize) {
            const int count = std::min(TambrelFx::kBlockSize, latency - at);
            std::vector<float> l(left.begin() + at, left.begin() + at + count), r(l);
            fx->process(l.data(), r.data(), count, effect.params, 0);
        }
        std::vector<float> out(kLength);
        // Position `at` of the output is made by feeding input from `at` + latency. The device
        // gives back what it got latency samples earlier, which is the clip at `at`.
        for (std::size_t at = 0; at < kLength; at += TambrelFx::kBlockSize) {
            const auto count = std::min<std::size_t>(TambrelFx::kBlockSize, kLength - at);
            float* l = left.data() + static_cast<std::ptrdiff_t>(latency) + static_cast<std::ptrdiff_t>(at);
            float* r = right.data() + static_cast<std::ptrdiff_t>(latency) + static_cast<std::ptrdiff_t>(at);
            fx->process(l, r, static_cast<int>(count), effect.params, 0);
            std::copy_n(l, count, out.begin() + static_cast<std::ptrdiff_t>(at));
        }
        // Starts outside the tolerance, so the check fails if no lag wins. That happens when the
        // output holds a NaN in the compared part: each sum is then NaN and compares false with
        // `best`.
        int bestLag = 100;
        double best = -1e300;
        // A positive lag means that the output comes late: out[i] is multiplied with the clip
        // `lag` samples earlier. The lag with the largest sum is the best match.
        for (int lag = -8; lag <= 8; ++lag) {
            double sum = 0.0;
            // The first second is left out of the sum. Starting there also keeps i - lag positive,
            // and i + 8 < kLength keeps it inside the clip at lag -8.
            for (std::size_t i = 48000; i + 8 < kLength; ++i)
                sum += static_cast<double>(out[i]) * clip[static_cast<std::size_t>(static_cast<int>(i) - lag)];
            if (sum > best) {
                best = sum;
                bestLag = lag;
            }
        }
        EXPECT_LE(std::abs(bestLag), tolerance) << "latency " << latency;
    }
}

// Every parameter of all nine kinds moves along its keys from block to block; neither that, nor a
// reset at the same rate, allocates or takes a lock.
TEST(TambrelFxTest, AChainOfAllNineWithMovingKeysAllocatesAndLocksNothing)
{
    std::vector<std::unique_ptr<TambrelFx>> chain;
    std::vector<lirvo::Effect> effects;
    for (const EffectType kind : kKinds) {
        chain.push_back(TambrelFx::create(number(kind)));
        chain.back()->prepare(48000.0);
        auto effect = lirvo::makeEffect(kind);
        const auto& info = lirvo::effectInfo(kind);
        // The block number serves as the frame, so the 240 blocks run up to the maximum at 97,
        // back down to the minimum at 200, and then past the last key.
        for (std::size_t i = 0; i < effect.params.size(); ++i)
            effect.params[i].keys = {{0, info.params[i].min}, {97, info.params[i].max}, {200, info.params[i].min}};
        effects.push_back(std::move(effect));
    }
    std::vector<float> left(TambrelFx::kBlockSize), right(TambrelFx::kBlockSize);
    std::mt19937 random(1);
    std::normal_distribution<float> normal(0.0f, 0.2f);
    // Created after the chain, the parameter lists and the buffers, whose allocations must not be
    // counted.
    lirvo::testing::RealTimeWatch watch;
    for (std::int64_t block = 0; block < 240; ++block) {
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = normal(random);
            right[i] = normal(random);
        }
        // Blocks 3, 10, 17 and so on are 333 samples long, so the chain also meets a block shorter
        // than its full size.
        const int samples = block % 7 == 3 ? 333 : TambrelFx::kBlockSize;
        // The nine run in series on the same two buffers, each taking the output of the one
        // before.
        for (std::size_t k = 0; k < chain.size(); ++k)
            chain[k]->process(left.data(), right.data(), samples, effects[k].params, block);
        if (block == 120)
            for (auto& fx : chain)
                fx->prepare(48000.0);
        // Checked on each block so that the test stops at the first bad sample. After a short
        // block the tail of the buffer still holds the unprocessed noise, which is finite. This
        // loop runs under the watch too, so it must not allocate while it passes.
        for (const float v : left)
            ASSERT_TRUE(std::isfinite(v));
    }
    EXPECT_EQ(watch.allocations(), 0u);
    EXPECT_EQ(watch.locks(), 0u);
}
