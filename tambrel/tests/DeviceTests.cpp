/*
 * Plays synthetic signals through the limiter, gate, de-esser and denoiser and checks samples,
 * meters, latency and real-time behaviour against arithmetic, recorded hashes or outside tools. A
 * typical test constructs a device, prepares it for a rate and largest block, sets parameters by
 * id and hands its channel vectors to the shared block runner. Processing happens in place, so
 * tests that need the input afterwards copy it first, and comparisons shift by the device's
 * reported latency. The limiter's detector width is a class-wide setting that outlives each
 * limiter. Some tests launch ffmpeg, sox or Python with numpy and scipy, and fail without them.
 */
#include "DeviceFixtures.h"

#include "tambrel/Fft.h"

#include "testsupport/PythonJudge.h"
#include "testsupport/Process.h"
#include "testsupport/RealTimeWatch.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <regex>
#include <string>
#include <vector>

using namespace tambrel;
using tambrel::testing::allDevices;
using tambrel::testing::noiseAndBursts;
using tambrel::testing::rms;
using tambrel::testing::run;
using tambrel::testing::setPlain;
using tambrel::testing::OutputHash;

namespace {

// Writes interleaved 32-bit float samples behind a minimal 44-byte header. It needs at least one
// channel, and every channel must be as long as the first, since the frame count comes from
// channel 0 alone. The stream closes on return, so a tool started afterwards reads a complete
// file.
void writeWav(const std::string& path, const std::vector<std::vector<float>>& channels, int rate)
{
    const auto frames = static_cast<std::uint32_t>(channels[0].size());
    const auto count = static_cast<std::uint16_t>(channels.size());
    std::ofstream out(path, std::ios::binary);
    // Integers go out in the machine's own byte order, which matches the little-endian WAV format
    // only on a little-endian host.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    // The sizes are 32-bit as the format requires: one second of stereo at 48000 Hz gives 48000 *
    // 2 * 4 = 384000 bytes. Audio of 4 GiB or more would wrap.
    const std::uint32_t dataBytes = frames * count * 4;
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte prefix: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the data chunk's header make the 36.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(count);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * count * 4);
    u16(static_cast<std::uint16_t>(count * 4));
    u16(32);
    out.write("data", 4);
    u32(dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (const auto& c : channels)
            out.write(reinterpret_cast<const char*>(&c[i]), 4);
}

} // namespace

// Every device, after preparation, neither allocates nor locks while it plays or is prepared again, and
// gives no NaN or subnormal, whatever its parameters do between blocks.
TEST(RealTimeTest, NoAllocationLockNanOrSubnormalOnTheAudioThread)
{
    for (const auto& kind : allDevices()) {
        // The sizes cover the largest likely block, single samples, and odd lengths that leave a
        // remainder in any loop working on groups of samples.
        for (const std::size_t block : {1024, 1, 7, 1023}) {
            SCOPED_TRACE(kind.name + " block " + std::to_string(block));
            auto device = kind.make();
            device->prepareToPlay(48000.0, static_cast<int>(block));
            // Seeding with the block size makes a failing case repeat with the same parameter
            // movements.
            std::mt19937 random(static_cast<unsigned>(block));
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            const auto signal = noiseAndBursts(48000, 48000.0, 1);
            std::vector<float> left(block), right(block);
            float* pointers[2] = {left.data(), right.data()};
            pelorin::AudioBuffer view(pointers, 2, block);
            pelorin::AudioEvents events;
            // At 1024 samples, 2000 blocks are about 43 seconds of audio; at one sample, 400
            // blocks are only 400 samples. The small sizes test block handling rather than long
            // decays.
            const int blocks = block >= 1023 ? 2000 : 400;
            std::size_t bad = 0;
            {
                // The watch starts after the device, vectors and signal exist, so their
                // allocations are not counted. Anything added inside this scope must not allocate
                // or lock either, as it would be charged to the device.
                lirvo::testing::RealTimeWatch watch;
                std::size_t at = 0;
                for (int b = 0; b < blocks; ++b) {
                    // Random values span each parameter's full range, and the setters run under
                    // the watch, so they too must neither allocate nor lock.
                    for (auto* p : device->getParameters())
                        params::setPlainValue(*p, p->getMinimum() + unit(random) * (p->getMaximum() - p->getMinimum()));
                    // The signal position runs on across blocks and through the silent stretches,
                    // wrapping at the end of the signal. Audio and silence alternate every 50
                    // blocks, so at 1024 samples each silence lasts 51200 samples, just over a
                    // second.
                    for (std::size_t i = 0; i < block; ++i, ++at) {
                        // Silent stretches let states decay towards the subnormal range.
                        const float x = (b / 50) % 2 == 0 ? signal[at % signal.size()] * 4.0f : 0.0f;
                        left[i] = x;
                        right[i] = -0.5f * x;
                    }
                    device->processBlock(view, events);
                    // Bad samples are only counted here and asserted after the watch has ended.
                    // Infinity is not counted; the test looks for NaN and subnormal values alone.
                    for (std::size_t i = 0; i < block; ++i)
                        for (const float v : {left[i], right[i]})
                            if (std::isnan(v) || std::fpclassify(v) == FP_SUBNORMAL)
                                ++bad;
                }
                // Preparing again with the same rate and block size happens inside the watch, so
                // it must reuse the memory taken by the first preparation.
                device->prepareToPlay(48000.0, static_cast<int>(block));
                EXPECT_EQ(watch.allocations(), 0u);
                EXPECT_EQ(watch.locks(), 0u);
            }
            EXPECT_EQ(bad, 0u);
        }
    }
}

TEST(LimiterTest, LatencyAndBitExactDelayBelowTheCeiling)
{
    // The latency is a count of samples that depends on the rate, and the same number serves as
    // the expected delay below.
    for (const auto& [rate, latency] : {std::pair{48000.0, 88}, std::pair{44100.0, 82}}) {
        LimiterDevice limiter;
        limiter.prepareToPlay(rate, 1024);
        EXPECT_EQ(limiter.getLatency(), latency);
        std::mt19937 random(2);
        std::uniform_real_distribution<float> quiet(-0.3f, 0.3f);
        std::vector<std::vector<float>> channels(2, std::vector<float>(20000));
        for (auto& c : channels)
            for (auto& v : c)
                v = quiet(random);
        const auto input = channels;
        // Blocks of 777 do not divide 20000, so the run ends on a short block of 575 samples, and
        // block edges fall at changing places relative to the delay.
        run(limiter, channels, 777);
        // The first samples, as many as the latency, must be zero and the rest must equal earlier
        // input exactly. Even a gain a hair below 1 would fail, so this proves the quiet path
        // applies no rounding gain.
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < input[0].size(); ++i)
                ASSERT_EQ(channels[static_cast<std::size_t>(c)][i], i < static_cast<std::size_t>(latency) ? 0.0f : input[static_cast<std::size_t>(c)][i - static_cast<std::size_t>(latency)]) << i;
        EXPECT_EQ(limiter.getGainReductionDb(), 0.0f);
    }
    // Unprepared, it leaves audio alone.
    LimiterDevice fresh;
    // Index 50 lies inside the 88 or 82 samples of delay seen above, where a prepared limiter
    // gives zero. Reading 0.9 there shows that an unprepared one neither limits nor delays.
    std::vector<std::vector<float>> channels(2, std::vector<float>(100, 0.9f));
    run(fresh, channels);
    EXPECT_EQ(channels[0][50], 0.9f);
}

// Once the release has run its course the gain is exactly 1 again: quiet audio after a burst comes out as the
// input delayed, bit for bit, at a short and at the longest release.
TEST(LimiterTest, AfterLimitingTheGainReturnsToUnity)
{
    for (const float releaseMs : {100.0f, 1000.0f}) {
        LimiterDevice limiter;
        limiter.prepareToPlay(48000.0, 1024);
        // The parameter is found by its id; if no id matched, the loop would change nothing and
        // both rounds would run at the default release.
        for (auto* p : limiter.getParameters())
            if (p->getId() == "release")
                params::setPlainValue(*p, releaseMs);
        const int latency = limiter.getLatency();
        // The burst lasts 0.1 s and the whole signal 16 s. The comparison starts at sample 720000,
        // 14.9 s after the burst, which leaves even the 1000 ms release time to come back to
        // exactly 1.
        const std::size_t burst = 4800, length = 48000 * 16;
        std::vector<std::vector<float>> channels(2, std::vector<float>(length));
        for (std::size_t i = 0; i < length; ++i)
            channels[0][i] = channels[1][i] = (i < burst ? 1.5f : 0.1f) * (i % 2 == 0 ? 1.0f : -1.0f);
        const auto input = channels;
        run(limiter, channels, 512);
        // Without this check the test could pass on a limiter that never acted. Sample 2400 is
        // well past the latency, so it holds burst audio.
        EXPECT_LT(std::fabs(channels[0][burst / 2]), 1.0f) << "the burst is limited";
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = length - 48000; i < length; ++i)
                ASSERT_EQ(channels[static_cast<std::size_t>(c)][i], input[static_cast<std::size_t>(c)][i - static_cast<std::size_t>(latency)])
                    << "release " << releaseMs << " ms, sample " << i;
        EXPECT_EQ(limiter.getGainReductionDb(), 0.0f);
    }
}

// ffmpeg's true-peak meter and sox's sample peak judge the output.
TEST(LimiterTest, TruePeakStaysAtTheCeilingByFfmpegAndSox)
{
    // One folder serves the whole test, and each case overwrites the same out.wav once both tools
    // have finished with it.
    lirvo::testing::ScratchFolder folder;
    for (const int rate : {44100, 48000, 96000})
        for (const float ceiling : {-0.3f, -1.0f, -6.0f})
            for (const bool sine : {false, true}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, ceiling " + std::to_string(ceiling) + (sine ? " sine" : " noise"));
                LimiterDevice limiter;
                limiter.prepareToPlay(rate, 1024);
                setPlain(limiter, "ceiling", ceiling);
                // The noise is pushed up to force limiting. The sine keeps unity gain because its
                // difficulty lies between its samples, not in its level.
                setPlain(limiter, "gain", sine ? 0.0f : 12.0f);
                const std::size_t n = static_cast<std::size_t>(rate);
                std::vector<std::vector<float>> channels(2, std::vector<float>(n));
                std::mt19937 random(static_cast<unsigned>(rate));
                std::normal_distribution<float> white(0.0f, 1.0f);
                float b0 = 0, b1 = 0, b2 = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    float v;
                    if (sine) {
                        // A tone at a quarter of the sample rate, offset by 45 degrees, has every
                        // sample at about ±0.707 while the wave between them reaches 1.0. At a
                        // ceiling of -1 dB (0.891) a limiter looking only at samples would let it
                        // through with a true peak near 0 dB.
                        v = static_cast<float>(std::sin(std::numbers::pi / 2 * static_cast<double>(i) + std::numbers::pi / 4));
                    } else {
                        const float w = white(random);
                        b0 = 0.99765f * b0 + w * 0.0990460f; // pink by three poles
                        b1 = 0.96300f * b1 + w * 0.2965164f;
                        b2 = 0.57000f * b2 + w * 1.0526913f;
                        v = 0.05f * (b0 + b1 + b2 + w * 0.1848f);
                        if (i % 4800 == 100)
                            v = 1.0f; // clicks
                    }
                    channels[0][i] = v;
                    // Noise is inverted on the right, so the largest negative swing of the left
                    // input is the largest positive one on the right. The sine is the same on both
                    // sides.
                    channels[1][i] = sine ? v : -v;
                }
                run(limiter, channels);
                const std::string path = (folder.path() / "out.wav").string();
                writeWav(path, channels, rate);
                // ffmpeg prints its loudness and true-peak summary to standard error, which is why
                // the error text is searched.
                const auto meter = lirvo::testing::runProcess(
                    {"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af", "ebur128=peak=true", "-f", "null", "-"});
                // The match holds iterators into the string it searched, so the process result
                // must stay alive, as a named variable, until the number has been read.
                std::smatch match;
                const std::regex peak(R"(True peak:\s*\n\s*Peak:\s*(-?[0-9.]+|-inf) dBFS)");
                ASSERT_TRUE(std::regex_search(meter.err, match, peak)) << meter.err.substr(meter.err.size() > 800 ? meter.err.size() - 800 : 0);
                // The meter prints tenths of a dB, so the margin is one printed step. A reading of
                // "-inf" converts to negative infinity and passes.
                EXPECT_LE(std::stod(match[1].str()), ceiling + 0.1);
                // sox also reports on standard error. Its maximum is a linear amplitude, so the
                // ceiling is converted: -6 dB becomes 10^(-0.3), about 0.501. The small margin
                // covers the printed decimals.
                const auto stat = lirvo::testing::runProcess({"sox", path, "-n", "stat"});
                const std::regex maximum(R"(Maximum amplitude:\s*([0-9.]+))");
                ASSERT_TRUE(std::regex_search(stat.err, match, maximum)) << stat.err;
                EXPECT_LE(std::stod(match[1].str()), std::pow(10.0, 0.05 * ceiling) + 1e-6);
            }
}

// The window minimum keeps to the room it was given while limiting: nothing is allocated on the way.
TEST(LimiterTest, WindowMinimumKeepsItsRoomWhileLimitingMusic)
{
    LimiterDevice limiter;
    limiter.prepareToPlay(48000, 1024);
    setPlain(limiter, "gain", 12.0f);
    // The capacity is read after preparation and compared at the end; growth would mean that the
    // window had to take more memory while playing.
    const std::size_t capacity = limiter.getWindowCapacity();
    std::vector<std::vector<float>> channels(2, noiseAndBursts(10 * 48000, 48000.0, 4));
    // A slowly falling level makes every new sample need more gain than the last.
    for (std::size_t i = 0; i < channels[0].size(); ++i)
        channels[0][i] = channels[1][i] = 0.95f - 0.9f * static_cast<float>(i % 20000) / 20000.0f;
    std::vector<float> left(1024), right(1024);
    float* pointers[2] = {left.data(), right.data()};
    pelorin::AudioBuffer view(pointers, 2, 1024);
    pelorin::AudioEvents events;
    {
        lirvo::testing::RealTimeWatch watch;
        // Only whole blocks are played: 480000 samples make 468 blocks, and the last 768 samples
        // are left out. Each block is copied into buffers allocated before the watch began.
        for (std::size_t at = 0; at + 1024 <= channels[0].size(); at += 1024) {
            std::copy_n(channels[0].begin() + static_cast<std::ptrdiff_t>(at), 1024, left.begin());
            std::copy_n(channels[1].begin() + static_cast<std::ptrdiff_t>(at), 1024, right.begin());
            limiter.processBlock(view, events);
        }
        EXPECT_EQ(watch.allocations(), 0u);
    }
    EXPECT_EQ(limiter.getWindowCapacity(), capacity);
    // An unchanged capacity says little if the limiter was idle, so the test also requires that it
    // was still reducing by more than 1 dB at the end.
    EXPECT_LT(limiter.getGainReductionDb(), -1.0f);
}

// A single channel must work after a preparation that names no channel count. Sample 500 is beyond
// the 88-sample latency at 48000 Hz, so the constant 0.5 must already have come through unchanged.
TEST(LimiterTest, MonoBufferWritesOnlyChannelZero)
{
    LimiterDevice limiter;
    limiter.prepareToPlay(48000, 64);
    std::vector<std::vector<float>> mono(1, std::vector<float>(1000, 0.5f));
    run(limiter, mono);
    EXPECT_EQ(mono[0][500], 0.5f);
}

namespace {

// One recorded limiter run. The table fills these fields by position, so a new field belongs at
// the end with a default, as the last one has; reordering them would quietly change what the cases
// mean. The ceiling is in dB and the release in milliseconds.
struct LimiterCase {
    const char* name;
    double rate;
    std::size_t channels;
    std::size_t block;
    float gain, ceiling, release;
    int signal; // 0 noise and bursts, 1 pink noise with clicks, 2 sines with silent gaps, 3 with huge, infinite and NaN samples
    bool automate; // parameters moved at random before each block
    bool switchChannels = false; // three stereo blocks, then three mono ones, and so on
};

// The limiter's hash covers the output, the reduction after each block and the meter history.
std::uint64_t limiterOutputHash(const LimiterCase& c)
{
    LimiterDevice limiter;
    limiter.prepareToPlay(c.rate, static_cast<int>(c.block));
    setPlain(limiter, "gain", c.gain);
    setPlain(limiter, "ceiling", c.ceiling);
    setPlain(limiter, "release", c.release);
    const std::size_t n = static_cast<std::size_t>(3 * c.rate);
    std::vector<std::vector<float>> channels(c.channels, std::vector<float>(n));
    // This one generator makes the signal and is then handed on to the block player. One more or
    // one fewer draw in the signal code shifts every later draw.
    std::mt19937 random(11);
    std::normal_distribution<float> white(0.0f, 1.0f);
    const auto bursts = noiseAndBursts(n, c.rate, 3);
    float b0 = 0, b1 = 0, b2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        float l = 0.0f, r = 0.0f;
        const auto t = static_cast<double>(i) / c.rate;
        switch (c.signal) {
        case 0:
            l = 3.0f * bursts[i];
            r = -2.0f * bursts[(i + 100) % n] + 0.05f * white(random);
            break;
        case 1: {
            const float w = white(random);
            b0 = 0.99765f * b0 + w * 0.0990460f;
            b1 = 0.96300f * b1 + w * 0.2965164f;
            b2 = 0.57000f * b2 + w * 1.0526913f;
            l = 0.05f * (b0 + b1 + b2 + w * 0.1848f);
            r = -0.7f * l;
            if (i % 4800 == 100)
                l = 1.0f;
            break;
        }
        case 2:
            // Quarter-seconds alternate between tone and silence: t = 0.1 gives 0 and sounds, t =
            // 0.3 gives 1 and is silent. The limiter therefore meets six onsets and six gaps in
            // three seconds.
            if (static_cast<int>(t * 4) % 2 == 0) {
                l = static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * t));
                r = static_cast<float>(0.9 * std::sin(2 * std::numbers::pi * 11000.0 * t + 1.0));
            }
            break;
        default:
            // Both channels draw noise before any sample is replaced, so the special values do not
            // disturb the random sequence.
            l = 0.1f * white(random);
            r = 0.1f * white(random);
            if (i % 10007 == 5000)
                l = 1e30f;
            // The two periods differ and hit different channels: the left gets its huge value at
            // 5000, 15007 and so on, the right its infinity at 9000, 29011 and so on. The single
            // NaN comes halfway through, leaving 1.5 s in which its after-effects would reach the
            // hash.
            if (i % 20011 == 9000)
                r = std::numeric_limits<float>::infinity();
            if (i == n / 2)
                l = std::numeric_limits<float>::quiet_NaN();
            break;
        }
        channels[0][i] = l;
        if (c.channels > 1)
            channels[1][i] = r;
    }
    OutputHash hash;
    // The reduction is added after each block, so the hash depends on the block size even when the
    // audio does not: 144000 samples give 141 readings at 1024 and 144000 readings at one sample.
    tambrel::testing::hashBlocks(limiter, channels, c.block, c.automate, c.switchChannels, random, hash,
                                 [&] { hash.add(limiter.getGainReductionDb()); });
    // A short run has not filled every history slot, so only as many slots as have been written
    // are read, up to the history's size. They are hashed in slot order, not in order of time.
    const auto entries = static_cast<int>(std::min<std::uint64_t>(limiter.getHistoryCount(), LimiterDevice::kHistorySize));
    for (int slot = 0; slot < entries; ++slot) {
        hash.add(limiter.getInputPeak(slot));
        hash.add(limiter.getOutputPeak(slot));
    }
    return hash.value;
}

} // namespace

// The limiter's output, reduction and meters stay bit for bit what they were when these hashes were taken,
// across rates, channel counts, block sizes and settings, at every detector width the processor has.
TEST(LimiterTest, OutputBitsStayAsRecorded)
{
    // The first three cases differ only in block size, yet each has its own hash because of the
    // readings taken per block. The names appear in failure messages.
    const std::pair<LimiterCase, std::uint64_t> cases[] = {
        {{"stereo bursts", 48000, 2, 1024, 12, -1, 100, 0, false}, 4552072175517600844ull},
        {{"stereo bursts, single samples", 48000, 2, 1, 12, -1, 100, 0, false}, 15862266106121457842ull},
        {{"stereo bursts, 7", 48000, 2, 7, 12, -1, 100, 0, false}, 3118890910688650768ull},
        {{"mono bursts, 1023", 48000, 1, 1023, 12, -1, 100, 0, false}, 17732055677692075066ull},
        {{"pink and clicks 44.1k, fast release", 44100, 2, 512, 6, -0.3f, 1, 1, false}, 17297751780048998887ull},
        {{"pink and clicks 96k, slow release", 96000, 2, 1024, 24, -6, 1000, 1, false}, 5820289223266358710ull},
        {{"mono pink 96k, 64", 96000, 1, 64, 18, -12, 30, 1, false}, 4887299173993362291ull},
        {{"sines with gaps", 48000, 2, 256, 3, -1, 50, 2, false}, 16250103442484989760ull},
        {{"sines below the ceiling", 44100, 2, 1024, 0, 0, 100, 2, false}, 3652822846621447490ull},
        {{"huge, infinite and NaN samples", 48000, 2, 480, 12, -1, 100, 3, false}, 7877457839527971407ull},
        {{"automated, 7", 48000, 2, 7, 0, -1, 100, 0, true}, 2160716357724254719ull},
        {{"automated mono, 1024", 44100, 1, 1024, 0, -1, 100, 1, true}, 7460335414506003263ull},
        {{"8 kHz, short look-ahead", 8000, 2, 100, 12, -1, 20, 0, false}, 6245249578033419346ull},
        {{"192 kHz, long look-ahead", 192000, 2, 1024, 12, -3, 200, 1, false}, 3659342468433570746ull},
        {{"stereo and mono blocks in turn", 48000, 2, 300, 12, -1, 100, 0, false, true}, 7106863061320692482ull},
    };
    // Every width must give the same 15 hashes, so the width may change speed but not one bit of
    // the result. The width is set before each limiter is constructed.
    for (const int lanes : {16, 8, 4}) {
        LimiterDevice::allowDetectorLanes(lanes);
        for (const auto& [c, expected] : cases)
            EXPECT_EQ(limiterOutputHash(c), expected) << c.name << ", detector lanes " << lanes;
    }
    // The setting belongs to the class, so it would carry over to later limiter tests. The checks
    // above use EXPECT and not ASSERT, so a wrong hash does not skip this line.
    LimiterDevice::allowDetectorLanes(LimiterDevice::kGroup);
}

namespace {

struct GateRun {
    std::vector<float> gain; // output over input, per sample
};

// Plays the same level on both channels in blocks of 256 and returns the gain seen on the left.
// Output and input are divided at the same index, which is right only while the gate adds no
// delay.
GateRun runGate(GateDevice& gate, const std::vector<float>& level)
{
    std::vector<std::vector<float>> channels(2, level);
    run(gate, channels, 256);
    GateRun result;
    // Zero input would divide by zero, so its gain is entered as 0.
    for (std::size_t i = 0; i < level.size(); ++i)
        result.gain.push_back(level[i] == 0.0f ? 0.0f : channels[0][i] / level[i]);
    return result;
}

// Turns decibels into an amplitude factor: -20 gives 10^(-1) = 0.1 and 0 gives 1.
float db(float value)
{
    return std::pow(10.0f, 0.05f * value);
}

} // namespace

TEST(GateTest, HysteresisHoldAndFloorCountedInSamples)
{
    const double rate = 48000;
    // -41 dB keeps an open gate open but does not open a closed one.
    {
        GateDevice gate;
        gate.prepareToPlay(rate, 256);
        std::vector<float> level(48000, db(-41.0f));
        auto closed = runGate(gate, level);
        EXPECT_LT(closed.gain.back(), 1e-6f);
        // The first 100 samples, about 2 ms, are now loud enough to open a gate; the rest stays at
        // the level that just left one closed. A new gate is used so that only these samples can
        // have opened it.
        std::fill(level.begin(), level.begin() + 100, db(-30.0f));
        GateDevice reopened;
        reopened.prepareToPlay(rate, 256);
        auto open = runGate(reopened, level);
        EXPECT_NEAR(open.gain.back(), 1.0f, 1e-6f);
    }
    // A hold of h samples: the target stays 1 for h - 1 samples below the close level, then falls.
    for (const float holdMs : {0.0f, 10.0f}) {
        GateDevice gate;
        gate.prepareToPlay(rate, 256);
        // The attack of 0.05 ms is about 2.4 samples, so the gate is fully open long before the
        // drop at 10000. The release of 5 ms is 240 samples, short enough for its first step to
        // lie clearly below 1.
        setPlain(gate, "hold", holdMs);
        setPlain(gate, "attack", 0.05f);
        setPlain(gate, "release", 5.0f);
        std::vector<float> level(20000, db(-20.0f));
        std::fill(level.begin() + 10000, level.end(), db(-60.0f));
        const auto r = runGate(gate, level);
        // The hold is read back from the parameter so that the count uses the value it really
        // stored. 10 ms gives h = 480, so the gain is still 1 at sample 10478 and lower at 10479.
        // With h = 0 the clamp puts the fall at 10000, the first quiet sample.
        const int h = static_cast<int>(static_cast<double>(tambrel::testing::plainValue(*gate.getParameter("hold"))) * 0.001 * rate);
        const std::size_t falls = 10000 + static_cast<std::size_t>(std::max(h - 1, 0));
        EXPECT_NEAR(r.gain[falls - 1], 1.0f, 1e-5f) << holdMs;
        EXPECT_LT(r.gain[falls], 1.0f) << holdMs;
    }
    // Floors: -80 dB is silence, -20 dB a gain of 0.1.
    for (const auto& [floor, gain] : {std::pair{-80.0f, 0.0f}, std::pair{-20.0f, 0.1f}}) {
        GateDevice gate;
        gate.prepareToPlay(rate, 256);
        setPlain(gate, "floor", floor);
        std::vector<float> level(48000, db(-60.0f));
        const auto r = runGate(gate, level);
        EXPECT_NEAR(r.gain.back(), gain, 1e-5f) << floor;
    }
}

TEST(GateTest, AttackAndReleaseReach63PercentAtTheirTimeConstants)
{
    const double rate = 48000;
    GateDevice gate;
    gate.prepareToPlay(rate, 256);
    setPlain(gate, "attack", 10.0f);
    setPlain(gate, "release", 100.0f);
    setPlain(gate, "hold", 0.0f);
    std::vector<float> level(48000, db(-10.0f));
    std::fill(level.begin() + 24000, level.end(), db(-70.0f));
    const auto r = runGate(gate, level);
    // Counts the samples from a starting index until the gain reaches the target in the given
    // direction. It returns -1 if that never happens, which lies far outside the tolerance and so
    // fails the check.
    auto crossing = [&](std::size_t from, float target, bool rising) {
        for (std::size_t i = from; i < r.gain.size(); ++i)
            if (rising ? r.gain[i] >= target : r.gain[i] <= target)
                return static_cast<double>(i - from);
        return -1.0;
    };
    // One time constant covers 1 - 1/e, about 63 percent, of a rise and leaves 1/e, about 37
    // percent, of a fall. That means sample 480 for the 10 ms attack and, counted from the drop,
    // 4800 for the 100 ms release, each within one sample. The zero hold keeps any wait out of the
    // second count.
    EXPECT_NEAR(crossing(0, 1.0f - std::exp(-1.0f), true), 0.010 * rate, 1.0);
    EXPECT_NEAR(crossing(24000, std::exp(-1.0f), false), 0.100 * rate, 1.0);
}

TEST(GateTest, SidechainFromAHostDrivesTheDetector)
{
    GateDevice gate;
    const std::string xml = "<TambrelDevice sidechain=\"1\" sidechainTrack=\"2\"/>";
    // The saved state is built by hand: a four-character tag, the text length in four bytes in the
    // host's byte order, the XML, and a closing zero byte that the length does not include.
    std::string state = "VC2!";
    const auto length = static_cast<std::uint32_t>(xml.size());
    state.append(reinterpret_cast<const char*>(&length), 4);
    state += xml + '\0';
    gate.setStateInformation(state.data(), state.size());
    gate.prepareToPlay(48000, 512);
    ASSERT_EQ(gate.getSidechainTrack(), 2);

    std::vector<float> key(512, 0.5f);
    std::vector<float> left(512, 0.001f), right(512, 0.001f);
    float* pointers[2] = {left.data(), right.data()};
    pelorin::AudioBuffer view(pointers, 2, 512);
    pelorin::AudioEvents events;
    for (int b = 0; b < 20; ++b) {
        // Processing overwrites the buffer, so the input has to be refilled before each block.
        std::fill(left.begin(), left.end(), 0.001f);
        // The key is handed over again before every block and has one channel only. The gate reads
        // the test's own memory, so the vector must outlive the call to process.
        gate.setSidechainBuffers(key.data(), nullptr);
        gate.processBlock(view, events);
    }
    EXPECT_NEAR(left.back(), 0.001f, 1e-7f) << "the loud key keeps the quiet input open";
    // The roles are now swapped: the input is loud and the key is absent. A gate that listened to
    // its input would open here and would have closed in the loop above, so the two halves
    // together show which signal drives it. 200 blocks, about 2.1 s, leave time to close.
    for (int b = 0; b < 200; ++b) {
        std::fill(left.begin(), left.end(), 0.5f);
        gate.processBlock(view, events); // no key delivered: silence
    }
    EXPECT_LT(left.back(), 1e-6f);
}

TEST(DeEsserTest, SplitSumsFlatAndBandsMatchTheirSections)
{
    const double rate = 48000;
    constexpr std::size_t n = 8192;
    DeEsserDevice device;
    device.prepareToPlay(rate, 1024);
    // With a range of 0 the device may not reduce anything, so the impulse shows the band split
    // alone.
    setPlain(device, "range", 0.0f);
    std::vector<std::vector<float>> channels(2, std::vector<float>(n, 0.0f));
    channels[0][0] = channels[1][0] = 1.0f;
    run(device, channels);
    Fft fft(n);
    std::vector<float> bins(n + 2);
    fft.forwardReal(channels[0].data(), bins.data());
    // Bins are stored as real and imaginary pairs. A unit impulse has magnitude 1, or 0 dB, in
    // every bin, and the recombined bands must keep that even if they shift its phase. The first
    // and last bins are not checked.
    for (std::size_t k = 1; k < n / 2; ++k)
        ASSERT_NEAR(20.0 * std::log10(std::hypot(bins[2 * k], bins[2 * k + 1])), 0.0, 0.01) << k;
    EXPECT_EQ(device.getGainReductionDb(), 0.0f);
}

// The high band (heard with "Listen") and the low band (the split sum less the high band), measured with
// our transform, against numpy's transform of the same samples and scipy's response of the two sections.
TEST(DeEsserTest, BandResponsesEqualNumpyAndSosfreqz)
{
    const double rate = 48000;
    constexpr std::size_t n = 8192;
    auto impulseResponse = [&](bool listen) {
        DeEsserDevice device;
        device.prepareToPlay(rate, 1024);
        setPlain(device, "range", 0.0f);
        setPlain(device, "listen", listen ? 1.0f : 0.0f);
        std::vector<std::vector<float>> channels(1, std::vector<float>(n, 0.0f));
        channels[0][0] = 1.0f;
        run(device, channels);
        return channels[0];
    };
    const auto high = impulseResponse(true);
    const auto split = impulseResponse(false);
    // Both runs get the same impulse with reduction switched off, so subtracting the high band
    // from the sum leaves exactly what the low band contributed, up to float rounding.
    std::vector<float> low(n);
    for (std::size_t i = 0; i < n; ++i)
        low[i] = split[i] - high[i];
    const Biquad hp = Biquad::design(kHighPass, 5500.0, 0.0, 0.7071, rate);
    const Biquad lp = Biquad::design(kLowPass, 5500.0, 0.0, 0.7071, rate);
    // scipy expects b0, b1, b2, a0, a1, a2 for each section, with a0 equal to 1. These two rows
    // are 12 doubles, the 96 bytes the script cuts off before it reads the two float signals.
    const std::vector<double> sos = {hp.b0, hp.b1, hp.b2, 1, hp.a1, hp.a2, lp.b0, lp.b1, lp.b2, 1, lp.a1, lp.a2};
    // The script stacks each section twice because each band passes through its filter two times
    // in a row. Its frequency grid runs from 0 to half the sample rate inclusive, so point k
    // matches transform bin k.
    const auto result = lirvo::testing::runPython(
        "import sys, numpy as np, scipy.signal as ss\n"
        "raw = sys.stdin.buffer.read()\n"
        "c = np.frombuffer(raw[:96], dtype='<f8').reshape(2, 6)\n"
        "x = np.frombuffer(raw[96:], dtype='<f4').astype(np.float64).reshape(2, -1)\n"
        "out = []\n"
        "for i in range(2):\n"
        "    X = np.fft.rfft(x[i])\n"
        "    w, h = ss.sosfreqz(np.vstack([c[i], c[i]]), worN=np.pi * np.arange(len(X)) / (len(X) - 1))\n"
        "    out += [np.abs(X), np.abs(h)]\n"
        "sys.stdout.buffer.write(np.concatenate(out).astype('<f8').tobytes())\n",
        lirvo::testing::rawBytes(sos) + lirvo::testing::rawBytes(high) + lirvo::testing::rawBytes(low));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto reference = lirvo::testing::doublesFrom(result.out);
    constexpr std::size_t bins = n / 2 + 1;
    // The reply holds four runs of 4097 values: measured high, exact high, measured low, exact
    // low. The low band therefore starts at index 8194.
    ASSERT_EQ(reference.size(), 4 * bins);
    Fft fft(n);
    std::vector<float> spectrum(n + 2);
    for (int band = 0; band < 2; ++band) {
        fft.forwardReal(band == 0 ? high.data() : low.data(), spectrum.data());
        const double* measured = reference.data() + 2 * static_cast<std::size_t>(band) * bins;
        const double* exact = measured + bins;
        // The tolerance scales with the band's largest magnitude, since float rounding in a
        // transform follows the strongest bins and would swamp a relative check on the weak ones.
        const double peak = *std::max_element(measured, measured + bins);
        for (std::size_t k = 0; k < bins; ++k) {
            const double magnitude = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
            ASSERT_NEAR(magnitude, measured[k], 1e-5 * peak) << "band " << band << " bin " << k;
            // Deep in the stop band a tiny rounding error is many decibels, so only bins above -60
            // dB are compared this way. An exact response of zero gives minus infinity and is
            // skipped too.
            if (20.0 * std::log10(exact[k]) > -60.0) {
                ASSERT_NEAR(20.0 * std::log10(magnitude), 20.0 * std::log10(exact[k]), 0.001) << "band " << band << " bin " << k;
            }
        }
    }
}

TEST(DeEsserTest, ReductionSettlesAtThreeQuartersOfTheExcessUpToTheRange)
{
    const double rate = 48000;
    // Measures the level of the 9 kHz tone inside the high band, so the threshold can be set
    // relative to what the detector receives. The first half second is left out as settling time.
    // The tone repeats every 16 samples, so the largest sample is at most 0.17 dB below the wave's
    // crest.
    auto highBandLevelDb = [&] {
        DeEsserDevice probe;
        probe.prepareToPlay(rate, 1024);
        setPlain(probe, "listen", 1.0f);
        std::vector<std::vector<float>> channels(2, std::vector<float>(48000));
        for (std::size_t i = 0; i < channels[0].size(); ++i)
            channels[0][i] = channels[1][i] = 0.1f * static_cast<float>(std::sin(2 * std::numbers::pi * 9000.0 * static_cast<double>(i) / rate));
        run(probe, channels);
        float peak = 0.0f;
        for (std::size_t i = 24000; i < channels[0].size(); ++i)
            peak = std::max(peak, std::fabs(channels[0][i]));
        return 20.0f * std::log10(peak);
    };
    const float level = highBandLevelDb();
    // 8 dB over the threshold gives 0.75 * 8 = 6 dB of reduction. 40 dB over would give 30, but
    // the range, left at its default here, stops it at 10.
    for (const auto& [over, expected] : {std::pair{8.0f, -6.0f}, std::pair{40.0f, -10.0f}}) {
        DeEsserDevice device;
        device.prepareToPlay(rate, 1024);
        setPlain(device, "threshold", level - over);
        std::vector<std::vector<float>> channels(2, std::vector<float>(48000));
        for (std::size_t i = 0; i < channels[0].size(); ++i)
            channels[0][i] = channels[1][i] = 0.1f * static_cast<float>(std::sin(2 * std::numbers::pi * 9000.0 * static_cast<double>(i) / rate));
        run(device, channels);
        EXPECT_NEAR(device.getGainReductionDb(), expected, 0.15) << over;
    }
}

// Stereo runs both channels' bands side by side and the detector a piece at a time: with the same signal on
// both sides, each side comes out bit for bit as a mono run of it does, whatever the blocks.
TEST(DeEsserTest, StereoSidesEqualAMonoRunInAnyBlocks)
{
    const double rate = 48000;
    const std::vector<float> signal = noiseAndBursts(24000, rate, 3);
    for (const auto& [mode, listen] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}}) {
        SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(listen));
        const auto configured = [&](DeEsserDevice& device) {
            device.prepareToPlay(rate, 1024);
            setPlain(device, "threshold", -50.0f);
            setPlain(device, "mode", mode);
            setPlain(device, "listen", listen);
        };
        DeEsserDevice stereo, mono;
        configured(stereo);
        configured(mono);
        std::vector<std::vector<float>> both(2, signal), one(1, signal);
        // Blocks of 1000 against blocks of 7 make the comparison cover independence from block
        // size as well as from channel count.
        run(stereo, both, 1000);
        run(mono, one, 7);
        EXPECT_LT(stereo.getGainReductionDb(), -1.0f); // the detector reduces
        EXPECT_EQ(stereo.getGainReductionDb(), mono.getGainReductionDb());
        for (std::size_t i = 0; i < signal.size(); ++i) {
            ASSERT_EQ(both[0][i], one[0][i]) << i;
            ASSERT_EQ(both[1][i], one[0][i]) << i;
        }
    }
}

// Filters designed for a rate of zero would have no meaning, so preparation must replace the rate
// before it designs them. The finite output shows that the replacement reached the filters and not
// just the stored rate.
TEST(DeEsserTest, RateOfZeroIsTakenAs44100)
{
    DeEsserDevice device;
    device.prepareToPlay(0.0, 256);
    EXPECT_EQ(device.currentSampleRate, 44100.0);
    std::vector<std::vector<float>> channels(2, std::vector<float>(1000, 0.25f));
    run(device, channels);
    EXPECT_EQ(device.getCrossoverFrequency(), 5500.0f);
    for (const float v : channels[0])
        ASSERT_TRUE(std::isfinite(v));
}

TEST(DenoiserTest, DryPathIsTheInputDelayedByTheFrame)
{
    // Each pair gives the value of the latency parameter and the delay in samples it must produce.
    for (const auto& [latency, delay] : {std::pair{0.0f, 2048u}, std::pair{1.0f, 256u}}) {
        for (const float mix : {0.0f, 1.0f}) {
            DenoiserDevice device;
            setPlain(device, "latency", latency);
            setPlain(device, "mix", mix);
            // At full mix the signal goes through the transform and back, so reduction is turned
            // off and the result is only close to the input. At zero mix the samples skip that
            // path and must match exactly.
            if (mix == 1.0f)
                setPlain(device, "reduction", 0.0f);
            device.prepareToPlay(48000, 1024);
            EXPECT_EQ(device.getLatency(), static_cast<int>(delay));
            std::mt19937 random(9);
            std::uniform_real_distribution<float> u(-0.5f, 0.5f);
            std::vector<std::vector<float>> channels(2, std::vector<float>(24000));
            for (auto& c : channels)
                for (auto& v : c)
                    v = u(random);
            const auto input = channels;
            run(device, channels, 1000);
            for (std::size_t i = delay; i < input[0].size(); ++i) {
                if (mix == 0.0f)
                    ASSERT_EQ(channels[1][i], input[1][i - delay]) << i;
                else
                    ASSERT_NEAR(channels[1][i], input[1][i - delay], 1e-5f) << i;
            }
        }
    }
}

TEST(DenoiserTest, ChannelsBeyondTheSecondAreLeftAlone)
{
    DenoiserDevice device;
    device.prepareToPlay(48000, 512);
    // All four channels start with the same signal. Channels 2 and 3 must come out neither
    // processed nor delayed, and the change in channel 1 shows that the device was really working.
    std::vector<std::vector<float>> channels(4, noiseAndBursts(8192, 48000.0, 2));
    const auto input = channels;
    run(device, channels, 512);
    EXPECT_EQ(channels[2], input[2]);
    EXPECT_EQ(channels[3], input[3]);
    EXPECT_NE(channels[1], input[1]);

    DenoiserDevice mono;
    mono.prepareToPlay(48000, 512);
    std::vector<std::vector<float>> one(1, input[0]);
    run(mono, one, 512);
    EXPECT_EQ(one[0], channels[0]) << "one channel is processed as channel 0 of a pair";
}

TEST(DenoiserTest, ListeningToNoiseGivesWhatTheGainsAndNotchesTook)
{
    const double rate = 48000;
    std::vector<float> x = noiseAndBursts(48000, rate, 3);
    // A 60 Hz hum is mixed in so that the notches have something to take out besides the broadband
    // noise.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += 0.1f * static_cast<float>(std::sin(2 * std::numbers::pi * 60.0 * static_cast<double>(i) / rate));
    auto runWith = [&](float listen) {
        DenoiserDevice device;
        setPlain(device, "hum", 2.0f);
        setPlain(device, "listen", listen);
        device.prepareToPlay(rate, 1024);
        std::vector<std::vector<float>> channels(2, x);
        run(device, channels);
        return channels[0];
    };
    const auto output = runWith(0.0f);
    const auto noise = runWith(1.0f);
    // Output plus removed noise gives back the delayed input, apart from the gain smoothing's overlap.
    std::vector<float> sum(x.size()), delayed(x.size(), 0.0f);
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum[i] = output[i] + noise[i];
        // The first 2048 output samples have no matching input yet, so the reference stays zero
        // there.
        if (i >= 2048)
            delayed[i] = x[i - 2048];
    }
    std::vector<float> error(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        error[i] = sum[i] - delayed[i];
    // Only the second half is measured, after the device has settled. An error below 5 percent of
    // the signal is about 26 dB down.
    EXPECT_LT(rms(error, 24000, 48000), 0.05 * rms(delayed, 24000, 48000));
    // The sum would also be right if nothing had been removed at all. The hum alone has an RMS of
    // 0.1 / √2, about 0.071, so removing it is enough to exceed 0.05.
    EXPECT_GT(rms(noise, 24000, 48000), 0.05);
}

TEST(DenoiserTest, NotchesRemoveHumHarmonicsAndSpareTheRest)
{
    const double rate = 48000;
    // Returns how much of a steady tone survives, in dB against the RMS of a 0.5 sine, 0.354.
    // Reduction is off, so only the notches can change the level. The first second and the
    // 2048-sample delay are skipped to leave out the notches' ringing at the start.
    auto levelAfter = [&](double frequency) {
        DenoiserDevice device;
        setPlain(device, "reduction", 0.0f);
        setPlain(device, "hum", 2.0f);
        setPlain(device, "humHarmonics", 8.0f);
        device.prepareToPlay(rate, 1024);
        std::vector<std::vector<float>> channels(1, std::vector<float>(96000));
        for (std::size_t i = 0; i < channels[0].size(); ++i)
            channels[0][i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
        run(device, channels);
        return 20.0 * std::log10(rms(channels[0], 48000 + 2048, 96000) / (0.5 / std::sqrt(2.0)));
    };
    // 120 Hz is the second harmonic of 60 Hz; 90 Hz lies midway between two notches and must come
    // through almost unchanged.
    EXPECT_LT(levelAfter(120.0), -60.0);
    EXPECT_NEAR(levelAfter(90.0), 0.0, 0.1);

    DenoiserDevice device;
    setPlain(device, "hum", 2.0f);
    setPlain(device, "humHarmonics", 8.0f);
    device.prepareToPlay(44100, 512);
    EXPECT_EQ(device.getHumFilterCount(), 8);
    // The change is made on a prepared device and is checked after one block of processing,
    // without a second preparation.
    setPlain(device, "hum", 0.0f);
    std::vector<std::vector<float>> channels(2, std::vector<float>(512));
    run(device, channels);
    EXPECT_EQ(device.getHumFilterCount(), 0);
}

TEST(DenoiserTest, GapsFallAndBurstsStay)
{
    const double rate = 48000;
    const std::size_t n = static_cast<std::size_t>(3 * rate);
    std::mt19937 random(21);
    std::normal_distribution<float> white(0.0f, 0.01f); // -40 dBFS
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Bursts take the first 4800 of every 24000 samples: 0.1 s of tone in each half second,
        // about 28 dB above the noise, which never stops.
        const bool burst = i % 24000 < 4800;
        x[i] = white(random) + (burst ? 0.2512f * std::sqrt(2.0f) * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate)) : 0.0f);
    }
    for (const float latency : {0.0f, 1.0f}) {
        DenoiserDevice device;
        setPlain(device, "latency", latency);
        device.prepareToPlay(rate, 1024);
        const std::size_t delay = static_cast<std::size_t>(device.getLatency());
        std::vector<std::vector<float>> channels(2, x);
        run(device, channels);
        // Measuring starts at 1.5 s, after the noise estimate has had three periods to settle, and
        // covers the periods at 72000, 96000 and 120000. Output windows are moved by the latency
        // so that they hold the same audio as the input windows.
        for (std::size_t start = 72000; start + 24000 <= n; start += 24000) {
            // The gap window opens 4800 samples after the burst ends, clear of its tail; the burst
            // window stays 500 samples away from both edges. A fall of 10 dB means that the gap's
            // RMS drops from about 0.01 to 0.0032 or less.
            const double gapIn = rms(x, start + 9600, start + 19200);
            const double gapOut = rms(channels[0], start + 9600 + delay, start + 19200 + delay);
            EXPECT_LE(20 * std::log10(gapOut / gapIn), -10.0) << "latency " << latency << " at " << start;
            const double burstIn = rms(x, start + 500, start + 4300);
            const double burstOut = rms(channels[0], start + 500 + delay, start + 4300 + delay);
            EXPECT_NEAR(20 * std::log10(burstOut / burstIn), 0.0, 1.0) << "latency " << latency << " at " << start;
        }
    }
}

TEST(DenoiserTest, LearningCountsFramesAndTheProfileServesLive)
{
    const double rate = 48000;
    std::mt19937 random(8);
    std::normal_distribution<float> white(0.0f, 0.01f);
    // Both targets amount to about two seconds: 187 frames of 512 samples are 95744 samples, and
    // 1500 frames of 64 are 96000.
    for (const auto& [latency, frames] : {std::pair{0.0f, 187}, std::pair{1.0f, 1500}}) {
        DenoiserDevice device;
        setPlain(device, "latency", latency);
        device.prepareToPlay(rate, 64);
        device.requestLearn();
        std::vector<std::vector<float>> channels(2, std::vector<float>(64));
        int blocks = 0;
        const int hop = latency == 0.0f ? 512 : 64;
        // Blocks of 64 let the end of learning be seen to within one block. The upper limit stops
        // the loop if a profile never arrives.
        while (!device.hasProfile() && blocks < 100000) {
            for (auto& c : channels)
                for (auto& v : c)
                    v = white(random);
            run(device, channels, 64);
            ++blocks;
        }
        EXPECT_EQ(device.getLearnTarget(), frames);
        // 187 frames take 1496 blocks: 1496 * 64 / 512 = 187. Integer division would still accept
        // up to seven further blocks there, whereas at a hop of 64 the count must be exact.
        EXPECT_EQ(blocks * 64 / hop, frames);
    }

    // Learned in "Studio", used in "Live".
    DenoiserDevice device;
    device.prepareToPlay(rate, 1024);
    device.requestLearn();
    // Three seconds are more than the two that learning needs, so the profile is complete when
    // this run ends.
    std::vector<std::vector<float>> noise(2, std::vector<float>(3 * 48000));
    for (auto& c : noise)
        for (auto& v : c)
            v = white(random);
    auto learning = noise;
    run(device, learning);
    ASSERT_TRUE(device.hasProfile());
    // The latency changes without a new preparation or a new learning pass, so the profile has to
    // remain usable at the other frame size.
    setPlain(device, "latency", 1.0f);
    setPlain(device, "mode", 1.0f);
    auto live = noise;
    run(device, live);
    // The first second is left out so that the switch can settle. The noise is steady, so the two
    // levels can be compared without shifting for the delay.
    EXPECT_LT(20 * std::log10(rms(live[0], 48000, live[0].size()) / rms(noise[0], 48000, noise[0].size())), -10.0);
}
