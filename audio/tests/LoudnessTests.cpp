/*
 * Checks the loudness meter's filters, integrated loudness and peaks against published
 * coefficients, ffmpeg, a SciPy resampler and values worked out by hand. Signals are computed by
 * sine() or made by command-line tools through fromTool(), held as a Stereo and measured by
 * measure(). The outside judge gets the very same samples, so a generated signal need not be
 * identical from run to run. A failed tool shows up as an empty signal or a NAN reading, which
 * makes the calling test fail.
 */
#include "audio/LoudnessMeter.h"

#include "testsupport/Process.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using lirvo::dsp::LoudnessMeter;
using lirvo::dsp::LoudnessResult;
using lirvo::dsp::measureLoudness;

namespace {

// Both channels must have the same length, since measure() and interleaved() take the count from
// the left one.
struct Stereo {
    std::vector<float> left, right;
    double rate = 48000;
};

LoudnessResult measure(const Stereo& s)
{
    return measureLoudness(s.left.data(), s.right.data(), static_cast<std::int64_t>(s.left.size()), s.rate);
}

std::string number(double v)
{
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// `fadeIn` seconds of raised-cosine onset keep the interpolator's ringing on a sudden start out of the peak.
Stereo sine(double rate, double seconds, double hz, double amplitudeDb, bool rightToo = true, double phase = 0,
            double fadeIn = 0)
{
    // An amplitude of -INFINITY dB gives a factor of 0 and so digital silence. With fadeIn 0 the
    // test t < fadeIn never holds, which also avoids dividing by zero. Halfway through a fade the
    // onset is 0.5.
    Stereo s;
    s.rate = rate;
    const auto n = static_cast<std::size_t>(rate * seconds);
    const double a = std::pow(10.0, amplitudeDb / 20);
    s.left.resize(n);
    s.right.assign(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double onset = t < fadeIn ? 0.5 - 0.5 * std::cos(M_PI * t / fadeIn) : 1.0;
        s.left[i] = static_cast<float>(onset * a * std::sin(2 * M_PI * hz * t + phase));
        if (rightToo)
            s.right[i] = s.left[i];
    }
    return s;
}

std::string interleaved(const Stereo& s)
{
    std::string bytes;
    bytes.reserve(s.left.size() * 8);
    for (std::size_t i = 0; i < s.left.size(); ++i) {
        lirvo::testing::appendRaw(bytes, s.left[i]);
        lirvo::testing::appendRaw(bytes, s.right[i]);
    }
    return bytes;
}

// ffmpeg's last integrated reading of the same samples.
double ffmpegIntegrated(const Stereo& s)
{
    lirvo::testing::ScratchFolder folder;
    const auto file = folder.write("in.f32", interleaved(s));
    const auto result = lirvo::testing::runProcess(
        {"ffmpeg", "-hide_banner", "-nostats", "-f", "f32le", "-ar", number(s.rate), "-ac", "2", "-i", file.getPath(),
         "-af", "ebur128=metadata=1:peak=true,ametadata=print:key=lavfi.r128.I:file=-", "-f", "null", "-"});
    // The filter prints a running value as it goes, so the last one covers the most audio. NAN is
    // returned if there is none, and EXPECT_NEAR fails on NAN. The 13 below is the length of the
    // searched text.
    const auto at = result.out.rfind("lavfi.r128.I=");
    if (at == std::string::npos)
        return NAN;
    double value = NAN;
    const char* begin = result.out.data() + at + 13;
    std::from_chars(begin, result.out.data() + result.out.size(), value);
    return value;
}

// A sound file made by a command line ("{}" is the output path), read as stereo floats (mono on both).
Stereo fromTool(const std::string& command)
{
    lirvo::testing::ScratchFolder folder;
    const std::string path = (folder.path() / "made.wav").string();
    // Every \"{}\" is replaced, so a command can also name side files: {}.a.wav becomes
    // made.wav.a.wav in the same scratch folder.
    std::string line = command;
    for (std::size_t at; (at = line.find("{}")) != std::string::npos;)
        line.replace(at, 2, path);
    Stereo s;
    if (lirvo::testing::runProcess({"sh", "-c", line}).exitCode != 0)
        return s;
    const auto result = lirvo::testing::runPython(R"(
import sys, numpy as np, soundfile as sf
x, rate = sf.read(sys.argv[1] if len(sys.argv) > 1 else ')" + path + R"(', dtype='float32', always_2d=True)
if x.shape[1] == 1: x = np.repeat(x, 2, axis=1)
sys.stdout.buffer.write(np.float64(rate).tobytes() + np.ascontiguousarray(x[:, 0]).tobytes() + np.ascontiguousarray(x[:, 1]).tobytes())
)");
    if (result.exitCode != 0 || result.out.size() < 8)
        return s;
    std::memcpy(&s.rate, result.out.data(), 8);
    // The output is the rate as an 8-byte double, then all left samples, then all right ones, at 4
    // bytes each. Two frames make 24 bytes: n is (24 - 8) / 8 = 2 and the right channel starts at
    // byte 16.
    const std::size_t n = (result.out.size() - 8) / 8;
    s.left.resize(n);
    s.right.resize(n);
    std::memcpy(s.left.data(), result.out.data() + 8, n * 4);
    std::memcpy(s.right.data(), result.out.data() + 8 + n * 4, n * 4);
    return s;
}

bool judgesAvailable()
{
    return lirvo::testing::programAvailable("ffmpeg") && lirvo::testing::programAvailable("sox");
}

} // namespace

TEST(LoudnessMeterTest, KWeightingAt48kHzIsTheStandardsPublishedFilter)
{
    LoudnessMeter meter;
    meter.prepare(48000);
    // The order is b0 b1 b2 a1 a2; a0 is 1 and left out.
    const double shelf[5] = {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                             0.73248077421585};
    const double highPass[5] = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(meter.shelf()[i], shelf[i], 1e-12) << i;
        EXPECT_NEAR(meter.highPass()[i], highPass[i], 1e-12) << i;
    }
}

// A sine's mean square lies 3.01 dB below its squared amplitude, and two equal channels add that
// back, so a tone of -23 dB on both sides reads -23. On the left alone half the power is missing:
// -23 - 3.01 = -26.01.
TEST(LoudnessMeterTest, ReferenceToneReadsAsFfmpegReadsIt)
{
    if (!judgesAvailable())
        GTEST_SKIP() << "ffmpeg or sox is missing";
    struct Case {
        double rate;
        bool rightToo;
        double expected; // NAN: ffmpeg's value
        double tolerance;
    };
    // At 96 kHz the weighting curve is the analogue one more closely than at 48 kHz, and the tone reads
    // 0.017 LU lower: ffmpeg reads the left-only tone as -26.027 there, not -26.01.
    const Case cases[] = {{44100, true, -23.0, 0.02}, {48000, true, -23.0, 0.02}, {48000, false, -26.01, 0.01},
                          {96000, true, NAN, 0.01}, {96000, false, NAN, 0.01}};
    for (const auto& c : cases) {
        const Stereo s = sine(c.rate, 20, 997, -23, c.rightToo);
        const double expected = std::isnan(c.expected) ? ffmpegIntegrated(s) : c.expected;
        EXPECT_NEAR(measure(s).integrated, expected, c.tolerance) << c.rate << (c.rightToo ? " both" : " left");
    }
}

TEST(LoudnessMeterTest, ProgrammeMaterialReadsWithinATenthOfFfmpeg)
{
    if (!judgesAvailable() || !lirvo::testing::programAvailable("espeak-ng"))
        GTEST_SKIP() << "ffmpeg, sox or espeak-ng is missing";
    // Pauses and the drop of 30 dB bring the gates into play, which a steady tone does not. The
    // speech file is mono, and fromTool() copies it to both channels.
    const std::pair<const char*, std::string> cases[] = {
        {"speech with pauses",
         "espeak-ng -w {}.a.wav 'The quick brown fox jumps over the lazy dog.' && sox {}.a.wav {}.b.wav pad 0 1.5 "
         "&& sox {}.b.wav {}.b.wav {}.a.wav {} rate 48000"},
        {"plucked chords", "sox -n -r 44100 -c 2 {} synth 3 pl G2 pl B2 pl D3 pl G3 pl D4 pl G4 delay 0 .05 .1 .15 .2 "
                           ".25 remix - fade 0 3 .1 norm -8 repeat 2"},
        {"pink noise", "sox -n -r 48000 -c 2 {} synth 12 pinknoise gain -15"},
        {"loud then 30 dB quieter", "sox -n -r 48000 -c 2 {}.a.wav synth 6 pinknoise gain -10 && sox -n -r 48000 -c 2 "
                                    "{}.b.wav synth 6 pinknoise gain -40 && sox {}.a.wav {}.b.wav {}"},
    };
    for (const auto& [what, command] : cases) {
        const Stereo s = fromTool(command);
        ASSERT_GT(s.left.size(), 48000u) << what;
        EXPECT_NEAR(measure(s).integrated, ffmpegIntegrated(s), 0.1) << what;
    }
}

TEST(LoudnessMeterTest, TruePeakOfSinesIsTheirAmplitude)
{
    struct Case {
        double hz, phase;
    };
    // The phases keep samples away from the crests: 12 kHz at 48 kHz takes four samples a period,
    // and from 45 degrees each is ±0.7071 of the amplitude. Reading -6 dB therefore takes
    // interpolation.
    const Case cases[] = {{12000, M_PI / 4}, {8000, 0.3}, {18000, 0.7}, {997, 0.1}};
    for (const auto& c : cases) {
        const Stereo s = sine(48000, 1, c.hz, -6, true, c.phase, 0.01);
        const LoudnessResult r = measure(s);
        EXPECT_GE(r.truePeak, -6 - 0.3) << c.hz;
        EXPECT_LE(r.truePeak, -6 + 0.1) << c.hz;
        EXPECT_GE(r.truePeak, r.samplePeak) << c.hz;
    }
    // Sampled off its crest, a 12 kHz sine's samples all sit 3 dB low.
    const LoudnessResult offCrest = measure(sine(48000, 1, 12000, 0, true, M_PI / 4));
    EXPECT_NEAR(offCrest.samplePeak, -3.0103, 0.001);
}

// The reference is the highest magnitude of either channel after resampling to 16 times the rate.
// Samples go out as the whole left channel and then the whole right one, which the script's
// reshape(2, -1) relies on.
TEST(LoudnessMeterTest, TruePeakOfNoiseAndMusicFollowsSixteenfoldOversampling)
{
    if (!lirvo::testing::programAvailable("sox"))
        GTEST_SKIP() << "sox is missing";
    const std::pair<const char*, std::string> cases[] = {
        {"pink noise", "sox -n -r 48000 -c 2 {} synth 2 pinknoise gain -3"},
        {"plucked chords", "sox -n -r 44100 -c 2 {} synth 2 pl G2 pl B2 pl D3 pl G3 pl D4 pl G4 norm -1"},
    };
    for (const auto& [what, command] : cases) {
        const Stereo s = fromTool(command);
        ASSERT_FALSE(s.left.empty()) << what;
        std::string input = lirvo::testing::rawBytes(s.left) + lirvo::testing::rawBytes(s.right);
        const auto judged = lirvo::testing::runPython(R"(
import sys, numpy as np, scipy.signal as ss
x = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).astype(np.float64).reshape(2, -1)
print(20 * np.log10(max(np.max(np.abs(ss.resample_poly(c, 16, 1))) for c in x)))
)",
                                                      input);
        ASSERT_EQ(judged.exitCode, 0) << judged.err;
        const auto reference = lirvo::testing::numbersIn(judged.out);
        ASSERT_EQ(reference.size(), 1u);
        const LoudnessResult r = measure(s);
        EXPECT_NEAR(r.truePeak, reference[0], 0.3) << what;
        EXPECT_GE(r.truePeak, r.samplePeak) << what;
    }
}

// Integrated loudness bottoms out at -70 and peaks at -100, so silence and empty input give finite
// readings. A signal shorter than one 400 ms block has no loudness, yet its sample peak is still
// reported.
TEST(LoudnessMeterTest, GatesAndShortOrSilentInput)
{
    struct Case {
        const char* what;
        Stereo signal;
        double integrated, samplePeak, truePeak; // NAN: not checked
    };
    Stereo loudQuiet = sine(48000, 10, 997, -10);
    const Stereo quiet = sine(48000, 10, 997, -40);
    loudQuiet.left.insert(loudQuiet.left.end(), quiet.left.begin(), quiet.left.end());
    loudQuiet.right.insert(loudQuiet.right.end(), quiet.right.begin(), quiet.right.end());
    // Ten seconds hold 97 blocks of 400 ms at 100 ms steps. The three blocks across the step are
    // 75, 50 and 25 percent loud, so the mean power is (97 + 1.5) / 100 = 0.985, or -0.066 dB.
    // Counting the quiet half as well would lower the reading by about 3 LU.
    const double loudAlone = measure(sine(48000, 10, 997, -10)).integrated;
    const Case cases[] = {
        {"under 400 ms", sine(48000, 0.39, 997, -6), -70, -6, NAN},
        {"digital silence", sine(48000, 3, 997, -INFINITY), -70, -100, -100},
        {"empty", Stereo{}, -70, -100, -100},
        {"full-scale sine both channels", sine(48000, 5, 997, 0), 0.0, NAN, NAN},
        {"full-scale sine one channel", sine(48000, 5, 997, 0, false), -3.01, NAN, NAN},
        {"below the absolute gate", sine(48000, 5, 997, -75), -70, NAN, NAN},
        // The three blocks across the step still pass the relative gate and pull the mean down by 0.07 LU.
        {"loud half then 30 dB quieter", loudQuiet, loudAlone - 0.066, NAN, NAN},
    };
    for (const auto& c : cases) {
        const LoudnessResult r = measure(c.signal);
        EXPECT_NEAR(r.integrated, c.integrated, 0.02) << c.what;
        if (!std::isnan(c.samplePeak)) {
            EXPECT_NEAR(r.samplePeak, c.samplePeak, 0.01) << c.what;
        }
        if (!std::isnan(c.truePeak)) {
            EXPECT_NEAR(r.truePeak, c.truePeak, 0.01) << c.what;
        }
    }
}

// Random piece sizes from 1 to 5000 frames cut through blocks at arbitrary places, so filter
// state, unfinished blocks and the interpolator's history have to carry over from one process()
// call to the next.
TEST(LoudnessMeterTest, FeedingInPiecesReadsAsOneCall)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    Stereo s;
    s.left.resize(48000 * 3);
    s.right.resize(s.left.size());
    for (std::size_t i = 0; i < s.left.size(); ++i)
        s.left[i] = noise(random), s.right[i] = noise(random) * 0.5f;
    const LoudnessResult whole = measure(s);

    LoudnessMeter meter;
    meter.prepare(48000);
    std::uniform_int_distribution<int> size(1, 5000);
    for (std::size_t at = 0; at < s.left.size();) {
        // The last piece is cut to what is left, so the meter never reads past the end.
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(size(random)), s.left.size() - at);
        meter.process(s.left.data() + at, s.right.data() + at, static_cast<std::int64_t>(n));
        at += n;
    }
    const LoudnessResult pieces = meter.result();
    EXPECT_DOUBLE_EQ(pieces.integrated, whole.integrated);
    EXPECT_DOUBLE_EQ(pieces.truePeak, whole.truePeak);
    EXPECT_DOUBLE_EQ(meter.result().integrated, pieces.integrated); // asking again changes nothing

    // Bad rates and samples measure without crashing.
    for (const double rate : {0.0, -1.0, double(NAN), double(INFINITY), 1e300}) {
        const auto r = measureLoudness(s.left.data(), s.right.data(), 4800, rate);
        EXPECT_FALSE(std::isnan(r.truePeak)) << rate;
    }
    // The signal is spoiled last, because the comparisons above need it intact. A NAN sample must
    // not spread into the reported peak.
    s.left[100] = NAN;
    s.left[200] = INFINITY;
    EXPECT_FALSE(std::isnan(measure(s).samplePeak));
}
