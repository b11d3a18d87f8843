/*
 * Tests the sound rules that turn simple slider amounts into clip effects, find speech in a list
 * of window levels, and lower a clip's volume under that speech. The control cases run a function
 * on a new clip, then check the effect parameters it left. The activity and percentile cases build
 * levels in dB by hand, one per window, and the ducking cases pass in ranges in seconds. The last
 * test needs outside programs: it synthesises speech, measures it with numpy and compares the
 * ranges found with ffmpeg's silencedetect, and it skips itself when a program is absent.
 */
#include "audio/SoundRules.h"

#include "model/catalogue/EffectCatalogue.h"

#include "testsupport/Process.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

using lirvo::Clip;
using lirvo::EffectType;
using lirvo::sound::Control;
using lirvo::sound::Range;

namespace {

// The length matters to the ducking test: 250 frames are 10 s at 25 fps, so frame 250 is where its
// last key is expected.
Clip audioClip()
{
    Clip c;
    c.kind = lirvo::ClipKind::audio;
    c.dur = 250;
    return c;
}

// A missing effect gives NaN, which equals nothing, so an expectation on it fails instead of
// reading through a null pointer. The index is not checked and must be within the effect's
// parameters.
double value(const Clip& c, EffectType type, std::size_t i)
{
    const lirvo::Effect* e = c.findEffect(type);
    return e != nullptr ? e->params[i].value : NAN;
}

} // namespace

// Amounts are read back from the effect parameters, so each control has to write values that
// controlAmount can turn into the same amount again. Setting a control to 0 removes its effect
// only when nothing else in that effect is in use.
TEST(SoundRulesTest, ControlsWriteAndReadTheirEffects)
{
    struct Case {
        const char* what;
        std::function<void(Clip&)> act;
        std::function<void(const Clip&)> check;
    };
    const Case cases[] = {
        {"rumble 5", [](Clip& c) { c.applySoundControl(Control::reduceRumble, 5); },
         [](const Clip& c) {
             // Parameter 0 of the EQ is what the rumble control drives: amount 5 gives 90, and
             // amount 0 puts it back to 0.
             EXPECT_EQ(value(c, EffectType::parametricEq, 0), 90);
             EXPECT_DOUBLE_EQ(lirvo::sound::controlAmount(c, Control::reduceRumble), 5);
         }},
        {"rumble back to 0 removes the EQ it added",
         [](Clip& c) {
             c.applySoundControl(Control::reduceRumble, 5);
             c.applySoundControl(Control::reduceRumble, 0);
         },
         [](const Clip& c) { EXPECT_EQ(c.findEffect(EffectType::parametricEq), nullptr); }},
        {"rumble 0 keeps an EQ with a mid gain",
         [](Clip& c) {
             c.applySoundControl(Control::reduceRumble, 5);
             // Parameter 3 is the mid gain, which the rumble control does not own. With 2 in it,
             // removing the EQ at rumble 0 would lose a setting, so the EQ stays and just
             // parameter 0 is cleared.
             c.effectOfKind(EffectType::parametricEq).params[3].value = 2;
             c.applySoundControl(Control::reduceRumble, 0);
         },
         [](const Clip& c) {
             ASSERT_NE(c.findEffect(EffectType::parametricEq), nullptr);
             EXPECT_EQ(value(c, EffectType::parametricEq, 0), 0);
         }},
        {"dynamics 10", [](Clip& c) { c.applySoundControl(Control::dynamics, 10); },
         [](const Clip& c) {
             const double expected[] = {-32, 5, 10, 150, 8};
             for (std::size_t i = 0; i < 5; ++i)
                 EXPECT_DOUBLE_EQ(value(c, EffectType::dynamics, i), expected[i]) << i;
             EXPECT_DOUBLE_EQ(lirvo::sound::controlAmount(c, Control::dynamics), 10);
         }},
        {"de-ess 10 reads back", [](Clip& c) { c.applySoundControl(Control::deEss, 10); },
         [](const Clip& c) {
             EXPECT_DOUBLE_EQ(value(c, EffectType::deEsser, 1), -50);
             EXPECT_DOUBLE_EQ(value(c, EffectType::deEsser, 2), 15);
             EXPECT_DOUBLE_EQ(lirvo::sound::controlAmount(c, Control::deEss), 10);
         }},
        {"noise 0 keeps a de-humming DeNoise, de-hum off then removes it",
         [](Clip& c) {
             c.applySoundControl(Control::reduceNoise, 4);
             c.setDeHum(60);
             c.applySoundControl(Control::reduceNoise, 0);
             // Checked here in the middle of the steps because check sees only the final clip. At
             // this point the noise amount is 0 but the effect must survive, since it still
             // carries the 60 Hz de-hum; setDeHum(0) then leaves it with nothing to do.
             EXPECT_EQ(value(c, EffectType::deNoise, 0), 0);
             EXPECT_EQ(lirvo::sound::deHumFrequency(c), 60);
             c.setDeHum(0);
         },
         [](const Clip& c) { EXPECT_EQ(c.findEffect(EffectType::deNoise), nullptr); }},
        {"de-hum alone adds a DeNoise of amount 0", [](Clip& c) { c.setDeHum(50); },
         [](const Clip& c) {
             EXPECT_EQ(value(c, EffectType::deNoise, 0), 0);
             EXPECT_EQ(lirvo::sound::deHumFrequency(c), 50);
         }},
        {"enhance speech reads 0 once the mid frequency moved",
         [](Clip& c) {
             c.applySoundControl(Control::enhanceSpeech, 5);
             // Parameter 2 is the mid frequency. Once it differs from what the control writes, the
             // EQ no longer counts as enhanced speech, so the amount reads 0 although the rest of
             // the EQ is unchanged.
             c.effectOfKind(EffectType::parametricEq).params[2].value = 2500;
         },
         [](const Clip& c) { EXPECT_EQ(lirvo::sound::controlAmount(c, Control::enhanceSpeech), 0); }},
        {"enhance speech and rumble share one EQ",
         [](Clip& c) {
             c.applySoundControl(Control::enhanceSpeech, 5);
             c.applySoundControl(Control::reduceRumble, 2);
             // Turning speech off must reset its own part of the shared EQ and no more: the rumble
             // amount of 2 has to read back afterwards, and a second EQ must not have appeared.
             c.applySoundControl(Control::enhanceSpeech, 0);
         },
         [](const Clip& c) {
             EXPECT_EQ(std::count_if(c.effects.begin(), c.effects.end(),
                                     [](const lirvo::Effect& e) { return e.type == EffectType::parametricEq; }),
                       1);
             EXPECT_DOUBLE_EQ(lirvo::sound::controlAmount(c, Control::reduceRumble), 2);
         }},
        {"amounts clamp: 12 acts as 10, -1 as 0",
         [](Clip& c) {
             c.applySoundControl(Control::dynamics, 12);
             c.applySoundControl(Control::deEss, -1);
         },
         [](const Clip& c) {
             // -32 is the value that amount 10 gives in the dynamics case above, which shows 12
             // was clamped. The -1 acts as 0 on a clip without a de-esser, so none is added.
             EXPECT_DOUBLE_EQ(value(c, EffectType::dynamics, 0), -32);
             EXPECT_EQ(c.findEffect(EffectType::deEsser), nullptr);
         }},
        {"a written value drops the keyframes",
         [](Clip& c) {
             // The effect does not exist yet, so effectOfKind has to create it. Keyframes left on
             // the parameter would keep it animated, which is why writing a control value has to
             // clear them.
             c.effectOfKind(EffectType::dynamics).params[1].keys = {{0, 2.0}, {10, 3.0}};
             c.applySoundControl(Control::dynamics, 4);
         },
         [](const Clip& c) { EXPECT_FALSE(c.findEffect(EffectType::dynamics)->params[1].animated()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new clip for each case keeps effects from leaking into the next one.
        Clip clip = audioClip();
        c.act(clip);
        c.check(clip);
    }
    EXPECT_EQ(lirvo::sound::controlName(Control::deEss), "DeEss");
    // A value outside the named controls gives an empty name.
    EXPECT_EQ(lirvo::sound::controlName(static_cast<Control>(9)), "");
    EXPECT_EQ(lirvo::sound::loudnessTarget(lirvo::AudioRole::music), -25);
    EXPECT_EQ(lirvo::sound::loudnessTarget(lirvo::AudioRole::none), -23);
}

// The threshold sits a number of dB below the 95th percentile, and a higher sensitivity moves it
// further down, so quieter windows count as active and ranges merge.
TEST(SoundRulesTest, ActivityThresholdFollowsSensitivity)
{
    // 95th percentile of the heard windows is -10 dB.
    std::vector<double> levels(100, -10.0);
    // Each quiet stretch is 20 windows of 0.03 s, or 0.6 s, long enough to split a range when it
    // falls below the threshold. The 60 windows left at -10 dB keep the percentile there: sorted,
    // index floor(99 * 0.95) = 94 lies among them.
    for (int i = 20; i < 40; ++i)
        levels[static_cast<std::size_t>(i)] = -40; // 30 dB down
    for (int i = 60; i < 80; ++i)
        levels[static_cast<std::size_t>(i)] = -17; // 7 dB down
    struct Case {
        double sensitivity;
        std::size_t ranges;
    };
    // 20 reaches 36 dB down (all one range); -5 acts as 0, i.e. 6 dB down (three ranges).
    for (const Case c : {Case{20, 1}, Case{-5, 3}, Case{0, 3}, Case{1, 2}}) {
        // At sensitivity 0 the threshold is -16 dB, so both the -17 and the -40 stretches are
        // silent and three ranges remain. At 1 it has dropped below -17 but not to -40, so only
        // the first stretch splits the levels, giving two.
        const auto r = lirvo::sound::detectActivity(levels, 0.03, c.sensitivity);
        EXPECT_EQ(r.size(), c.ranges) << c.sensitivity;
    }
    EXPECT_TRUE(lirvo::sound::detectActivity(std::vector<double>(50, -80.0), 0.03, 6).empty());
}

TEST(SoundRulesTest, ActivityJoinsPhrasesDropsBlipsAndRefusesBadWindows)
{
    const double w = 0.03;
    std::vector<double> levels(100, -80.0);
    // Marks windows from up to but not including to.
    const auto loud = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            levels[i] = -10.0;
    };
    loud(0, 10);  // 0.3 s of silence after it: one phrase with the next
    loud(20, 30); // 0.6 s of silence after it: the phrase ends
    loud(50, 53); // 0.09 s: a blip, not speech
    loud(70, 80);
    // A range ends at the end of its last loud window, so windows 0 to 29 give 0 to 0.9 s. The 0.3
    // s pause lies inside that first range, and the blip at window 50 leaves no range.
    const std::vector<Range> expected{{0 * w, 30 * w}, {70 * w, 80 * w}};
    EXPECT_EQ(lirvo::sound::detectActivity(levels, w, 6), expected);
    // A window length that is zero, negative or not finite cannot give times, so the result is
    // empty.
    for (const double bad : {0.0, -w, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_TRUE(lirvo::sound::detectActivity(levels, bad, 6).empty()) << bad;
}

// Checks percentileAbove against a full sort of the values above the floor. The long inputs
// repeat, tie or run in order, patterns that would mislead a method that looks at just a sample of
// the values.
TEST(SoundRulesTest, PercentileAboveAFloorIsTheSortedOrdersValue)
{
    constexpr double kFloor = -70.0;
    std::mt19937 random(11);
    std::normal_distribution<double> normal(-20.0, 8.0);
    // Calls the function in index order, so the seeded generator is drawn from in a fixed
    // sequence.
    const auto generated = [&](std::size_t n, const std::function<double(std::size_t)>& at) {
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = at(i);
        return v;
    };
    struct Case {
        const char* what;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"an hour of windows, a quarter silent",
         generated(120000, [&](std::size_t i) { return i % 4 == 0 ? -120.0 : normal(random); })},
        {"repeating with the sample's stride", generated(20000, [](std::size_t i) { return double(i % 32); })},
        {"repeating with twice the stride", generated(20000, [](std::size_t i) { return -double(i % 64); })},
        {"all alike", std::vector<double>(5000, -12.5)},
        {"two values, ties at every rank", generated(9000, [](std::size_t i) { return i % 3 == 0 ? -30.0 : -5.0; })},
        {"rising", generated(7000, [](std::size_t i) { return -60.0 + 0.001 * double(i); })},
        {"falling", generated(7000, [](std::size_t i) { return -0.001 * double(i); })},
        {"one", {-3.0}},
        {"two", {-4.0, -2.0}},
        {"not numbers and infinities",
         generated(3000, [](std::size_t i) {
             // NaN and minus infinity fail the comparison with the floor and drop out, but plus
             // infinity is kept. It makes up 234 of the 2391 values left, so the expected result
             // at 0.95 and 1.0 is infinity.
             constexpr double kInf = std::numeric_limits<double>::infinity();
             return i % 7 == 0 ? std::nan("") : i % 11 == 0 ? kInf : i % 13 == 0 ? -kInf : -double(i % 50);
         })},
    };
    for (const Case& c : cases) {
        std::vector<double> heard;
        for (const double v : c.values)
            if (v > kFloor)
                heard.push_back(v);
        // Sorting is valid only because the floor test above has already removed NaN, which has no
        // place in an ordering.
        std::sort(heard.begin(), heard.end());
        for (const double fraction : {0.0, 0.5, 0.95, 1.0}) {
            // The rank is rounded down with no interpolation: for -4 and -2, fraction 0.95 gives
            // index 0 and so -4, and only 1.0 gives -2. The subtraction needs at least one value
            // above the floor, which each case has; inputs with none are checked after the loop
            // and give NaN.
            const auto at = static_cast<std::size_t>(std::floor(double(heard.size() - 1) * fraction));
            EXPECT_EQ(lirvo::sound::percentileAbove(c.values, kFloor, fraction), heard[at])
                << c.what << " at " << fraction;
        }
    }
    EXPECT_TRUE(std::isnan(lirvo::sound::percentileAbove(std::vector<double>(40, -90.0), kFloor, 0.95)));
    EXPECT_TRUE(std::isnan(lirvo::sound::percentileAbove({}, kFloor, 0.95)));
}

// Ranges are in seconds on the timeline, while keys are in frames from the clip's start. A range
// from 4 s on this clip starting at 2 s is therefore fully ducked from frame (4 - 2) * 25 = 50.
TEST(SoundRulesTest, DuckingWritesRampsWithinTheClip)
{
    struct Case {
        const char* what;
        std::vector<Range> ranges;
        std::vector<lirvo::Keyframe> keys; // frames at 25 fps on a 10 s clip at 2 s; base 0, ducked -18
        bool changed;
    };
    // Each ramp is 20 frames, or 0.8 s, outside the range. Ramps up and down need 1.6 s, so a gap
    // of 1.5 s stays ducked while 1.7 s comes back to 0 for three frames, 95 to 98. A ramp cut by
    // the clip's start gets its value at that point: the one for 2.4 s would run from frame -10 to
    // 10, so frame 0 is halfway, at -9.
    const Case cases[] = {
        {"1.5 s apart: one dip", {{4, 5}, {6.5, 7}}, {{0, 0}, {30, 0}, {50, -18}, {125, -18}, {145, 0}, {250, 0}}, true},
        {"1.7 s apart: two dips",
         {{4, 5}, {6.7, 7}},
         {{0, 0}, {30, 0}, {50, -18}, {75, -18}, {95, 0}, {98, 0}, {118, -18}, {125, -18}, {145, 0}, {250, 0}},
         true},
        {"starting before the clip", {{1, 3}}, {{0, -18}, {25, -18}, {45, 0}, {250, 0}}, true},
        {"beginning in the ramp", {{2.4, 3}}, {{0, -9}, {10, -18}, {25, -18}, {45, 0}, {250, 0}}, true},
        {"nowhere near", {{20, 21}}, {}, false},
    };
    for (const auto& c : cases) {
        Clip clip = audioClip();
        clip.start = 50;
        clip.effects = {lirvo::makeEffect(EffectType::volume)};
        const bool changed = lirvo::sound::applyDucking(clip, c.ranges, {}, 25);
        EXPECT_EQ(changed, c.changed) << c.what;
        const auto& keys = clip.effects[0].params[0].keys;
        // Stops the test on a wrong count, since the loop below indexes both lists together.
        ASSERT_EQ(keys.size(), c.keys.size()) << c.what;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].frame, c.keys[i].frame) << c.what << " key " << i;
            EXPECT_NEAR(keys[i].value, c.keys[i].value, 1e-9) << c.what << " key " << i;
        }
    }
    // This clip is given no volume effect, so there is no parameter to hold the keys and nothing
    // is reported as changed.
    Clip bare = audioClip();
    EXPECT_FALSE(lirvo::sound::applyDucking(bare, {{0, 1}}, {}, 25));
}

TEST(SoundRulesTest, ActivityOfSpokenPhrasesMatchesSilencedetect)
{
    if (!lirvo::testing::programAvailable("espeak-ng") || !lirvo::testing::programAvailable("ffmpeg") ||
        !lirvo::testing::programAvailable("sox"))
        GTEST_SKIP() << "espeak-ng, sox or ffmpeg is missing";
    lirvo::testing::ScratchFolder folder;
    const std::string dir = folder.path().string();
    // The gap is made at 22050 Hz mono to match the speech files, because sox will not join inputs
    // whose rates differ. One second of silence goes before, between and after the phrases, well
    // over the 0.4 s asked of silencedetect.
    const std::string script = "cd " + dir +
                               " && espeak-ng -w a.wav 'Good morning, everyone.' && espeak-ng -w b.wav 'The "
                               "meeting starts at nine.' && espeak-ng -w c.wav 'Please take a seat.'"
                               " && sox -n -r 22050 -c 1 gap.wav trim 0 1 && sox gap.wav a.wav gap.wav b.wav gap.wav "
                               "c.wav gap.wav all.wav";
    ASSERT_EQ(lirvo::testing::runProcess({"sh", "-c", script}).exitCode, 0);
    const std::string wav = dir + "/all.wav";
    // numpy's 30 ms RMS levels, and the window they were taken over.
    const auto made = lirvo::testing::runProcess(
        {lirvo::testing::python3(), "-c",
         "import sys, numpy as np, soundfile as sf\n"
         "x, rate = sf.read(sys.argv[1], dtype='float64')\n"
         "w = int(round(0.03 * rate)); n = len(x) // w\n"
         "rms = np.sqrt(np.mean(x[:n * w].reshape(n, w) ** 2, axis=1))\n"
         "db = np.where(rms > 0, 20 * np.log10(np.maximum(rms, 1e-30)), -120.0)\n"
         "sys.stdout.buffer.write(np.float64(w / rate).tobytes() + db.tobytes())\n",
         wav});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto values = lirvo::testing::doublesFrom(made.out);
    // Guards the reads below, which take the first number apart from the rest.
    ASSERT_GT(values.size(), 10u);
    // The real window length, not 0.03: at 22050 Hz that would be 661.5 samples, and the script
    // rounds to a whole number. Using 0.03 would let the times drift along the file.
    const double window = values[0];
    const std::vector<double> db(values.begin() + 1, values.end());
    const auto ranges = lirvo::sound::detectActivity(db, window, 6.0);
    ASSERT_EQ(ranges.size(), 3u);

    // The same threshold for ffmpeg: 24 dB below the 95th percentile of the heard windows.
    std::vector<double> heard;
    for (const double v : db)
        if (v > -70)
            heard.push_back(v);
    std::sort(heard.begin(), heard.end());
    // The threshold never goes below -60 dB: a percentile of -40 would give -64, which is raised
    // to -60.
    const double threshold =
        std::max(heard[static_cast<std::size_t>(std::floor((heard.size() - 1) * 0.95))] - 24.0, -60.0);
    const auto detected = lirvo::testing::runProcess(
        {"ffmpeg", "-hide_banner", "-nostats", "-i", wav, "-af",
         "silencedetect=noise=" + std::to_string(threshold) + "dB:d=0.4", "-f", "null", "-"});
    std::vector<double> ends, starts; // silence ends = phrase starts; silence starts = phrase ends
    // ffmpeg writes the filter's findings to its error stream, so that is what gets parsed.
    for (const auto& line : lirvo::testing::splitLines(detected.err)) {
        for (const auto& [key, into] : {std::pair<std::string, std::vector<double>*>{"silence_end: ", &starts},
                                        std::pair<std::string, std::vector<double>*>{"silence_start: ", &ends}}) {
            // The keys end in a space because from_chars does not skip leading blanks. It stops at
            // the first character that is not part of the number, so text after the time does no
            // harm.
            const auto at = line.find(key);
            if (at != std::string::npos) {
                double v = 0;
                std::from_chars(line.data() + at + key.size(), line.data() + line.size(), v);
                into->push_back(v);
            }
        }
    }
    // Silence before the first phrase and after the last: starts 0..2, ends 1..3.
    ASSERT_GE(starts.size(), 3u) << detected.err;
    // The first silence_start belongs to the silence that opens the file, so phrase i ends at
    // entry i + 1 and four entries are needed for three phrases.
    ASSERT_GE(ends.size(), 4u) << detected.err;
    for (std::size_t i = 0; i < 3; ++i) {
        // Two windows, about 60 ms, are allowed because silencedetect looks at single samples
        // while the ranges can only begin and end on window edges.
        EXPECT_NEAR(ranges[i].start, starts[i], 2 * window) << "phrase " << i;
        EXPECT_NEAR(ranges[i].end, ends[i + 1], 2 * window) << "phrase " << i;
    }
}
