/*
 * Exercises the commands that change a sequence as a whole: new tracks, colour, name, frame size
 * and above all frame rate. Most tests place a few items, call setSequenceSettings and read the
 * sequence back, expecting frame numbers to be scaled by the new rate over the old one. The undo
 * history is a second witness, since a request that is refused or changes nothing must leave no
 * step. The fixture starts at 30 fps, which is the old rate wherever a test sets no other first.
 */
#include "editor/tests/EditorFixture.h"

#include "model/io/ProjectFile.h"

#include <cmath>
#include <limits>

namespace lirvo::test {
namespace {

using SequenceSettings = EditorTest;

// A new sequence has three audio tracks, so the two added here land at indexes 3 and 4 and are
// named A4 and A5.
TEST_F(SequenceSettings, AddTrackAppendsNumberedTracks)
{
    editor->addTrack(TrackType::audio);
    editor->addTrack(TrackType::audio);
    ASSERT_EQ(editor->sequence.audio.size(), 5u);
    EXPECT_EQ(editor->sequence.audio[3].name, "A4");
    EXPECT_EQ(editor->sequence.audio[4].name, "A5");
    EXPECT_TRUE(editor->sequence.audio[4].targeted);
    EXPECT_TRUE(editor->sequence.audio[4].syncLock);
    EXPECT_EQ(lastStep(), "Add Track");
    while (editor->sequence.video.size() < static_cast<std::size_t>(edit::kMaxTracksPerKind))
        editor->sequence.addTrack(TrackType::video);
    // Counted after the video tracks were filled up to the limit, so the comparison below covers
    // just the one command that must be refused.
    const auto steps = editor->historyNames().size();
    editor->addTrack(TrackType::video);
    EXPECT_EQ(editor->sequence.video.size(), static_cast<std::size_t>(edit::kMaxTracksPerKind));
    EXPECT_EQ(editor->historyNames().size(), steps);
}

// Choosing pq turns high precision on even though the caller passes false, while sdr accepts the
// flag as given.
TEST_F(SequenceSettings, ColourTurnsHighPrecisionOnForHdr)
{
    editor->setSequenceColour(Sequence::Colour::sdr, false);
    EXPECT_TRUE(editor->historyNames().empty());
    editor->setSequenceColour(Sequence::Colour::pq, false);
    EXPECT_EQ(editor->sequence.colour, Sequence::Colour::pq);
    EXPECT_TRUE(editor->sequence.highPrecision);
    // The request differs from what is stored, but asks for what it already is: no step.
    editor->setSequenceColour(Sequence::Colour::pq, false);
    EXPECT_EQ(editor->historyNames(), (std::vector<std::string>{"Sequence Color"}));
    editor->setSequenceColour(Sequence::Colour::sdr, true);
    EXPECT_TRUE(editor->sequence.highPrecision);
}

TEST_F(SequenceSettings, DoublingTheRateDoublesEveryTime)
{
    // Sets 25 fps while the sequence is still empty, so the later change to 50 scales by exactly 2
    // and no rounding blurs the expected frames.
    editor->setSequenceSettings("S", 1920, 1080, 25.0);
    const std::int32_t id = addClip(0, 10, 20);
    editor->perform("Keys", [&](Sequence& s) {
        Clip* clip = s.findClip(id);
        clip->effects[0].params[0].keys = {{0, 1.0}, {7, 2.0}};
        clip->tout.type = TransitionType::crossDissolve;
        clip->tout.dur = 5;
        s.markers.push_back(Marker{30, "m", 0, 4, ""});
        s.captions.push_back(Caption{100, 200, "speech"});
        s.captions.push_back(Caption{200, 201, "next"});
        s.in = 12;
        // -1 means no out mark. It must come through as -1; scaled like a frame it would become
        // -2.
        s.out = -1;
    });
    editor->setPlayhead(40);
    ASSERT_TRUE(editor->setSequenceSettings("Fifty", 1920, 1080, 50.0));
    const Sequence& s = editor->sequence;
    const Clip* clip = s.findClip(id);
    EXPECT_EQ(clip->start, 20);
    EXPECT_EQ(clip->dur, 40);
    EXPECT_EQ(clip->tout.dur, 10);
    EXPECT_EQ(clip->effects[0].params[0].keys[1].frame, 14);
    EXPECT_EQ(s.markers[0].frame, 60);
    EXPECT_EQ(s.markers[0].duration, 4);
    EXPECT_EQ(s.captions[0], (Caption{200, 400, "speech"}));
    EXPECT_EQ(s.captions[1], (Caption{400, 402, "next"}));
    EXPECT_EQ(s.in, 24);
    EXPECT_EQ(s.out, -1);
    EXPECT_EQ(s.fps, 50.0);
    EXPECT_EQ(s.name, "Fifty");
    EXPECT_EQ(editor->playhead, 80);
    EXPECT_EQ(lastStep(), "Sequence Settings");
    // One undo brings back both the clip length and the rate, so the whole rescale has to be a
    // single history step.
    editor->undo();
    EXPECT_EQ(editor->sequence.findClip(id)->dur, 20);
    EXPECT_EQ(editor->sequence.fps, 25.0);
}

// Going from 30 to 24 fps scales by 0.8: the clip's start moves from 10 to 8, and its length of
// 0.8 frames is held at 1 so the clip does not vanish.
TEST_F(SequenceSettings, SlowingTheRateKeepsEveryClipAndCaptionAFrameLong)
{
    const std::int32_t id = addClip(0, 10, 1);
    editor->perform("Captions", [](Sequence& s) {
        // At half the rate the second and third would land on one frame.
        s.captions = {Caption{10, 11, "a"}, Caption{11, 12, "b"}, Caption{12, 13, "c"}};
    });
    ASSERT_TRUE(editor->setSequenceSettings("S", 1920, 1080, 24.0));
    const Clip* clip = editor->sequence.findClip(id);
    EXPECT_EQ(clip->start, 8);
    EXPECT_EQ(clip->dur, 1);
    // This halves times that were already rescaled once, so the loop below checks the rules and
    // not exact frames: a caption lasts at least one frame and starts no earlier than the one
    // before it ends.
    ASSERT_TRUE(editor->setSequenceSettings("S", 1920, 1080, 12.0));
    const auto& captions = editor->sequence.captions;
    ASSERT_EQ(captions.size(), 3u);
    for (std::size_t i = 0; i < captions.size(); ++i) {
        EXPECT_GE(captions[i].end - captions[i].start, 1) << i;
        if (i > 0) {
            EXPECT_GE(captions[i].start, captions[i - 1].end) << i;
        }
    }
}

// From 30 to 10 fps, frame 9 becomes 3 and frame 10 becomes 3.33, which also lands on 3. Two keys
// on one frame would be ambiguous, so one remains; the test leaves open which value it has.
TEST_F(SequenceSettings, KeysThatMeetOnOneFrameBecomeOne)
{
    const std::int32_t id = addClip(0, 0, 100);
    editor->perform("Keys", [&](Sequence& s) { s.findClip(id)->effects[0].params[0].keys = {{9, 1.0}, {10, 2.0}}; });
    ASSERT_TRUE(editor->setSequenceSettings("S", 1920, 1080, 10.0));
    EXPECT_EQ(editor->sequence.findClip(id)->effects[0].params[0].keys.size(), 1u);
}

TEST_F(SequenceSettings, SizesAreHeldAndUnusableRatesRefused)
{
    // Sizes out of range are adjusted and the call still succeeds: 8 and 4 both rise to 16, and
    // the huge pair below drops to kMaxSequenceSide.
    ASSERT_TRUE(editor->setSequenceSettings("Small", 8, 4, 30.0));
    EXPECT_EQ(editor->sequence.width, 16);
    EXPECT_EQ(editor->sequence.height, 16);
    ASSERT_TRUE(editor->setSequenceSettings("Huge", 1 << 30, 100000, 30.0));
    EXPECT_EQ(editor->sequence.width, kMaxSequenceSide);
    EXPECT_EQ(editor->sequence.height, kMaxSequenceSide);

    addClip(0, 100, 10);
    const std::string before = sequenceJson(editor->sequence);
    const auto steps = editor->historyNames().size();
    // A bad rate refuses the request as a whole: the name X and the new size must not be applied
    // either, which the JSON comparison shows. The last value is 1% over the limit, while kMaxFps
    // itself is accepted below.
    for (const double fps : {0.0, -25.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e9, kMaxFps * 1.01}) {
        EXPECT_FALSE(editor->setSequenceSettings("X", 1920, 1080, fps)) << fps;
        EXPECT_EQ(sequenceJson(editor->sequence), before) << fps;
    }
    EXPECT_EQ(editor->historyNames().size(), steps);
    EXPECT_TRUE(editor->setSequenceSettings("Top", 1920, 1080, kMaxFps));
}

// 30 fps equals the current rate, so clip and playhead keep their frames, yet listeners must still
// hear about the playhead.
TEST_F(SequenceSettings, TheSameRateRenamesAndStillSeeks)
{
    addClip(0, 10, 20);
    editor->setPlayhead(15);
    RecordingListener listener;
    editor->addListener(&listener);
    ASSERT_TRUE(editor->setSequenceSettings("Renamed", 1280, 720, 30.0));
    editor->removeListener(&listener);
    EXPECT_EQ(editor->sequence.video[0].clips[0].start, 10);
    EXPECT_EQ(editor->sequence.name, "Renamed");
    EXPECT_EQ(editor->playhead, 15);
    EXPECT_GE(listener.count("playhead"), 1);
}

TEST_F(SequenceSettings, ASavedRescaledProjectOpensToTheSameText)
{
    addClip(0, 7, 13);
    editor->setPlayhead(3);
    editor->addCaption("Hello");
    ASSERT_TRUE(editor->setSequenceSettings("Thirty", 3840, 2160, 29.97));
    const pelorin::File first = folder.file("first.lirvo");
    const pelorin::File second = folder.file("second.lirvo");
    ASSERT_EQ(editor->saveProject(first), "");
    // Opening the first file replaces the editor's state with what was read, so the second file
    // shows whether anything was lost or altered on the way through text, including the rate
    // 29.97.
    ASSERT_EQ(editor->openProject(first), "");
    ASSERT_EQ(editor->saveProject(second), "");
    EXPECT_EQ(projectToJson(*readProjectFile(first).value), projectToJson(*readProjectFile(second).value));
    EXPECT_EQ(editor->sequence.fps, 29.97);
}

TEST_F(SequenceSettings, FitTimelineCallsTheHook)
{
    // No hook is set yet, so this call must simply do nothing.
    editor->fitTimeline();
    int calls = 0;
    editor->onZoomToFit = [&] { ++calls; };
    editor->fitTimeline();
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace lirvo::test
