/*
 * Drives playback, scrubbing, the source monitor and the editor's own timer with a clock the tests
 * control. Playback tests set the playhead or marks, start the engine, move time with advance and
 * let the editor catch up with tick before they read the playhead. Sequence positions are frames
 * while the engine and the source monitor work in seconds, so expected values are often divided by
 * 30, the fixture's rate. Source play borrows the same engine, which is why several tests check
 * that the sequence's mix and stop time come back.
 */
#include "editor/tests/EditorFixture.h"

#include "media/tests/SoundFiles.h"
#include "model/edit/EditRules.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace lirvo::test {
namespace {

// An editor whose pool can hold decoded sound, as the mixes play only what the pool decoded.
class SoundEditorTest : public EditorTest {
protected:
    // Imports `seconds` of noise and waits for its decode; the id, or 0.
    std::int32_t importSound(const std::string& name, const std::string& seconds)
    {
        std::string error;
        const std::int32_t id =
            editor->mediaPool.importFile(pelorin::File(testing::soxSound(folder, name, {"-b", "16"}, seconds)), error);
        EXPECT_GT(id, 0) << error;
        // The limit makes a decode that never finishes fail the check on the sound below instead
        // of hanging the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (editor->mediaPool.isDecodingAudio(id) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        drain();
        // ASSERT cannot be used in a function that returns a value, so a failure here does not
        // stop the test. Callers therefore assert on the sound before they use it.
        EXPECT_TRUE(editor->mediaPool.audio(id)) << name;
        return id;
    }
};

using Transport = SoundEditorTest;
using SourceMonitor = SoundEditorTest;

TEST_F(Transport, PlayStartsFromTheLoopInOrFromZeroAtTheEnd)
{
    addClip(0, 0, 300);
    struct Case {
        bool loop;
        std::int64_t in, out, playhead, from;
    };
    // The clip makes the sequence 300 frames long, so 299 is its last frame. Starting there or
    // beyond goes back to 0, while 298 still has a frame to play. With a loop from 100 to 200 the
    // same holds for 199, and a playhead before the range, such as 50, is also brought to 100.
    const Case cases[] = {
        {false, -1, -1, 299, 0}, {false, -1, -1, 298, 298}, {false, -1, -1, 400, 0},
        {true, 100, 200, 199, 100}, {true, 100, 200, 50, 100}, {true, 100, 200, 150, 150},
        {true, -1, -1, 299, 0},
    };
    for (const Case& c : cases) {
        // Play toggles, so without this stop every second case would stop the engine instead of
        // starting it.
        editor->stop();
        editor->sequence.in = c.in;
        editor->sequence.out = c.out;
        editor->setLoopPlayback(c.loop);
        editor->playhead = c.playhead;
        editor->play();
        EXPECT_TRUE(editor->engine.isPlaying());
        EXPECT_EQ(editor->playhead, c.from) << c.loop << " " << c.playhead;
        EXPECT_DOUBLE_EQ(editor->engine.position(), static_cast<double>(c.from) / 30.0);
    }
    // Play again toggles it off.
    editor->play();
    EXPECT_FALSE(editor->engine.isPlaying());
}

TEST_F(Transport, LoopPlaybackWrapsInsideTheMarkedRange)
{
    addClip(0, 0, 300);
    editor->sequence.in = 100;
    editor->sequence.out = 200;
    editor->setLoopPlayback(true);
    EXPECT_DOUBLE_EQ(editor->engine.loopIn(), 100.0 / 30.0);
    EXPECT_DOUBLE_EQ(editor->engine.loopOut(), 200.0 / 30.0);
    editor->play();
    // 0.3 s is 9 frames, so 40 steps cover 360 frames and wrap round the 100-frame range more than
    // three times, at different offsets. Frame 200 itself is never shown, because the out mark is
    // exclusive.
    for (int step = 0; step < 40; ++step) {
        advance(0.3);
        tick();
        EXPECT_GE(editor->playhead, 100);
        EXPECT_LT(editor->playhead, 200);
    }
    EXPECT_TRUE(editor->engine.isPlaying());
    editor->setLoopPlayback(false);
    // A loop out of 0 is how the engine reports that no loop is set.
    EXPECT_EQ(editor->engine.loopOut(), 0.0);
}

// The rate doubles on repeated presses in one direction and stays at 8. A press the other way does
// not slow down step by step: it goes from 8 straight to -1.
TEST_F(Transport, ShuttleDoublesUpToEightAndTurnsBack)
{
    addClip(0, 0, 30000);
    editor->playhead = 10000;
    // Gives 0.0 when the engine is stopped, so a stop and a rate can be compared in the same way.
    const auto press = [&](int direction) {
        editor->shuttle(direction);
        return editor->engine.isPlaying() ? editor->engine.rate() : 0.0;
    };
    EXPECT_EQ(press(1), 1.0);
    EXPECT_EQ(press(1), 2.0);
    EXPECT_EQ(press(1), 4.0);
    EXPECT_EQ(press(1), 8.0);
    EXPECT_EQ(press(1), 8.0);
    EXPECT_EQ(press(-1), -1.0);
    EXPECT_EQ(press(-1), -2.0);
    EXPECT_EQ(press(0), 0.0);
    EXPECT_EQ(press(-1), -1.0) << "from stop J plays backwards at normal speed";
}

TEST_F(Transport, GoToEditVisitsEveryConsideredEdge)
{
    addClip(0, 10, 30);
    addClip(0, 60, 30);
    addClip(1, 45, 5);
    addClip(2, 0, 300);
    editor->sequence.video[0].targeted = true;
    editor->sequence.video[1].targeted = false;
    for (Track& t : editor->sequence.audio)
        t.targeted = false;
    editor->sequence.video[2].targeted = false;
    // False keeps to targeted tracks, here V1 with clips at 10 to 40 and 60 to 90. The 0 is the
    // sequence's start, since the clip that begins there is on V3, which is not targeted. With
    // true, V2 adds 45 and 50 and V3 adds 300.
    EXPECT_EQ(editor->editPoints(false), (std::vector<std::int64_t>{0, 10, 40, 60, 90}));
    EXPECT_EQ(editor->editPoints(true), (std::vector<std::int64_t>{0, 10, 40, 45, 50, 60, 90, 300}));

    std::vector<std::int64_t> visited;
    for (int i = 0; i < 6; ++i) {
        editor->goToEdit(1, false);
        visited.push_back(editor->playhead);
    }
    // The last two presses find no later edge on V1 and leave the playhead at 90, although V3 runs
    // on to 300.
    EXPECT_EQ(visited, (std::vector<std::int64_t>{10, 40, 60, 90, 90, 90}));

    // Past the last edge: nothing happens, playback goes on.
    editor->play();
    editor->goToEdit(1, false);
    EXPECT_TRUE(editor->engine.isPlaying());
    editor->goToEdit(-1, true);
    EXPECT_EQ(editor->playhead, 60);
    EXPECT_FALSE(editor->engine.isPlaying());

    // At 0 the previous edit is 0 and still stops playback.
    editor->setPlayhead(0);
    editor->play();
    editor->goToEdit(-1, false);
    EXPECT_EQ(editor->playhead, 0);
    EXPECT_FALSE(editor->engine.isPlaying());
}

TEST_F(Transport, PlayAroundReturnsToItsStart)
{
    editor->sequence.fps = 25.0;
    addClip(0, 0, 100);
    struct Case {
        std::int64_t playhead, from, to;
    };
    // The stretch is 50 frames, or 2 s at 25 fps, on either side of the playhead, cut to the
    // sequence. From 30 that is -20 to 80, played as 0 to 80; from 70 it is 20 to 120, played as
    // 20 to 100.
    for (const Case c : {Case{30, 0, 80}, Case{100, 50, 100}, Case{70, 20, 100}}) {
        editor->setPlayhead(c.playhead);
        editor->playAround();
        EXPECT_EQ(editor->playhead, c.from);
        EXPECT_EQ(editor->playToFrame, c.to);
        EXPECT_EQ(editor->returnToFrame, c.playhead);
        advance(60.0); // a late tick: far past the stretch
        tick();
        EXPECT_FALSE(editor->engine.isPlaying());
        // The playhead returns to where the user had it, not to the end of the stretch, and the
        // end marker is reset so that later playback is not cut short.
        EXPECT_EQ(editor->playhead, c.playhead);
        EXPECT_EQ(editor->playToFrame, -1);
        EXPECT_DOUBLE_EQ(editor->engine.stopTime(), 100.0 / 25.0) << "the sequence's end comes back";
    }
    // An empty sequence has no stretch to play.
    editor->newProject();
    editor->playAround();
    EXPECT_FALSE(editor->engine.isPlaying());
}

TEST_F(Transport, PlayInToOutEndsOnTheLastMarkedFrame)
{
    addClip(0, 0, 120);
    struct Case {
        std::int64_t in, out;
        bool plays;
        std::int64_t endsOn;
    };
    // The out mark is exclusive, so 10 to 20 ends on 19. An unset in mark counts as 0 and an unset
    // out mark as the end, 120, which gives 119. An empty or reversed range does not play at all.
    const Case cases[] = {{50, 50, false, 0}, {60, 40, false, 0}, {-1, -1, true, 119}, {10, 20, true, 19}, {-1, 30, true, 29}};
    for (const Case& c : cases) {
        editor->stop();
        editor->setPlayhead(0);
        editor->sequence.in = c.in;
        editor->sequence.out = c.out;
        RecordingListener listener;
        editor->addListener(&listener);
        editor->playInToOut();
        editor->removeListener(&listener);
        EXPECT_EQ(editor->engine.isPlaying(), c.plays) << c.in << " " << c.out;
        if (!c.plays) {
            // A refused range must not announce a transport change either.
            EXPECT_EQ(listener.count("transport"), 0);
            continue;
        }
        EXPECT_EQ(editor->playhead, std::max<std::int64_t>(c.in, 0));
        // The first step of 30 s already runs past the whole 4 s sequence; the further ticks show
        // that the playhead stays on the last frame once playback has ended.
        for (int step = 0; step < 3; ++step) {
            advance(30.0);
            tick();
        }
        EXPECT_FALSE(editor->engine.isPlaying());
        EXPECT_EQ(editor->playhead, c.endsOn) << c.in << " " << c.out;
    }
}

TEST_F(Transport, ScrubPlaysOneBurstPerNewFrameWhileStopped)
{
    addClip(0, 0, 300);
    // A block of the stopped engine takes the request: the start of the grain, or -1 for none.
    const auto burst = [&] {
        // Read before the block runs, because the block uses the request up. That is how a later
        // burst can tell a new request from an old one.
        const double request = editor->engine.scrubRequest();
        float left[64], right[64];
        float* outputs[2] = {left, right};
        editor->engine.audioBlock(nullptr, 0, outputs, 2, 64);
        return request;
    };
    editor->scrubTo(10);
    EXPECT_DOUBLE_EQ(editor->engine.scrubRequest(), 10.0 / 30.0);
    EXPECT_EQ(editor->engine.scrubLength(), 3360) << "0.07 s at 48 kHz";
    EXPECT_DOUBLE_EQ(burst(), 10.0 / 30.0);
    editor->scrubTo(10);
    EXPECT_EQ(burst(), -1.0) << "same frame";
    editor->play();
    editor->scrubTo(50);
    // Looks at the engine directly instead of running a block: a request must not even be made
    // while playback is already giving sound.
    EXPECT_EQ(editor->engine.scrubRequest(), -1.0) << "already playing";
    editor->stop();
    editor->scrubAudio = false;
    editor->scrubTo(70);
    EXPECT_EQ(burst(), -1.0) << "scrub audio off";
    // Switching scrub audio off silences the burst but still moves the playhead.
    EXPECT_EQ(editor->playhead, 70);
}

TEST_F(Transport, FramesFromCallersAreHeldToTheSequenceRange)
{
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    editor->setPlayhead(kMax);
    EXPECT_EQ(editor->playhead, edit::kMaxFrame);
    EXPECT_TRUE(std::isfinite(editor->engine.position()));
    // Adding the largest int64 to a playhead already at kMaxFrame would overflow, so the step has
    // to be limited before or during the addition. The smallest int64 below tests the same towards
    // 0.
    editor->stepFrames(kMax);
    EXPECT_EQ(editor->playhead, edit::kMaxFrame);
    editor->stepFrames(kMin);
    EXPECT_EQ(editor->playhead, 0);
    editor->setPlayhead(-5);
    EXPECT_EQ(editor->playhead, 0);
    editor->stepFrames(7);
    EXPECT_EQ(editor->playhead, 7);
    editor->stepFrames(-3);
    EXPECT_EQ(editor->playhead, 4);
}

TEST_F(Transport, TheEnginesMixFollowsEveryAudibleEdit)
{
    const std::int32_t media = importSound("tone.wav", "4");
    const auto sound = editor->mediaPool.audio(media);
    ASSERT_TRUE(sound);
    ASSERT_FALSE(editor->sequence.audio.empty());
    // Asks the engine anew on each call, so it counts the clips of the current mix and not of one
    // held from earlier.
    const auto mixClips = [&] { return editor->engine.mixSnapshot()->clips.size(); };
    EXPECT_EQ(mixClips(), 0u);

    editor->perform("Add", [&](Sequence& s) {
        Clip clip = s.newClip(ClipKind::audio);
        clip.media = media;
        clip.start = 30;
        clip.dur = 60;
        edit::placeClip(s, TrackRef{TrackType::audio, 0}, std::move(clip));
    });
    ASSERT_EQ(mixClips(), 1u);
    // Kept so that the last check can tell whether the undo built a new mix or put this one back.
    const auto mix = editor->engine.mixSnapshot();
    EXPECT_EQ(mix->clips[0].source, sound);
    EXPECT_DOUBLE_EQ(mix->clips[0].start, 30.0 / editor->playbackFps());
    EXPECT_EQ(mix->tracks.size(), editor->sequence.audio.size());
    EXPECT_EQ(mix->sampleRate, editor->engine.sampleRate()) << "its devices prepared for the engine's rate";

    // Muting drops the clip from the mix but keeps the track's entry, marked as not audible, so
    // track indexes still match the sequence.
    editor->perform("Mute", [](Sequence& s) { s.audio[0].muted = true; });
    EXPECT_EQ(mixClips(), 0u);
    EXPECT_FALSE(editor->engine.mixSnapshot()->tracks[0].audible);
    editor->undo();
    EXPECT_EQ(mixClips(), 1u) << "an undo is heard too";
    EXPECT_NE(editor->engine.mixSnapshot(), mix) << "a fresh mix, with fresh effect state";
}

TEST_F(SourceMonitor, MarksAreKeptPerItemAndRestoredWithTheSourceTime)
{
    const std::int32_t a = addMedia(MediaItem::video, 10.0);
    const std::int32_t b = addMedia(MediaItem::video, 20.0);
    editor->setSourceMedia(a);
    editor->setSourceTime(2.0);
    editor->markSourceIn();
    editor->setSourceTime(5.0);
    editor->markSourceOut();
    // While an item is loaded its marks live in sourceIn and sourceOut. They are written to
    // sourceMarks when another item is loaded, so sourceInOut has to answer from the live pair for
    // the loaded item.
    EXPECT_EQ(editor->sourceInOut(a), (SourceMarks{2.0, 5.0})) << "live marks before they are stored";
    EXPECT_TRUE(editor->sourceMarks.empty());

    editor->setSourceMedia(b);
    EXPECT_EQ(editor->sourceMarks.at(a), (SourceMarks{2.0, 5.0}));
    EXPECT_EQ(editor->sourceIn, -1.0);
    EXPECT_EQ(editor->sourceTime, 0.0);
    EXPECT_EQ(editor->sourceInOut(b), (SourceMarks{-1.0, -1.0}));

    editor->setSourceMedia(a);
    EXPECT_EQ(editor->sourceIn, 2.0);
    EXPECT_EQ(editor->sourceOut, 5.0);
    // The time comes back at the in mark, 2.0, and not at 5.0, where it stood when the item was
    // left.
    EXPECT_EQ(editor->sourceTime, 2.0);
    editor->clearSourceInOut();
    editor->setSourceMedia(b);
    EXPECT_EQ(editor->sourceMarks.count(a), 0u) << "an item whose marks were cleared has no entry";

    // Reloading the same item still notifies.
    RecordingListener listener;
    editor->addListener(&listener);
    editor->setSourceMedia(b);
    EXPECT_EQ(listener.count("source"), 1);
    editor->removeListener(&listener);
}

TEST_F(SourceMonitor, MarkingPastTheOtherMarkClearsIt)
{
    const std::int32_t a = addMedia(MediaItem::video, 10.0);
    editor->setSourceMedia(a);
    struct Case {
        double in, out, time;
        bool markIn;
        double wantIn, wantOut;
    };
    // A mark that meets or passes the other one clears it, since the range would be empty or
    // reversed. With out at 4, an in mark at 4 or 6 removes the out mark, while one at 3 keeps it.
    // The last three rows mirror this for the out mark.
    const Case cases[] = {
        {-1, 4, 4, true, 4, -1}, {-1, 4, 6, true, 6, -1}, {-1, 4, 3, true, 3, 4},
        {4, -1, 4, false, -1, 4}, {4, -1, 2, false, -1, 2}, {4, -1, 6, false, 4, 6},
    };
    for (const Case& c : cases) {
        editor->sourceIn = c.in;
        editor->sourceOut = c.out;
        editor->setSourceTime(c.time);
        c.markIn ? editor->markSourceIn() : editor->markSourceOut();
        EXPECT_EQ(editor->sourceIn, c.wantIn) << c.in << " " << c.out << " " << c.time;
        EXPECT_EQ(editor->sourceOut, c.wantOut) << c.in << " " << c.out << " " << c.time;
    }
    EXPECT_TRUE(editor->modified);
}

TEST_F(SourceMonitor, SourceTimeIsHeldToTheItem)
{
    const std::int32_t a = addMedia(MediaItem::video, 10.0);
    editor->setSourceTime(3.0);
    EXPECT_EQ(editor->sourceTime, 0.0) << "no item loaded";
    editor->setSourceMedia(a);
    struct Case {
        double given, kept;
    };
    // Values outside the 10 s item are held to its ends, infinities included, and NaN gives 0.0.
    const Case cases[] = {{4.5, 4.5}, {-3.0, 0.0}, {1e300, 10.0}, {std::numeric_limits<double>::infinity(), 10.0},
                          {-std::numeric_limits<double>::infinity(), 0.0}, {std::nan(""), 0.0}};
    for (const Case& c : cases) {
        // Starting from 0.0 keeps the result of one row from showing up in the next.
        editor->sourceTime = 0.0;
        editor->setSourceTime(c.given);
        EXPECT_EQ(editor->sourceTime, c.kept) << c.given;
    }
}

TEST_F(SourceMonitor, SourcePlayPlaysTheItemAloneAndGivesTheSequenceBack)
{
    const std::int32_t still = addMedia(MediaItem::image, 0.0);
    const std::int32_t movie = importSound("talk.wav", "10");
    const auto sound = editor->mediaPool.audio(movie);
    ASSERT_TRUE(sound);
    addClip(0, 0, 300);
    editor->setSourceMedia(still);
    // A still image has nothing to play, so neither the source flag nor the engine may start.
    editor->playSource();
    EXPECT_FALSE(editor->sourcePlaying);
    EXPECT_FALSE(editor->engine.isPlaying());

    editor->setSourceMedia(movie);
    editor->sourceIn = 2.0;
    editor->sourceOut = 6.0;
    editor->setSourceTime(6.0);
    editor->playSource();
    ASSERT_TRUE(editor->sourcePlaying);
    EXPECT_EQ(editor->sourceTime, 2.0) << "at the out point it starts again from the in point";
    EXPECT_DOUBLE_EQ(editor->engine.stopTime(), 6.0);
    ASSERT_EQ(editor->engine.mixSnapshot()->clips.size(), 1u);
    const mix::MixClip& clip = editor->engine.mixSnapshot()->clips[0];
    EXPECT_EQ(clip.source, sound);
    // During source play the engine's clock runs in the item's own seconds, so the clip covers 0
    // to 10. The marks limit playback through the start position and the stop time of 6.0, not by
    // trimming the clip.
    EXPECT_EQ(clip.start, 0.0);
    EXPECT_DOUBLE_EQ(clip.end, 10.0);
    EXPECT_EQ(clip.sourceIn, 0.0) << "the whole item, whatever its in point";

    advance(1.5);
    tick();
    EXPECT_DOUBLE_EQ(editor->sourceTime, 3.5);
    // From 3.5 this passes the out point at 6.0, which ends source play. The sequence's mix then
    // has no clips, because its one clip is video without sound.
    advance(10.0);
    tick();
    EXPECT_FALSE(editor->sourcePlaying);
    EXPECT_TRUE(editor->engine.mixSnapshot()->clips.empty()) << "the sequence's mix is back";
    EXPECT_DOUBLE_EQ(editor->engine.stopTime(), 300.0 / 30.0);

    // With no in point, the end starts again from 0; sequence play ends source play.
    editor->sourceIn = -1.0;
    editor->setSourceTime(6.0);
    editor->playSource();
    EXPECT_EQ(editor->sourceTime, 0.0);
    editor->play();
    EXPECT_FALSE(editor->sourcePlaying);
    EXPECT_FALSE(editor->engine.isPlaying()) << "the first press only stops source play";
}

TEST_F(SourceMonitor, MatchFrameShowsTheSourceOfTheClipAtThePlayhead)
{
    const std::int32_t media = addMedia(MediaItem::video, 20.0);
    std::int32_t clipId = 0;
    editor->perform("Add", [&](Sequence& s) {
        Clip clip = s.newClip(ClipKind::video);
        clip.media = media;
        clip.start = 30;
        clip.dur = 60;
        clip.in = 2.0;
        // The id is taken before the clip is moved into the sequence, since the local clip should
        // not be read after that.
        clipId = clip.id;
        edit::placeClip(s, TrackRef{TrackType::video, 1}, std::move(clip));
    });
    editor->setPlayhead(45);
    EXPECT_EQ(editor->clipForMatchFrame()->id, clipId);
    editor->matchFrame();
    EXPECT_EQ(editor->sourceMedia, media);
    // The playhead is 15 frames into the clip, or 0.5 s, added to the clip's in point of 2.0.
    EXPECT_DOUBLE_EQ(editor->sourceTime, 2.5);

    // A selected clip is matched wherever it lies, at its nearest frame.
    editor->setPlayhead(500);
    EXPECT_EQ(editor->clipForMatchFrame(), nullptr);
    editor->setSelection({clipId}, false);
    editor->matchFrame();
    // The clip covers frames 30 to 89, so from 500 the nearest one is 89, which is 59 frames after
    // its start.
    EXPECT_DOUBLE_EQ(editor->sourceTime, 2.0 + 59.0 / 30.0);

    // A hidden track is passed over.
    editor->deselectAll();
    editor->setPlayhead(45);
    editor->sequence.video[1].muted = true;
    EXPECT_EQ(editor->clipForMatchFrame(), nullptr);
}

using EditorTick = EditorTest;

TEST_F(EditorTick, RunsOnlyWhileSomethingMovesAndOtherwiseWaitsForTheAutosave)
{
    // An editor of its own: the fixture's is driven by hand.
    Editor e([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
    now = 1000.0;
    // With the clock supplied and timerCallback called by hand, the waits below pass without real
    // time going by.
    e.setWallClockForTesting([this] { return now; });
    const auto interval = [&] { return e.isTimerRunning() ? e.getTimerInterval() : 0; };
    EXPECT_EQ(interval(), 0) << "an unchanged, stopped editor never wakes";

    e.addTrack(TrackType::video);
    // The autosave is due 120 s after the change, and the timer sleeps for all of that time. After
    // 30 s the next callback sets it to the 90 s that remain.
    EXPECT_EQ(interval(), 120'000) << "a change waits for its autosave";
    now += 30.0;
    e.timerCallback();
    EXPECT_EQ(interval(), 90'000);

    e.play();
    EXPECT_EQ(interval(), 16) << "playback ticks";
    e.stop();
    // The wait is worked out again in the callback. The clock has not moved since the 30 s step,
    // so 90 s are still left.
    e.timerCallback();
    EXPECT_EQ(interval(), 90'000) << "stopped again: back to waiting";

    e.engine.setPeaksForTesting(0.8f, 0.8f);
    e.timerCallback();
    EXPECT_EQ(interval(), 16) << "falling meters tick until they show nothing";
    // The cap of 200 callbacks turns a meter that never reaches zero into a failed check instead
    // of an endless loop.
    for (int i = 0; i < 200 && interval() == 16; ++i)
        e.timerCallback();
    EXPECT_EQ(e.engine.peakLeft(), 0.0f);
    EXPECT_EQ(interval(), 90'000);

    // 30 s and 90 s add up to the full 120 s, so this callback saves. The saved change count
    // catches up with the current one and the timer stops.
    now += 90.0;
    e.timerCallback();
    EXPECT_EQ(e.autosavedChangeCount, e.changeCount) << "autosaved when due";
    EXPECT_EQ(interval(), 0) << "nothing left to do";

    e.autosaveSeconds = 0.0;
    e.addTrack(TrackType::audio);
    EXPECT_EQ(interval(), 0) << "autosave off: a change wakes nothing";
}

} // namespace
} // namespace lirvo::test
