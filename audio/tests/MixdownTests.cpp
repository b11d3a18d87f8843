/*
 * Mixes ranges of small projects down to WAV files and has them judged by other programs: soxi,
 * ffprobe, ffmpeg and Python with soundfile. The fixture owns the project and a scratch folder;
 * its helper hands the media lookup and the project's sequences to mixdownToWav, where an empty
 * string means success and other text names the failure. The tests cover length and format, sample
 * accuracy, block joins, loudness under a peak ceiling, progress, cancelling and empty ranges.
 */
#include "audio/Mixdown.h"

#include "audio/tests/MixFixtures.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

using lirvo::Sequence;
using lirvo::testing::MixProject;
using lirvo::testing::ScratchFolder;
using lirvo::testing::numbersIn;
using lirvo::testing::runProcess;
using lirvo::testing::runPython;
namespace mix = lirvo::mix;

struct MixdownTest : ::testing::Test {
    MixProject project;
    ScratchFolder folder;

    // Looks media up at call time through this, so a later change to project.media is seen, and
    // the function must not outlive the fixture. An unknown id gives null instead of adding an
    // entry.
    mix::AudioLookup lookup()
    {
        return [this](std::int32_t m) -> std::shared_ptr<const lirvo::AudioData> {
            const auto found = project.media.find(m);
            return found != project.media.end() ? found->second : nullptr;
        };
    }
    // One track playing noise from the start for `seconds`.
    Sequence& noiseSequence(double fps, std::int32_t rate, double seconds, double sourceRate, float scale = 1.0f)
    {
        // One second more than asked for, so the source does not run out where the clip is rounded
        // up to whole frames: 11 s at 23.976 fps is 263.7 frames and becomes 264.
        auto noise = lirvo::testing::noiseAudio(static_cast<std::uint64_t>(sourceRate * (seconds + 1)), sourceRate);
        for (auto& v : noise->left)
            v *= scale;
        for (auto& v : noise->right)
            v *= scale;
        project.media[1] = noise;
        Sequence& s = project.sequence(1, 1, fps);
        s.audioRate = rate;
        MixProject::audioClip(s.audio[0], 1, 0, static_cast<std::int64_t>(std::ceil(seconds * fps)));
        return s;
    }
    std::string mixdown(const Sequence& s, std::int64_t first, std::int64_t end, const std::string& target,
                        const std::atomic<bool>* cancel = nullptr, const std::function<void(double)>& progress = {},
                        double lufs = 0.0, double ceiling = -1.0)
    {
        const auto audio = lookup();
        // The default loudness of 0.0 asks for no normalising: the bit-for-bit test relies on the
        // samples staying as they are.
        return mix::mixdownToWav(s, audio, first, end, target, &project.sequences, cancel, progress, lufs, ceiling);
    }
};

std::string soxi(const std::string& flag, const std::string& path)
{
    auto r = runProcess({"soxi", flag, path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The trailing line break has to go, because callers compare the text with plain numbers such
    // as "24".
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ' '))
        r.out.pop_back();
    return r.out;
}

TEST_F(MixdownTest, FileHoldsTheRangeAt24BitStereoAtTheSequenceRate)
{
    struct Case {
        double fps;
        std::int32_t rate;
        std::int64_t first, end;
    };
    const Case cases[] = {
        {24000.0 / 1001.0, 48000, 7, 250},  {24000.0 / 1001.0, 44100, 0, 97},  {25.0, 48000, 13, 101},
        {25.0, 44100, 1, 26},                {30000.0 / 1001.0, 48000, 3, 301}, {30000.0 / 1001.0, 44100, 11, 12},
        {60.0, 48000, 59, 181},              {60.0, 44100, 1, 2},               {25.0, 48000, 40, 40},
    };
    for (const Case& c : cases) {
        project = {};
        const Sequence& s = noiseSequence(c.fps, c.rate, 11.0, c.rate, 0.5f);
        const std::string path = folder.file("mix.wav").getPath();
        ASSERT_EQ(mixdown(s, c.first, c.end, path), "");
        // The length is rounded once from the range's two times, not summed from rounded frames.
        // Frame 11 to 12 at 29.97 fps and 44100 Hz is 1471.47 samples, so 1471.
        const auto expected = std::llround(c.rate * (double(c.end) / c.fps - double(c.first) / c.fps));
        SCOPED_TRACE(testing::Message() << c.fps << " fps " << c.rate << " Hz " << c.first << ".." << c.end);
        EXPECT_EQ(soxi("-b", path), "24");
        EXPECT_EQ(soxi("-c", path), "2");
        EXPECT_EQ(soxi("-r", path), std::to_string(c.rate));
        EXPECT_EQ(soxi("-s", path), std::to_string(expected));
        const auto probe = runProcess({"ffprobe", "-v", "error", "-select_streams", "a:0", "-count_packets", "-show_entries",
                                       "stream=channels,sample_rate,bits_per_raw_sample,bits_per_sample,duration_ts",
                                       "-of", "default=nw=1", path});
        EXPECT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_NE(probe.out.find("sample_rate=" + std::to_string(c.rate)), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("channels=2"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("bits_per_sample=24"), std::string::npos) << probe.out;
        EXPECT_EQ(mix::mixdownSampleCount(s, c.first, c.end), expected);
    }
}

// Noise at whole-sample positions with no gain change is the source itself, rounded to 24 bits.
TEST_F(MixdownTest, SamplesAtWholePositionsEqualTheSourceBitForBit)
{
    const Sequence& s = noiseSequence(25.0, 48000, 3.0, 48000.0);
    const std::string path = folder.file("mix.wav").getPath();
    ASSERT_EQ(mixdown(s, 10, 70, path), "");
    const auto& noise = *project.media[1];
    // The source arrives on stdin as the left channel, then the right, hence the two rows.
    // soundfile puts 24-bit samples in the upper bits of an int32, hence the shift by 8. Frame 10
    // at 25 fps starts at sample 19,200, a whole number, so no interpolation blurs the comparison.
    const std::string script = R"(
import sys, numpy as np, soundfile as sf
raw = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).reshape(2, -1)
got, rate = sf.read(sys.argv[1] if len(sys.argv) > 1 else ')" + path + R"(', dtype='int32')
got = got >> 8
first = round(48000 * 10 / 25)
ref = np.clip(np.rint(raw[:, first:first + got.shape[0]].astype(np.float64) * 2**23), -2**23, 2**23 - 1).T
d = np.abs(got - ref).max(axis=1); print(got.shape[0], int(d.max()), file=sys.stdout); print(np.nonzero(d)[0][:20], d[np.nonzero(d)[0][:20]], file=sys.stderr)
)";
    std::string bytes = lirvo::testing::rawBytes(noise.left) + lirvo::testing::rawBytes(noise.right);
    const auto r = runPython(script, bytes);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto numbers = numbersIn(r.out);
    ASSERT_EQ(numbers.size(), 2u) << r.out;
    EXPECT_EQ(numbers[0], 48000 * 60 / 25);
    EXPECT_EQ(numbers[1], 0) << "largest difference in LSB" << r.err;
}

// Blocks must join seamlessly: the file equals one render of the whole range, through resampling,
// fades and keyframed volume.
TEST_F(MixdownTest, BlockedMixdownEqualsOneRenderOfTheRange)
{
    // Resampling, a fade and a moving volume all depend on the exact time, so a block that started
    // slightly off would differ from the single render.
    Sequence& s = noiseSequence(30000.0 / 1001.0, 48000, 4.0, 44100.0);
    lirvo::Clip& clip = s.audio[0].clips[0];
    clip.effects.push_back(lirvo::testing::effectWith(lirvo::EffectType::volume, {-6.0}));
    clip.effects.back().params[0].keys = {{0, -20.0}, {90, 0.0}};
    clip.tin.type = lirvo::TransitionType::crossDissolve;
    clip.tin.dur = 20;
    const std::int64_t first = 5, end = 110;
    const std::string path = folder.file("mix.wav").getPath();
    ASSERT_EQ(mixdown(s, first, end, path), "");

    auto snap = project.build(1, 48000);
    snap->offline = true;
    const auto total = static_cast<int>(mix::mixdownSampleCount(s, first, end));
    // The whole range in one call: 105 frames of 1601.6 samples make 168,168.
    auto whole = lirvo::testing::render(*snap, double(first) / s.fps, 1.0, total, 48000);
    // Full scale needs the second clip: 1.0 times 2^23 is one more than a 24-bit sample can hold.
    const std::string script = R"(
import sys, numpy as np, soundfile as sf
raw = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).reshape(2, -1)
got, rate = sf.read(')" + path + R"(', dtype='int32')
ref = np.clip(np.rint(np.clip(raw.astype(np.float64), -1, 1) * 2**23), -2**23, 2**23 - 1).T
print(got.shape[0], int(np.abs((got >> 8) - ref).max()), float(np.abs(ref).max()))
)";
    const auto r = runPython(script, lirvo::testing::rawBytes(whole.left) + lirvo::testing::rawBytes(whole.right));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto numbers = numbersIn(r.out);
    ASSERT_EQ(numbers.size(), 3u) << r.out;
    EXPECT_EQ(numbers[0], total);
    EXPECT_LE(numbers[1], 1) << "largest difference in LSB";
    EXPECT_GT(numbers[2], 1000) << "the mix must not be silent";
}

TEST(LoudnessGain, RaisesOrLowersToTheTargetButNeverPastTheCeiling)
{
    struct Case {
        double integrated, truePeak, target, ceiling, expectedDb;
    };
    // The gain is the smaller of target minus loudness and ceiling minus peak. First case: -16 +
    // 20 = 4 and -1 + 4 = 3, so 3. Last case: 16 against -0.5, so -0.5.
    const Case cases[] = {
        {-20.0, -4.0, -16.0, -1.0, 3.0},   // the ceiling binds: +3, not +4
        {-20.0, -10.0, -16.0, -1.0, 4.0},  // room enough: the full +4
        {-10.0, -2.0, -23.0, -1.0, -13.0}, // lowered
        {-30.0, -0.5, -14.0, -1.0, -0.5},  // a peak already above the ceiling is brought down to it
    };
    for (const Case& c : cases) {
        lirvo::dsp::LoudnessResult measured;
        measured.integrated = c.integrated;
        measured.truePeak = c.truePeak;
        EXPECT_NEAR(20.0 * std::log10(mix::loudnessGain(measured, c.target, c.ceiling)), c.expectedDb, 1e-5)
            << c.integrated << " " << c.truePeak;
    }
    // Without a rule of its own, silence would ask for -16 + 70 = 54 dB of gain.
    lirvo::dsp::LoudnessResult silent; // -70: nothing passed the gates
    EXPECT_EQ(mix::loudnessGain(silent, -16.0, -1.0), 1.0f);
}

// ffmpeg's own meter and a 16x oversampled peak judge the normalised file.
TEST_F(MixdownTest, NormalisedFileMeetsItsTargetUnderTheCeiling)
{
    struct Case {
        double target;
        bool ceilingBinds;
    };
    for (const Case c : {Case{-23.0, false}, Case{-16.0, false}, Case{-3.0, true}}) {
        project = {};
        const Sequence& s = noiseSequence(25.0, 48000, 6.0, 48000.0, 0.3f);
        // Low-passed, as programme material is: white noise's inter-sample peaks are beyond what a 4x
        // oversampled meter is meant to read.
        for (auto* channel : {&project.media[1]->left, &project.media[1]->right}) {
            auto& x = *channel;
            // Runs downwards because the filter works in place: x[i - 1] to x[i - 7] must still be
            // unfiltered when x[i] is made. Upwards, results would feed back into later samples.
            // Stopping at 8 keeps the indices in range.
            for (std::size_t i = x.size() - 1; i >= 8; --i)
                x[i] = (x[i] + x[i - 1] + x[i - 2] + x[i - 3] + x[i - 4] + x[i - 5] + x[i - 6] + x[i - 7]) / 4.0f;
        }
        const std::string path = folder.file("loud.wav").getPath();
        ASSERT_EQ(mixdown(s, 0, 150, path, nullptr, {}, c.target, -1.0), "");
        const auto r = runProcess({"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af", "ebur128=peak=true", "-f", "null", "-"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The meter also prints running values with I: in them; the summary comes last, hence the
        // search from the end. stod skips the spaces and stops before the unit.
        const auto at = r.err.rfind("I:");
        ASSERT_NE(at, std::string::npos) << r.err;
        const double measured = std::stod(r.err.substr(at + 2));
        const std::string script = R"(
import numpy as np, soundfile as sf, scipy.signal as ss
x, rate = sf.read(')" + path + R"(')
print(20 * np.log10(np.abs(ss.resample_poly(x, 16, 1, axis=0)).max()))
)";
        const auto peak = runPython(script);
        ASSERT_EQ(peak.exitCode, 0) << peak.err;
        const auto truePeak = numbersIn(peak.out).at(0);
        SCOPED_TRACE(c.target);
        // At a target of -3 the ceiling holds the gain back, so the file must stay clearly quieter
        // than asked; otherwise the target is met within 0.1.
        if (c.ceilingBinds)
            EXPECT_LT(measured, c.target - 0.5);
        else
            EXPECT_NEAR(measured, c.target, 0.1);
        // The 16-fold peak can find slightly more than the mixdown's own measurement, so 0.2 dB
        // over the ceiling is allowed.
        EXPECT_LE(truePeak, -1.0 + 0.2);
    }
}

TEST_F(MixdownTest, SilentMixWithATargetIsWrittenAtGainOne)
{
    Sequence& s = project.sequence(1, 1, 25.0);
    const std::string path = folder.file("silent.wav").getPath();
    // The sequence has no clips, so no gain could reach the target; the file must still hold 50 /
    // 25 = 2 s, 96,000 samples, of exact zeros.
    ASSERT_EQ(mixdown(s, 0, 50, path, nullptr, {}, -16.0, -1.0), "");
    EXPECT_EQ(soxi("-s", path), "96000");
    const auto r = runPython("import soundfile as sf, numpy as np\nx, r = sf.read('" + path + "')\nprint(np.abs(x).max())");
    EXPECT_EQ(numbersIn(r.out).at(0), 0.0);
}

TEST_F(MixdownTest, ProgressRisesBelowOneBlockByBlock)
{
    const Sequence& s = noiseSequence(25.0, 48000, 2.0, 48000.0);
    std::vector<double> reports;
    ASSERT_EQ(mixdown(s, 0, 50, folder.file("p.wav").getPath(), nullptr, [&](double x) { reports.push_back(x); }), "");
    // 96,000 / 4,096 is 23.4, so the 24th block is a short one. A report comes before its block is
    // counted: the first is 0, the last 94,208 / 96,000 = 0.981. The value 1 is not reported, so
    // the end shows in the return value.
    ASSERT_EQ(reports.size(), 24u); // 96,000 samples in blocks of 4,096
    EXPECT_EQ(reports.front(), 0.0);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_DOUBLE_EQ(reports.back(), 23.0 * 4096 / 96000);
}

// Whatever ends a mixdown early, a file at the target stays as it was and nothing is left beside it.
TEST_F(MixdownTest, FailedOrCancelledMixdownKeepsTheOldFileAndLeavesNothing)
{
    const Sequence& s = noiseSequence(25.0, 48000, 4.0, 48000.0);
    const std::string old = "RIFF old bytes the user wants to keep";
    const std::string path = folder.write("keep.wav", old).getPath();

    std::atomic<bool> cancel{false};
    // The callback sets the flag at the first report, so the mixdown is stopped when it has
    // already begun.
    EXPECT_EQ(mixdown(s, 0, 100, path, &cancel, [&](double) { cancel = true; }), "cancelled");
    EXPECT_EQ(lirvo::testing::readText(pelorin::File(path)), old);

    cancel = true; // before anything is measured
    EXPECT_EQ(mixdown(s, 0, 100, path, &cancel, {}, -16.0, -1.0), "cancelled");
    cancel = true; // an empty range renders no block: the flag still counts
    EXPECT_EQ(mixdown(s, 10, 10, path, &cancel), "cancelled");
    EXPECT_EQ(lirvo::testing::readText(pelorin::File(path)), old);

    // Cancelled after the loudness pass, before the first block: the second snapshot build sets it.
    cancel = false;
    int builds = 0;
    // The sequence has one clip, so the lookup runs once per snapshot build and its second call
    // falls in the build after the loudness pass.
    const mix::AudioLookup counting = [&](std::int32_t m) -> std::shared_ptr<const lirvo::AudioData> {
        if (++builds == 2)
            cancel = true;
        return project.media.at(m);
    };
    EXPECT_EQ(mix::mixdownToWav(s, counting, 0, 100, path, &project.sequences, &cancel, {}, -16.0, -1.0), "cancelled");
    EXPECT_EQ(builds, 2);

    // rfind with position 0 tests for a prefix; the rest of the text may vary. An unknown file
    // ending and a missing folder both fail this way, and neither may leave anything in the
    // folder.
    EXPECT_EQ(mixdown(s, 0, 100, folder.file("no-format.xyz").getPath()).rfind("Could not write WAV: ", 0), 0u);
    EXPECT_EQ(mixdown(s, 0, 100, folder.file("missing/out.wav").getPath()).rfind("Could not write WAV: ", 0), 0u);
    EXPECT_EQ(lirvo::testing::readText(pelorin::File(path)), old);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"keep.wav"});

    ASSERT_EQ(mixdown(s, 0, 100, path), "");
    EXPECT_EQ(soxi("-s", path), "192000");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"keep.wav"});
}

TEST_F(MixdownTest, EmptyRangeGivesAValidFileOfNoSamples)
{
    const Sequence& s = noiseSequence(25.0, 48000, 1.0, 48000.0);
    const std::string path = folder.file("empty.wav").getPath();
    ASSERT_EQ(mixdown(s, 30, 30, path), "");
    EXPECT_EQ(soxi("-s", path), "0");
    EXPECT_EQ(soxi("-b", path), "24");
    ASSERT_EQ(mixdown(s, 30, 10, path), ""); // reversed: empty too
    EXPECT_EQ(soxi("-s", path), "0");
}

TEST_F(MixdownTest, LoudnessPassStopsAtTheCancelFlag)
{
    const Sequence& s = noiseSequence(25.0, 48000, 3.0, 48000.0, 0.3f);
    const auto audio = lookup();
    const auto full = mix::measureMixLoudness(s, audio, 0, 75, &project.sequences, nullptr);
    EXPECT_GT(full.integrated, -30.0);
    std::atomic<bool> cancel{true};
    // A stopped measurement returns the same -70 as silence; a caller has to look at the flag to
    // tell them apart.
    const auto stopped = mix::measureMixLoudness(s, audio, 0, 75, &project.sequences, &cancel);
    EXPECT_EQ(stopped.integrated, -70.0);
}

} // namespace
