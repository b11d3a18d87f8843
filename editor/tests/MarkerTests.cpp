/*
 * Checks how the editor sets, clears and visits the in and out points and the markers of a
 * sequence. The tests write starting state straight into the sequence, run editor commands, then
 * compare the sequence and the newest history name. An unset point is -1, and the out point is the
 * frame after the last one marked. A command that changes nothing must leave the history as it
 * was.
 */
#include "editor/tests/EditorFixture.h"

#include "model/edit/EditRules.h"

#include <limits>

namespace lirvo::test {
namespace {

using InOutPoints = EditorTest;
using Markers = EditorTest;

TEST_F(InOutPoints, MarkingPastTheOtherPointClearsIt)
{
    struct Case {
        bool markIn;
        std::int64_t in, out, playhead, wantIn, wantOut;
    };
    // Marking in stores the playhead, marking out stores the playhead plus one, and the other
    // point survives while in stays below out. In at 100 clears an out of 80 but keeps 101, a
    // range of one frame. Out at playhead 99 becomes 100, which equals the in point and clears it.
    const Case cases[] = {
        {true, -1, 80, 100, 100, -1},  {true, -1, 101, 100, 100, 101}, {false, 100, -1, 99, -1, 100},
        {false, 100, -1, 120, 100, 121}, {false, 100, -1, 100, 100, 101},
    };
    for (const Case& c : cases) {
        editor->sequence.in = c.in;
        editor->sequence.out = c.out;
        editor->playhead = c.playhead;
        c.markIn ? editor->markIn() : editor->markOut();
        EXPECT_EQ(editor->sequence.in, c.wantIn) << c.markIn << " " << c.playhead;
        EXPECT_EQ(editor->sequence.out, c.wantOut) << c.markIn << " " << c.playhead;
        EXPECT_EQ(editor->historyNames().back(), c.markIn ? "Mark In" : "Mark Out");
    }
}

TEST_F(InOutPoints, ClearingRecordsOnlyWhatItClears)
{
    editor->clearIn();
    editor->clearOut();
    EXPECT_TRUE(editor->historyNames().empty());
    editor->clearInOut();
    EXPECT_TRUE(editor->historyNames().empty()) << "unset already: nothing changed";
    // Written directly, these add no history, so the single undo below takes back Clear Out alone
    // and brings back the 9.
    editor->sequence.in = 5;
    editor->sequence.out = 9;
    editor->clearIn();
    editor->clearOut();
    EXPECT_EQ(editor->historyNames().back(), "Clear Out");
    EXPECT_EQ(editor->sequence.in, -1);
    EXPECT_EQ(editor->sequence.out, -1);
    editor->undo();
    EXPECT_EQ(editor->sequence.out, 9);
}

TEST_F(InOutPoints, MarkClipAndMarkSelection)
{
    addClip(1, 100, 50);
    const std::int32_t a = addClip(0, 10, 30);
    const std::int32_t b = addClip(0, 60, 30);
    // With V1 as the sole target, its clips at 10 to 40 and 60 to 90 miss frame 120, which the V2
    // clip covers.
    for (Track& t : editor->sequence.audio)
        t.targeted = false;
    editor->sequence.video[1].targeted = false;
    editor->sequence.video[2].targeted = false;
    editor->setPlayhead(120);
    const auto history = editor->historyNames().size();
    editor->markClip();
    EXPECT_EQ(editor->historyNames().size(), history) << "only V1 is targeted and it is empty here";

    editor->sequence.video[0].targeted = false; // nothing targeted: every track counts
    editor->sequence.video[1].locked = true;    // locked tracks count too
    editor->markClip();
    EXPECT_EQ(editor->historyNames().back(), "Mark Clip");
    EXPECT_EQ(editor->sequence.in, 100);
    EXPECT_EQ(editor->sequence.out, 150);

    editor->setSelection({a, b}, false);
    editor->markSelection();
    EXPECT_EQ(editor->historyNames().back(), "Mark Selection");
    // The range runs from the earliest start to the latest end, 60 + 30 = 90, with the gap from 40
    // to 60 inside it.
    EXPECT_EQ(editor->sequence.in, 10);
    EXPECT_EQ(editor->sequence.out, 90);

    editor->deselectAll();
    editor->setPlayhead(20);
    editor->markSelection();
    EXPECT_EQ(editor->historyNames().back(), "Mark Clip") << "an empty selection marks the clip";
    EXPECT_EQ(editor->sequence.in, 10);
    EXPECT_EQ(editor->sequence.out, 40);
}

TEST_F(Markers, AddEditDeleteAndVisit)
{
    addClip(0, 0, 300);
    editor->sequence.markers = {Marker{50, "x", 0, 0, ""}, Marker{50, "y", 0, 0, ""}, Marker{10, "z", 0, 0, ""}};
    editor->setPlayhead(50);
    editor->addMarker();
    ASSERT_EQ(editor->sequence.markers.size(), 2u) << "both markers on the frame are replaced by one";
    // The list was set out of order and comes back sorted by frame, so the new marker follows "z"
    // at 10. Its number fits the two markers left, not the three there were.
    EXPECT_EQ(editor->sequence.markers[1], (Marker{50, "Marker 2", 0xFF3CB371, 0, ""}));
    EXPECT_EQ(editor->sequence.markers[0].name, "z");

    editor->setPlayhead(200);
    editor->addMarker();
    Marker moved = editor->sequence.markers[2];
    moved.frame = 5;
    moved.comment = "first";
    editor->updateMarker(2, moved);
    EXPECT_EQ(editor->sequence.markers[0].comment, "first") << "moved to the front";
    EXPECT_EQ(editor->historyNames().back(), "Edit Marker");

    // Frames from callers are held to the sequence.
    Marker wild = moved;
    wild.frame = std::numeric_limits<std::int64_t>::min();
    wild.duration = std::numeric_limits<std::int64_t>::max();
    editor->updateMarker(0, wild);
    EXPECT_EQ(editor->sequence.markers[0].frame, 0);
    EXPECT_EQ(editor->sequence.markers[0].duration, edit::kMaxFrame);

    // The list holds three markers here, so 3 is the first index past the end.
    const auto history = editor->historyNames().size();
    editor->updateMarker(3, moved);
    editor->updateMarker(-1, moved);
    editor->deleteMarker(3);
    editor->deleteMarker(-1);
    EXPECT_EQ(editor->historyNames().size(), history);
    editor->deleteMarker(0);
    EXPECT_EQ(editor->historyNames().back(), "Delete Marker");
    ASSERT_EQ(editor->sequence.markers.size(), 2u);

    // Markers at 10 and 50: next from a marker goes to the following one.
    editor->setPlayhead(10);
    editor->goToMarker(1);
    EXPECT_EQ(editor->playhead, 50);
    // Playback stops when there is a marker to jump to; a search that finds none leaves it
    // running.
    editor->play();
    editor->goToMarker(1);
    EXPECT_TRUE(editor->engine.isPlaying()) << "no later marker: playback goes on";
    editor->goToMarker(-1);
    EXPECT_EQ(editor->playhead, 10);
    EXPECT_FALSE(editor->engine.isPlaying());
    editor->goToMarker(-1);
    EXPECT_EQ(editor->playhead, 10);
}

} // namespace
} // namespace lirvo::test
