/*
 * Checks how clips get selected and what the editor answers when asked for the selection. The ids
 * sit in selectedClips and the preferred clip in focusedClip; linked partners join when a
 * selection is set or when the ids are asked for, as long as linkedSelection is on. Several tests
 * write these fields or the sequence directly, so the answers must be worked out from the present
 * state. Listeners count the notices, which shows both that changes are announced and that
 * commands without effect stay silent. The tool and GPU switches at the end use the same kind of
 * check.
 */
#include "editor/tests/EditorFixture.h"

#include "render/gpu/GpuCompositor.h"

namespace lirvo::test {
namespace {

using Selection = EditorTest;

TEST_F(Selection, LinkedSelectionTakesWholeGroupsAndPrefersTheVideo)
{
    // The audio clip gets the lower id.
    std::int32_t video = 0, audio = 0;
    // The sound is created first to get the lower id. Without that, choosing the video could not
    // be told apart from choosing the lowest id.
    editor->perform("Add", [&](Sequence& s) {
        Clip sound = s.newClip(ClipKind::audio);
        Clip picture = s.newClip(ClipKind::video);
        sound.start = picture.start = 0;
        sound.dur = picture.dur = 30;
        // An equal link value other than 0 makes the two clips one group.
        sound.link = picture.link = 7;
        audio = sound.id;
        video = picture.id;
        edit::placeClip(s, TrackRef{TrackType::audio, 0}, std::move(sound));
        edit::placeClip(s, TrackRef{TrackType::video, 0}, std::move(picture));
    });
    ASSERT_LT(audio, video);
    const std::int32_t lone = addClip(1, 0, 30);

    editor->setSelection({audio}, false);
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{audio, video}));
    // 0 names no clip, so selectedClip has to choose by itself, and it takes the video although
    // the audio comes first in the set.
    editor->focusedClip = 0;
    EXPECT_EQ(editor->selectedClip()->id, video);

    // Toggling removes the partners too; toggling again adds the pair and focuses the clip.
    editor->toggleClipSelection(video);
    EXPECT_TRUE(editor->selectedClips.empty());
    editor->toggleClipSelection(audio);
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{audio, video}));
    // The focus goes to the clip that was toggled, not to the video of its group, and an explicit
    // focus outranks the preference for video.
    EXPECT_EQ(editor->focusedClip, audio);
    EXPECT_EQ(editor->selectedClip()->id, audio) << "the focused clip comes first";

    // Without linking only the named clip; the ids still come back with partners once linking is on.
    editor->linkedSelection = false;
    editor->setSelection({video, lone}, false);
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{video, lone}));
    EXPECT_EQ(editor->selectedClipIds(), (std::vector<std::int32_t>{video, lone}));
    editor->linkedSelection = true;
    // The selection itself still holds only video and lone. The audio partner is added while
    // answering and comes first, as the ids are returned in ascending order.
    EXPECT_EQ(editor->selectedClipIds(), (std::vector<std::int32_t>{audio, video, lone}));
}

// The answers are kept between calls: each must still follow edits, undo, a changed selection and
// changes made to the sequence past the Editor (as tests and file loads make them).
TEST_F(Selection, SelectionAnswersFollowEveryChange)
{
    const std::int32_t first = addClip(0, 0, 30);
    const std::int32_t second = addClip(0, 40, 30);
    const std::int32_t partner = addClip(1, 0, 30);
    editor->perform("Link", [&](Sequence& s) { s.findClip(first)->link = s.findClip(partner)->link = 3; });
    // Assigning the field directly skips the expansion that setSelection does, so partner can only
    // appear when selectedClipIds looks up the link.
    editor->selectedClips = {first}; // the partner only through the link
    editor->focusedClip = first;
    EXPECT_EQ(editor->selectedClip()->id, first);
    EXPECT_EQ(editor->selectedClipIds(), (std::vector<std::int32_t>{first, partner}));

    // first keeps link 3, but no other clip shares it now, so the group shrinks to first alone.
    // The undo below brings partner back without the selection being touched.
    editor->perform("Unlink", [&](Sequence& s) { s.findClip(partner)->link = 0; });
    EXPECT_EQ(editor->selectedClipIds(), (std::vector<std::int32_t>{first}));
    editor->undo();
    EXPECT_EQ(editor->selectedClipIds(), (std::vector<std::int32_t>{first, partner}));

    // Removes first without a history step or a notice, while its id remains in selectedClips. The
    // partner disappears from the answer too, because it was reachable only through that clip's
    // link.
    editor->sequence.video[0].clips.erase(editor->sequence.video[0].clips.begin()); // past the Editor
    EXPECT_EQ(editor->selectedClip(), nullptr) << "the only selected clip is gone";
    EXPECT_TRUE(editor->selectedClipIds().empty());

    editor->setSelection({second}, false);
    editor->focusedClip = second;
    ASSERT_NE(editor->selectedClip(), nullptr);
    EXPECT_EQ(editor->selectedClip()->id, second);
    // The clip is asked for again after the edit; a pointer kept from before should not be relied
    // on once the sequence has changed.
    editor->perform("Move", [&](Sequence& s) { s.findClip(second)->start = 100; });
    EXPECT_EQ(editor->selectedClip()->start, 100) << "the pointer is into the live sequence";
}

TEST_F(Selection, SetSelectionEdgeCases)
{
    const std::int32_t a = addClip(0, 0, 30);
    const std::int32_t b = addClip(0, 40, 30);
    // Frames 30 to 40 are the space between the two clips. It is set before the listener is added,
    // so it does not count among the notices below.
    editor->setSelectedGap(GapSelection{TrackRef{TrackType::video, 0}, 30, 40});
    RecordingListener listener;
    editor->addListener(&listener);

    editor->setSelection({a}, false);
    EXPECT_FALSE(editor->selectedGap) << "a clip selection clears the gap";
    // Passing true adds to the selection where false replaces it, and the focus moves to the newly
    // given clip.
    editor->setSelection({b}, true);
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{a, b}));
    EXPECT_EQ(editor->focusedClip, b);

    editor->setSelection({}, false);
    EXPECT_TRUE(editor->selectedClips.empty());
    EXPECT_EQ(editor->focusedClip, b) << "an empty list leaves the focus";

    editor->setSelection({999, a}, false);
    // The unknown id 999 is dropped from the set, although it still becomes the focus.
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{a}));
    EXPECT_EQ(editor->focusedClip, 999) << "the first id is focused even when it names no clip";
    // The four are {a}, {b}, the empty list and {999, a}.
    EXPECT_EQ(listener.count("selection"), 4) << "every call notifies";
    // The listener is a local of this test and the editor outlives it, so it must be taken off
    // before the test returns.
    editor->removeListener(&listener);
}

TEST_F(Selection, CommandsThatFindNothingTellNobody)
{
    // The clip covers 100 to 130, which leaves the playhead at the start over empty space.
    addClip(0, 100, 30);
    RecordingListener listener;
    editor->addListener(&listener);
    editor->deselectAll();
    editor->selectAtPlayhead(); // over a gap, with nothing selected
    editor->toggleClipSelection(999);
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_TRUE(editor->selectedClips.empty());
    // The single entry is the one addClip made.
    EXPECT_EQ(editor->undoStack.size(), 1u);
    editor->removeListener(&listener);
}

TEST_F(Selection, SelectAllAndSelectAtPlayhead)
{
    const std::int32_t a = addClip(0, 0, 30);
    const std::int32_t b = addClip(1, 10, 30);
    // Video on V3 and its linked sound on A1, both from 0 to 50.
    const auto [v, s] = addPair(2, 0, 0, 50);
    editor->sequence.video[1].locked = true;
    editor->focusedClip = a;

    editor->selectAll();
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{a, b, v, s})) << "locked tracks included";
    EXPECT_EQ(editor->focusedClip, a);

    // Locked tracks are ignored at the playhead.
    editor->setPlayhead(20);
    editor->selectAtPlayhead();
    // At frame 20 all four clips lie under the playhead; b alone drops out, because V2 is locked.
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{a, v, s}));

    // Only the targeted tracks once one is targeted... all are targeted by default, so untarget some.
    for (Track& t : editor->sequence.video)
        t.targeted = false;
    for (Track& t : editor->sequence.audio)
        t.targeted = false;
    editor->sequence.video[0].targeted = true;
    // Linking is switched off so that only the targeted V1 can decide the result.
    editor->linkedSelection = false;
    editor->selectAtPlayhead();
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{a}));

    // Over a gap everywhere: the clip and transition selection empties.
    editor->setPlayhead(60);
    // Frame 60 is past every clip, the longest of which ends at 50.
    editor->selectAtPlayhead();
    EXPECT_TRUE(editor->selectedClips.empty());
}

TEST_F(Selection, TrackSelectToolsTakeEverythingOnOneSide)
{
    const std::int32_t before = addClip(0, 0, 50);
    const std::int32_t spanning = addClip(0, 90, 20);
    const std::int32_t after = addClip(0, 200, 10);
    const auto [v, s] = addPair(1, 1, 150, 10);
    const std::int32_t locked = addClip(2, 300, 10);
    editor->sequence.video[2].locked = true;

    editor->selectClipsFrom(100, true, std::nullopt, false);
    // Going forward from 100, a clip counts when it ends after that frame: spanning covers 90 to
    // 110 and is taken, before ends at 50 and is not. The clip at 300 is left out by its track's
    // lock.
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{spanning, after, v, s}));
    editor->selectClipsFrom(100, false, std::nullopt, false);
    // Going backward, a clip counts when it starts before frame 100, so spanning belongs to both
    // sides.
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{before, spanning}));

    // On one track the partners elsewhere stay out, and linking comes back on afterwards.
    editor->selectClipsFrom(100, true, TrackRef{TrackType::video, 1}, false);
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{v}));
    EXPECT_TRUE(editor->linkedSelection);
    editor->selectClipsFrom(0, true, TrackRef{TrackType::video, 2}, true);
    // Naming the locked track outright does not override its lock.
    EXPECT_EQ(editor->selectedClips.count(locked), 0u);
}

TEST_F(Selection, ToolsAndSwitches)
{
    RecordingListener listener;
    editor->addListener(&listener);
    editor->maskDrawing = MaskDrawing{5, 0};
    editor->setTool(11);
    EXPECT_TRUE(editor->maskDrawing) << "the pen keeps its drawing open";
    editor->setTool(4);
    EXPECT_FALSE(editor->maskDrawing);
    EXPECT_EQ(editor->tool, 4);
    editor->setSnapping(false);
    editor->setLinkedSelection(false);
    EXPECT_FALSE(editor->snapping || editor->linkedSelection);
    // Two calls of setTool, one of setSnapping and one of setLinkedSelection.
    EXPECT_EQ(listener.count("tools"), 4);

    editor->setUseGpu(true);
    // The wish and the effect are kept apart: gpuPreferred records what was asked for even on a
    // machine where useGpu has to stay off.
    EXPECT_EQ(editor->gpuPreferred, true);
    EXPECT_EQ(editor->useGpu, GpuCompositor::isAvailable()) << "on only where the GPU passed its self-test";
    editor->setUseGpu(false);
    EXPECT_EQ(editor->gpuPreferred, false);
    EXPECT_FALSE(editor->useGpu);
    // An empty preference withdraws the earlier choice, and the default for this machine applies
    // again.
    editor->setGpuPreference(std::nullopt);
    EXPECT_EQ(editor->useGpu, GpuCompositor::isDefaultChoice());
    EXPECT_EQ(listener.count("render"), 3);
    editor->removeListener(&listener);
}

} // namespace
} // namespace lirvo::test
