/*
 * Checks the commands that nudge selected clips in time or across tracks, and those that resize,
 * rename and delete tracks. A test runs a command, then compares the sequence and the history
 * names: a command that takes effect is named after what it did, and one that is refused leaves
 * the history as it was. Row heights are the exception, as they mark the project modified without
 * an undo step.
 */
#include "editor/tests/EditorFixture.h"

#include "model/io/ProjectFile.h"

#include <limits>

namespace lirvo::test {
namespace {

using Nudge = EditorTest;
using TrackCommands = EditorTest;

TEST_F(Nudge, FramesAreLimitedAtZeroAndNamedByWhatMoved)
{
    const std::int32_t a = addClip(0, 4, 10);
    const std::int32_t b = addClip(1, 30, 10);
    editor->setSelection({a, b}, false);
    struct Case {
        std::int64_t frames, moved;
        const char* name; // empty: nothing recorded
    };
    // The rows run in order on the same two clips, so each starts where the last one ended. Clip a
    // goes 4, 0, 0, 1, 6, 6, 5, 0. The selection moves as one block, so the clip nearest to zero
    // limits the step: -10 becomes -4, and the smallest int64 becomes -5 without overflowing.
    const Case cases[] = {
        {-10, -4, "Nudge Left 4 Frames"}, {-1, 0, ""}, {1, 1, "Nudge Right 1 Frame"}, {5, 5, "Nudge Right 5 Frames"},
        {0, 0, ""}, {-1, -1, "Nudge Left 1 Frame"},
        {std::numeric_limits<std::int64_t>::min(), -5, "Nudge Left 5 Frames"},
    };
    for (const Case& c : cases) {
        const auto history = editor->historyNames();
        EXPECT_EQ(editor->nudgeSelection(c.frames), c.moved) << c.frames;
        if (*c.name)
            EXPECT_EQ(editor->historyNames().back(), c.name);
        else
            EXPECT_EQ(editor->historyNames(), history) << c.frames;
    }
    EXPECT_EQ(editor->sequence.findClip(a)->start, 0);
    EXPECT_EQ(editor->sequence.findClip(b)->start, 26);
}

TEST_F(Nudge, ALockedClipOrPartnerHoldsTheSelection)
{
    // The pair is video on V1 with its linked sound on A2. Only the video is selected, but the
    // lock on the sound's track has to hold both, or they would drift apart.
    const auto [v, s] = addPair(0, 1, 20, 10);
    editor->sequence.audio[1].locked = true;
    editor->setSelection({v}, false);
    const std::string before = sequenceJson(editor->sequence);
    EXPECT_EQ(editor->nudgeSelection(3), 0);
    EXPECT_FALSE(editor->nudgeSelectionTrack(1));
    EXPECT_EQ(sequenceJson(editor->sequence), before);
    // The one step is the pair being added; neither refused nudge recorded anything.
    EXPECT_EQ(editor->historyNames().size(), 1u);
    (void)s;
}

TEST_F(Nudge, AcrossTracks)
{
    const auto [v, s] = addPair(0, 1, 20, 10);
    editor->setSelection({v}, false);
    // Up means a higher video track but a lower audio index: the picture goes from V1 to V2 while
    // its sound goes from A2 to A1.
    EXPECT_TRUE(editor->nudgeSelectionTrack(1));
    EXPECT_EQ(editor->historyNames().back(), "Nudge Clip Up");
    EXPECT_EQ(editor->sequence.locateClip(v).trackIndex, 1);
    EXPECT_EQ(editor->sequence.locateClip(s).trackIndex, 0);

    // With the audio on A1 the pair cannot go up.
    const auto history = editor->historyNames();
    EXPECT_FALSE(editor->nudgeSelectionTrack(1));
    EXPECT_EQ(editor->historyNames(), history);

    EXPECT_TRUE(editor->nudgeSelectionTrack(-1));
    EXPECT_EQ(editor->historyNames().back(), "Nudge Clip Down");
    EXPECT_EQ(editor->sequence.locateClip(v).trackIndex, 0);
    EXPECT_EQ(editor->sequence.locateClip(s).trackIndex, 1);
    EXPECT_FALSE(editor->nudgeSelectionTrack(-1)) << "video on V1 cannot go down";
    EXPECT_FALSE(editor->nudgeSelectionTrack(0));
    editor->sequence.video[1].locked = true;
    EXPECT_FALSE(editor->nudgeSelectionTrack(1)) << "a locked destination";
    EXPECT_EQ(editor->historyNames().back(), "Nudge Clip Down") << "nothing recorded";
}

TEST_F(TrackCommands, RowHeightsStepWithinTheirBounds)
{
    std::vector<std::int32_t> heights;
    for (int i = 0; i < 8; ++i) {
        editor->resizeTracks(1);
        heights.push_back(editor->sequence.video[0].height);
    }
    // A step is 24: rows go from 46 to 70 and so on up to 190, where 214 is cut to the upper bound
    // of 200.
    EXPECT_EQ(heights, (std::vector<std::int32_t>{70, 94, 118, 142, 166, 190, 200, 200}));
    editor->sequence.video[0].height = 190;
    editor->resizeTracks(0, TrackType::video);
    EXPECT_EQ(editor->sequence.video[0].height, 46);
    // 46 - 24 would be 22, so the lower bound of 26 takes over.
    editor->resizeTracks(-1, TrackType::video);
    EXPECT_EQ(editor->sequence.video[0].height, 26);
    EXPECT_EQ(editor->sequence.audio[0].height, 200) << "only the kind asked for";
    editor->sequence.audio[1].height = 0;
    editor->resizeTracks(0, TrackType::audio);
    EXPECT_EQ(editor->sequence.audio[1].height, 26) << "0 reads as the default";
    EXPECT_TRUE(editor->historyNames().empty());
    EXPECT_TRUE(editor->modified);
}

TEST_F(TrackCommands, RenameAndDeleteEmptyTracks)
{
    editor->renameTrack(TrackRef{TrackType::video, 0}, "V1");
    // There is no video track at index 9, so the request is ignored, just like the rename to the
    // same name above.
    editor->renameTrack(TrackRef{TrackType::video, 9}, "Nowhere");
    EXPECT_TRUE(editor->historyNames().empty());
    editor->renameTrack(TrackRef{TrackType::audio, 1}, "Dialogue");
    EXPECT_EQ(editor->sequence.audio[1].name, "Dialogue");
    EXPECT_EQ(editor->historyNames().back(), "Rename Track");

    // Everything empty: one track of each kind stays.
    EXPECT_EQ(editor->deleteEmptyTracks(), 4);
    EXPECT_EQ(editor->sequence.video.size(), 1u);
    EXPECT_EQ(editor->sequence.audio.size(), 1u);
    EXPECT_EQ(editor->deleteEmptyTracks(), 0);
    EXPECT_EQ(editor->historyNames().back(), "Delete Empty Tracks");

    // Starts again with three tracks of each kind, so the count below does not depend on the
    // deletion above.
    editor->newProject();
    const std::int32_t onV2 = addClip(1, 0, 10);
    editor->sequence.audio[2].locked = true;
    EXPECT_EQ(editor->deleteEmptyTracks(), 4) << "V1, V3, A1 and A2 go; A3 is locked";
    ASSERT_EQ(editor->sequence.video.size(), 1u);
    EXPECT_EQ(editor->sequence.video[0].name, "V1") << "default names are renumbered";
    // The clip's track moved from index 1 to 0 when V1 went, so a track index held from before the
    // command would be out of date.
    EXPECT_EQ(editor->sequence.locateClip(onV2).trackIndex, 0);
    ASSERT_EQ(editor->sequence.audio.size(), 1u);
    EXPECT_TRUE(editor->sequence.audio[0].locked);
    editor->undo();
    EXPECT_EQ(editor->sequence.video.size(), 3u);
}

} // namespace
} // namespace lirvo::test
