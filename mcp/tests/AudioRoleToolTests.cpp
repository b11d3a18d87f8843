// Audio types, repair controls, loudness matching and ducking through the tools, on decoded test sound
// judged by ffmpeg's silencedetect, astats and ebur128.

#include "ToolFixture.h"

#include "audio/Mixdown.h"
#include "testsupport/Process.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <thread>

namespace lirvo::test {
namespace {

using pelorin::Var;

// Calls the audio-type, repair, loudness and ducking tools as a client would and checks the
// answer, the undo names and the selection after each call. The first fixture works on clips
// without decoded sound, so settings, refusals and selection can be judged alone. The derived
// fixture has python write a WAV, imports it, drains messages until the pool holds its sound, and
// places it at frame 0. Timeline seconds then equal file seconds, and the tool's regions, levels
// and gain can be held against what ffmpeg measures on the same sound.
class AudioRoleToolTest : public ToolTest {
protected:
    std::vector<std::string> stepsSince(std::size_t count) const
    {
        // The names are kept in a local so that both iterators come from one vector. The count has
        // to be taken before the calls under test and must not exceed the present number of names,
        // or the range would begin behind its end.
        const auto names = editor->historyNames();
        return {names.begin() + static_cast<std::ptrdiff_t>(count), names.end()};
    }
};

TEST_F(AudioRoleToolTest, SettingsAreAppliedInOrderAsOneStep)
{
    const auto [video, audio] = addPair(0, 0, 0, 60);
    const std::int32_t other = addClip(1, 100, 30);
    // A clip the call does not name is selected, so a tool that left its own targets selected
    // would be caught by the selection check further down.
    editor->setSelection({other}, false);
    const std::size_t before = editor->historyNames().size();

    // Amounts beyond 0..10 are limited, not refused; what is no amount is.
    EXPECT_EQ(fails("vizezivev_izizo", R"({"clip_ids":[)" + std::to_string(video) +
                                           R"(],"reduce_noise":15,"de_ess":-3,"enhance_speech":"loud","dehum":55})"),
              "enhance_speech: expected a number (limited to 0 to 10), got \"loud\"\ndehum: expected one of 0, 50, 60, got 55");
    // reduce_noise 15 and de_ess -3 would have been limited and accepted, but two other values are
    // refused, so the good ones are not applied either. Both refusals come back in one answer, a
    // line for each.
    EXPECT_EQ(editor->historyNames().size(), before);
    // Numbers sent as text are taken too: "0" passes for enhance_speech and dehum, where "loud"
    // did not. The id given is that of the video clip, so the settings reach the sound only
    // through the link.
    const Var result = okJson("vizezivev_izizo", R"({"clip_ids":[)" + std::to_string(video) +
                                                     R"(],"audio_type":"music","dynamics":4,"reduce_noise":10,)"
                                                     R"("de_ess":0,"enhance_speech":"0","dehum":"0","auto_match":true})");
    EXPECT_EQ(stepsSince(before), (std::vector<std::string>{"Audio Type: Music"})) << "every setting of the call";
    // The linked audio clip is changed and reported; the video clip is not reported.
    ASSERT_EQ(result.get("clips").size(), 1u);
    const Var clip = result.get("clips").at(0);
    // The whole text is compared, which also holds the order of the fields and the form of the
    // numbers: dehum is whole, the amounts have a decimal. reduce_rumble was not in the call and
    // comes back as 0.0.
    EXPECT_EQ(pelorin::toJson(clip), R"({"id":)" + std::to_string(audio) +
                                         R"(,"audio_type":"music","dehum":0,"reduce_noise":10.0,"reduce_rumble":0.0,)"
                                         R"("de_ess":0.0,"dynamics":4.0,"enhance_speech":0.0})");
    // Nothing decoded, so nothing measured.
    EXPECT_EQ(result.get("auto_matched").toInt(), 0);
    EXPECT_EQ(editor->selectedClipIds(), std::vector<std::int32_t>{other});

    const std::size_t after = editor->historyNames().size();
    // With nothing but clip ids the call is a read: it records no step, leaves auto_matched out
    // instead of giving 0, and shows the dynamics of 4 set before.
    const Var plain = okJson("vizezivev_izizo", R"({"clip_ids":[)" + std::to_string(audio) + "]}");
    EXPECT_EQ(editor->historyNames().size(), after);
    EXPECT_FALSE(plain.has("auto_matched"));
    EXPECT_EQ(plain.get("clips").at(0).get("dynamics").toDouble(), 4.0);

    ok("vizezivev_izizo", R"({"clip_ids":[)" + std::to_string(audio) + R"(],"audio_type":"none","dehum":60})");
    // Taking the type off and setting dehum are again one step, named after the type change. The
    // read that follows shows that the 60 was stored as well, though the name does not tell of it.
    EXPECT_EQ(stepsSince(after), (std::vector<std::string>{"Clear Audio Type"}));
    EXPECT_EQ(okJson("vizezivev_izizo", R"({"clip_ids":[)" + std::to_string(audio) + "]}").get("clips").at(0).get("dehum").toInt(), 60);
}

TEST_F(AudioRoleToolTest, FailuresChangeNothingAndGiveTheSelectionBack)
{
    const auto [video, audio] = addPair(0, 0, 0, 60);
    const std::int32_t lone = addClip(1, 100, 30);
    editor->setSelection({lone}, false);
    const std::size_t before = editor->historyNames().size();
    const std::string id = std::to_string(audio);
    struct Case {
        std::string tool, arguments, error;
    };
    // Several rows put something valid beside something refused: a real id beside 4242, dynamics 3
    // beside "Musik", "dialogue" beside "speech". The valid half must not take effect, which the
    // step count after the loop checks. An error names its argument, and for a list element the
    // index too, as in duck_against[1].
    const Case cases[] = {
        {"vizezivev_izizo", R"({"clip_ids":[)" + id + R"(,4242]})", "clip_ids: No clip with id 4242 in the active sequence"},
        {"vizezivev_izizo", R"({"clip_ids":[)" + id + R"(],"audio_type":"Musik","dynamics":3})",
         R"(audio_type: expected one of "dialogue", "music", "sfx", "ambience", "none", got "Musik")"},
        {"vizezivev_izizo", R"({"clip_ids":[)" + std::to_string(lone) + "]}",
         "clip_ids: None of these clips is (or is linked to) an audio clip"},
        {"generate_ducking", R"({"music_clip_ids":[)" + id + "]}", "music_clip_ids: Clip " + id + " is not of audio type music"},
        {"generate_ducking", R"({"music_clip_ids":[4242]})", "music_clip_ids: No clip with id 4242 in the active sequence"},
        {"generate_ducking", R"({"duck_against":["dialogue","speech"]})",
         R"(duck_against[1]: expected one of "dialogue", "sfx", "ambience", got "speech")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fails(c.tool, c.arguments), c.error) << c.arguments;
        // Checked after each call and not once at the end, so that a selection lost by one row is
        // reported with that row's arguments.
        EXPECT_EQ(editor->selectedClipIds(), std::vector<std::int32_t>{lone}) << c.arguments;
    }
    EXPECT_EQ(editor->historyNames().size(), before);

    // With linked selection off, the video id no longer leads to its audio partner, so an id of a
    // linked pair is refused just like the lone video clip.
    editor->setLinkedSelection(false);
    EXPECT_EQ(fails("vizezivev_izizo", R"({"clip_ids":[)" + std::to_string(video) + "]}"),
              "clip_ids: None of these clips is (or is linked to) an audio clip");

    // The selection comes back as it was, refused or not: the picture of a linked pair chosen alone stays
    // alone when linked selection is turned off again, and a selected transition stays selected.
    editor->setSelection({video}, false);
    editor->setLinkedSelection(true);
    editor->selectedTransition = Editor::TransitionSel{lone, 1};
    fails("vizezivev_izizo", R"({"clip_ids":[)" + std::to_string(lone) + "]}");
    // The stored set itself is compared: if the selection were given back through the link rule,
    // which is on again by now, the audio partner would appear here as a second id.
    EXPECT_EQ(editor->selectedClips, std::set<std::int32_t>{video});
    ok("vizezivev_izizo", R"({"clip_ids":[)" + id + R"(],"dynamics":2})");
    EXPECT_EQ(editor->selectedClips, std::set<std::int32_t>{video});
    EXPECT_EQ(editor->selectedTransition, (Editor::TransitionSel{lone, 1}));
}

// Sound on disk: a WAV written by python, imported and decoded by the pool.
class DecodedAudioTest : public AudioRoleToolTest {
protected:
    // Speech-like noise bursts at the given seconds (start, end pairs) in ten seconds of silence, or a
    // steady tone for music; stereo, 48 kHz unless told.
    pelorin::File writeWav(const std::string& name, const std::string& bursts, double level, int rate = 48000)
    {
        const std::string path = folder.file(name).getPath();
        // With -c, sys.argv[0] is "-c" itself, so the path is argv[1], then bursts, level and
        // rate. The generator has a fixed seed and gives the same samples in each run. The noise
        // is shaped by a squared 3 Hz sine, which falls to zero six times a second like syllables.
        // Bursts must be an even count of numbers, as zip drops a start without an end; an empty
        // text gives the 220 Hz tone.
        const auto made = lirvo::testing::runProcess(
            {lirvo::testing::python3(), "-c",
             "import sys, numpy as np, soundfile as sf\n"
             "rate=int(sys.argv[4]); n=rate*10; t=np.arange(n)/rate; level=float(sys.argv[3])\n"
             "bursts=[float(x) for x in sys.argv[2].split(',')] if sys.argv[2] else []\n"
             "rng=np.random.default_rng(7)\n"
             "if bursts:\n"
             "  x=np.zeros(n)\n"
             "  for a,b in zip(bursts[0::2], bursts[1::2]):\n"
             "    i,j=int(a*rate),int(b*rate); x[i:j]=rng.standard_normal(j-i)*level*np.sin(2*np.pi*3*t[i:j])**2\n"
             "else:\n"
             "  x=level*np.sin(2*np.pi*220*t)\n"
             "sf.write(sys.argv[1], np.stack([x,x],1).astype(np.float32), rate, subtype='PCM_16')\n",
             path, bursts, std::to_string(level), std::to_string(rate)});
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function has to return a file.
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return pelorin::File(path);
    }
    // Imports and waits until the pool has decoded the sound; the media id.
    std::int32_t importDecoded(const pelorin::File& file)
    {
        EXPECT_TRUE(editor->importMedia({file}).empty());
        // The new item is taken to be the last of the list, which holds while one file is imported
        // per call.
        const std::int32_t id = editor->mediaPool.list().back().id;
        // Up to 2000 rounds of 5 ms, so about ten seconds of sleeping at most before the check
        // below fails. The messages have to be drained in the loop, since the test occupies the
        // thread that would otherwise run them.
        for (int i = 0; i < 2000 && !editor->mediaPool.audio(id); ++i) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(editor->mediaPool.audio(id)) << file.getPath();
        return id;
    }
    std::int32_t place(std::int32_t media, std::int32_t audioTrack)
    {
        const auto ids = editor->placeMedia(media, -1, -1, 0, -1, audioTrack, true, true, false);
        EXPECT_EQ(ids.size(), 1u);
        // A failed placement gives 0 and not front() of an empty vector, which would be undefined.
        return ids.empty() ? 0 : ids.front();
    }
    // ffmpeg's view of where the file is not silent: start and end pairs in seconds.
    static std::vector<double> heardBySilencedetect(const std::string& path)
    {
        // The bursts dip to zero every sixth of a second, about 0.17 s. A silence has to last 0.3
        // s to be reported, so those dips do not split a burst in two. ffmpeg writes the filter's
        // lines to stderr, hence run.err.
        const auto run = lirvo::testing::runProcess(
            {"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af", "silencedetect=n=-50dB:d=0.3", "-f", "null", "-"});
        std::vector<double> silence;
        const std::regex mark(R"(silence_(start|end): ([0-9.]+))");
        for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), mark); it != std::sregex_iterator(); ++it)
            silence.push_back(std::stod((*it)[2]));
        // Silence from 0 to a, then b to c ...: the sound lies between each end and the next start.
        std::vector<double> heard;
        // For bursts 1.0 to 2.5 and 5.0 to 7.0 the marks are 0, 1, 2.5, 5, 7, 10. Index 1 gives 1
        // to 2.5, index 3 gives 5 to 7, and index 5 has no successor and ends the loop. This needs
        // a file that begins silent; otherwise the first mark is not the start of a silence at 0.
        for (std::size_t i = 1; i + 1 < silence.size(); i += 2)
            heard.insert(heard.end(), {silence[i], silence[i + 1]});
        return heard;
    }
};

TEST_F(DecodedAudioTest, DuckingFollowsTheDialogueAndLeavesOneStep)
{
    if (!lirvo::testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const pelorin::File speech = writeWav("dialogue.wav", "1.0,2.5,5.0,7.0", 0.3);
    const std::int32_t dialogue = place(importDecoded(speech), 0);
    const std::int32_t music = place(importDecoded(writeWav("music.wav", "", 0.1)), 1);
    ok("vizezivev_izizo", R"({"clip_ids":[)" + std::to_string(dialogue) + R"(],"audio_type":"dialogue"})");
    ok("vizezivev_izizo", R"({"clip_ids":[)" + std::to_string(music) + R"(],"audio_type":"music"})");
    editor->setSelection({dialogue}, false);
    const std::size_t before = editor->historyNames().size();
    // A copy from before the call: the ducking rule is applied to it later, and it must not carry
    // the keys the tool is about to write.
    Clip expected = *editor->sequence.findClip(music);

    const Var result = okJson("generate_ducking", R"({"fade_ms":500})");
    EXPECT_EQ(result.get("music_clips_changed").toInt(), 1);
    EXPECT_EQ(stepsSince(before), std::vector<std::string>{"Generate Ducking Keyframes"});
    EXPECT_EQ(editor->selectedClipIds(), std::vector<std::int32_t>{dialogue});

    const std::vector<double> heard = heardBySilencedetect(speech.getPath());
    const Var regions = result.get("regions");
    // Each region holds two edges while the other list is flat, so two regions stand against four
    // numbers. The loop indexes the flat list by region, which is why a mismatch has to stop the
    // test.
    ASSERT_EQ(regions.size() * 2, heard.size()) << pelorin::toJson(regions);
    const double fps = editor->sequence.fps;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        // Regions are in sequence frames: at 30 fps the burst from 1.0 to 2.5 s is expected near
        // 30 to 75. Two frames are left as slack, as two separate detectors need not put an edge
        // in the same place.
        EXPECT_NEAR(regions.at(i).get("from").toDouble(), heard[2 * i] * fps, 2.0) << i;
        EXPECT_NEAR(regions.at(i).get("to").toDouble(), heard[2 * i + 1] * fps, 2.0) << i;
    }

    // The keys are those of the ducking rule over the editor's own regions.
    sound::DuckOptions options;
    options.fade = 0.5;
    // The 6.0 and the untouched fields of the options have to agree with what the tool uses when a
    // call gives nothing but fade_ms. Changing such a default on one side alone makes this
    // comparison fail.
    sound::applyDucking(expected, editor->activityRegions(*editor->sequence.findClip(dialogue), 6.0), options, fps);
    EXPECT_EQ(editor->sequence.findClip(music)->findEffect(EffectType::volume)->params[0],
              expected.findEffect(EffectType::volume)->params[0]);

    // Ducked against nothing: no change and no step.
    const std::size_t after = editor->historyNames().size();
    // An empty list is not the same as a list left out: without the argument the call above ducked
    // against the dialogue. The keys already on the music stay as they are.
    EXPECT_EQ(ok("generate_ducking", R"({"duck_against":[]})"), R"({"music_clips_changed":0,"regions":[]})");
    EXPECT_EQ(editor->historyNames().size(), after);
}

// The RMS level (dB) of each 100 ms window of a file, as ffmpeg's astats measures it, by window start.
std::vector<std::pair<double, double>> windowLevels(const std::string& path, std::int32_t rate)
{
    // The frames are cut to a tenth of the rate, 4800 samples at 48 kHz, and reset=1 makes astats
    // start afresh with each. The rate passed must be that of the file, or the windows are not 100
    // ms long. p=0 leaves the last frame short instead of filling it with zeros.
    const auto run = lirvo::testing::runProcess(
        {"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af",
         "asetnsamples=n=" + std::to_string(rate / 10) +
             ":p=0,astats=metadata=1:reset=1,ametadata=print:key=lavfi.astats.Overall.RMS_level",
         "-f", "null", "-"});
    std::vector<std::pair<double, double>> levels;
    // An entry spans two lines, the time and below it the level, so one pattern over both keeps
    // them paired. A window of pure silence is printed as -inf and stored as -200, a finite number
    // that can be compared.
    const std::regex entry(R"(pts_time:([0-9.]+)\s*\n[^\n]*RMS_level=(-?[0-9.]+|-inf))");
    for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), entry); it != std::sregex_iterator(); ++it)
        levels.emplace_back(std::stod((*it)[1]), (*it)[2] == "-inf" ? -200.0 : std::stod((*it)[2]));
    return levels;
}

TEST_F(DecodedAudioTest, ExportedDuckedMusicIsCutUnderSpeechAndBackAtItsLevelTwoFadesAway)
{
    if (!lirvo::testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    // Speech at 44.1 kHz: its 30 ms windows are no whole number of vector steps.
    const std::int32_t dialogue = place(importDecoded(writeWav("speech.wav", "1.0,2.5,5.0,7.0", 0.3, 44100)), 0);
    const pelorin::File tone = writeWav("tone.wav", "", 0.1);
    const std::int32_t music = place(importDecoded(tone), 1);
    ok("vizezivev_izizo", R"({"clip_ids":[)" + std::to_string(dialogue) + R"(],"audio_type":"dialogue"})");
    ok("vizezivev_izizo", R"({"clip_ids":[)" + std::to_string(music) + R"(],"audio_type":"music"})");
    const Var result = okJson("generate_ducking", R"({"fade_ms":500})");
    ASSERT_EQ(result.get("music_clips_changed").toInt(), 1);
    const Var regions = result.get("regions");
    ASSERT_EQ(regions.size(), 2u) << pelorin::toJson(regions);

    // Only the music is heard in the export.
    editor->sequence.audio[0].muted = true;
    const std::string exported = folder.file("ducked.wav").getPath();
    ASSERT_EQ(mix::mixdownToWav(editor->sequence, editor->mediaPool, 0, editor->sequence.duration(), exported, nullptr,
                                nullptr, {}, 0.0, 0.0),
              "");
    const std::int32_t rate = editor->sequence.audioRate;
    const auto source = windowLevels(tone.getPath(), 48000);
    ASSERT_GT(source.size(), 50u);
    // A window from the middle of the plain tone serves as the reference. 100 ms hold 22 whole
    // periods of 220 Hz, so full windows read alike; at amplitude 0.1 that is about -23 dB.
    const double base = source[10].second;
    const auto levels = windowLevels(exported, rate);
    ASSERT_GT(levels.size(), 90u);

    const double fps = editor->sequence.fps;
    const double fade = 0.5;
    int under = 0;
    int away = 0;
    for (const auto& [start, level] : levels) {
        const double end = start + 0.1;
        if (end > static_cast<double>(editor->sequence.duration()) / fps)
            break; // the last, partial window
        bool inside = false;
        double distance = 1e9;
        for (std::size_t i = 0; i < regions.size(); ++i) {
            const double from = regions.at(i).get("from").toDouble() / fps;
            const double to = regions.at(i).get("to").toDouble() / fps;
            inside = inside || (start >= from && end <= to);
            // The gap between window and region, 0 where they touch or overlap. For a region from
            // 1.0 to 2.5 s and a window from 3.0 to 3.1 s the terms are -2.1, 0.5 and 0, so the
            // distance is 0.5 s.
            distance = std::min(distance, std::max({from - end, start - to, 0.0}));
        }
        // A window counts as inside when a region covers it whole. One that crosses an edge, or
        // lies less than two fades away, may hold part of a fade and is not judged at all.
        if (inside) {
            EXPECT_NEAR(level, base - 18.0, 1.0) << "window at " << start << " s";
            ++under;
        } else if (distance >= 2 * fade) {
            EXPECT_NEAR(level, base, 0.2) << "window at " << start << " s";
            ++away;
        }
    }
    // Enough of each kind of window was judged: 3.5 s of speech, and nearly 3 s two fades clear of it.
    EXPECT_GE(under, 20);
    EXPECT_GE(away, 20);
}

TEST_F(DecodedAudioTest, AutoMatchMeetsTheTargetAsEbur128MeasuresIt)
{
    if (!lirvo::testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const pelorin::File speech = writeWav("talk.wav", "0.5,4.0,4.5,9.5", 0.2);
    const std::int32_t clip = place(importDecoded(speech), 0);
    const auto run = lirvo::testing::runProcess(
        {"ffmpeg", "-hide_banner", "-nostats", "-i", speech.getPath(), "-af", "ebur128", "-f", "null", "-"});
    std::smatch found;
    // ebur128 also logs running values marked "I:" while it reads, so the search is confined to
    // the text after the last "Summary:", where the figure for the whole file stands.
    const std::string summary = run.err.substr(run.err.rfind("Summary:"));
    ASSERT_TRUE(std::regex_search(summary, found, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)"))) << run.err;
    const double measured = std::stod(found[1]);

    const Var result = okJson("vizezivev_izizo", R"({"clip_ids":[)" + std::to_string(clip) +
                                                     R"(],"audio_type":"dialogue","auto_match":true})");
    EXPECT_EQ(result.get("auto_matched").toInt(), 1);
    // The gain is the target less the measured loudness: a file measured at -30 LUFS would need +7
    // dB to reach -23. Half a decibel is allowed between the two meters.
    EXPECT_NEAR(result.get("clips").at(0).get("gain_db").toDouble(), -23.0 - measured, 0.5);
    EXPECT_EQ(lastStep(), "Audio Type: Dialogue") << "the type and the match as one step";
}

} // namespace
} // namespace lirvo::test
