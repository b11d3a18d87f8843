/*
 * Holds the sound synchronizer against numpy at three depths: the in-place transform, the envelope
 * of 200 points a second, and the correlation of two envelopes. Above those, it builds sequences
 * from generated recordings with a known time offset, lets synchronizeClips plan the moves and
 * applySyncPlan carry them out, and reads the measured values back from the log. The generated
 * scenes are shared by the whole fixture, while each test has its own media pool and log. Clip ids
 * follow the order of adding and start at 7 in a default sequence, and the tests address clips by
 * those numbers.
 */
#include "render/AudioSync.h"

#include "render/tests/SyncFixture.h"

#include "base/Log.h"
#include "media/AudioData.h"
#include "model/io/Translate.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <regex>

namespace lirvo {
namespace {

using testing::DecodedPool;
using testing::SoundScenes;

// numpy's envelope of soundfile's samples: hop i covers samples s0 + round(i R / 200) up to the next
// hop's start.
constexpr const char* kEnvelopeJudge = R"PY(
import sys, numpy as np, soundfile as sf
path, start, end, maxlen = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
x, R = sf.read(path, dtype='float32', always_2d=True)
mid = (x[:, 0].astype(np.float64) + x[:, -1].astype(np.float64)) * 0.5
D = len(mid) / R
fr = min(max(start, 0.0), D)
to = min(max(min(fr + maxlen, end), fr), D)
s0, s1 = int(fr * R), int(to * R)
count = int(np.floor((s1 - s0) * 200.0 / R))
if count <= 7:
    sys.exit(0)
edges = s0 + np.floor(np.arange(count + 1) * (R / 200.0) + 0.5).astype(np.int64)
mid = np.concatenate([mid, np.zeros(max(0, edges[-1] - len(mid) + 1))])
energy = np.add.reduceat(mid ** 2, edges)[:count]
values = np.log10(energy / np.diff(edges) + 1e-9)
cs = np.concatenate([[0.0], np.cumsum(values)])
i = np.arange(count)
lo = np.maximum(0, i - 99)
out = values - (cs[i + 1] - cs[lo]) / (i + 1 - lo)
sys.stdout.buffer.write(out.astype(np.float64).tobytes())
)PY";

// Cross-correlation through numpy's FFT, scored by overlap, with the Pearson coefficient at the best lag.
constexpr const char* kCorrelationJudge = R"PY(
import sys, numpy as np
n1 = int(sys.argv[1]); rate = float(sys.argv[2])
data = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).astype(np.float64)
A, B = data[:n1], data[n1:]
n2 = len(B)
N = 1 << (n1 + n2 - 1).bit_length()
c = np.fft.ifft(np.fft.fft(A, N) * np.conj(np.fft.fft(B, N))).real
lags = np.arange(1 - n2, n1)
ov = np.minimum(lags + n2, n1) - np.maximum(lags, 0)
q = ov >= max(min(n1, n2) // 4, rate)
score = c[(N + lags[q]) % N] / np.sqrt(ov[q])
b = int(np.argmax(score))
mean = score.mean()
var = max((score ** 2).mean() - mean ** 2, 1e-20)
L = int(lags[q][b])
lo, hi = max(L, 0), min(L + n2, n1)
r = np.corrcoef(A[lo:hi], B[lo - L:hi - L])[0, 1]
print(L, (score[b] - mean) / np.sqrt(var), r)
)PY";

// Runs the transform for lengths 16 to 524288 in both directions. The judge sends back the forward
// result and then the inverse times n, so fftInPlace must leave its inverse undivided.
TEST(FftInPlace, MatchesNumpyBothWays)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int bits = 4; bits <= 19; ++bits) {
        const std::size_t n = std::size_t(1) << bits;
        std::vector<std::complex<float>> input(n);
        for (auto& v : input)
            v = {value(random), value(random)};
        const testing::ProcessResult judged = testing::runPython(R"PY(
import sys, numpy as np
x = np.frombuffer(sys.stdin.buffer.read(), dtype=np.complex64).astype(np.complex128)
sys.stdout.buffer.write(np.concatenate([np.fft.fft(x), np.fft.ifft(x) * len(x)]).view(np.float64).tobytes())
)PY",
                                                                 testing::rawBytes(input));
        ASSERT_EQ(judged.exitCode, 0) << judged.err;
        const std::vector<double> expected = testing::doublesFrom(judged.out);
        // Two results of n complex numbers at two doubles each: for n = 16 that is 64 doubles,
        // with the inverse starting at double 32.
        ASSERT_EQ(expected.size(), 4 * n);
        for (const bool inverse : {false, true}) {
            std::vector<std::complex<float>> data = input;
            fftInPlace(data, inverse);
            const double* want = expected.data() + (inverse ? 2 * n : 0);
            double error = 0.0, norm = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                error += std::norm(std::complex<double>(data[i]) - std::complex<double>(want[2 * i], want[2 * i + 1]));
                norm += want[2 * i] * want[2 * i] + want[2 * i + 1] * want[2 * i + 1];
            }
            EXPECT_LE(std::sqrt(error / norm), 1e-5) << "2^" << bits << (inverse ? " inverse" : " forward");
        }
    }
}

// Lengths that are not a power of two come back untouched, and so do lengths 0 and 1. The elements
// all differ, so a mere reordering would show as well.
TEST(FftInPlace, LeavesShortAndOtherLengthsAlone)
{
    for (const std::size_t n : {0u, 1u, 3u, 6u, 12u}) {
        std::vector<std::complex<float>> data(n);
        for (std::size_t i = 0; i < n; ++i)
            data[i] = {float(i) + 1.0f, -float(i)};
        const auto before = data;
        fftInPlace(data, false);
        EXPECT_EQ(data, before) << n;
    }
}

// The sound files every test here reads, made once.
class SyncFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scenes = new SoundScenes;
        sceneA = scenes->scene("scene-a", 100, 11);
        sceneB = scenes->scene("scene-b", 100, 12);
    }
    static void TearDownTestSuite()
    {
        delete scenes;
        scenes = nullptr;
    }

    // Opens a log under a new number each time, so logText() sees only what was written since the
    // last call. One test also calls this by hand between its cases, after closeLog().
    void SetUp() override
    {
        initLog(pelorin::File(scenes->file("log-" + std::to_string(++logNumber) + "/Lirvo.log")));
    }
    void TearDown() override { closeLog(); }

    std::string logText() const { return testing::readText(logFilePath()); }

    std::vector<float> envelopeOf(int media, double start, double end, double maxLength) const
    {
        return audioEnvelope(*pools.pool->audio(media), start, end, maxLength);
    }

    // Uses EXPECT because an ASSERT returns without a value and cannot stand in a function that
    // has to return one. After a failed run the caller still compares sizes before it reads any
    // value.
    static std::vector<double> judgedEnvelope(const std::string& path, double start, double end, double maxLength)
    {
        const testing::ProcessResult judged = testing::runProcess(
            {testing::python3(), "-c", kEnvelopeJudge, path, testing::number(start), testing::number(end), testing::number(maxLength)});
        EXPECT_EQ(judged.exitCode, 0) << judged.err;
        return testing::doublesFrom(judged.out);
    }

    // Two clips of the same length on A1 and A2 from their first sample, the reference first.
    Sequence twoClips(int referenceMedia, int otherMedia, double seconds, std::int64_t referenceStart, std::int64_t otherStart)
    {
        Sequence sequence = makeDefaultSequence();
        sequence.fps = 24.0;
        // The reference is added first and so gets id 7, the other clip 8. Lengths become frames
        // at 24 a second: 40 s is 960 frames.
        addClip(sequence, 0, referenceMedia, "Camera", referenceStart, std::llround(seconds * 24.0));
        addClip(sequence, 1, otherMedia, "Recorder", otherStart, std::llround(seconds * 24.0));
        return sequence;
    }

public:
    // Public so that tests outside the fixture can build sequences with it. The clip gets its id
    // from the sequence; the track index must name an existing track of the chosen kind.
    static std::int32_t addClip(Sequence& sequence, int track, int media, const std::string& name, std::int64_t start,
                                std::int64_t dur, ClipKind kind = ClipKind::audio)
    {
        Clip clip = sequence.newClip(kind);
        clip.media = media;
        clip.name = name;
        clip.start = start;
        clip.dur = dur;
        auto& clips = (kind == ClipKind::audio ? sequence.audio : sequence.video)[static_cast<std::size_t>(track)].clips;
        clips.push_back(clip);
        // Keeps the track's clips in order of start. Sorting moves the elements about, so the id
        // is returned from the local copy and not through a reference into the list.
        std::sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) { return a.start < b.start; });
        return clip.id;
    }

protected:
    static inline SoundScenes* scenes = nullptr;
    static inline std::string sceneA, sceneB;
    static inline int logNumber = 0;
    // A new pool for each test, so the media ids from import() hold only within the test that made
    // them.
    DecodedPool pools;
};

TEST_F(SyncFiles, EnvelopeMatchesNumpyOnSoundfileSamples)
{
    const std::string at48 = scenes->referenceDevice(sceneA, "env48", 1.0, 12.0);
    const std::string at44 = scenes->otherDevice(sceneA, "env44", 0.5, 12.0);
    const int media48 = pools.import(at48), media44 = pools.import(at44);
    // Ranges are clamped to the file before they are cut into hops. For the start before the file,
    // -4 to 5 becomes 0 to 5: 220500 samples at 44.1 kHz, 220.5 to a hop, give 1000 points.
    const struct {
        const char* what;
        bool rate44;
        double start, end, maxLength;
    } cases[] = {
        {"whole 48 kHz file", false, 0.0, 100.0, 900.0},
        {"whole 44.1 kHz file", true, 0.0, 100.0, 900.0},
        {"a range that begins mid-hop", true, 1.2345, 9.87, 900.0},
        {"the maximum length cuts first", false, 2.0, 11.0, 3.3},
        {"a start before the file", true, -4.0, 5.0, 900.0},
        {"an end past the file", false, 10.0, 50.0, 900.0},
    };
    for (const auto& c : cases) {
        const std::vector<float> ours = envelopeOf(c.rate44 ? media44 : media48, c.start, c.end, c.maxLength);
        const std::vector<double> judged = judgedEnvelope(c.rate44 ? at44 : at48, c.start, c.end, c.maxLength);
        // Sizes must agree before the loop indexes both, and an empty pair would pass that loop
        // without comparing anything.
        ASSERT_EQ(ours.size(), judged.size()) << c.what;
        ASSERT_FALSE(ours.empty()) << c.what;
        double worst = 0.0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(ours[i] - judged[i]));
        EXPECT_LE(worst, 1e-4) << c.what;
    }
    // 44.1 kHz keeps exactly 200 points a second, so a long clip does not drift against a 48 kHz one.
    EXPECT_EQ(envelopeOf(media44, 0.0, 10.0, 900.0).size(), 2000u);
    // Eight hops are too few; a hop less than that gives nothing.
    EXPECT_EQ(envelopeOf(media48, 0.0, 8.0 / 200.0, 900.0).size(), 8u);
    // 7.9 hops are 1896 samples at 48 kHz; with 240 to a hop only 7 whole ones fit, one under the
    // least that gives an envelope.
    EXPECT_TRUE(envelopeOf(media48, 0.0, 7.9 / 200.0, 900.0).empty());
    EXPECT_TRUE(envelopeOf(media48, 5.0, 5.0, 900.0).empty());
    EXPECT_TRUE(envelopeOf(media48, 20.0, 30.0, 900.0).empty());
    AudioData none;
    EXPECT_TRUE(audioEnvelope(none, 0.0, 10.0, 900.0).empty());
}

// Compares lag, peak and coefficient for a pair from one scene and a pair from two scenes. The
// unrelated pair must be valid too: valid says that there was enough to correlate, not that the
// sounds agree.
TEST_F(SyncFiles, CorrelationMatchesNumpyScores)
{
    const int reference = pools.import(scenes->referenceDevice(sceneA, "corr-ref", 2.0, 20.0));
    const int same = pools.import(scenes->otherDevice(sceneA, "corr-same", 0.0, 18.0));
    const int unrelated = pools.import(scenes->otherDevice(sceneB, "corr-other", 0.0, 15.0));
    const std::vector<float> a = envelopeOf(reference, 0.0, 100.0, 900.0);
    for (const int media : {same, unrelated}) {
        const std::vector<float> b = envelopeOf(media, 0.0, 100.0, 900.0);
        std::vector<float> both = a;
        both.insert(both.end(), b.begin(), b.end());
        const testing::ProcessResult judged = testing::runProcess(
            {testing::python3(), "-c", kCorrelationJudge, std::to_string(a.size()), "200"}, testing::rawBytes(both));
        ASSERT_EQ(judged.exitCode, 0) << judged.err;
        const std::vector<double> expected = testing::numbersIn(judged.out);
        ASSERT_EQ(expected.size(), 3u) << judged.out;
        const SyncMatch match = correlateEnvelopes(a, b, 200.0);
        ASSERT_TRUE(match.valid);
        // The offset is in seconds and the judge's lag in points, so the offset goes back to
        // points: 0.5 s times 200 would be lag 100. The lag must agree exactly, the scores within
        // a small tolerance.
        EXPECT_EQ(std::llround(match.offset * 200.0), std::llround(expected[0])) << media;
        EXPECT_NEAR(match.peak, expected[1], 1e-3) << media;
        EXPECT_NEAR(match.correlation, expected[2], 1e-3) << media;
    }
    // Too short on either side, or too few lags with a quarter's overlap, is no match at all.
    const std::vector<float> short63(63, 1.0f), flat(300, 0.0f);
    EXPECT_FALSE(correlateEnvelopes(a, short63, 200.0).valid);
    EXPECT_FALSE(correlateEnvelopes(short63, a, 200.0).valid);
    // By the judge's rule a lag needs an overlap of the larger of a quarter of the shorter
    // envelope and one second of points: here max(16, 200) = 200, more than the 64 points there
    // are.
    EXPECT_FALSE(correlateEnvelopes(std::vector<float>(64, 1.0f), std::vector<float>(64, 1.0f), 200.0).valid);
    EXPECT_FALSE(correlateEnvelopes(a, a, 0.0).valid); // no rate: no offset in seconds
    // At 10 points a second the least overlap is max(75, 10) = 75, so lags do remain. All products
    // are zero, which makes this a valid result and yet one without a coefficient.
    const SyncMatch silent = correlateEnvelopes(flat, flat, 10.0);
    EXPECT_TRUE(silent.valid);
    EXPECT_EQ(silent.correlation, 0.0); // no variance: no coefficient
}

// The log line of one clip: its offset, peak and correlation.
struct LoggedMatch {
    double offset = 0.0, peak = 0.0, correlation = 0.0;
    bool found = false;
};

// Both names go into the pattern as they are, so they must hold no characters special to a regex.
// Groups 1 and 2 are the point counts and are not kept. The first line that fits wins, which
// matters when one log holds several runs of the same pair.
LoggedMatch loggedMatch(const std::string& log, const std::string& clip, const std::string& reference)
{
    const std::regex line("Synchronize: '" + clip + "' against '" + reference
                          + R"(': (\d+) envelope points vs (\d+), offset (-?\d+\.\d{3}) s, peak (-?\d+\.\d) sd, correlation (-?\d+\.\d{2}))");
    std::smatch m;
    LoggedMatch result;
    if (std::regex_search(log, m, line)) {
        result = {std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), true};
    }
    return result;
}

// Follows known offsets the whole way: plan, log, applied sequence, and a second plan on the
// result. For -3.25 s with the camera at 0 and the recorder at 500, the recorder belongs at -78,
// so delta is -578 and shift 78, and the clips end at 78 and 0.
TEST_F(SyncFiles, KnownOffsetsLineUpAcrossSampleRates)
{
    const struct {
        double offset; // seconds the recorder's first sample lies after the camera's
        double seconds;
        std::int64_t referenceStart;
    } cases[] = {
        {2.5, 40.0, 100},
        {-3.25, 40.0, 0}, // the recorder would start before frame 0: everything shifts
        {0.7375, 40.0, 48},
        {37.25, 600.0, 240},
    };
    std::string longScene;
    for (const auto& c : cases) {
        const bool isLong = c.seconds > 100.0;
        if (isLong && longScene.empty())
            longScene = scenes->scene("scene-long", 1450, 21);
        const std::string& scene = isLong ? longScene : sceneA;
        const std::string name = "offset-" + std::to_string(c.offset);
        // The offset is the camera's third argument minus the recorder's. max() gives the surplus
        // to one side, so neither falls under 1.0: 2.5 gives 3.5 and 1.0, -3.25 gives 1.0 and
        // 4.25.
        const int camera = pools.import(scenes->referenceDevice(scene, name + "-cam", std::max(c.offset, 0.0) + 1.0, c.seconds));
        const int recorder = pools.import(scenes->otherDevice(scene, name + "-rec", std::max(-c.offset, 0.0) + 1.0, c.seconds));
        const std::int64_t otherStart = 500;
        const Sequence sequence = twoClips(camera, recorder, c.seconds, c.referenceStart, otherStart);
        // Recorder is listed first and still Camera becomes the reference, so the order of the ids
        // does not decide it. The ids 99 and 3 must add no moves.
        const SyncPlan plan = synchronizeClips(sequence, *pools.pool, {8, 7, 99, 3});
        ASSERT_EQ(plan.moves.size(), 1u) << c.offset << (plan.messages.empty() ? "" : plan.messages[0]);
        const LoggedMatch logged = loggedMatch(logText(), "Recorder", "Camera");
        ASSERT_TRUE(logged.found) << logText();
        // Allows one envelope step, 1 / 200 s = 0.005 s, and a little for floating point.
        EXPECT_NEAR(logged.offset, c.offset, 0.005 + 1e-9) << c.offset;
        EXPECT_GT(logged.correlation, 0.4) << c.offset;
        EXPECT_GT(logged.peak, 3.0) << c.offset;
        const Clip* reference = sequence.findClip(plan.referenceId);
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(reference->name, "Camera");
        // The delta leaves out the shift: with the camera at 100 and an offset of 2.5 s, the
        // recorder belongs at 100 + 60 = 160, so from 500 it is -340.
        EXPECT_EQ(plan.moves[0].delta, c.referenceStart + std::llround(c.offset * 24.0) - otherStart) << c.offset;
        const std::int64_t newStart = c.referenceStart + std::llround(c.offset * 24.0);
        EXPECT_EQ(plan.shift, newStart < 0 ? -newStart : 0) << c.offset;

        Sequence applied = sequence;
        EXPECT_EQ(applySyncPlan(applied, plan), 1);
        const Clip* movedReference = applied.findClip(plan.referenceId);
        const Clip* movedOther = applied.findClip(plan.moves[0].clipId);
        // The shift moves both clips alike, so their distance is the offset in frames with or
        // without one: 0.7375 s is 17.7 frames and rounds to 18.
        EXPECT_EQ(movedOther->start - movedReference->start, std::llround(c.offset * 24.0)) << c.offset;
        EXPECT_GE(movedOther->start, 0);
        // Applied once more, the plan finds the clips where they belong.
        const SyncPlan again = synchronizeClips(applied, *pools.pool, {7, 8});
        ASSERT_EQ(again.moves.size(), 1u);
        EXPECT_EQ(again.moves[0].delta, 0);
        EXPECT_EQ(applySyncPlan(applied, again), 1);
        // The next case uses the same clip names and loggedMatch() takes the first line that fits,
        // so without a new log it would read this case's numbers.
        closeLog();
        SetUp();
    }
}

// A clip that finds no match gets a message and no move, while the reference is still reported and
// the measurement logged. A log line alone therefore does not mean that two clips match.
TEST_F(SyncFiles, UnrelatedOrTooShortSoundFindsNoMatch)
{
    const int camera = pools.import(scenes->referenceDevice(sceneA, "nomatch-cam", 1.0, 30.0));
    const int other = pools.import(scenes->otherDevice(sceneB, "nomatch-rec", 1.0, 30.0));
    Sequence sequence = twoClips(camera, other, 30.0, 0, 0);
    SyncPlan plan = synchronizeClips(sequence, *pools.pool, {7, 8});
    EXPECT_TRUE(plan.moves.empty());
    EXPECT_EQ(plan.messages, std::vector<std::string>{"Recorder: no matching audio found"});
    EXPECT_EQ(plan.referenceId, 7);
    EXPECT_TRUE(loggedMatch(logText(), "Recorder", "Camera").found);

    // 0.3 s of sound: 60 envelope points, fewer than a correlation needs.
    const int shortMedia = pools.import(scenes->otherDevice(sceneA, "nomatch-short", 0.0, 0.3));
    // The third clip, so its id is 9. Its 8 frames at 24 a second last 0.333 s, enough to take in
    // all 0.3 s of the sound.
    addClip(sequence, 2, shortMedia, "Clap", 0, 8);
    plan = synchronizeClips(sequence, *pools.pool, {7, 9});
    EXPECT_EQ(plan.messages, std::vector<std::string>{"Clap: no matching audio found"});
    const LoggedMatch logged = loggedMatch(logText(), "Clap", "Camera");
    ASSERT_TRUE(logged.found) << logText();
    // A peak of -1.0 marks a pair too short to be correlated; offset and correlation stay 0.
    EXPECT_EQ(logged.peak, -1.0);
    EXPECT_EQ(logged.offset, 0.0);
    EXPECT_EQ(logged.correlation, 0.0);
    EXPECT_NE(logText().find("'Clap' against 'Camera': 60 envelope points vs 6000, offset 0.000 s, peak -1.0 sd, "
                             "correlation 0.00"),
              std::string::npos)
        << logText();
}

// After a first pair that lines up, each table case spoils one thing and names the message it must
// give. A reference that cannot take part ends the plan with referenceId 0 and no word about the
// other clip; a spoiled other clip leaves the reference at 7.
TEST_F(SyncFiles, PlanSkipsWhatCannotTakePart)
{
    const int camera = pools.import(scenes->referenceDevice(sceneA, "plan-cam", 1.0, 20.0));
    const int recorder = pools.import(scenes->otherDevice(sceneA, "plan-rec", 2.0, 20.0));
    const int missing = 4242; // no media under this id
    const auto speed = [](Clip& c) { c.speed = 0.5; };
    const auto reversed = [](Clip& c) { c.reversed = true; };
    // A hold at 0.0 is still a hold, so comparing the value with zero would miss it.
    const auto hold = [](Clip& c) { c.hold = 0.0; };
    const auto remapped = [](Clip& c) {
        Effect remap;
        remap.type = EffectType::timeRemapping;
        c.effects.push_back(remap);
    };
    const auto none = [](Clip&) {};
    const struct {
        const char* what;
        std::function<void(Clip&)> reference, other;
        int otherTrack;
        bool otherMissing;
        std::vector<std::string> messages;
        std::int32_t referenceId;
        std::size_t moves;
    } cases[] = {
        {"the pair lines up", none, none, 1, false, {}, 7, 1},
        {"reference at half speed", speed, none, 1, false, {"Camera: speed is not 100%"}, 0, 0},
        {"other reversed", none, reversed, 1, false, {"Recorder: speed is not 100%"}, 7, 0},
        {"other holds a frame", none, hold, 1, false, {"Recorder: speed is not 100%"}, 7, 0},
        {"other remapped", none, remapped, 1, false, {"Recorder: speed is not 100%"}, 7, 0},
        {"other's sound not loaded", none, none, 1, true, {"Recorder: its audio is not loaded"}, 7, 0},
        {"both on one track", none, none, 0, false, {"Recorder: on the same track as the reference"}, 7, 0},
    };
    for (const auto& c : cases) {
        Sequence sequence = makeDefaultSequence();
        sequence.fps = 24.0;
        addClip(sequence, 0, camera, "Camera", 0, 480);
        // Starting at 600 keeps this clip clear of Camera's 480 frames when both are on track 0.
        addClip(sequence, c.otherTrack, c.otherMissing ? missing : recorder, "Recorder", 600, 480);
        c.reference(*sequence.findClip(7));
        c.other(*sequence.findClip(8));
        const SyncPlan plan = synchronizeClips(sequence, *pools.pool, {8, 7});
        EXPECT_EQ(plan.messages, c.messages) << c.what;
        EXPECT_EQ(plan.referenceId, c.referenceId) << c.what;
        EXPECT_EQ(plan.moves.size(), c.moves) << c.what;
    }

    Sequence sequence = makeDefaultSequence();
    addClip(sequence, 0, camera, "Camera", 0, 480);
    addClip(sequence, 1, recorder, "Recorder", 0, 480);
    addClip(sequence, 0, camera, "Picture", 0, 480, ClipKind::video);
    EXPECT_EQ(synchronizeClips(sequence, *pools.pool, {7}).referenceId, 0) << "one audio clip";
    EXPECT_TRUE(synchronizeClips(sequence, *pools.pool, {9, 99}).messages.empty()) << "video only";
    EXPECT_TRUE(synchronizeClips(sequence, *pools.pool, {7, 7}).moves.empty()) << "the same clip twice";
    // A reference whose sound is missing: nothing can be measured against it.
    sequence.findClip(7)->media = missing;
    const SyncPlan plan = synchronizeClips(sequence, *pools.pool, {7, 8});
    EXPECT_EQ(plan.messages, std::vector<std::string>{"Camera: its audio is not loaded"});
    EXPECT_EQ(plan.referenceId, 0);
}

// Only the reason after the clip's name is translated; the name and the colon pass through as they
// are.
TEST_F(SyncFiles, ReasonsPassThroughTranslation)
{
    // The table is handed over as a pointer, so it has to live until that pointer is cleared.
    static const TranslationTable turkish{{"no matching audio found", "eşleşen ses bulunamadı"},
                                          {"speed is not 100%", "hız %100 değil"}};
    const int camera = pools.import(scenes->referenceDevice(sceneA, "tr-cam", 1.0, 10.0));
    const int other = pools.import(scenes->otherDevice(sceneB, "tr-rec", 1.0, 10.0));
    Sequence sequence = makeDefaultSequence();
    addClip(sequence, 0, camera, "Camera", 0, 300);
    addClip(sequence, 1, other, "Recorder", 0, 300);
    addClip(sequence, 2, other, "Slow", 0, 300);
    sequence.findClip(9)->speed = 2.0;
    setTranslationTable(&turkish);
    const SyncPlan plan = synchronizeClips(sequence, *pools.pool, {7, 8, 9});
    // Cleared right after planning, since other tests compare the English reasons.
    setTranslationTable(nullptr);
    EXPECT_EQ(plan.messages, (std::vector<std::string>{"Recorder: eşleşen ses bulunamadı", "Slow: hız %100 değil"}));
}

// Plans written by hand: what applying them moves.
TEST(ApplySyncPlan, MovesEachClipOnce)
{
    const auto build = [] {
        Sequence sequence = makeDefaultSequence();
        SyncFiles::addClip(sequence, 0, 1, "Camera", 10, 100);    // id 7
        SyncFiles::addClip(sequence, 1, 1, "Camera R", 10, 100);  // id 8
        SyncFiles::addClip(sequence, 2, 2, "Recorder", 300, 100); // id 9
        SyncFiles::addClip(sequence, 0, 3, "Picture", 10, 100, ClipKind::video); // id 10
        return sequence;
    };
    const auto starts = [](const Sequence& s) {
        std::vector<std::int64_t> out;
        for (const std::int32_t id : {7, 8, 9, 10})
            out.push_back(s.findClip(id)->start);
        return out;
    };
    // The last field lists the starts of clips 7, 8, 9 and 10 after applying; inSync is the count
    // applySyncPlan returns. A candidate moves by delta plus shift and the reference by shift
    // alone, each taking its linked clips along: -320 with shift 20 brings the recorder from 300
    // to 0, and the reference with its picture from 10 to 30.
    const struct {
        const char* what;
        std::vector<std::pair<std::int32_t, std::int32_t>> links; // clip id, group
        SyncPlan plan;
        std::int32_t inSync;
        std::vector<std::int64_t> starts;
    } cases[] = {
        {"one move", {}, {7, {{9, -250, 9.0}}, {}, 0}, 1, {10, 10, 50, 10}},
        {"already in sync: counted, not moved", {}, {7, {{9, 0, 9.0}}, {}, 0}, 1, {10, 10, 300, 10}},
        {"a shift moves the reference and its picture", {{7, 1}, {10, 1}}, {7, {{9, -320, 9.0}}, {}, 20}, 1, {30, 10, 0, 30}},
        // The camera's second channel is linked to the reference: it moved with it and must not move again.
        {"a candidate linked to the reference", {{7, 1}, {8, 1}}, {7, {{8, 0, 9.0}, {9, -250, 8.0}}, {}, 20}, 2, {30, 30, 70, 10}},
        {"linked to the reference, other amount", {{7, 1}, {8, 1}}, {7, {{8, 5, 9.0}}, {}, 20}, 0, {30, 30, 300, 10}},
        // Recorder and picture linked: the picture is a later candidate of the same group.
        {"a candidate linked to an earlier one", {{9, 2}, {10, 2}}, {7, {{9, 40, 9.0}, {10, 40, 9.0}}, {}, 0}, 2, {10, 10, 340, 50}},
        {"a clip that is gone", {}, {7, {{99, 40, 9.0}}, {}, 0}, 0, {10, 10, 300, 10}},
        {"no reference: the shift is not applied", {}, {0, {{9, 0, 9.0}}, {}, 20}, 1, {10, 10, 320, 10}},
    };
    for (const auto& c : cases) {
        Sequence sequence = build();
        for (const auto& [id, group] : c.links)
            sequence.findClip(id)->link = group;
        // A candidate that already moved with a linked clip counts only if the amount was right:
        // with shift 20, clip 8 went 20 frames, which suits delta 0 but not delta 5, where 25 were
        // wanted. With referenceId 0 no reference takes the shift, but the recorder still moves by
        // 0 + 20, from 300 to 320.
        EXPECT_EQ(applySyncPlan(sequence, c.plan), c.inSync) << c.what;
        EXPECT_EQ(starts(sequence), c.starts) << c.what;
    }
}

} // namespace
} // namespace lirvo
